#pragma once
// Ini files as installations have them.
#include <QByteArray>

// A file as installations have it: three hardware blocks, PEAK_USB active.
inline const QByteArray kThreeBlocks =
    "[CAN]\n"
    "; Hardware types: PEAK_USB, PEAK_PCI, SYST_USB\n"
    "Hardware PEAK_USB\n"
    "Channel 0 ;channel 0 to 15 of the PEAK_USB card which are build in your system \n"
    "Channel 1 ;channel 0 to 15 of the PEAK_USB card which are build in your system \n"
    "ReInitCAN false\n"
    ";Hardware PEAK_PCI\n"
    ";Channel 0 ;channel 0 to 15 of the PEAK_PCI card which are build in your system\n"
    ";ReInitCAN false\n"
    ";Hardware SYST_USB\n"
    ";Channel 0 ;channel 0 to 15 of the SYST_USB card which are build in your system\n"
    ";ReInitCAN false\n"
    "[RATE]\n"
    "BitRate 125\n"
    "[OPC CONFIG]\n"
    "OpcConfigFile /opt/vorn/Cfg/OpcConfig.txt\n"
    "Calibration false\n"
    "Force true\n"
    "CycleTime 1000\n"
    "LogLevel 1\n"
    "LogPath /opt/vorn/log\n"
    "ToleranceMode false\n"
    "FastCommMode false\n";
