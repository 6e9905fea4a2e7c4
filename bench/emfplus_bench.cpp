// emfplus: the dual EMF files of a folder (EMF+ records beside a GDI drawing of the same picture),
// each loaded and painted at its natural size (at most 1000 pixels a side) as the player draws it,
// from its EMF+ records, and as its GDI records alone draw it: the same bytes with each EMF+
// comment's identifier changed, so that the comments are plain ones and the dual rule leaves
// nothing out. Reference: the GDI drawing of the same file. Figures: per file and the median over
// the files of the EMF+ drawing's median time over the GDI drawing's, for loading and painting.
// Files whose GDI records draw next to nothing (under 0.05 ms: some writers flag a file dual and
// leave its GDI drawing empty) are listed but not counted in the medians.

#include "common.h"
#include "modes.h"

#include "common/Failure.h"
#include "decode/metafile/Metafile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtEndian>

namespace bench {

namespace {

constexpr quint32 EmrComment = 70;
constexpr quint32 EmrEof = 14;

// The offsets of the EMF+ comments' identifiers; empty unless the first EMF+ record is a header
// that says the file is dual.
QList<qsizetype> plusIdentifiers(const QByteArray &bytes)
{
    QList<qsizetype> at;
    bool dual = false;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    if (bytes.size() < 8)
        return at;
    qsizetype pos = qFromLittleEndian<quint32>(p + 4);
    while (pos >= 0 && pos + 8 <= bytes.size()) {
        const quint32 type = qFromLittleEndian<quint32>(p + pos), size = qFromLittleEndian<quint32>(p + pos + 4);
        if (size < 8 || type == EmrEof)
            break;
        if (type == EmrComment && size >= 28 && pos + 28 <= bytes.size() && bytes.mid(pos + 12, 4) == "EMF+") {
            if (at.isEmpty())
                dual = qFromLittleEndian<quint16>(p + pos + 16) == 0x4001 &&
                       (qFromLittleEndian<quint16>(p + pos + 18) & 1);
            at.append(pos + 12);
        }
        pos += size;
    }
    return dual ? at : QList<qsizetype>();
}

struct Timing {
    double load = 0, paint = 0;
};

Timing timeDrawing(const QByteArray &bytes, int rounds)
{
    std::vector<double> loads, paints;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        const auto source = metafile::load(bytes);
        loads.push_back(msSince(t0));
        const QSize size =
            source->naturalSize().scaled(QSize(1000, 1000), Qt::KeepAspectRatio).boundedTo(source->naturalSize());
        QImage canvas(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        canvas.fill(Qt::white);
        t0 = Clock::now();
        QPainter painter(&canvas);
        source->render(painter, QRectF(QPointF(0, 0), QSizeF(canvas.size())));
        painter.end();
        paints.push_back(msSince(t0));
    }
    return {median(loads), median(paints)};
}

} // namespace

int runEmfPlus(const QString &folder, int rounds)
{
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.emf")}, QDir::Files, QDir::Name);
    say("== emfplus: dual EMF files of %s drawn from their EMF+ records and from their GDI records, ms "
        "(median of %d)",
        qPrintable(folder), rounds);
    say("%-52s %9s %9s %9s %9s %7s", "file", "load+", "loadGDI", "paint+", "paintGDI", "paint x");
    std::vector<double> loadRatios, paintRatios;
    for (const QString &name : names) {
        QFile f(QDir(folder).filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        const QList<qsizetype> identifiers = plusIdentifiers(bytes);
        if (identifiers.isEmpty())
            continue;
        QByteArray gdiOnly = bytes;
        for (qsizetype at : identifiers)
            gdiOnly[at + 3] = '-'; // "EMF-": a comment of no one's
        try {
            const Timing plus = timeDrawing(bytes, rounds), gdi = timeDrawing(gdiOnly, rounds);
            const double paintRatio = plus.paint / qMax(gdi.paint, 0.001);
            if (gdi.paint >= 0.05) {
                loadRatios.push_back(plus.load / qMax(gdi.load, 0.001));
                paintRatios.push_back(paintRatio);
            }
            say("%-52s %9.2f %9.2f %9.2f %9.2f %7.2f", qPrintable(name), plus.load, gdi.load, plus.paint, gdi.paint,
                paintRatio);
        } catch (const Failure &) {
            continue; // a damaged sample
        }
    }
    if (paintRatios.empty())
        return refuseAll({"emfplus-paint"}, "no dual EMF file with a GDI drawing in the folder");
    say("median over the %lld files whose GDI records draw: loading %.2f x, painting %.2f x the GDI drawing's time",
        qint64(paintRatios.size()), median(loadRatios), median(paintRatios));
    // The same time class as the GDI drawing of the same picture.
    Figure figure("emfplus-paint");
    return figure.result(median(paintRatios) <= 1.5, "ratio=%.3f load-ratio=%.3f files=%lld target<=1.50",
                         median(paintRatios), median(loadRatios), qint64(paintRatios.size()));
}

} // namespace bench
