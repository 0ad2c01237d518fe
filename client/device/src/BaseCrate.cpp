/*
 * Holds the crate's destructor out of line, with default behaviour.
 */
#include "client/device/BaseCrate.h"

BaseCrate::~BaseCrate() = default;
