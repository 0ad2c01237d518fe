#pragma once
#include "client/device/OpcModule.h"

#include <QList>

#include <utility>
#include <vector>

class BaseModule;

// What a refresh pass will read, by binding: the modules of one controller
// share its binding, and one request reads for all of them. Modules that are
// no OpcModule, and a library that cannot read many items, have no entry:
// they read item by item as always.
using RefreshReads = std::vector<std::pair<OpcBindingPtr, std::vector<OpcBinding::ItemRead>>>;
void addRefreshReads(RefreshReads& reads, const QList<BaseModule*>& modules, OpcModule::RefreshPass pass,
                     int channel = 0);

// What was read for a pass, by binding, on whichever thread read it.
using RefreshReadAhead = std::vector<std::pair<OpcBindingPtr, OpcBinding::ReadAhead>>;
RefreshReadAhead readAhead(RefreshReads reads);

// For the length of a refresh pass: the getters of the modules, called on
// this thread, answer from what was read in one request per binding (see
// OpcBinding::beginSnapshot); everything else reads item by item.
class RefreshSnapshot {
public:
    // Reads now, on this thread.
    RefreshSnapshot(const QList<BaseModule*>& modules, OpcModule::RefreshPass pass, int channel = 0);
    // Answers from what was read ahead, unless a write came since.
    explicit RefreshSnapshot(RefreshReadAhead read);
    ~RefreshSnapshot();

    RefreshSnapshot(const RefreshSnapshot&) = delete;
    RefreshSnapshot& operator=(const RefreshSnapshot&) = delete;

    // Whether every binding answers from it (false: some or all read item by item).
    bool complete() const { return complete_; }

private:
    std::vector<OpcBindingPtr> begun_;
    bool complete_ = true;
};
