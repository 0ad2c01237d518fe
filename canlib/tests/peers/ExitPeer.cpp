// Opens lines of a CAN library and leaves them open when it ends, with or
// without a Qt application object of its own:
//   vorncanexitpeer <library.so> app|noapp <line>...
// Prints "opened <n>" (the lines that opened), then ends on any input: an
// application object is deleted first, as one on main's stack would be.
#include <QCoreApplication>

#include <cstdint>
#include <dlfcn.h>
#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: vorncanexitpeer <library.so> app|noapp <line>...\n";
        return 2;
    }
    std::unique_ptr<QCoreApplication> app;
    if (std::string(argv[2]) == "app")
        app = std::make_unique<QCoreApplication>(argc, argv);
    void* handle = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    const auto initCan =
        handle
            ? reinterpret_cast<bool (*)(std::uint8_t, std::uint8_t, void*, char*)>(::dlsym(handle, "InitCan"))
            : nullptr;
    const auto write2Can = handle ? reinterpret_cast<int (*)(std::uint16_t, const std::uint8_t*, char*)>(
                                        ::dlsym(handle, "Write2Can"))
                                  : nullptr;
    if (!initCan || !write2Can) {
        std::cerr << "vorncanexitpeer: cannot use " << argv[1] << "\n";
        return 2;
    }
    int opened = 0;
    for (int i = 3; i < argc; ++i) {
        const auto line = static_cast<std::uint8_t>(std::stoi(argv[i]));
        char name[256] = "vorncanexitpeer";
        if (!initCan(line, 125, nullptr, name))
            continue;
        ++opened;
        const std::uint8_t buffer[12] = {1, line};
        char timeText[13] = "00:00:00.000";
        write2Can(static_cast<std::uint16_t>(line << 12 | 0x123), buffer, timeText);
    }
    std::cout << "opened " << opened << std::endl;
    std::string input;
    std::getline(std::cin, input);
    app.reset();
    return 0;
}
