// zorvan_bench: the benchmarks of the program, one mode per run.
//
//   zorvan_bench make DATA [TESTDATA]   make the benchmark files (once)
//   zorvan_bench decode DATA [ROUNDS]
//   zorvan_bench step DATA [ROUNDS]
//   zorvan_bench memory DATA [ROUNDS]   (runs itself as memory-child per scenario)
//   zorvan_bench listing DATA [ROUNDS]
//   zorvan_bench share FOLDER [ROUNDS]  the panel going to a folder on a slow share
//   zorvan_bench soak DATA [STEPS]
//   zorvan_bench large DATA [ROUNDS]    a 100-megapixel photo: open and pan
//   zorvan_bench anim DATA [ROUNDS]     an 800 x 600 GIF at 25 fps playing: processor time
//   zorvan_bench metafile DATA [ROUNDS] a WMF of 100,000 ellipses: first paint, tiles, repaint
//   zorvan_bench emfplus FOLDER [ROUNDS] dual EMF files: EMF+ drawing against their GDI drawing
//   zorvan_bench colour DATA [ROUNDS]   a 6000 x 4000 photo's colours converted vs not
//   zorvan_bench bitmap16 DATA [ROUNDS] a 6000 x 4000 16-bit bitmap: ours vs Qt's reader
//   zorvan_bench latency DATA [ROUNDS]  the longest wait of input while pictures are read
//   zorvan_bench options KD.CFG FOLDER [max]  write the options of a returning user
//   zorvan_bench decode-loop DATA N     decodeFile alone, N small (-N large) files, to profile
//
// Without QT_QPA_PLATFORM set, the offscreen platform is used.

#include "common.h"
#include "data.h"
#include "modes.h"

#include "common/Failure.h"
#include "common/messages.h"
#include "decode/decode.h"
#include "settings/OptionsRecord.h"

#include <cstdio>
#include <QApplication>
#include <QFile>
#include <QFileInfo>

namespace {

int runMode(const QString &mode, const QString &data, int n, int argc, char *argv[])
{
    using namespace bench;
    if (mode == QLatin1String("make")) {
        makeData(data, argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
        return 0;
    }
    if (mode == QLatin1String("decode"))
        return runDecode(data, n > 0 ? n : 5);
    if (mode == QLatin1String("options")) {
        // KD.CFG of a returning user: an 800 x 600 main window (maximised with "max" after the
        // folder), the browse panel on a folder.
        OptionsRecord rec;
        const bool maximized = argc > 4 && QByteArray(argv[4]) == "max";
        rec.placement = WindowPlacement{150, 150, 9000, 12000, maximized};
        rec.BrowseVisible = true;
        rec.BrowsePath = argc > 3 ? QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath() : QString();
        QFile file(QString::fromLocal8Bit(argv[2]));
        return file.open(QIODevice::WriteOnly) && file.write(record::encode(rec)) > 0 ? 0 : 2;
    }
    if (mode == QLatin1String("decode-loop")) {
        // For a profiler: decodeFile alone over the small (or, with N < 0, the large) files.
        const QStringList files = decodeFiles(data, n < 0);
        Picture shown;
        for (int i = 0; i < (n < 0 ? -n : n); ++i)
            shown = decode::decodeFile(files.at(i % files.size()));
        return 0;
    }
    if (mode == QLatin1String("latency"))
        return runLatency(data, n > 0 ? n : 3);
    if (mode == QLatin1String("step"))
        return runStep(data, n > 0 ? n : 10);
    if (mode == QLatin1String("memory"))
        return runMemory(QCoreApplication::applicationFilePath(), data, n > 0 ? n : 3);
    if (mode == QLatin1String("memory-child"))
        return runMemoryChild(data,
                              argc > 3 ? QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath() : QString());
    if (mode == QLatin1String("listing"))
        return runListing(data, n > 0 ? n : 9);
    if (mode == QLatin1String("share"))
        return runShare(data, n > 0 ? n : 3);
    if (mode == QLatin1String("large"))
        return runLarge(data, n > 0 ? n : 5);
    if (mode == QLatin1String("anim"))
        return runAnim(data, n > 0 ? n : 3);
    if (mode == QLatin1String("metafile"))
        return runMetafile(data, n > 0 ? n : 5);
    if (mode == QLatin1String("emfplus"))
        return runEmfPlus(data, n > 0 ? n : 5);
    if (mode == QLatin1String("colour"))
        return runColour(data, n > 0 ? n : 5);
    if (mode == QLatin1String("bitmap16"))
        return runBitmap16(data, n > 0 ? n : 9);
    if (mode == QLatin1String("soak"))
        return runSoak(data, n > 0 ? n : 10000);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}

} // namespace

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
    // Absolute: the benchmarks move the working folder into a home of their own.
    const QString data = mode == QLatin1String("memory-child")
                             ? QString::fromLocal8Bit(argv[2])
                             : QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    // A message box would wait for a click for ever: messages go to stderr (the soak counts
    // its own).
    setMessageSink(
        [](const QString &text, MsgIcon, const QString &) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); });
    const int n = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 0;
    // A failure the program throws where a benchmark expects none (a folder that cannot be read,
    // say) ends the benchmark: the figures it had still to take are refused.
    try {
        return runMode(mode, data, n, argc, argv);
    } catch (const Failure &f) {
        bench::say("RESULT %s INVALID (the benchmark stopped: %s)", qPrintable(mode), qPrintable(f.description()));
        return bench::Refused;
    }
}
