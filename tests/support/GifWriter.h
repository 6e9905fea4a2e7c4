#pragma once
// Writes GIFs for tests and benchmarks (Qt reads GIFs but does not write them): a logical
// screen, a global colour table, a loop count, and frames with their own place, delay,
// disposal, transparent index, local table and interlacing; the pixels LZW-compressed as
// encoders do (the table grows to 12 bits, then a clear code starts it again).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRect>
#include <QRgb>
#include <QSize>

namespace gifwriter {

struct Frame {
    QRect rect;
    QByteArray indices; // rect.width() x rect.height() colour indices, rows top to bottom
    int delayCs = 10;   // hundredths of a second
    int disposal = 0;   // 0 none, 1 keep, 2 restore to background, 3 restore to previous
    int transparent = -1;
    bool interlaced = false; // stored in the four interlaced passes
    QList<QRgb> localTable;
    bool control = true; // a graphic control extension before the image
};

struct Gif {
    QSize screen;
    QList<QRgb> globalTable;
    int loops = -1; // NETSCAPE2.0 count (0 = for ever); -1 writes none
    QList<Frame> frames;
};

// Bits a table of n colours needs (1 to 8).
inline int tableBits(qsizetype n)
{
    int bits = 1;
    while ((qsizetype(1) << bits) < n && bits < 8)
        ++bits;
    return bits;
}

// The LZW codes of indices, with their minimum code size, packed least significant bit first.
inline QByteArray lzw(const QByteArray &indices, int minCodeSize)
{
    const int clear = 1 << minCodeSize, end = clear + 1;
    int size = minCodeSize + 1, next = clear + 2;
    QByteArray out;
    quint32 acc = 0;
    int bits = 0;
    auto putCode = [&](int code) {
        acc |= quint32(code) << bits;
        for (bits += size; bits >= 8; bits -= 8, acc >>= 8)
            out.append(char(acc & 0xFF));
    };
    QHash<quint32, int> table;
    putCode(clear);
    int prefix = -1;
    for (const char c : indices) {
        const int byte = uchar(c);
        if (prefix < 0) {
            prefix = byte;
            continue;
        }
        const quint32 key = (quint32(prefix) << 8) | quint32(byte);
        if (const auto it = table.constFind(key); it != table.constEnd()) {
            prefix = it.value();
            continue;
        }
        putCode(prefix);
        if (next < 4096) {
            table.insert(key, next++);
            if (next - 1 == (1 << size) && size < 12)
                ++size;
        } else {
            putCode(clear);
            table.clear();
            size = minCodeSize + 1;
            next = clear + 2;
        }
        prefix = byte;
    }
    if (prefix >= 0) {
        putCode(prefix);
        // The reader adds an entry for this code too, and may widen its codes before the end.
        if (next < 4096 && next == (1 << size) && size < 12)
            ++size;
    }
    putCode(end);
    if (bits > 0)
        out.append(char(acc & 0xFF));
    return out;
}

// Rows in the order an interlaced image stores them.
inline QByteArray interlace(const QByteArray &indices, int width, int height)
{
    QByteArray out;
    for (const auto &[start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < height; y += step)
            out.append(indices.mid(qsizetype(y) * width, width));
    return out;
}

inline void put16(QByteArray &out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

inline void putTable(QByteArray &out, const QList<QRgb> &table)
{
    const int entries = 1 << tableBits(table.size());
    for (int i = 0; i < entries; ++i) {
        const QRgb c = i < table.size() ? table.at(i) : 0;
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
}

// The file; descriptors, when given, gets where each frame's image descriptor starts.
inline QByteArray write(const Gif &gif, QList<qsizetype> *descriptors = nullptr)
{
    QByteArray out("GIF89a");
    put16(out, gif.screen.width());
    put16(out, gif.screen.height());
    const bool global = !gif.globalTable.isEmpty();
    out.append(char(global ? 0x80 | (tableBits(gif.globalTable.size()) - 1) : 0));
    out.append(char(0)); // background index
    out.append(char(0)); // aspect
    if (global)
        putTable(out, gif.globalTable);
    if (gif.loops >= 0) {
        out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        put16(out, gif.loops);
        out.append(char(0));
    }
    for (const Frame &f : gif.frames) {
        if (f.control) {
            out.append("\x21\xF9\x04", 3);
            out.append(char((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
            put16(out, f.delayCs);
            out.append(char(f.transparent >= 0 ? f.transparent : 0));
            out.append(char(0));
        }
        if (descriptors)
            descriptors->append(out.size());
        out.append(',');
        put16(out, f.rect.x());
        put16(out, f.rect.y());
        put16(out, f.rect.width());
        put16(out, f.rect.height());
        const bool local = !f.localTable.isEmpty();
        out.append(char((local ? 0x80 | (tableBits(f.localTable.size()) - 1) : 0) | (f.interlaced ? 0x40 : 0)));
        if (local)
            putTable(out, f.localTable);
        const int minCodeSize = qMax(2, tableBits(local ? f.localTable.size() : gif.globalTable.size()));
        out.append(char(minCodeSize));
        const QByteArray data =
            lzw(f.interlaced ? interlace(f.indices, f.rect.width(), f.rect.height()) : f.indices, minCodeSize);
        for (qsizetype i = 0; i < data.size(); i += 255) {
            const qsizetype n = qMin<qsizetype>(255, data.size() - i);
            out.append(char(n));
            out.append(data.mid(i, n));
        }
        out.append(char(0));
    }
    out.append(';');
    return out;
}

// An animation of one frame per colour, each filling the screen and standing delayCs.
inline QByteArray solidFrames(QSize screen, const QList<QRgb> &colours, int delayCs = 10, int loops = 0)
{
    Gif gif;
    gif.screen = screen;
    gif.globalTable = colours;
    gif.loops = loops;
    for (qsizetype i = 0; i < colours.size(); ++i) {
        Frame f;
        f.rect = QRect(QPoint(0, 0), screen);
        f.indices = QByteArray(qsizetype(screen.width()) * screen.height(), char(i));
        f.delayCs = delayCs;
        gif.frames << f;
    }
    return write(gif);
}

} // namespace gifwriter
