#include "codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

// Converts with glibc's iconv; unconvertible input is replaced by '?' one character at a time.
QByteArray iconvConvert(const QByteArray &input, const char *to, const char *from, int fromUnitBytes)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return QByteArray();
    QByteArray out;
    out.reserve(input.size() * 2 + 8);
    char buffer[256];
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = size_t(input.size());
    while (inLeft > 0) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, qsizetype(sizeof buffer - outLeft));
        if (r == size_t(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: skip one input unit, write a replacement.
            const size_t skip = qMin(size_t(fromUnitBytes), inLeft);
            in += skip;
            inLeft -= skip;
            if (qstrcmp(to, "UTF-16LE") == 0)
                out.append("?\0", 2);
            else
                out.append('?');
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

QByteArray toCodePage936(const QString &text)
{
    // UTF-16 in, one code unit at a time on failure; surrogate pairs that GBK lacks become "??",
    // so strip them to one '?' by converting per code point.
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype n = pair ? 2 : 1;
        const QString piece = text.mid(i, n);
        if (piece.at(0).unicode() < 0x80) {
            out.append(char(piece.at(0).unicode()));
        } else {
            const QByteArray utf16(reinterpret_cast<const char *>(piece.utf16()), piece.size() * 2);
            iconv_t cd = iconv_open("GBK", "UTF-16LE");
            QByteArray converted;
            if (cd != iconv_t(-1)) {
                char buffer[16];
                char *in = const_cast<char *>(utf16.constData());
                size_t inLeft = size_t(utf16.size());
                char *outPtr = buffer;
                size_t outLeft = sizeof buffer;
                if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1) && inLeft == 0)
                    converted = QByteArray(buffer, qsizetype(sizeof buffer - outLeft));
                iconv_close(cd);
            }
            out.append(converted.isEmpty() ? QByteArray("?") : converted);
        }
        i += n;
    }
    return out;
}

QString fromCodePage936(const QByteArray &bytes) { return fromCodePage(bytes, 936); }

QString fromCodePage(const QByteArray &bytes, int codePage)
{
    const char *name = nullptr;
    switch (codePage) {
    case 936: name = "GBK"; break;
    case 950: name = "BIG5"; break;
    case 932: name = "SHIFT_JIS"; break;
    case 949: name = "CP949"; break;
    case 874: name = "CP874"; break;
    case 1250: name = "CP1250"; break;
    case 1251: name = "CP1251"; break;
    case 1252: name = "CP1252"; break;
    case 1253: name = "CP1253"; break;
    case 1254: name = "CP1254"; break;
    case 1255: name = "CP1255"; break;
    case 1256: name = "CP1256"; break;
    case 1257: name = "CP1257"; break;
    case 1258: name = "CP1258"; break;
    case 65001: return QString::fromUtf8(bytes);
    default: return QString::fromLatin1(bytes);
    }
    const QByteArray utf16 = iconvConvert(bytes, "UTF-16LE", name, 1);
    if (utf16.isEmpty() && !bytes.isEmpty())
        return QString::fromLatin1(bytes);
    return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
}

} // namespace platform
