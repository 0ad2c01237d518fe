/*
 * Turns status, event status and control words into the names of their set bits, as a list or as
 * comma-joined text. Each comma-separated table is split once at construction, and an entry's
 * position in it is its bit number. The module and channel classes differ just in the tables they
 * pass to the shared base.
 */
#include "client/device/StatusBits.h"

namespace {

// One text per word, entry n naming bit n.
const char* const kModuleStatus =
    "isADJ,res,res,res,isSrvc,0,res,res,isnoSERR,isnoRAMP,isSFLPgd,isEVNTact,isMODgd,"
    "isSPLYgd,isTMPgd,isKILena";
const char* const kModuleEventStatus =
    "res,res,res,res,ESrvc,res,res,res,res,res,ESFLPngd,res,res,ESPLYngd,ETMPngd,res";
const char* const kModuleControl =
    "res,res,res,res,res,res,doCLEAR,res,res,res,res,1,setADJ,res,setKILena,res";
const char* const kChannelStatus =
    "isPOS,res,isIERR,isON,isRAMP,isEMCY,isCC,isCV,res,res,isCBNDs,isVBNDs,isEINH,isTRIP,"
    "isCLIM,isVLIM";
const char* const kChannelEventStatus =
    "res,res,EIERR,EON2OFF,EEOR,EEMCY,ECC,ECV,res,res,ECBNDs,EVBNDs,EEINH,ETRIP,ECLIM,EVLIM";
const char* const kChannelControl =
    "res,res,res,setON,res,setEMCY,res,res,res,res,setACBND,setAVBND,res,res,res,res";

QStringList split(const char* text)
{
    // Empty parts are kept because dropping one would shift every later name to a lower bit.
    return QString::fromLatin1(text).split(QLatin1Char(','), Qt::KeepEmptyParts);
}

QStringList namesOf(const QStringList& list, quint32 word)
{
    QStringList names;
    // Bits above 15 are ignored, and a table with fewer than 16 entries ends the loop early
    // instead of being read past its end.
    for (int bit = 0; bit < list.size() && bit < 16; ++bit) {
        // Placeholder entries are not filtered out: channel status 0x000B has bits 0, 1 and 3 set
        // and gives isPOS, res, isON.
        if (word & (1u << bit))
            names.append(list.at(bit));
    }
    return names;
}

QString textOf(const QStringList& list, quint32 word)
{
    // Names come in rising bit order, so module control 0x4040 gives "doCLEAR,setKILena"; a word
    // of 0 gives an empty text.
    return namesOf(list, word).join(QLatin1Char(','));
}

}  // namespace

StatusWordNames::StatusWordNames(const char* status, const char* eventStatus, const char* control)
    : status_(split(status)), eventStatus_(split(eventStatus)), control_(split(control))
{}

QStringList StatusWordNames::statusNames(quint32 status) const
{
    return namesOf(status_, status);
}
QString StatusWordNames::statusText(quint32 status) const
{
    return textOf(status_, status);
}
QStringList StatusWordNames::eventStatusNames(quint32 eventStatus) const
{
    return namesOf(eventStatus_, eventStatus);
}
QString StatusWordNames::eventStatusText(quint32 eventStatus) const
{
    return textOf(eventStatus_, eventStatus);
}
QStringList StatusWordNames::controlNames(quint32 control) const
{
    return namesOf(control_, control);
}
QString StatusWordNames::controlText(quint32 control) const
{
    return textOf(control_, control);
}

HvxModuleStatusBits::HvxModuleStatusBits()
    : StatusWordNames(kModuleStatus, kModuleEventStatus, kModuleControl)
{}

HvxChannelStatusBits::HvxChannelStatusBits()
    : StatusWordNames(kChannelStatus, kChannelEventStatus, kChannelControl)
{}
