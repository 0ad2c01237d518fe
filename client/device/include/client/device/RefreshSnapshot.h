#pragma once
#include "client/device/BaseModule.h"

#include <QList>

#include <memory>

// What a refresh pass will read, by binding: the modules of one controller
// share its binding, and one request reads for all of them. Modules that
// read nothing ahead (BaseModule::addRefreshReads does nothing), and a
// library that cannot read many items, have no entry: they read item by item
// as always. What it holds is the device implementation's own.
class RefreshReads {
public:
    struct Entries;

    RefreshReads();
    ~RefreshReads();
    RefreshReads(RefreshReads&& other) noexcept;
    RefreshReads& operator=(RefreshReads&& other) noexcept;

    bool empty() const;
    Entries& entries() { return *entries_; }

private:
    std::unique_ptr<Entries> entries_;
};
void addRefreshReads(RefreshReads& reads, const QList<BaseModule*>& modules, BaseModule::RefreshPass pass,
                     int channel = 0);

// What was read for a pass, by binding, on whichever thread read it.
class RefreshReadAhead {
public:
    struct Entries;

    RefreshReadAhead();
    ~RefreshReadAhead();
    RefreshReadAhead(RefreshReadAhead&& other) noexcept;
    RefreshReadAhead& operator=(RefreshReadAhead&& other) noexcept;

    Entries& entries() { return *entries_; }

private:
    std::unique_ptr<Entries> entries_;
};
RefreshReadAhead readAhead(RefreshReads reads);

// For the length of a refresh pass: the getters of the modules, called on
// this thread, answer from what was read in one request per binding;
// everything else reads item by item.
class RefreshSnapshot {
public:
    // Reads now, on this thread.
    RefreshSnapshot(const QList<BaseModule*>& modules, BaseModule::RefreshPass pass, int channel = 0);
    // Answers from what was read ahead, unless a write came since.
    explicit RefreshSnapshot(RefreshReadAhead read);
    ~RefreshSnapshot();

    RefreshSnapshot(const RefreshSnapshot&) = delete;
    RefreshSnapshot& operator=(const RefreshSnapshot&) = delete;

    // Whether every binding answers from it (false: some or all read item by item).
    bool complete() const { return complete_; }

private:
    struct Begun;

    std::unique_ptr<Begun> begun_;
    bool complete_ = true;
};
