// The control client's resident memory under random input: the whole main
// window (offscreen) on the OPC device layer, libOPCbind, the real server and
// the simulator with the demo's crate and three modules, driven by random menu
// actions, dialog openings and closings, module and channel changes, with the
// refresh tick running as in the program. Every modal dialog or menu the input
// opens is answered at random (accepted or rejected) from its own event loop.
// Prints the resident memory at intervals and its growth after warm-up.
// See bench/README.md.
//
// BENCH_SECONDS (default 600) sets the length, BENCH_SAMPLES (default 20) the
// number of samples, BENCH_SEED (default 1) the random sequence; with
// BENCH_KEEP_WINDOW set the program ends without deleting the window, so that
// a heap profiler lists what the window holds at the end.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "Rig.h"
#include "client/main/DeviceFactory.h"
#include "client/main/VornControl.h"

using namespace vorntest;

namespace {

int envNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the program holds of the C heap (small blocks and mapped large ones),
// without what the allocator keeps free.
double heapInUseMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Actions that would end the program or leave the demo's installation.
bool skipped(const QAction* action)
{
    const QString name = action->objectName();
    return name.isEmpty() || name == "actionQuit" || action->isSeparator() || action->menu();
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform says this for every window it shows.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!message.contains("propagateSizeHints"))
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    });
    QApplication app(argc, argv);
    const int seconds = envNumber("BENCH_SECONDS", 600);
    const int samples = envNumber("BENCH_SAMPLES", 20);
    std::mt19937 random(unsigned(envNumber("BENCH_SEED", 1)));
    auto chance = [&](int percent) { return int(random() % 100) < percent; };

    // The demo installation's devices and settings.
    RigOptions options;
    options.devices = {{0, "crate", 0x600, 0, 0, "480001"},
                       {0, "f24", 0x228, 24, 8, "480123"},
                       {0, "f24", 0x230, 21, 4, "480124"},
                       {0, "f24", 0x238, 26, 16, "480125"}};
    options.cycleTime = 1000;
    options.logLevel = std::string(1, '1');
    Rig rig(options);
    if (!rig.ok()) {
        std::fprintf(stderr, "%s\n", rig.failure().c_str());
        return 1;
    }

    VornControlEnvironment environment = VornControlEnvironment::standard();
    environment.devices = std::make_shared<OpcDeviceFactory>(VORN_BIN_DIR);
    environment.arguments = QStringList{"vornOpcControl"};
    auto window = std::make_unique<VornControl>(std::move(environment));
    window->show();
    if (window->moduleCount() != 3) {
        std::fprintf(stderr, "the demo's three modules did not come up (%d)\n", window->moduleCount());
        return 1;
    }

    std::vector<QAction*> actions;
    for (QAction* action : window->findChildren<QAction*>())
        if (!skipped(action))
            actions.push_back(action);
    auto* modules = window->findChild<QListWidget*>("lstModules");
    auto* table = window->findChild<QTableWidget*>("table");

    // Answers whatever modal dialog or popup menu is up, from its own loop.
    long answered = 0;
    QTimer answerer;
    answerer.setInterval(30);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            ++answered;
        } else if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            // Files are neither written nor read: file dialogs are cancelled.
            if (chance(30) && !qobject_cast<QFileDialog*>(dialog))
                dialog->accept();
            else
                dialog->reject();
            ++answered;
        }
    });
    answerer.start();

    // One random input every 20 ms.
    long inputs = 0;
    QTimer input;
    input.setInterval(20);
    QObject::connect(&input, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
            return;
        ++inputs;
        const int kind = int(random() % 10);
        if (kind < 5 && !actions.empty()) {
            QAction* action = actions[random() % actions.size()];
            if (action->isEnabled())
                action->trigger();
        } else if (kind < 7 && modules && modules->count() > 0) {
            modules->setCurrentRow(int(random() % unsigned(modules->count())));
        } else if (kind < 9 && table && table->rowCount() > 0) {
            table->setCurrentCell(int(random() % unsigned(table->rowCount())),
                                  int(random() % unsigned(std::max(1, table->columnCount()))));
        } else {
            // Close one of the open dialogs.
            std::vector<QDialog*> open;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                    open.push_back(dialog);
            if (!open.empty())
                open[random() % open.size()]->close();
        }
    });
    input.start();

    std::printf("%d s of random input on the demo, resident memory in MB\n", seconds);
    std::printf("%8s %8s %8s %8s %10s %10s\n", "seconds", "inputs", "answered", "widgets", "resident",
                "heap used");
    std::vector<double> resident, heap;
    QElapsedTimer clock;
    clock.start();
    // Sampled from a timer, which also runs inside the window's modal loops.
    auto takeSample = [&] {
        resident.push_back(residentMegabytes());
        heap.push_back(heapInUseMegabytes());
        std::printf("%8.0f %8ld %8ld %8d %10.1f %10.1f\n", double(clock.elapsed()) / 1000.0, inputs, answered,
                    int(QApplication::allWidgets().size()), resident.back(), heap.back());
        std::fflush(stdout);
        if (int(resident.size()) > samples)
            input.stop();
    };
    takeSample();
    QTimer sampler;
    sampler.setInterval(seconds * 1000 / samples);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (int(resident.size()) <= samples)
            takeSample();
    });
    sampler.start();
    // To the last sample, then until every modal loop has been answered.
    while (int(resident.size()) <= samples || QApplication::activeModalWidget() ||
           QApplication::activePopupWidget())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    sampler.stop();
    input.stop();
    answerer.stop();

    // Growth after the first fifth (dialogs made once, caches filled).
    const size_t settled = size_t(samples / 5);
    std::printf("resident after warm-up %.1f MB, at the end %.1f MB: growth %.1f MB (%.1f%%)\n",
                resident[settled], resident.back(), resident.back() - resident[settled],
                100.0 * (resident.back() - resident[settled]) / resident[settled]);
    std::printf("heap used after warm-up %.1f MB, at the end %.1f MB: growth %.1f MB\n", heap[settled],
                heap.back(), heap.back() - heap[settled]);
    if (std::getenv("BENCH_KEEP_WINDOW")) {
        // For a heap profiler: what the window holds at the end shows as not freed.
        rig.stop();
        std::exit(0);
    }
    window.reset();
    const std::string problem = rig.stop();
    if (!problem.empty())
        std::fprintf(stderr, "%s\n", problem.c_str());
    return 0;
}
