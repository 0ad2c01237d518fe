#pragma once

// The OPC client access library: item ids and texts are Latin-1, NUL-terminated.
// GetString writes at most 1024 bytes for "Status.CAN" and 256 for any other
// item; GetModuleList and GetChannelList at most 32768. Calls before Init or
// after Quit, and calls that fail, give ok = false, 0 and an empty text. The 8-
// and 16-bit getters give the low bits of a wider unsigned item.
extern "C" {

void Init();
void Quit();

bool GetBoolValue(const char* itemId, bool* ok);
unsigned char Getuw8Value(const char* itemId, bool* ok);
unsigned short Getuw16Value(const char* itemId, bool* ok);
unsigned int Getuw32Value(const char* itemId, bool* ok);
float GetFloatValue(const char* itemId, bool* ok);
void GetString(const char* itemId, char* buffer);
void GetModuleList(char* buffer);
void GetChannelList(char* buffer);

void SetBoolValue(const char* itemId, bool value);
void Setuw8Value(const char* itemId, unsigned char value);
void Setuw16Value(const char* itemId, unsigned short value);
void Setuw32Value(const char* itemId, unsigned int value);
void SetFloatValue(const char* itemId, float value);

// Which getter's answer GetValues gives for an item.
enum OPCbindKind {
    OPCBIND_BOOL = 0,    // GetBoolValue
    OPCBIND_UW8 = 1,     // Getuw8Value
    OPCBIND_UW16 = 2,    // Getuw16Value
    OPCBIND_UW32 = 3,    // Getuw32Value
    OPCBIND_FLOAT = 4,   // GetFloatValue
    OPCBIND_STRING = 5,  // GetString
};

// Where GetValues reads from: the server's values, or each item's device,
// asked afresh (for a read-modify-write that must not start from a value a
// poll cycle old).
enum OPCbindSource { OPCBIND_FROM_SERVER = 0, OPCBIND_FROM_DEVICE = 1 };

// One item of GetValues: the caller fills the first four fields.
struct OPCbindValue {
    const char* itemId;      // as for the getters
    int kind;                // an OPCbindKind
    char* text;              // OPCBIND_STRING: the buffer GetString would be given (else may be null)
    unsigned int textSize;   // its size; at most GetString's limit is written
    bool ok;                 // the getter's ok (OPCBIND_STRING: the value read is good)
    unsigned int number;     // the getter's value for OPCBIND_BOOL (0 or 1) to OPCBIND_UW32
    float real;              // the getter's value for OPCBIND_FLOAT
    unsigned short quality;  // the item's quality (192 good); 0 when the read failed
    unsigned int result;     // 0 when the server read the item, else 0x80004005
};

// Optional beside the fifteen above (a client must do without it): reads
// count items in one request, each item getting exactly what its getter would
// give. False when the request got no answer (before Init, after Quit, no
// server, time-out, an unknown source): every item then failed.
bool GetValues(OPCbindValue* items, unsigned int count, int source);
}
