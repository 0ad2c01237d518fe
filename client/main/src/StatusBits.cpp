/*
 * Turns the status, event and control words of modules and channels into the names of their set
 * bits, as a list or as comma-joined text. Each constructor splits its three name tables once, and
 * the methods then only read those lists. Position in a table is the bit number, so inserting or
 * removing an entry shifts the names of the bits after it.
 */
#include "client/main/StatusBits.h"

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

// Empty parts are kept so that a blank entry would still hold its place and the later names stay
// on their bits.
QStringList split(const char* text) {
    return QString::fromLatin1(text).split(QLatin1Char(','), Qt::KeepEmptyParts);
}

// Names come lowest bit first: channel control 0x0028 has bits 3 and 5 set and gives setON,
// setEMCY. Bits from 16 up are ignored, and a set reserved bit appears as "res".
QStringList namesOf(const QStringList& list, quint32 word) {
    QStringList names;
    for (int bit = 0; bit < list.size() && bit < 16; ++bit) {
        if (word & (1u << bit)) names.append(list.at(bit));
    }
    return names;
}

// A word with no named bit set gives an empty string.
QString textOf(const QStringList& list, quint32 word) {
    return namesOf(list, word).join(QLatin1Char(','));
}

}  // namespace

HvxModuleStatusBits::HvxModuleStatusBits()
    : m_status(split(kModuleStatus)),
      m_eventStatus(split(kModuleEventStatus)),
      m_control(split(kModuleControl)) {}

QStringList HvxModuleStatusBits::statusNames(quint32 status) const { return namesOf(m_status, status); }
QString HvxModuleStatusBits::statusText(quint32 status) const { return textOf(m_status, status); }
QStringList HvxModuleStatusBits::eventStatusNames(quint32 eventStatus) const {
    return namesOf(m_eventStatus, eventStatus);
}
QString HvxModuleStatusBits::eventStatusText(quint32 eventStatus) const {
    return textOf(m_eventStatus, eventStatus);
}
QStringList HvxModuleStatusBits::controlNames(quint32 control) const { return namesOf(m_control, control); }
QString HvxModuleStatusBits::controlText(quint32 control) const { return textOf(m_control, control); }

HvxChannelStatusBits::HvxChannelStatusBits()
    : m_status(split(kChannelStatus)),
      m_eventStatus(split(kChannelEventStatus)),
      m_control(split(kChannelControl)) {}

QStringList HvxChannelStatusBits::statusNames(quint32 status) const { return namesOf(m_status, status); }
QString HvxChannelStatusBits::statusText(quint32 status) const { return textOf(m_status, status); }
QStringList HvxChannelStatusBits::eventStatusNames(quint32 eventStatus) const {
    return namesOf(m_eventStatus, eventStatus);
}
QString HvxChannelStatusBits::eventStatusText(quint32 eventStatus) const {
    return textOf(m_eventStatus, eventStatus);
}
QStringList HvxChannelStatusBits::controlNames(quint32 control) const { return namesOf(m_control, control); }
QString HvxChannelStatusBits::controlText(quint32 control) const { return textOf(m_control, control); }
