// A client program for the tests of many clients at once: reads the items
// given over libOPCbind, many in one request and one alone, a number of
// rounds, and says how many of its calls the server served.
//
//   vorn_many_item_reader <rounds> <item id>...
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "opcbind/OPCbind.h"

namespace {

bool allRead(std::vector<OPCbindValue>& values)
{
    if (!GetValues(values.data(), static_cast<unsigned>(values.size()), OPCBIND_FROM_SERVER))
        return false;
    for (const OPCbindValue& v : values)
        if (v.result != 0)
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <rounds> <item id>...\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<OPCbindValue> many;
    for (int i = 2; i < argc; ++i) {
        OPCbindValue v{};
        v.itemId = argv[i];
        v.kind = OPCBIND_FLOAT;
        many.push_back(v);
    }
    std::vector<OPCbindValue> one(many.begin(), many.begin() + 1);
    Init();
    int calls = 0;
    int served = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::vector<OPCbindValue>* values : {&many, &one}) {
            ++calls;
            served += allRead(*values) ? 1 : 0;
        }
    }
    Quit();
    std::printf("served %d of %d calls\n", served, calls);
    return served == calls ? 0 : 1;
}
