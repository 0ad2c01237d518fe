/*
 * Gathers the modules' reads by binding and opens a snapshot on each binding for the lifetime of a
 * RefreshSnapshot. The reads either go straight into beginSnapshot(), or first pass through
 * readAhead(), whose result a second constructor takes later. The destructor ends the snapshots
 * that were begun.
 */
#include "client/device/RefreshSnapshot.h"

#include <algorithm>

#include "RefreshEntries.h"

std::vector<OpcBinding::ItemRead>& RefreshReads::Entries::of(const OpcBindingPtr& binding)
{
    // Bindings are matched by pointer in a linear search, so modules sharing a binding add to one
    // entry and its snapshot is begun once.
    auto entry = std::find_if(byBinding.begin(), byBinding.end(),
                              [&](const auto& known) { return known.first == binding; });
    if (entry == byBinding.end())
        entry = byBinding.insert(byBinding.end(), {binding, {}});
    return entry->second;
}

RefreshReads::RefreshReads() : entries_(std::make_unique<Entries>()) {}
RefreshReads::~RefreshReads() = default;
// Allocates its own entries before swapping, so the moved-from object is left empty but usable;
// empty() can still dereference entries_.
RefreshReads::RefreshReads(RefreshReads&& other) noexcept : entries_(std::make_unique<Entries>())
{
    std::swap(entries_, other.entries_);
}
RefreshReads& RefreshReads::operator=(RefreshReads&& other) noexcept
{
    // The old contents move into other and live until it is destroyed or reassigned.
    std::swap(entries_, other.entries_);
    return *this;
}

bool RefreshReads::empty() const
{
    return entries_->byBinding.empty();
}

RefreshReadAhead::RefreshReadAhead() : entries_(std::make_unique<Entries>()) {}
RefreshReadAhead::~RefreshReadAhead() = default;
RefreshReadAhead::RefreshReadAhead(RefreshReadAhead&& other) noexcept : entries_(std::make_unique<Entries>())
{
    std::swap(entries_, other.entries_);
}
RefreshReadAhead& RefreshReadAhead::operator=(RefreshReadAhead&& other) noexcept
{
    std::swap(entries_, other.entries_);
    return *this;
}

void addRefreshReads(RefreshReads& reads, const QList<BaseModule*>& modules, BaseModule::RefreshPass pass,
                     int channel)
{
    for (BaseModule* module : modules)
        module->addRefreshReads(reads, pass, channel);
}

RefreshReadAhead readAhead(RefreshReads reads)
{
    RefreshReadAhead read;
    for (auto& [binding, items] : reads.entries().byBinding)
        read.entries().byBinding.emplace_back(binding, binding->readAhead(std::move(items)));
    return read;
}

struct RefreshSnapshot::Begun {
    std::vector<OpcBindingPtr> bindings;
};

RefreshSnapshot::RefreshSnapshot(const QList<BaseModule*>& modules, BaseModule::RefreshPass pass, int channel)
    : begun_(std::make_unique<Begun>())
{
    RefreshReads reads;
    addRefreshReads(reads, modules, pass, channel);
    for (auto& [binding, items] : reads.entries().byBinding)
        if (binding->beginSnapshot(std::move(items)))
            begun_->bindings.push_back(binding);
        else
            complete_ = false;
}

RefreshSnapshot::RefreshSnapshot(RefreshReadAhead read) : begun_(std::make_unique<Begun>())
{
    for (auto& [binding, items] : read.entries().byBinding)
        if (binding->beginSnapshot(std::move(items)))
            begun_->bindings.push_back(binding);
        else
            complete_ = false;
}

RefreshSnapshot::~RefreshSnapshot()
{
    for (const OpcBindingPtr& binding : begun_->bindings)
        binding->endSnapshot();
}
