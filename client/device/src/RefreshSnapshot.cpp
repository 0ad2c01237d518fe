#include "client/device/RefreshSnapshot.h"

#include <utility>

RefreshSnapshot::RefreshSnapshot(const std::vector<BaseModule*>& modules, OpcModule::RefreshPass pass)
{
    // The modules of one controller share its binding: one request for all of them.
    std::vector<std::pair<OpcBindingPtr, std::vector<OpcBinding::ItemRead>>> byBinding;
    for (BaseModule* module : modules) {
        auto* opc = dynamic_cast<OpcModule*>(module);
        if (!opc || !opc->binding()->canReadMany())
            continue;
        const OpcBindingPtr binding = opc->binding();
        auto entry = byBinding.begin();
        while (entry != byBinding.end() && entry->first != binding)
            ++entry;
        if (entry == byBinding.end())
            entry = byBinding.insert(byBinding.end(), {binding, {}});
        std::vector<OpcBinding::ItemRead> reads = opc->refreshReads(pass);
        entry->second.insert(entry->second.end(), std::make_move_iterator(reads.begin()),
                             std::make_move_iterator(reads.end()));
    }
    for (auto& [binding, reads] : byBinding)
        if (binding->beginSnapshot(std::move(reads)))
            begun_.push_back(binding);
}

RefreshSnapshot::~RefreshSnapshot()
{
    for (const OpcBindingPtr& binding : begun_)
        binding->endSnapshot();
}
