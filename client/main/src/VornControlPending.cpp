// Members whose sequences are built with the profiles and automatic stepping;
// each body here goes once its sequence exists.
#include "client/main/VornControl.h"

void VornControl::setChannelBounds(int, bool, float, float, bool, float, float) {}
void VornControl::storeFactorySettings() {}
