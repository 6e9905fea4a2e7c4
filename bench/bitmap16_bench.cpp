// bitmap16: a 6000 x 4000 16-bit (5-6-5) bitmap opened by decode::decodeFile, which reads such
// bitmaps itself to widen each channel exactly, against Qt's bitmap reader of the same file (what
// decoded them before: it widens by a shift alone), in pairs interleaved, alternating which goes
// first. The file is made once in DATA/bitmap16.

#include "common.h"
#include "modes.h"

#include "decode/decode.h"
#include "decode/Picture.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

namespace bench {

namespace {

// A photo-like picture stored bottom up as 16-bit BI_BITFIELDS (5-6-5) after a 40-byte header.
QString bitmap16File(const QString &data)
{
    QDir(data).mkpath(QStringLiteral("bitmap16"));
    const QString path = data + QStringLiteral("/bitmap16/photo-565.bmp");
    if (QFile::exists(path))
        return path;
    const QImage photo = photoLike(6000, 4000, 1616).convertToFormat(QImage::Format_RGB16);
    const qint64 stride = photo.width() * 2; // a multiple of 4
    QByteArray head(14 + 40 + 12, '\0');
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, head.data() + at); };
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, head.data() + at); };
    head[0] = 'B';
    head[1] = 'M';
    put32(2, quint32(head.size() + stride * photo.height()));
    put32(10, quint32(head.size()));
    put32(14, 40);
    put32(18, quint32(photo.width()));
    put32(22, quint32(photo.height()));
    put16(26, 1);
    put16(28, 16);
    put32(30, 3);
    put32(54, 0xF800);
    put32(58, 0x07E0);
    put32(62, 0x001F);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(head);
    for (int y = photo.height() - 1; y >= 0; --y) // little-endian pixels, as the file keeps them
        file.write(reinterpret_cast<const char *>(photo.constScanLine(y)), stride);
    return path;
}

} // namespace

int runBitmap16(const QString &data, int rounds)
{
    const QString path = bitmap16File(data);
    if (path.isEmpty())
        return refuseAll({"bitmap16-6000x4000"}, "the bitmap could not be written");
    say("== bitmap16: decode::decodeFile of a 6000 x 4000 16-bit (5-6-5) bitmap vs Qt's bitmap reader of it, ms");
    say("pair-ratio: median of ours/Qt's over interleaved pairs");
    say("%-10s %6s %10s %10s %12s %10s", "size", "n", "ours", "qt", "pair-ratio", "target");
    std::vector<double> ours, theirs, pairs;
    Picture shown; // the picture on screen while the next one decodes
    QImage qtShown;
    auto runOurs = [&] {
        const auto t0 = Clock::now();
        Picture next = decode::decodeFile(path);
        ours.push_back(msSince(t0));
        shown = next;
    };
    auto runQt = [&] {
        const auto t0 = Clock::now();
        QImageReader reader(path, "bmp");
        QImage next = reader.read();
        theirs.push_back(msSince(t0));
        qtShown = next;
    };
    runOurs(); // warm-up: the file in the page cache
    runQt();
    ours.clear();
    theirs.clear();
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            runOurs();
            runQt();
        } else {
            runQt();
            runOurs();
        }
        pairs.push_back(ours.back() / theirs.back());
    }
    const double pairRatio = median(pairs);
    const double target = 1.0;
    Figure figure("bitmap16-6000x4000");
    figure.refuseIf(shown.size() != QSize(6000, 4000), "our picture %dx%d", shown.size().width(),
                    shown.size().height());
    figure.refuseIf(qtShown.size() != QSize(6000, 4000), "Qt's picture %dx%d", qtShown.width(), qtShown.height());
    say("%-10s %6d %10.1f %10.1f %12.3f %10.2f", "6000x4000", rounds, median(ours), median(theirs), pairRatio, target);
    return figure.result(pairRatio <= target, "ratio=%.3f target<=%.2f", pairRatio, target);
}

} // namespace bench
