#include "decode.h"

#include "common/Failure.h"
#include "common/paths.h"
#include "metafile/Metafile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace decode {

namespace {

Failure unreadable(const QString &detail)
{
    return Failure(QStringLiteral("无法读取图片: %1").arg(detail));
}

void ensureAllocationLimit()
{
    // Qt refuses pictures over 256 MB by default; our own size check below is the real limit.
    static const bool done = [] {
        QImageReader::setAllocationLimit(int(MaxPixels * 4 / (1024 * 1024)) + 64);
        return true;
    }();
    Q_UNUSED(done);
}

QByteArray formatFor(const QByteArray &bytes, const QString &name)
{
    const QString suffix = paths::lastFourUpper(name);
    if (suffix == QLatin1String(".DIB"))
        return bytes.startsWith("BM") ? QByteArray("bmp") : QByteArray("dib");
    return QByteArray(); // decided from the content
}

// Reads every entry of an icon and keeps the largest.
QImage largestEntry(QImageReader &reader)
{
    QImage best;
    qint64 bestArea = -1;
    const int count = qMax(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage entry;
        if (!reader.read(&entry))
            continue;
        const qint64 area = qint64(entry.width()) * entry.height();
        if (area > bestArea || (area == bestArea && entry.depth() > best.depth())) {
            best = entry;
            bestArea = area;
        }
    }
    return best;
}

Picture decodeRaster(const QByteArray &bytes, const QString &name)
{
    ensureAllocationLimit();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, formatFor(bytes, name));
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        throw unreadable(QStringLiteral("不能识别的图片内容"));
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > MaxPixels)
        throw Failure(QStringLiteral("图片太大: %1 x %2").arg(declared.width()).arg(declared.height()));
    QImage image;
    if (reader.format() == "ico" || reader.format() == "cur") {
        image = largestEntry(reader);
    } else if (!reader.read(&image)) {
        throw unreadable(reader.errorString());
    }
    if (image.isNull())
        throw unreadable(reader.errorString());
    return Picture::fromImage(image);
}

} // namespace

Picture decodeBytes(const QByteArray &bytes, const QString &name)
{
    Picture picture;
    asFailure([&] {
        const QString suffix = paths::lastFourUpper(name);
        if (suffix == QLatin1String(".WMF") || suffix == QLatin1String(".EMF") || metafile::looksLikeMetafile(bytes))
            picture = Picture::fromVector(metafile::load(bytes));
        else
            picture = decodeRaster(bytes, name);
    });
    return picture;
}

Picture decodeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("无法打开文件: %1").arg(file.errorString()));
    QByteArray bytes;
    asFailure([&] { bytes = file.readAll(); });
    if (file.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("无法读取文件: %1").arg(file.errorString()));
    return decodeBytes(bytes, path);
}

} // namespace decode
