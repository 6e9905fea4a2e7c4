#include "Animation.h"

#include <algorithm>
#include <array>
#include <cstring>

// The frames are composed as browsers compose them: the canvas starts transparent, the
// logical screen's background colour is not painted, "restore to background" clears the frame's
// area to transparent, and an index the colour table lacks leaves its pixel as it was.

namespace gif {

// One image block and the graphic control extension before it.
struct FrameInfo {
    QRect rect; // on the canvas; it may reach past it
    bool interlaced = false;
    int disposal = 0; // 0 none, 2 restore to background, 3 restore to previous
    int delayMs = 100;
    int transparent = -1;
    int codeSize = 0;      // LZW minimum code size
    qsizetype tableAt = 0; // local colour table, when tableSize > 0
    int tableSize = 0;
    qsizetype dataAt = 0; // first data sub-block
};

} // namespace gif

namespace {

using gif::FrameInfo;

enum class Next { Frame, End, Damaged };

int delayFromHundredths(int hundredths) { return hundredths < 2 ? 100 : hundredths * 10; }

// Moves at past a chain of data sub-blocks; false when the file ends inside it.
bool skipSubBlocks(const uchar *d, qsizetype size, qsizetype &at)
{
    for (;;) {
        if (at >= size)
            return false;
        const int n = d[at++];
        if (n == 0)
            return true;
        if (n > size - at)
            return false;
        at += n;
    }
}

// The extensions we read: the graphic control (first) and the loop count (first application).
void readExtension(const uchar *d, qsizetype size, uchar label, qsizetype first, FrameInfo &frame, int *loops)
{
    const int n = d[first];
    if (label == 0xF9 && n >= 4) {
        const uchar flags = d[first + 1];
        const int method = (flags >> 2) & 7;
        // Some writers mean "restore to previous" by 4.
        frame.disposal = method == 2 ? 2 : (method == 3 || method == 4) ? 3 : 0;
        frame.delayMs = delayFromHundredths(d[first + 2] | (d[first + 3] << 8));
        frame.transparent = (flags & 1) ? d[first + 4] : -1;
    } else if (label == 0xFF && n == 11 && loops &&
               (memcmp(d + first + 1, "NETSCAPE2.0", 11) == 0 || memcmp(d + first + 1, "ANIMEXTS1.0", 11) == 0)) {
        const qsizetype sub = first + 1 + n;
        if (sub + 3 < size && d[sub] >= 3 && d[sub + 1] == 1) {
            const int count = d[sub + 2] | (d[sub + 3] << 8);
            *loops = count == 0 ? Animation::Forever : count;
        }
    }
}

// Reads the blocks from at up to the next image and past its data. A file that ends where a
// block could start has merely lost its trailer.
Next nextFrame(const QByteArray &bytes, qsizetype &at, FrameInfo &frame, int *loops)
{
    const auto *d = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    frame = FrameInfo();
    for (;;) {
        if (at >= size)
            return Next::End;
        const uchar introducer = d[at++];
        if (introducer == 0x3B)
            return Next::End;
        if (introducer == 0x21) {
            if (at >= size)
                return Next::Damaged;
            const uchar label = d[at++];
            const qsizetype first = at;
            if (!skipSubBlocks(d, size, at))
                return Next::Damaged;
            readExtension(d, size, label, first, frame, loops);
            continue;
        }
        if (introducer != 0x2C || size - at < 9)
            return Next::Damaged;
        auto u16 = [&](qsizetype o) { return int(d[o] | (d[o + 1] << 8)); };
        frame.rect = QRect(u16(at), u16(at + 2), u16(at + 4), u16(at + 6));
        const uchar flags = d[at + 8];
        frame.interlaced = flags & 0x40;
        at += 9;
        if (flags & 0x80) {
            frame.tableSize = 2 << (flags & 7);
            frame.tableAt = at;
            if (size - at < 3 * frame.tableSize)
                return Next::Damaged;
            at += 3 * frame.tableSize;
        }
        if (at >= size)
            return Next::Damaged;
        frame.codeSize = d[at++];
        frame.dataAt = at;
        return skipSubBlocks(d, size, at) ? Next::Frame : Next::Damaged;
    }
}

// The bits of an image's data, read across its sub-blocks, least significant first.
class BitReader {
public:
    BitReader(const QByteArray &bytes, qsizetype at)
        : d(reinterpret_cast<const uchar *>(bytes.constData())), size(bytes.size()), pos(at)
    {}
    // The next code of n bits; -1 when the data ends first.
    int read(int n)
    {
        while (count < n) {
            if (left == 0) {
                if (ended || pos >= size || d[pos] == 0) {
                    ended = true;
                    return -1;
                }
                left = d[pos++];
                if (left > size - pos) // cannot happen after skipSubBlocks; kept for safety
                    left = int(size - pos);
                continue;
            }
            bits |= quint32(d[pos++]) << count;
            count += 8;
            --left;
        }
        const int code = int(bits & ((1u << n) - 1));
        bits >>= n;
        count -= n;
        return code;
    }

private:
    const uchar *d;
    qsizetype size;
    qsizetype pos;
    int left = 0;
    quint32 bits = 0;
    int count = 0;
    bool ended = false;
};

// Takes a frame's pixels in the order they are stored (rows interlaced or not) and keeps those
// of the visible part, one byte each, in out (visible.width() bytes a row).
class RowSink {
public:
    RowSink(const FrameInfo &frame, const QRect &visible, uchar *indices)
        : width(frame.rect.width()), height(frame.rect.height()), interlaced(frame.interlaced), x0(visible.left()),
          x1(visible.right() + 1), y0(visible.top()), y1(visible.bottom() + 1), out(indices)
    {
        target = rowAt(0);
    }

