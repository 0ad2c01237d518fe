#pragma once
// The base addresses a module can be given: 0 and every multiple of the
// step of its device class below 0xFFFF, as the texts "0x%04X".

#include <QStringList>

// 2048 for device class 29, 1024 for every other class.
int baseAddressStep(int deviceClass);
QStringList baseAddressChoices(int deviceClass);
