#pragma once
// Pictures made by the tests: photo-like content, so that a JPEG coder has real work.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// Gradients with per-pixel noise; the same seed gives the same picture.
inline QImage photoLike(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = int(state >> 28) - 8;
            line[x] = qRgb(qBound(0, x * 255 / size.width() + noise, 255),
                           qBound(0, y * 255 / size.height() + noise, 255), qBound(0, 128 + noise, 255));
        }
    }
    return image;
}

// The picture in the file format Qt's writer knows by format ("BMP", "JPG", "PNG"...).
inline QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}
