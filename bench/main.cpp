// zorvan_bench: the benchmarks of the program, one mode per run.
//
//   zorvan_bench make DATA [TESTDATA]   make the benchmark files (once)
//   zorvan_bench decode DATA [ROUNDS]
//   zorvan_bench step DATA [ROUNDS]
//   zorvan_bench memory DATA [ROUNDS]   (runs itself as memory-child per scenario)
//   zorvan_bench listing DATA [ROUNDS]
//   zorvan_bench soak DATA [STEPS]
//
// Without QT_QPA_PLATFORM set, the offscreen platform is used.

#include "common.h"
#include "data.h"
#include "modes.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s make|decode|step|memory|listing|soak DATA [N]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString data = QString::fromLocal8Bit(argv[2]);
    const int n = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 0;
    using namespace bench;
    if (mode == QLatin1String("make")) {
        makeData(data, argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
        return 0;
    }
    if (mode == QLatin1String("decode"))
        return runDecode(data, n > 0 ? n : 5);
    if (mode == QLatin1String("step"))
        return runStep(data, n > 0 ? n : 10);
    if (mode == QLatin1String("memory"))
        return runMemory(QCoreApplication::applicationFilePath(), data, n > 0 ? n : 3);
    if (mode == QLatin1String("memory-child"))
        return runMemoryChild(data, argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    if (mode == QLatin1String("listing"))
        return runListing(data, n > 0 ? n : 9);
    if (mode == QLatin1String("soak"))
        return runSoak(data, n > 0 ? n : 10000);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
