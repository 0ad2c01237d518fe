#pragma once
#include "client/device/OpcModule.h"

#include <vector>

class BaseModule;

// For the length of a refresh pass: every item the pass will read for the
// given modules is read in one request per binding, and the modules' getters
// called on this thread answer from that (see OpcBinding::beginSnapshot).
// Modules that are no OpcModule, and a library that cannot read many items,
// read item by item as always.
class RefreshSnapshot {
public:
    RefreshSnapshot(const std::vector<BaseModule*>& modules, OpcModule::RefreshPass pass);
    ~RefreshSnapshot();

    RefreshSnapshot(const RefreshSnapshot&) = delete;
    RefreshSnapshot& operator=(const RefreshSnapshot&) = delete;

private:
    std::vector<OpcBindingPtr> begun_;
};
