/*
 * Declares a typed front for a library that is bound at run time, so a program using it needs no
 * link against that library. Construction only resolves the functions; init() is a separate step,
 * which leaves the caller room to set the environment first. Reads and writes then pass an item's
 * id as a C string through the matching pointer, and quit() ends the session.
 */
#pragma once
// libOPCbind loaded with dlopen from the build's program directory and bound
// by name, as the control client binds it.
#include <string>
#include <vector>

namespace vorntest {

class OpcClient {
public:
    // Loads and binds the library once per process; throws when that fails.
    OpcClient();

    void init() { init_(); }
    void quit() { quit_(); }

    // Passing no ok drops the library's verdict on the read, so a caller that must tell a good
    // value from a bad one has to pass it.
    bool getBool(const std::string& id, bool* ok = nullptr);
    unsigned char getU8(const std::string& id, bool* ok = nullptr);
    unsigned short getU16(const std::string& id, bool* ok = nullptr);
    unsigned int getU32(const std::string& id, bool* ok = nullptr);
    float getFloat(const std::string& id, bool* ok = nullptr);
    std::string getString(const std::string& id);
    std::vector<std::string> moduleList();  // split at ';', empty parts kept
    std::vector<std::string> channelList();

    void setBool(const std::string& id, bool value) { setBool_(id.c_str(), value); }
    void setU8(const std::string& id, unsigned char value) { setU8_(id.c_str(), value); }
    void setU16(const std::string& id, unsigned short value) { setU16_(id.c_str(), value); }
    void setU32(const std::string& id, unsigned int value) { setU32_(id.c_str(), value); }
    void setFloat(const std::string& id, float value) { setFloat_(id.c_str(), value); }

private:
    // The constructor fills these by exported name. Their parameter and return types are the sole
    // record of the library's interface here, so they must match its functions exactly.
    void (*init_)() = nullptr;
    void (*quit_)() = nullptr;
    bool (*getBool_)(const char*, bool*) = nullptr;
    unsigned char (*getU8_)(const char*, bool*) = nullptr;
    unsigned short (*getU16_)(const char*, bool*) = nullptr;
    unsigned int (*getU32_)(const char*, bool*) = nullptr;
    float (*getFloat_)(const char*, bool*) = nullptr;
    void (*getString_)(const char*, char*) = nullptr;
    void (*getModuleList_)(char*) = nullptr;
    void (*getChannelList_)(char*) = nullptr;
    void (*setBool_)(const char*, bool) = nullptr;
    void (*setU8_)(const char*, unsigned char) = nullptr;
    void (*setU16_)(const char*, unsigned short) = nullptr;
    void (*setU32_)(const char*, unsigned int) = nullptr;
    void (*setFloat_)(const char*, float) = nullptr;
};

std::vector<std::string> splitList(const std::string& text);

}  // namespace vorntest
