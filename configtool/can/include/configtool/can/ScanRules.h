#pragma once
// What the scan reads from the frames it receives, and how it names the rows
// of the scan table.

#include <QString>
#include <QtGlobal>

#include <optional>

#include "configtool/can/CanBuffer.h"

namespace scan {

// The identifier word of a crate announcement.
constexpr quint32 kCrateAnnouncement = 0x7E7;
// The crate's remote request, without the line bits.
constexpr quint16 kCrateQuery = 0x7E8;

// Whether the scan lists modules of this device class.
bool isAcceptedClass(int deviceClass);

// The crate's CAN identifier from D5 and D6 of a crate answer or announcement,
// none when the frame is too short to carry them.
std::optional<quint16> crateIdentifier(const CanBuffer& frame);
// Whether a crate can have this identifier: 0x600 + 8 x crate number, numbers 0 to 63.
bool isCrateIdentifier(quint16 identifier);
// (identifier - 0x600) / 8, rounded toward minus infinity.
int crateNumber(quint16 identifier);
// "can0 crate03": the crate number, with a '0' in front when its text has one
// character (identifier 0x5F8 is "can0 crate-1").
QString crateRowName(int line, quint16 identifier);

// Whether a received frame is a module's log-on request: D0 is 0xD8 and D2,
// the class, is there; the identifier (without the line bits) is a module's,
// below 0x400 with bits 1 and 2 clear (bit 0 is not part of the module's).
bool isLogOnRequest(quint32 idWord, const CanBuffer& frame);
// The device class of a module's log-on request (D2), none when the frame is
// too short to carry it.
std::optional<quint8> logOnClass(const CanBuffer& frame);
// Whether the scan takes the frame as a module's log-on: a log-on request of
// an accepted class. The scan's table takes these and only these, and only
// these get the log-on answer [D8 01].
bool takesLogOn(quint32 idWord, const CanBuffer& frame);
// "can0 ma05": "ma" for identifier bit 9 or class 20 and above, else "mp",
// then the module address (identifier bits 3 to 8) with at least two digits.
QString moduleRowName(const QString& lineText, quint16 identifier, quint8 deviceClass);

}  // namespace scan
