/*
 * Loads the CAN library file when an object is built, binds its exports by name and forwards the
 * wrappers' calls through the bound entries. A failed load or a lacking export leaves its entry
 * null, and the wrapper then does nothing, returns false or gives an empty status. Around the
 * calls the wrappers prepare the buffers, so that callers see neither an earlier frame nor text
 * that runs past its end.
 */
#include "configtool/can/CANLibrary.h"

#include <QDebug>

#include <cstring>

#include "platform/Library.h"

namespace {

constexpr std::size_t kNameSize = 128;
constexpr std::size_t kStatusSize = 128;

template <typename Fn>
QString addressText(Fn entry)
{
    // A null entry prints as "0x0", so a lacking export shows in the debug output.
    return QString("0x%1").arg(reinterpret_cast<quintptr>(entry), 0, 16);
}

}  // namespace

std::unique_ptr<CANLibrary> CANLibrary::unbound()
{
    return std::unique_ptr<CANLibrary>(new CANLibrary(Unbound{}));
}

CANLibrary::CANLibrary(const std::string& file)
{
    // The loader is dropped without unloading: the addresses stay valid until the program ends.
    platform::Library library;
    if (!library.load(file)) {
        qDebug().noquote() << '"' + QString::fromStdString(library.error()) + '"';
        return;
    }
    qDebug() << "Library loaded succesfully";
    // Each name is looked up on its own: one that is not found leaves just its own entry null, and
    // the others still work.
    entries_ = bindCanLibraryEntries([&library](const char* name) { return library.symbol(name); });
    const Entries& e = entries_;
    qDebug().noquote() << addressText(e.InitCan) << addressText(e.ConnectCANHw2Driver)
                       << addressText(e.ReInitCanSystem) << addressText(e.CanLogOnOff)
                       << addressText(e.LogOnOff) << addressText(e.Write2Can) << addressText(e.ReadfCan)
                       << addressText(e.WriteReadfCan) << addressText(e.ReadfBuff);
}

bool CANLibrary::InitCan(quint8 line, quint8 bitRateKbit, char* name128) const
{
    if (!entries_.InitCan)
        return false;
    const bool open = entries_.InitCan(line, bitRateKbit, nullptr, name128);
    // The library gets the buffer writable, so the last byte is forced to NUL to end the text. The
    // caller's array must therefore hold all 128 bytes.
    name128[kNameSize - 1] = '\0';
    return open;
}

void CANLibrary::ConnectCANHw2Driver(int hardwareType) const
{
    if (entries_.ConnectCANHw2Driver)
        entries_.ConnectCANHw2Driver(hardwareType);
}

void CANLibrary::ReInitCanSystem(quint8 line) const
{
    if (entries_.ReInitCanSystem)
        entries_.ReInitCanSystem(line);
}

void CANLibrary::LogOnOff(quint16 idWord, bool on) const
{
    if (!entries_.LogOnOff)
        return;
    CanTimeText time;
    entries_.LogOnOff(idWord, on ? 1 : 0, time.raw());
}

void CANLibrary::Write2Can(quint16 idWord, const CanBuffer& data) const
{
    if (!entries_.Write2Can)
        return;
    CanTimeText time;
    entries_.Write2Can(idWord, data.raw(), time.raw());
}

bool CANLibrary::ReadfCan(quint32& idWord, CanBuffer& data, CanTimeText& time) const
{
    // Cleared before the entry is checked, so that a caller who reuses its buffers finds no old
    // frame in them even when nothing is bound.
    data = CanBuffer();
    time = CanTimeText::empty();
    if (!entries_.ReadfCan)
        return false;
    return entries_.ReadfCan(&idWord, data.raw(), time.raw());
}

bool CANLibrary::ReadfBuff(quint32& idWord, CanBuffer& data, CanTimeText& time) const
{
    data = CanBuffer();
    time = CanTimeText::empty();
    if (!entries_.ReadfBuff)
        return false;
    return entries_.ReadfBuff(&idWord, data.raw(), time.raw());
}

bool CANLibrary::WriteReadfCan(quint16 idWord, CanBuffer& data, CanTimeText& time) const
{
    // Only the time is set afresh: data brings the request in and takes the answer back. Without
    // an entry it still holds the request, so callers must check the result before decoding it.
    time = CanTimeText();
    if (!entries_.WriteReadfCan)
        return false;
    return entries_.WriteReadfCan(idWord, data.raw(), time.raw());
}

bool CANLibrary::WriteReadRTRfCan(quint16 idWord, CanBuffer& data, CanTimeText& time) const
{
    data = CanBuffer();
    time = CanTimeText();
    if (!entries_.WriteReadRTRfCan)
        return false;
    return entries_.WriteReadRTRfCan(idWord, data.raw(), time.raw());
}

QByteArray CANLibrary::GetCanStatus(quint8 line) const
{
    char text[kStatusSize] = {};
    if (entries_.GetCanStatus)
        entries_.GetCanStatus(line, text);
    // The search for the NUL stops at the buffer's size, so a status that fills all 128 bytes is
    // not read past its end.
    return QByteArray(text, static_cast<int>(::strnlen(text, kStatusSize)));
}

void CANLibrary::ResetCan(quint8 line) const
{
    if (entries_.ResetCan)
        entries_.ResetCan(line);
}
