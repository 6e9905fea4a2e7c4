#pragma once
// JPEG files made in memory for tests: written by Qt's writer, and given an EXIF turn.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

inline QByteArray jpegOf(const QImage &image, bool progressive = false, bool optimized = false, int quality = 75)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.setOptimizedWrite(optimized);
    writer.write(image);
    return bytes;
}

// A JPEG with an EXIF block turning it by orientation (a SHORT, little-endian).
inline QByteArray withOrientation(QByteArray jpeg, int orientation)
{
    QByteArray tiff("II\x2A\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18);
    tiff += char(orientation);
    tiff += QByteArray(7, '\0'); // the value's other bytes, then no next directory
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1\0\0", 4);
    qToBigEndian<quint16>(quint16(exif.size() + 2), app1.data() + 2);
    jpeg.insert(2, app1 + exif);
    return jpeg;
}
