#include "client/device/RefreshSnapshot.h"

#include <algorithm>

void addRefreshReads(RefreshReads& reads, const QList<BaseModule*>& modules, OpcModule::RefreshPass pass,
                     int channel)
{
    for (BaseModule* module : modules) {
        auto* opc = dynamic_cast<OpcModule*>(module);
        if (!opc || !opc->binding()->canReadMany())
            continue;
        const OpcBindingPtr binding = opc->binding();
        auto entry = std::find_if(reads.begin(), reads.end(),
                                  [&](const auto& known) { return known.first == binding; });
        if (entry == reads.end())
            entry = reads.insert(reads.end(), {binding, {}});
        std::vector<OpcBinding::ItemRead> items = opc->refreshReads(pass, channel);
        entry->second.insert(entry->second.end(), std::make_move_iterator(items.begin()),
                             std::make_move_iterator(items.end()));
    }
}

RefreshReadAhead readAhead(RefreshReads reads)
{
    RefreshReadAhead read;
    for (auto& [binding, items] : reads)
        read.emplace_back(binding, binding->readAhead(std::move(items)));
    return read;
}

RefreshSnapshot::RefreshSnapshot(const QList<BaseModule*>& modules, OpcModule::RefreshPass pass, int channel)
{
    RefreshReads reads;
    addRefreshReads(reads, modules, pass, channel);
    for (auto& [binding, items] : reads)
        if (binding->beginSnapshot(std::move(items)))
            begun_.push_back(binding);
        else
            complete_ = false;
}

RefreshSnapshot::RefreshSnapshot(RefreshReadAhead read)
{
    for (auto& [binding, items] : read)
        if (binding->beginSnapshot(std::move(items)))
            begun_.push_back(binding);
        else
            complete_ = false;
}

RefreshSnapshot::~RefreshSnapshot()
{
    for (const OpcBindingPtr& binding : begun_)
        binding->endSnapshot();
}
