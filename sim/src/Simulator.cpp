/*
 * Routes frames, time and text commands to the devices and passes what they produce to the sink.
 * Each call gives the device an empty outbox and then hands it to send, which drops the frames of
 * a device that is muted or unplugged. A muted device gets no frames either, but its time runs on;
 * for an unplugged one time stops too, and replugging builds a new device from its spec. Text
 * commands reach a device in either state.
 */
#include "Simulator.h"

#include "Property.h"

#include <sstream>

namespace vornsim {

Simulator::Simulator(const std::vector<DeviceSpec>& specs, Sink sink, Log log)
    : sink_(std::move(sink)), log_(std::move(log))
{
    for (const DeviceSpec& s : specs)
        entries_.push_back(Entry{s, createDevice(s)});
}

std::set<int> Simulator::lines() const
{
    std::set<int> result;
    for (const Entry& e : entries_)
        result.insert(e.spec.line);
    return result;
}

// The pointer lasts until the device is replugged, which replaces the object.
Device* Simulator::device(int line, uint16_t identifier)
{
    Entry* e = find(line, identifier);
    return e ? e->device.get() : nullptr;
}

// If two entries share a line and identifier, the first one given is found.
Simulator::Entry* Simulator::find(int line, uint16_t identifier)
{
    for (Entry& e : entries_)
        if (e.spec.line == line && e.spec.identifier == identifier)
            return &e;
    return nullptr;
}

// Dropped frames are neither counted nor logged, and are not kept for later.
void Simulator::send(const Entry& entry, const Outbox& out)
{
    if (!entry.live())
        return;
    for (const SimFrame& f : out) {
        ++sent_;
        if (log_)
            log_("tx can" + std::to_string(entry.spec.line) + " " + frameText(f));
        if (sink_)
            sink_(entry.spec.line, f);
    }
}

void Simulator::start()
{
    for (Entry& e : entries_) {
        Outbox out;
        e.device->appear(out);
        send(e, out);
    }
}

void Simulator::receive(int line, const SimFrame& frame)
{
    // Counted even when no device takes the frame.
    ++received_;
    if (log_)
        log_("rx can" + std::to_string(line) + " " + frameText(frame));
    for (Entry& e : entries_) {
        if (e.spec.line != line || !e.live() || !e.device->accepts(frame))
            continue;
        Outbox out;
        e.device->receive(frame, out);
        send(e, out);
    }
}

void Simulator::tick(double seconds)
{
    for (Entry& e : entries_) {
        if (e.unplugged)
            continue;
        Outbox out;
        e.device->tick(seconds, out);
        send(e, out);
    }
}

// Returns the error text, empty on success; okText is filled by get alone. w must not be empty,
// and the argument count is checked before w[1] to w[5] are read.
std::string Simulator::deviceCommand(const std::vector<std::string>& w, std::string& okText)
{
    const std::string& verb = w[0];
    const bool needsArgument = verb == "emergency" || verb == "trip" || verb == "emcy" || verb == "get";
    size_t expected = 3;
    if (needsArgument)
        expected = verb == "get" ? 5 : 4;
    else if (verb == "set")
        expected = 6;
    if (w.size() != expected)
        return "usage: " + verb + " <line> <id>" +
               (verb == "get"    ? " <channel|-> <name>"
                : verb == "set"  ? " <channel|-> <name> <value>"
                : verb == "emcy" ? " <code>"
                : needsArgument  ? " <channel>"
                                 : "");
    auto line = parseUnsigned(w[1], 15);
    auto id = parseUnsigned(w[2], 0x7FF);
    if (!line || !id)
        return "bad line or identifier";
    Entry* e = find(int(*line), uint16_t(*id));
    if (!e)
        return "no device " + w[2] + " on line " + w[1];

    // -1 stands for no channel, written as - in get and set; emergency and trip need a number, so
    // there - is refused as a bad channel.
    int channel = -1;
    if (verb == "get" || verb == "set" || verb == "emergency" || verb == "trip") {
        if (w[3] != "-" || verb == "emergency" || verb == "trip") {
            auto c = parseUnsigned(w[3], 255);
            if (!c)
                return "bad channel '" + w[3] + "'";
            channel = int(*c);
        }
    }

    Outbox out;
    std::string err;
    if (verb == "mute") {
        e->muted = true;
    } else if (verb == "unmute") {
        e->muted = false;
    } else if (verb == "unplug") {
        e->unplugged = true;
    } else if (verb == "replug") {
        if (!e->unplugged)
            return "device is plugged in";
        // Values set earlier are lost, but muted is kept. unplugged has to be cleared before send
        // runs below, or the frames of appear would be dropped.
        e->device = createDevice(e->spec);  // back as after power-up
        e->unplugged = false;
        e->device->appear(out);
    } else if (verb == "emergency") {
        err = e->device->emergency(channel, out);
    } else if (verb == "trip") {
        err = e->device->trip(channel, out);
    } else if (verb == "emcy") {
        auto code = parseUnsigned(w[3], 255);
        err = code ? e->device->emcy(int(*code), out) : "bad code '" + w[3] + "'";
    } else if (verb == "get") {
        if (channel >= e->device->channelCount())
            return "no channel " + std::to_string(channel);
        auto v = e->device->get(channel, w[4]);
        if (!v)
            return "unknown name " + w[4];
        okText = *v;
    } else if (verb == "set") {
        err = e->device->set(channel, w[4], w[5], out);
    }
    // Runs after a device reports an error too, so frames already in the outbox still go out.
    send(*e, out);
    return err;
}

Simulator::Reply Simulator::command(const std::string& commandLine)
{
    std::istringstream in(commandLine);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    if (w.empty())
        return {};
    if (w[0] == "quit")
        return {"ok", true};
    if (w[0] == "frames") {
        if (w.size() != 1)
            return {"error usage: frames"};
        return {"ok received " + std::to_string(received_) + " sent " + std::to_string(sent_)};
    }
    // Alone, unmute frees all devices; with a line and identifier it goes on to deviceCommand.
    if (w[0] == "unmute" && w.size() == 1) {
        for (Entry& e : entries_)
            e.muted = false;
        return {"ok"};
    }
    static const std::set<std::string> deviceVerbs{"mute", "unmute", "unplug", "replug", "emergency",
                                                   "trip", "emcy",   "get",    "set"};
    if (!deviceVerbs.count(w[0]))
        return {"error unknown command " + w[0]};
    std::string okText;
    std::string err = deviceCommand(w, okText);
    if (!err.empty())
        return {"error " + err};
    // An empty value from get gives a plain ok.
    return {okText.empty() ? "ok" : "ok " + okText};
}

}  // namespace vornsim
