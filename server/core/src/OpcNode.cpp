#include "server/OpcNode.h"

#include "server/AddressSpaceElement.h"

void vornOPCNode::queueReadFrame(const CanFrame*) {}
void vornOPCNode::onItemRead(vornDaAddressSpaceElement*) {}
void vornOPCNode::queueWriteFrame(const CanFrame*) {}
void vornOPCNode::onItemWrite(vornDaAddressSpaceElement*) {}
CanFrame* vornOPCNode::createReadFrame(std::uint16_t, int) { return nullptr; }
CanFrame* vornOPCNode::createWriteFrame(std::uint16_t, std::uint8_t) { return nullptr; }
void vornOPCNode::setPolling(bool flag) { polling.store(flag, std::memory_order_relaxed); }

OPCDevice::OPCDevice(CommLine* owningLine) : line(owningLine)
{
    lastActivity.store(platform::monotonicMs());
}

void OPCDevice::queueReadFrame(const CanFrame* frame)
{
    if (line)
        line->queueReadFrame(frame);
}

void OPCDevice::onItemRead(vornDaAddressSpaceElement* element)
{
    if (!line || !element || isPolling() || !isInitialized() || !element->readFrame)
        return;
    line->queueReadFrame(element->readFrame.get());
}

void OPCDevice::queueWriteFrame(const CanFrame* frame)
{
    if (line)
        line->queueWriteFrame(frame);
}

void OPCDevice::onItemWrite(vornDaAddressSpaceElement* element)
{
    if (!line || !element || !isInitialized() || !element->writeFrame)
        return;
    line->queueWriteFrame(element->writeFrame.get());
    platform::sleepMs(0);
    if (element->readFrame)
        line->queueReadFrame(element->readFrame.get());
}
