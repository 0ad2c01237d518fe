/*
 * Gives C callers plain functions to read, write and list items, turning their Latin-1 ids and
 * texts into the UTF-8 that the one Binding works with, and back. A single getter goes through
 * readAs to Binding::read and then converts the value; GetValues sends one request for its whole
 * array and fills each item by the same conversion. Failures come out as zero, false or empty
 * text, and the ok flag tells whether a value can be used. Init must come first: the binding fails
 * its calls until then, and again after Quit.
 */
#include "opcbind/OPCbind.h"

#include "Binding.h"
#include "TextBuffer.h"
#include "opctk/Text.h"

#include <algorithm>
#include <string_view>

using opcbind::Binding;
using opctk::Variant;

namespace {

// GetString is given no size, so its caller's buffer must have room for this many bytes, or for
// kBusStatusBuffer when the item is "Status.CAN".
constexpr std::size_t kStringBuffer = 256;
constexpr std::size_t kBusStatusBuffer = 1024;
// The room the caller of GetModuleList and GetChannelList must provide, as neither is told the
// size.
constexpr std::size_t kListBuffer = 32768;

std::string itemIdOf(const char* latin1)
{
    return opctk::latin1ToUtf8(latin1);
}

// The 8- and 16-bit getters give the low bits of a wider unsigned word: a
// 32-channel word read through the 16-bit getter carries channels 0 to 15.
Variant convertedForGetter(const Variant& v, opctk::VarType type)
{
    using opctk::VT_UI1, opctk::VT_UI2, opctk::VT_UI4;
    // Only these pairs are cut to their low bits: a VT_UI4 of 0x00012345 gives 0x2345 as VT_UI2
    // and 0x45 as VT_UI1. Every other pair goes through convertedTo, whose empty result valueAs
    // takes as a failure.
    const bool wider =
        (v.type() == VT_UI4 && (type == VT_UI2 || type == VT_UI1)) || (v.type() == VT_UI2 && type == VT_UI1);
    if (!wider)
        return v.convertedTo(type);
    const std::uint32_t bits = v.type() == VT_UI4 ? v.asUI4() : v.asUI2();
    return type == VT_UI2 ? Variant::ui2(static_cast<std::uint16_t>(bits))
                          : Variant::ui1(static_cast<std::uint8_t>(bits));
}

// The value read converted to the asked type; 0 when that fails.
template <typename T>
T valueAs(const Binding::Read& r, bool* ok, opctk::VarType type, T (Variant::*get)() const)
{
    // Cleared first, so that the return for a failed conversion leaves it false.
    if (ok)
        *ok = false;
    const Variant v = convertedForGetter(r.value, type);
    if (v.isEmpty())
        return T{};
    // A value of bad quality is still returned; ok alone tells it from a good one.
    if (ok)
        *ok = r.good;
    return (v.*get)();
}

// Reads the item and converts its value to the asked type; 0 when that fails.
template <typename T>
T readAs(const char* itemId, bool* ok, opctk::VarType type, T (Variant::*get)() const)
{
    // A null id returns before valueAs could clear the flag.
    if (ok)
        *ok = false;
    if (!itemId)
        return T{};
    return valueAs(Binding::instance().read(itemIdOf(itemId)), ok, type, get);
}

std::size_t textLimitOf(const char* itemId)
{
    // The id must not be null here: GetString checks it, and GetValues fills only items that had
    // an id. The match is exact, upper and lower case included.
    return std::string_view(itemId) == "Status.CAN" ? kBusStatusBuffer : kStringBuffer;
}

// What GetString writes for the value read.
void textOf(const Binding::Read& r, char* buffer, std::size_t size)
{
    // Converted before copying, so the size limits Latin-1 bytes and not the longer UTF-8 form.
    opcbind::copyToBuffer(opctk::utf8ToLatin1(r.value.toText()), buffer, size);
}

// One item of GetValues from its read, as its getter gives it.
void fillValue(OPCbindValue& item, const Binding::Read& r)
{
    // These follow answered, not ok: an item answered with bad quality keeps its quality and
    // result 0 while ok is false.
    item.quality = r.answered ? r.quality : 0;
    item.result = r.answered ? 0u : 0x80004005u;
    switch (item.kind) {
    case OPCBIND_BOOL:
        item.number = valueAs<bool>(r, &item.ok, opctk::VT_BOOL, &Variant::asBool) ? 1 : 0;
        break;
    case OPCBIND_UW8:
        item.number = valueAs<std::uint8_t>(r, &item.ok, opctk::VT_UI1, &Variant::asUI1);
        break;
    case OPCBIND_UW16:
        item.number = valueAs<std::uint16_t>(r, &item.ok, opctk::VT_UI2, &Variant::asUI2);
        break;
    case OPCBIND_UW32:
        item.number = valueAs<std::uint32_t>(r, &item.ok, opctk::VT_UI4, &Variant::asUI4);
        break;
    case OPCBIND_FLOAT:
        item.real = valueAs<float>(r, &item.ok, opctk::VT_R4, &Variant::asR4);
        break;
    case OPCBIND_STRING:
        // Set whether or not a text buffer was given.
        item.ok = r.good;
        // The caller's size can only lower the limit: with textSize 1000 an ordinary item is still
        // copied with a limit of 256.
        if (item.text && item.textSize > 0)
            textOf(r, item.text, std::min<std::size_t>(item.textSize, textLimitOf(item.itemId)));
        break;
    // An unknown kind keeps ok false and its number zero from clearValue, though quality and
    // result are filled in above.
    default:
        break;
    }
}

// The failure values of an item of GetValues.
void clearValue(OPCbindValue& item)
{
    item.ok = false;
    item.number = 0;
    item.real = 0.0f;
    item.quality = 0;
    item.result = 0x80004005u;
    // The text pointer is looked at only for string items, so callers may leave it unset for other
    // kinds.
    if (item.kind == OPCBIND_STRING && item.text && item.textSize > 0)
        item.text[0] = '\0';
}

void write(const char* itemId, const Variant& value)
{
    // A write to a null id is dropped without a sign to the caller.
    if (itemId)
        Binding::instance().write(itemIdOf(itemId), value);
}

std::string latin1List(const std::vector<std::string>& utf8, bool trailingDot)
{
    std::vector<std::string> entries;
    entries.reserve(utf8.size());
    // The dot is part of the entry before joining, so it counts towards the list's limit.
    for (const auto& e : utf8)
        entries.push_back(opctk::utf8ToLatin1(e) + (trailingDot ? "." : ""));
    return opcbind::joinWithin(entries, kListBuffer);
}

}  // namespace

