// The exports of the recording stand-in, under the library's names. Built in
// several copies: complete, lacking SetFloatValue (a library the loader
// refuses) and lacking GetValues (a library read item by item).
#include "RecorderState.h"
#include "opcbind/OPCbind.h"

#include <type_traits>

namespace {

using namespace opcrecorder::detail;

// Converts a table number to the type of the getter. Integers go through unsigned long long, so a
// number too large for T keeps its low bits: 300 read as unsigned char gives 44. The number must
// not be negative for these types.
template <typename T>
T numberAs(double number)
{
    // A bool is converted directly so that any value other than 0 is true; by way of an integer,
    // 0.5 would become false.
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, bool>)
        return static_cast<T>(number);
    else
        return static_cast<T>(static_cast<unsigned long long>(number));
}

template <typename T>
T read(const char* function, const char* item, bool* ok)
{
    // Recording comes first because it waits while the recorder is blocked; the answer is then the
    // one in the table when the call gets through.
    record({function, itemText(item), 0});
    const Answer a = answer(itemText(item));
    if (ok)
        *ok = a.ok;
    // Depends on found, not on ok: a failing item still returns its number, while an unknown one
    // returns zero.
    return a.found ? numberAs<T>(a.number) : T{};
}

void write(const char* function, const char* item, double value)
{
    record({function, itemText(item), value});
    store(itemText(item), value);
}

// As the real library: 1024 bytes for the bus status, 256 for any other item.
std::size_t textLimit(const std::string& id)
{
    return id == "Status.CAN" ? 1024 : 256;
}

}  // namespace

// C linkage keeps the plain function names that a lookup by name needs, and default visibility
// exports them even when the library is built with hidden symbols.
#define OPC_EXPORT extern "C" __attribute__((visibility("default")))

OPC_EXPORT void Init()
{
    record({"Init", "", 0});
}
OPC_EXPORT void Quit()
{
    record({"Quit", "", 0});
}

OPC_EXPORT bool GetBoolValue(const char* item, bool* ok)
{
    return read<bool>("GetBoolValue", item, ok);
}
OPC_EXPORT unsigned char Getuw8Value(const char* item, bool* ok)
{
    return read<unsigned char>("Getuw8Value", item, ok);
}
OPC_EXPORT unsigned short Getuw16Value(const char* item, bool* ok)
{
    return read<unsigned short>("Getuw16Value", item, ok);
}
OPC_EXPORT unsigned int Getuw32Value(const char* item, bool* ok)
{
    return read<unsigned int>("Getuw32Value", item, ok);
}
OPC_EXPORT float GetFloatValue(const char* item, bool* ok)
{
    return read<float>("GetFloatValue", item, ok);
}

OPC_EXPORT void GetString(const char* item, char* buffer)
{
    const std::string id = itemText(item);
    record({"GetString", id, 0});
    // There is no ok flag here, so an unknown item shows only as an empty text. The caller's
    // buffer must have room for textLimit(id) bytes.
    copyText(answer(id).text, buffer, textLimit(id));
}

OPC_EXPORT void GetModuleList(char* buffer)
{
    record({"GetModuleList", "", 0});
    copyText(moduleList(), buffer, 32768);
}

OPC_EXPORT void GetChannelList(char* buffer)
{
    record({"GetChannelList", "", 0});
    copyText(channelList(), buffer, 32768);
}

OPC_EXPORT void SetBoolValue(const char* item, bool value)
{
    write("SetBoolValue", item, value ? 1 : 0);
}
OPC_EXPORT void Setuw8Value(const char* item, unsigned char value)
{
    write("Setuw8Value", item, value);
}
OPC_EXPORT void Setuw16Value(const char* item, unsigned short value)
{
    write("Setuw16Value", item, value);
}
OPC_EXPORT void Setuw32Value(const char* item, unsigned int value)
{
    write("Setuw32Value", item, value);
}

#ifndef OPC_RECORDER_INCOMPLETE
OPC_EXPORT void SetFloatValue(const char* item, float value)
{
    // The float is widened to double as it is, so a written 0.1f is recorded as double(0.1f),
    // which does not equal the double 0.1.
    write("SetFloatValue", item, value);
}
#endif

#ifndef OPC_RECORDER_WITHOUT_GETVALUES
// Each item recorded as {"GetValues", item, source}; answered from the table
// as its getter would be. An item that has no answer failed (result set).
OPC_EXPORT bool GetValues(OPCbindValue* items, unsigned int count, int source)
{
    for (unsigned int i = 0; i < count; ++i) {
        OPCbindValue& v = items[i];
        const std::string id = itemText(v.itemId);
        record({"GetValues", id, double(source)});
        // Takes one value of a read sequence per entry, so an item listed twice in a batch uses up
        // two.
        const Answer a = answer(id);
        v.ok = a.ok;
        v.number = 0;
        v.real = 0.0f;
        v.quality = a.ok ? 192 : 0;
        // A failing item keeps result 0 and its value and shows only in ok and quality; an item
        // without an answer also gets a result other than 0.
        v.result = a.found ? 0 : 0x80004005u;
        switch (v.kind) {
        case OPCBIND_BOOL:
            v.number = a.found && numberAs<bool>(a.number) ? 1 : 0;
            break;
        case OPCBIND_UW8:
            v.number = a.found ? numberAs<unsigned char>(a.number) : 0;
            break;
        case OPCBIND_UW16:
            v.number = a.found ? numberAs<unsigned short>(a.number) : 0;
            break;
        case OPCBIND_UW32:
            v.number = a.found ? numberAs<unsigned int>(a.number) : 0;
            break;
        case OPCBIND_FLOAT:
            v.real = a.found ? numberAs<float>(a.number) : 0.0f;
            break;
        default:
            // The smaller limit wins: a textSize of 64 holds 63 bytes and the terminator, and a
            // textSize of 1024 still gives an ordinary item at most 255.
            if (v.text && v.textSize > 0)
                copyText(a.text, v.text, std::min<std::size_t>(v.textSize, textLimit(id)));
            break;
        }
    }
    // Failed items do not change the return value; only an empty batch returns false.
    return count > 0;
}
#endif
