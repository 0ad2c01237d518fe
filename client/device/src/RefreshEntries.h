#pragma once
// What the refresh reads hold for modules over the OPC client access library:
// the reads of each binding.
#include "client/device/OpcBinding.h"
#include "client/device/RefreshSnapshot.h"

#include <utility>
#include <vector>

struct RefreshReads::Entries {
    std::vector<std::pair<OpcBindingPtr, std::vector<OpcBinding::ItemRead>>> byBinding;

    // The binding's entry, made when it has none.
    std::vector<OpcBinding::ItemRead>& of(const OpcBindingPtr& binding);
};

struct RefreshReadAhead::Entries {
    std::vector<std::pair<OpcBindingPtr, OpcBinding::ReadAhead>> byBinding;
};