extern "C" {

// Opens no connection: the first call that needs one does.
__attribute__((visibility("default"))) void Init()
{
    Binding::instance().init();
}
// Blocks until the calls in flight have ended. Init may be called again afterwards.
__attribute__((visibility("default"))) void Quit()
{
    Binding::instance().quit();
}

__attribute__((visibility("default"))) bool GetBoolValue(const char* itemId, bool* ok)
{
    return readAs<bool>(itemId, ok, opctk::VT_BOOL, &Variant::asBool);
}

__attribute__((visibility("default"))) unsigned char Getuw8Value(const char* itemId, bool* ok)
{
    return readAs<std::uint8_t>(itemId, ok, opctk::VT_UI1, &Variant::asUI1);
}

__attribute__((visibility("default"))) unsigned short Getuw16Value(const char* itemId, bool* ok)
{
    return readAs<std::uint16_t>(itemId, ok, opctk::VT_UI2, &Variant::asUI2);
}

__attribute__((visibility("default"))) unsigned int Getuw32Value(const char* itemId, bool* ok)
{
    return readAs<std::uint32_t>(itemId, ok, opctk::VT_UI4, &Variant::asUI4);
}

__attribute__((visibility("default"))) float GetFloatValue(const char* itemId, bool* ok)
{
    return readAs<float>(itemId, ok, opctk::VT_R4, &Variant::asR4);
}

__attribute__((visibility("default"))) void GetString(const char* itemId, char* buffer)
{
    if (!buffer)
        return;
    buffer[0] = '\0';
    if (!itemId)
        return;
    textOf(Binding::instance().read(itemIdOf(itemId)), buffer, textLimitOf(itemId));
}

// True means that the request was answered, not that each item was read: callers must still look
// at every item's ok.
__attribute__((visibility("default"))) bool GetValues(OPCbindValue* items, unsigned int count, int source)
{
    if (!items)
        return false;
    // Done before the other checks, so that every later return of false leaves failure values in
    // the items instead of old ones.
    for (unsigned int i = 0; i < count; ++i)
        clearValue(items[i]);
    if (count == 0 || (source != OPCBIND_FROM_SERVER && source != OPCBIND_FROM_DEVICE))
        return false;
    // An item without an id fails alone, as its getter would.
    std::vector<std::string> ids;
    // The caller's index of each id sent: if the second of three items has no id, asked is {0, 2},
    // and the second read belongs to items[2].
    std::vector<unsigned int> asked;
    ids.reserve(count);
    asked.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        if (!items[i].itemId)
            continue;
        ids.push_back(itemIdOf(items[i].itemId));
        asked.push_back(i);
    }
    if (ids.empty())
        return false;
    const auto reads = Binding::instance().readMany(ids, source == OPCBIND_FROM_DEVICE);
    if (!reads)
        return false;
    // The reads are as many as the ids, since an answer with another number of items is rejected,
    // so asked[n] stays in range.
    for (std::size_t n = 0; n < reads->size(); ++n)
        fillValue(items[asked[n]], (*reads)[n]);
    return true;
}

// A line that cannot be browsed is left out of the list without failing the rest.
__attribute__((visibility("default"))) void GetModuleList(char* buffer)
{
    if (!buffer)
        return;
    buffer[0] = '\0';
    opcbind::copyToBuffer(latin1List(Binding::instance().deviceFolders(), true), buffer, kListBuffer);
}

__attribute__((visibility("default"))) void GetChannelList(char* buffer)
{
    if (!buffer)
        return;
    buffer[0] = '\0';
    opcbind::copyToBuffer(latin1List(Binding::instance().channelFolders(), false), buffer, kListBuffer);
}

// Like the other setters, returns when the exchange is over or has timed out, without telling
// whether the value was written.
__attribute__((visibility("default"))) void SetBoolValue(const char* itemId, bool value)
{
    write(itemId, Variant::boolean(value));
}

__attribute__((visibility("default"))) void Setuw8Value(const char* itemId, unsigned char value)
{
    write(itemId, Variant::ui1(value));
}

__attribute__((visibility("default"))) void Setuw16Value(const char* itemId, unsigned short value)
{
    write(itemId, Variant::ui2(value));
}

__attribute__((visibility("default"))) void Setuw32Value(const char* itemId, unsigned int value)
{
    write(itemId, Variant::ui4(value));
}

__attribute__((visibility("default"))) void SetFloatValue(const char* itemId, float value)
{
    write(itemId, Variant::r4(value));
}

}  // extern "C"
