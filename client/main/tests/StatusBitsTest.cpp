// The bit names of the six words, bit by bit, and how a word becomes a text.
#include <gtest/gtest.h>

#include <functional>

#include "QtPrinters.h"
#include "client/device/StatusBits.h"

namespace {

// One status, event or control word: a label for messages, the function that splits a value into
// names, and the names it must give.
struct WordList {
    const char* word;
    std::function<QStringList(quint32)> names;
    QStringList expected;  // entry n names bit n
};

std::vector<WordList> everyList()
{
    // Static, because the lambdas below use them without a capture and are called after this
    // function has returned.
    static const HvxModuleStatusBits module;
    static const HvxChannelStatusBits channel;
    // Bits without a name of their own still give a text: "res", or "0" for module status bit 5
    // and "1" for module control bit 11. Each list needs sixteen entries, since the test reads
    // entries 0 to 15.
    return {
        {"module status",
         [](quint32 w) { return module.statusNames(w); },
         {"isADJ", "res", "res", "res", "isSrvc", "0", "res", "res", "isnoSERR", "isnoRAMP", "isSFLPgd",
          "isEVNTact", "isMODgd", "isSPLYgd", "isTMPgd", "isKILena"}},
        {"module event status",
         [](quint32 w) { return module.eventStatusNames(w); },
         {"res", "res", "res", "res", "ESrvc", "res", "res", "res", "res", "res", "ESFLPngd", "res", "res",
          "ESPLYngd", "ETMPngd", "res"}},
        {"module control",
         [](quint32 w) { return module.controlNames(w); },
         {"res", "res", "res", "res", "res", "res", "doCLEAR", "res", "res", "res", "res", "1", "setADJ",
          "res", "setKILena", "res"}},
        {"channel status",
         [](quint32 w) { return channel.statusNames(w); },
         {"isPOS", "res", "isIERR", "isON", "isRAMP", "isEMCY", "isCC", "isCV", "res", "res", "isCBNDs",
          "isVBNDs", "isEINH", "isTRIP", "isCLIM", "isVLIM"}},
        {"channel event status",
         [](quint32 w) { return channel.eventStatusNames(w); },
         {"res", "res", "EIERR", "EON2OFF", "EEOR", "EEMCY", "ECC", "ECV", "res", "res", "ECBNDs", "EVBNDs",
          "EEINH", "ETRIP", "ECLIM", "EVLIM"}},
        {"channel control",
         [](quint32 w) { return channel.controlNames(w); },
         {"res", "res", "res", "setON", "res", "setEMCY", "res", "res", "res", "res", "setACBND", "setAVBND",
          "res", "res", "res", "res"}},
    };
}

TEST(StatusBits, EveryBitOfEveryWordHasItsName)
{
    for (const WordList& list : everyList()) {
        for (int bit = 0; bit < 16; ++bit) {
            // One bit at a time shows that a name depends on its own bit and on no other.
            EXPECT_EQ(list.names(1u << bit), QStringList{list.expected.at(bit)})
                << list.word << " bit " << bit;
        }
        EXPECT_EQ(list.names(0xFFFFu), list.expected) << list.word;
        EXPECT_TRUE(list.names(0).isEmpty()) << list.word;
        // Just the upper half is set, so nothing may come out and nothing may run past the 16
        // names.
        EXPECT_TRUE(list.names(0xFFFF0000u).isEmpty()) << list.word << ": bits above 15";
    }
}

TEST(StatusBits, TextsJoinTheSetBitsFromBitZeroUpWithCommas)
{
    const HvxModuleStatusBits module;
    const HvxChannelStatusBits channel;
    // 0x3001 has bits 0, 12 and 13, giving isADJ, isMODgd and isSPLYgd; 0x0C28 has bits 3, 5, 10
    // and 11. Equal names are kept, so 0x0006 gives "res,res". A word without a named bit gives an
    // empty text.
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {module.statusText(0), ""},
        {module.statusText(0x3001), "isADJ,isMODgd,isSPLYgd"},
        {module.statusText(0x0002), "res"},
        {module.statusText(0x0006), "res,res"},
        {module.statusText(0x0020), "0"},
        {module.controlText(0x0800), "1"},
        {module.controlText(0x4040), "doCLEAR,setKILena"},
        {module.eventStatusText(0x0010), "ESrvc"},
        {module.eventStatusText(0x0008), "res"},
        {channel.statusText(0x0088), "isON,isCV"},
        {channel.eventStatusText(0x2008), "EON2OFF,ETRIP"},
        {channel.controlText(0x0C28), "setON,setEMCY,setACBND,setAVBND"},
        {channel.statusText(0x10000), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

}  // namespace
