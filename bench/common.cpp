/*
 * Shared benchmark helpers. Sample vectors are reduced to interpolated percentiles. Fields are
 * read from /proc status, and seeded synthetic photos are generated and written as JPEG or GIF
 * test data. Decodes are timed while the caller's picture slot stays filled. Figure gathers
 * refusal reasons through refuseIf and expect; result then prints one RESULT line and turns that
 * state into an exit status of 0, 1 or Refused. refuseAll does the same for figures whose run
 * never started. All output goes through say, which flushes each line so it appears at once.
 */
#include "common.h"

#include "common/Failure.h"
#include "decode/decode.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <QDir>
#include <QFile>
#include <turbojpeg.h>

namespace bench {

// An even count averages the two middle samples: for {1, 2, 3, 4}, at = 1.5, giving 2 + 0.5 * (3 -
// 2) = 2.5.
double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// v is taken by value, so sorting never reorders the caller's samples; an empty vector gives 0
// instead of indexing.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    // Fractional rank into the sorted copy: with five samples and p = 0.9, at = 3.6, lo = 3, hi =
    // 4, and the result is v[3] + 0.6 * (v[4] - v[3]).
    const double at = p * double(v.size() - 1);
    const size_t lo = size_t(std::floor(at));
    // Clamped so that p = 1 reads the last element for both ends instead of one past it.
    const size_t hi = std::min(v.size() - 1, lo + 1);
    return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

qint64 statusKb(const char *field, int pid)
{
    // Zero or a negative pid reads this process's own status.
    const QString path = pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The colon is part of the key, so a field whose name merely starts with the requested one
    // does not match.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The value is the first space-separated token after the key, which is the number before
        // "kB"; a missing field or unreadable file gives -1.
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

namespace {

// Xorshift generator: s must start nonzero, since a zero state stays zero forever.
struct Rng {
    uint32_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

} // namespace

QImage photoLike(int width, int height, uint32_t seed, Markers markers)
{
    QImage image(width, height, QImage::Format_RGB32);
    Rng rng{seed * 2654435761u + 12345u};
    // Low-frequency shapes per column and per row; the sum gives soft diagonal bands and blobs.
    const double ph = double(seed % 97) * 0.37;
    // The column and row tables are filled once, so each pixel costs one add per channel plus the
    // noise.
    std::vector<int> colR(width), colG(width), colB(width), rowR(height), rowG(height), rowB(height);
    for (int x = 0; x < width; ++x) {
        const double u = double(x) / width;
        colR[x] = int(60 * u + 25 * std::sin(u * 9.0 + ph));
        colG[x] = int(30 * std::sin(u * 5.0 + 2 * ph) + 20 * u);
        colB[x] = int(45 * (1 - u) + 20 * std::sin(u * 13.0 + ph));
    }
    for (int y = 0; y < height; ++y) {
        const double v = double(y) / height;
        rowR[y] = int(70 + 40 * v + 20 * std::sin(v * 7.0 + ph));
        rowG[y] = int(110 + 30 * std::sin(v * 4.0 + ph) - 20 * v);
        rowB[y] = int(60 + 50 * v + 15 * std::sin(v * 11.0 + 3 * ph));
    }
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<uint32_t *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const uint32_t n = rng.next();
            // Per-pixel noise of about +-14 levels, as sensor grain and fine texture give.
            const int nr = int(n & 31) - 15, ng = int((n >> 5) & 31) - 15, nb = int((n >> 10) & 31) - 15;
            const int r = std::clamp(colR[x] + rowR[y] + nr, 0, 255);
            // Green stays well above zero: pure magenta is the markers' alone.
            const int g = std::clamp(colG[x] + rowG[y] + ng, 70, 255);
            const int b = std::clamp(colB[x] + rowB[y] + nb, 0, 255);
            line[x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
        // Stripes are drawn after the row's noise, so they overwrite it; Markers{32, 192} covers
        // columns 96..127, 288..319 and so on, with the last stripe clipped to the width. period
        // must be positive or the loop never advances.
        if (markers.stripe > 0) {
            for (int x0 = 96; x0 < width; x0 += markers.period)
                for (int x = x0; x < std::min(width, x0 + markers.stripe); ++x)
                    line[x] = 0xFFFF00FFu;
        }
    }
    return image;
}

bool writeJpeg(const QImage &source, const QString &path, int quality, bool progressive)
{
    // In RGB32 each pixel is the word 0xffRRGGBB, laid out in memory as B, G, R, X on a
    // little-endian machine, hence TJPF_BGRX.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    tjhandle tj = tjInitCompress();
    if (!tj)
        return false;
    // out starts null, so tjCompress2 allocates the buffer; it is freed with tjFree whether or not
    // writing succeeds.
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
                               TJPF_BGRX, &out, &size, TJSAMP_420, quality, progressive ? TJFLAG_PROGRESSIVE : 0);
    bool ok = rc == 0;
    if (ok) {
        QFile file(path);
        ok = file.open(QIODevice::WriteOnly) &&
             file.write(reinterpret_cast<const char *>(out), qint64(size)) == qint64(size);
    }
    tjFree(out);
    tjDestroy(tj);
    return ok;
}

bool writeGif(const QImage &source, const QString &path)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    QByteArray out;
    auto put16 = [&](int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    out.append("GIF89a");
    put16(w);
    put16(h);
    out.append(char(0xF7)); // global table of 256 entries
    out.append(char(0));
    out.append(char(0));
    // Entries 0..215 form the 6 x 6 x 6 cube with levels in steps of 51; entries 216..255 are
    // black and never referenced.
    for (int i = 0; i < 256; ++i) {
        const int c = i < 216 ? i : 0;
        out.append(char((c / 36) * 51));
        out.append(char(((c / 6) % 6) * 51));
        out.append(char((c % 6) * 51));
    }
    // Image descriptor at 0,0 covering the whole screen; a flag byte of 0 means no local table and
    // no interlace.
    out.append(',');
    put16(0);
    put16(0);
    put16(w);
    put16(h);
    out.append(char(0));
    out.append(char(8)); // minimum code size
    // 9-bit codes only: a clear code before the table would grow to 10 bits.
    QByteArray data;
    // Codes are packed least significant bit first, as GIF expects, and each full byte is flushed
    // as soon as it exists.
    uint32_t acc = 0;
    int bits = 0;
    auto putCode = [&](int code) {
        acc |= uint32_t(code) << bits;
        bits += 9;
        while (bits >= 8) {
            data.append(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    int sinceClear = 0;
    putCode(256);
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t p = line[x];
            // Truncating quantisation: only 255 reaches level 5. For example, 200 * 5 / 255 = 3,
            // which shows as 153.
            const int r = ((p >> 16) & 0xFF) * 5 / 255, g = ((p >> 8) & 0xFF) * 5 / 255, b = (p & 0xFF) * 5 / 255;
            // After a clear the table holds 258 entries, and each code after the first adds one.
            // Clearing every 250 codes caps it at 507, below 512, so the width never leaves 9
            // bits.
            if (sinceClear == 250) {
                putCode(256);
                sinceClear = 0;
            }
            putCode(r * 36 + g * 6 + b);
            ++sinceClear;
        }
    }
    putCode(257);
    // Flushes the final partial byte, since the code stream rarely ends on a byte boundary.
    if (bits > 0)
        data.append(char(acc & 0xFF));
    // Data goes out in sub-blocks of at most 255 bytes, each preceded by its length; the zero byte
    // then ends the image and ';' ends the file.
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const qsizetype n = std::min<qsizetype>(255, data.size() - i);
        out.append(char(n));
        out.append(data.mid(i, n));
    }
    out.append(char(0));
    out.append(';');
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

void ensureFolder(const QString &path)
{
    // mkpath also succeeds when the folder already exists; any failure ends the whole program with
    // status 2.
    if (!QDir().mkpath(path)) {
        std::fprintf(stderr, "cannot make folder %s\n", qPrintable(path));
        std::exit(2);
    }
}

void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The clock covers only decodeFile. An incomplete or wrongly sized picture still replaces shown
// but yields nullopt, while a thrown Failure leaves shown untouched.
std::optional<double> timedDecode(const QString &path, QSize size, Picture &shown)
{
    try {
        const auto t0 = Clock::now();
        Picture next = decode::decodeFile(path);
        const double ms = msSince(t0);
        const bool whole = next.isComplete() && next.size() == size;
        shown = next;
        return whole ? std::optional<double>(ms) : std::nullopt;
    } catch (const Failure &) {
        return std::nullopt;
    }
}

// The message is formatted only on a fault. A reason identical to an earlier one bumps that
// reason's count, keeping the reasons in first-seen order.
bool Figure::refuseIf(bool fault, const char *format, ...)
{
    if (!fault)
        return false;
    va_list args;
    va_start(args, format);
    const QString why = QString::vasprintf(format, args);
    va_end(args);
    const auto same = std::find_if(reasons.begin(), reasons.end(), [&](const auto &r) { return r.first == why; });
    if (same != reasons.end())
        ++same->second;
    else
        reasons.emplace_back(why, 1);
    return true;
}

void Figure::expect(qint64 got, qint64 want, const char *what)
{
    // Counts equal to or above want pass; only a shortfall is refused.
    refuseIf(got < want, "%lld of %lld %s", qlonglong(got), qlonglong(want), what);
}

// A refusal overrides met. Status is Refused when refused, 1 only when met holds false, and 0
// otherwise, including nullopt. A repeated reason prints as, for example, "INVALID (the window was
// not minimised, 3 times)".
int Figure::result(std::optional<bool> met, const char *format, ...) const
{
    va_list args;
    va_start(args, format);
    const QString fields = QString::vasprintf(format, args);
    va_end(args);
    QString verdict;
    if (refused()) {
        QStringList said;
        for (const auto &[why, times] : reasons)
            said << (times > 1 ? QStringLiteral("%1, %2 times").arg(why).arg(times) : why);
        verdict = QStringLiteral(" INVALID (%1)").arg(said.join(QStringLiteral("; ")));
    } else if (met)
        verdict = *met ? QStringLiteral(" PASS") : QStringLiteral(" MISS");
    say("RESULT %s %s%s", name.constData(), qPrintable(fields), qPrintable(verdict));
    return refused() ? Refused : (met && !*met ? 1 : 0);
}

// Each name prints "RESULT name - INVALID (why)", and the status is Refused whatever the names.
int refuseAll(std::initializer_list<const char *> names, const char *why)
{
    for (const char *name : names) {
        Figure figure(name);
        figure.refuseIf(true, "%s", why);
        figure.result(std::nullopt, "-");
    }
    return Refused;
}

} // namespace bench