    // Every row is in, or the rest can no longer land in the visible part.
    bool done() const { return row >= height || (!interlaced && y >= y1); }

    // Passes over n pixels when none of them is visible and they end inside this row.
    bool skip(int n)
    {
        if (col + n >= width || (target && col + n > x0 && col < x1))
            return false;
        col += n;
        written += n;
        return true;
    }

    void put(const uchar *px, int n)
    {
        while (n > 0 && !done()) {
            const int k = qMin(n, width - col);
            if (target) {
                const int from = qMax(col, x0), to = qMin(col + k, x1);
                if (from < to)
                    memcpy(target + (from - x0), px + (from - col), size_t(to - from));
            }
            col += k;
            px += k;
            n -= k;
            written += k;
            if (col == width)
                nextRow();
        }
    }

    qint64 written = 0;

private:
    static constexpr int passStart[4] = {0, 4, 2, 1};
    static constexpr int passStep[4] = {8, 8, 4, 2};

    uchar *rowAt(int frameRow) const
    {
        return frameRow >= y0 && frameRow < y1 ? out + qsizetype(frameRow - y0) * (x1 - x0) : nullptr;
    }
    void nextRow()
    {
        col = 0;
        ++row;
        if (!interlaced) {
            y = row;
        } else {
            y += passStep[pass];
            while (y >= height && pass < 3)
                y = passStart[++pass];
        }
        target = row < height ? rowAt(y) : nullptr;
    }

