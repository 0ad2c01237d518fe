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
}
