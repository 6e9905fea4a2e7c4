#pragma once

// What the fuzz targets share: the application Qt's readers and painters need (offscreen, made
// on the first input), and a sum over every byte of a picture, so that each pixel is read.

#include <QGuiApplication>
#include <QImage>

inline void ensureApplication()
{
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    Q_UNUSED(app);
}

inline quint32 sum(const QImage &image)
{
    quint32 s = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        for (qsizetype x = 0; x < image.bytesPerLine(); ++x)
            s = s * 31 + line[x];
    }
    return s;
}