    const int width, height;
    const bool interlaced;
    const int x0, x1, y0, y1;
    uchar *const out;
    uchar *target = nullptr;
    int col = 0, row = 0, y = 0, pass = 0;
};

// Decodes one image's LZW data into sink. False for a code the table cannot have, or when the
// codes would build more pixels than budget (a crafted stream that expands without end).
bool decodeLzw(BitReader &in, int minSize, RowSink &sink, qint64 budget)
{
    constexpr int Entries = 4096;
    const int clear = 1 << minSize, end = clear + 1;
    std::array<quint16, Entries> prefix, length;
    std::array<uchar, Entries> suffix, head;
    std::array<uchar, Entries> text;
    for (int i = 0; i < clear; ++i) {
        prefix[i] = 0;
        suffix[i] = head[i] = uchar(i);
        length[i] = 1;
    }
    int size = minSize + 1, next = clear + 2, prev = -1;
    qint64 built = 0;
    while (!sink.done()) {
        const int code = in.read(size);
        if (code < 0 || code == end)
            return true; // data that ends early shows what it gave
        if (code == clear) {
            size = minSize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (prev < 0) {
            if (code >= clear)
                return false;
        } else if (code > next || (code == next && next == Entries)) {
            return false;
        } else if (next < Entries) {
            // The new entry: prev's string and the first pixel of code's (of prev's own when code
            // is the entry being made).
            prefix[next] = quint16(prev);
            head[next] = head[prev];
            suffix[next] = code == next ? head[prev] : head[code];
            length[next] = quint16(length[prev] + 1);
            if (++next == (1 << size) && size < 12)
                ++size;
        }
        prev = code;
        const int n = length[code];
        if (sink.skip(n))
            continue;
        if ((built += n) > budget)
            return false;
        for (int i = n - 1, c = code; i >= 0; --i, c = prefix[c])
            text[i] = suffix[c];
        sink.put(text.data(), n);
    }
    return true;
}

// The same for a frame stored row by row that lies wholly on the canvas, its pixels one run in
// out: a code's pixels are copied from where they were written before (a new entry is the
// previous code's pixels and the one after them), rather than gathered along the table. Gives
// how many pixels it wrote, or -1 for a code the table cannot have.
qint64 decodeLzwInOneRun(BitReader &in, int minSize, uchar *out, qint64 total)
{
    constexpr int Entries = 4096;
    const int clear = 1 << minSize, end = clear + 1;
    std::array<qint64, Entries> from; // where an entry's pixels were first written
    std::array<int, Entries> length;
    int size = minSize + 1, next = clear + 2, prev = -1;
    qint64 pos = 0, prevPos = 0;
    while (pos < total) {
        const int code = in.read(size);
        if (code < 0 || code == end)
            break;
        if (code == clear) {
            size = minSize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        int n = 1;
        if (code < clear) {
            out[pos] = uchar(code);
        } else if (prev < 0 || code > next || (code == next && next == Entries)) {
            return -1;
        } else {
            // An entry made just now (code == next) is the previous pixels and their first.
            const qint64 source = code == next ? prevPos : from[code];
            n = code == next ? (prev < clear ? 1 : length[prev]) + 1 : length[code];
            n = int(qMin<qint64>(n, total - pos));
            if (pos - source >= 8) { // eight at a time; out has room for the last ones' overrun
                for (int i = 0; i < n; i += 8)
                    memcpy(out + pos + i, out + source + i, 8);
            } else { // forwards: the copy reads what it has just written
                for (int i = 0; i < n; ++i)
                    out[pos + i] = out[source + i];
            }
        }
        if (prev >= 0 && next < Entries) {
            from[next] = prevPos;
            length[next] = (prev < clear ? 1 : length[prev]) + 1;
            if (++next == (1 << size) && size < 12)
                ++size;
        }
        prev = code;
        prevPos = pos;
        pos += n;
    }
    return pos;
}

} // namespace

std::shared_ptr<const Animation> Animation::fromGif(const QByteArray &bytes)
{
    const auto *d = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 13 || size > MaxFileBytes || !bytes.startsWith("GIF"))
        return nullptr;
    std::shared_ptr<Animation> a(new Animation);
    QSize screen(d[6] | (d[7] << 8), d[8] | (d[9] << 8));
    qsizetype at = 13;
    if (d[10] & 0x80) {
        const int n = 2 << (d[10] & 7);
        if (size - at < 3 * n)
            return nullptr;
        for (int i = 0; i < n; ++i, at += 3)
            a->globalTable.push_back(qRgb(d[at], d[at + 1], d[at + 2]));
    }
    a->firstBlock = at;
    FrameInfo frame, first;
    bool clears = false; // some frame is restored to the background
    for (;;) {
        if (nextFrame(bytes, at, frame, &a->loops) != Next::Frame)
            break;
        if (a->frames++ == 0)
            first = frame;
        clears = clears || frame.disposal == 2;
    }
    if (a->frames < 2)
        return nullptr;
    // A screen of no size takes the first frame's extent.
    if (screen.isEmpty())
        screen = QSize(qMax(1, first.rect.right() + 1), qMax(1, first.rect.bottom() + 1));
    if (qint64(screen.width()) * screen.height() > MaxPixels)
        return nullptr;
    a->canvas = screen;
    a->firstDelay = first.delayMs;
    // No pixel can turn transparent when the first frame covers the screen with none of its
    // own and nothing is cleared: such a canvas is kept without alpha, painted without blending.
    a->opaque =
        !clears && first.transparent < 0 && first.disposal != 3 && first.rect.contains(QRect(QPoint(0, 0), screen));
    a->data = QByteArray(bytes.constData(), size); // its own copy: the caller's may be a mapping
    return a;
}

AnimationCursor::AnimationCursor(std::shared_ptr<const Animation> source) : animation(std::move(source))
{
    pixels = QImage(animation->size(), animation->opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    rewind();
}

void AnimationCursor::rewind()
{
    if (!pixels.isNull())
        pixels.fill(animation->opaque ? qRgb(0, 0, 0) : 0);
    at = animation->firstBlock;
    index = -1;
    delay = animation->firstDelay;
    disposal = 0;
    covered = QRect();
    dirty = pixels.rect();
}

qint64 AnimationCursor::heldBytes() const
{
    return pixels.sizeInBytes() + qint64(saved.capacity() * sizeof(QRgb)) + qint64(output.capacity());
}

AnimationCursor::Step AnimationCursor::next()
{
    if (pixels.isNull())
        return Step::Damaged; // no room for the canvas
    FrameInfo frame;
    qsizetype pos = at;
    const Next found = nextFrame(animation->data, pos, frame, nullptr);
    if (found != Next::Frame)
        return found == Next::End ? Step::End : Step::Damaged;
    const QRect clip = frame.rect.intersected(pixels.rect());
    // Decoded aside first: a damaged frame leaves the canvas as it was.
    if (!clip.isEmpty() && !decodeIndices(frame, clip))
        return Step::Damaged;
    dirty = QRect();
    disposeOfLast();
    if (frame.disposal == 3 && !clip.isEmpty()) {
        saved.resize(size_t(clip.width()) * clip.height());
        for (int y = 0; y < clip.height(); ++y)
            memcpy(saved.data() + qsizetype(y) * clip.width(),
                   reinterpret_cast<const QRgb *>(pixels.constScanLine(clip.top() + y)) + clip.left(),
                   size_t(clip.width()) * sizeof(QRgb));
    }
    if (!clip.isEmpty())
        compose(frame, clip);
    dirty |= clip;
    at = pos;
    ++index;
    delay = frame.delayMs;
    disposal = frame.disposal;
    covered = clip;
    return Step::Frame;
}

void AnimationCursor::disposeOfLast()
{
    if (covered.isEmpty() || (disposal != 2 && disposal != 3))
        return;
    for (int y = 0; y < covered.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(pixels.scanLine(covered.top() + y)) + covered.left();
        if (disposal == 2)
            std::fill(row, row + covered.width(), QRgb(0));
        else
            memcpy(row, saved.data() + qsizetype(y) * covered.width(), size_t(covered.width()) * sizeof(QRgb));
    }
    dirty = covered;
}

bool AnimationCursor::decodeIndices(const FrameInfo &frame, const QRect &clip)
{
    if (frame.codeSize < 1 || frame.codeSize > 11)
        return false;
    const QRect visible = clip.translated(-frame.rect.topLeft());
    const size_t area = size_t(visible.width()) * visible.height();
    output.resize(area + 8); // room for a copy's overrun
    BitReader in(animation->data, frame.dataAt);
    if (!frame.interlaced && visible.size() == frame.rect.size()) {
        written = decodeLzwInOneRun(in, frame.codeSize, output.data(), qint64(area));
        return written >= 0;
    }
    RowSink sink(frame, visible, output.data());
    // A real frame builds each of its pixels once; room for twice the visible part and more.
    const qint64 budget = 2 * qint64(visible.width()) * visible.height() + (1 << 20);
    const bool ok = decodeLzw(in, frame.codeSize, sink, budget);
    written = sink.written;
    return ok;
}

void AnimationCursor::compose(const FrameInfo &frame, const QRect &clip)
{
    // The colours, opaque; 0 marks the transparent index and indices the table lacks.
    std::array<QRgb, 256> colours{};
    const auto *d = reinterpret_cast<const uchar *>(animation->data.constData());
    if (frame.tableSize > 0) {
        for (int i = 0; i < frame.tableSize; ++i) {
            const uchar *c = d + frame.tableAt + 3 * i;
            colours[i] = qRgb(c[0], c[1], c[2]);
        }
    } else {
        std::copy(animation->globalTable.begin(), animation->globalTable.end(), colours.begin());
    }
    if (frame.transparent >= 0)
        colours[frame.transparent] = 0;
    // When no index the codes can give leaves its pixel, a row is a plain lookup.
    const auto reach = colours.begin() + qMin(256, 1 << frame.codeSize);
    const bool opaque = std::none_of(colours.begin(), reach, [](QRgb c) { return c == 0; });

    // Rows in the order they were stored, as far as the data reached.
    const QRect visible = clip.translated(-frame.rect.topLeft());
    const int width = frame.rect.width(), height = frame.rect.height();
    int y = 0, pass = 0;
    static constexpr int passStart[4] = {0, 4, 2, 1};
    static constexpr int passStep[4] = {8, 8, 4, 2};
    for (int row = 0; row < height && qint64(row) * width < written; ++row) {
        if (y >= visible.top() && y <= visible.bottom()) {
            const int stop = int(qMin<qint64>(visible.right() + 1, written - qint64(row) * width));
            const uchar *src = output.data() + qsizetype(y - visible.top()) * visible.width();
            QRgb *dst = reinterpret_cast<QRgb *>(pixels.scanLine(frame.rect.top() + y)) + frame.rect.left();
            for (int x = visible.left(); x < stop; ++x) {
                const QRgb c = colours[src[x - visible.left()]];
                if (opaque || c)
                    dst[x] = c;
            }
        }
        if (!frame.interlaced) {
            ++y;
        } else {
            y += passStep[pass];
            while (y >= height && pass < 3)
                y = passStart[++pass];
        }
    }
}
