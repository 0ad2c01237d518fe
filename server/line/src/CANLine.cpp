#include "server/CANLine.h"

struct CANLine::State {};

CANLine::CANLine(ServerConfig* config, std::uint8_t lineIndex, StatusSink* window, char* versionBuffer)
    : CANLine(config, lineIndex, window, versionBuffer, nullptr) {}

CANLine::CANLine(ServerConfig*, std::uint8_t lineIndex, StatusSink*, char*, std::unique_ptr<CANLibrary>)
    : state_(std::make_unique<State>()), lineNumber_(lineIndex) {}

CANLine::~CANLine() = default;

void CANLine::queueReadFrame(const CanFrame*) {}
void CANLine::queueWriteFrame(const CanFrame*) {}
void CANLine::onItemWrite(vornDaAddressSpaceElement*) {}
void CANLine::setPolling(bool flag) { polling = flag; }
int CANLine::buildAddressSpace(vornCreator*, vornDaAddressSpaceElement*) { return 0; }
void CANLine::sendStep() {}
void CANLine::receiveStep() {}
void CANLine::watchStep() {}
bool CANLine::acceptConfigLine(std::string) { return false; }
void CANLine::start() {}
void CANLine::stopThreads() {}
std::string CANLine::statusText() { return "NOCOM"; }
void CANLine::setLiveInsertion(bool) {}
void CANLine::sendFrame(CanFrame&) {}
bool CANLine::sendQueuedFrame() { return false; }
OPCDevice* CANLine::deviceById(std::uint16_t) const { return nullptr; }
vornDaAddressSpaceElement* CANLine::lineItem(int) const { return nullptr; }
