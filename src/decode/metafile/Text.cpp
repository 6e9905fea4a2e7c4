/*
 * Turns font charsets into Windows code pages and decodes 8-bit metafile text into a QString.
 * Symbol-charset text goes through symbolChar or straight to 0xF000 + byte, depending on the face.
 * Single-byte code pages are converted in one call. Double-byte code pages are walked one
 * character at a time, using isLeadByte, so that bytesPerUnit can record how many input bytes made
 * each UTF-16 unit.
 */
#include "Text.h"

#include "platform/codepage.h"

namespace metafile {

int codePageForCharset(Charset charset)
{
    switch (charset) {
    case Charset::ShiftJis: return 932;
    case Charset::Hangul: return 949;
    case Charset::Johab: return 1361;
    case Charset::Gb2312: return 936; // read as GBK, its superset
    case Charset::ChineseBig5: return 950;
    case Charset::Greek: return 1253;
    case Charset::Turkish: return 1254;
    case Charset::Vietnamese: return 1258;
    case Charset::Hebrew: return 1255;
    case Charset::Arabic: return 1256;
    case Charset::Baltic: return 1257;
    case Charset::Russian: return 1251;
    case Charset::Thai: return 874;
    case Charset::EastEurope: return 1250;
    case Charset::Oem: return 437;
    default: return 1252;
    }
}

namespace {

// These are the code pages in which a character may take two bytes. decodeText uses this test to
// decide whether it must walk the text character by character.
bool isDoubleByte(int codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}

bool isLeadByte(int codePage, quint8 b)
{
    // Code page 932 has two lead-byte ranges. Every other double-byte page uses the single range
    // 0x81 to 0xFE, so under 936 a byte 0x85 starts a two-byte character.
    if (codePage == 932)
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0x81 && b <= 0xFE;
}

char16_t symbolChar(quint8 b)
{
    static const char16_t upper[26] = {0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399,
                                       0x3D1, 0x39A, 0x39B, 0x39C, 0x39D, 0x39F, 0x3A0, 0x398, 0x3A1,
                                       0x3A3, 0x3A4, 0x3A5, 0x3C2, 0x3A9, 0x39E, 0x3A8, 0x396};
    static const char16_t lower[26] = {0x3B1, 0x3B2, 0x3C7, 0x3B4, 0x3B5, 0x3C6, 0x3B3, 0x3B7, 0x3B9,
                                       0x3D5, 0x3BA, 0x3BB, 0x3BC, 0x3BD, 0x3BF, 0x3C0, 0x3B8, 0x3C1,
                                       0x3C3, 0x3C4, 0x3C5, 0x3D6, 0x3C9, 0x3BE, 0x3C8, 0x3B6};
    static const char16_t high[96] = {
        0x20AC, 0x3D2,  0x2032, 0x2264, 0x2044, 0x221E, 0x192,  0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191,
        0x2192, 0x2193, 0xB0,   0xB1,   0x2033, 0x2265, 0xD7,   0x221D, 0x2202, 0x2022, 0xF7,   0x2260, 0x2261, 0x2248,
        0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283,
        0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0xAE,   0xA9,   0x2122, 0x220F, 0x221A, 0x22C5,
        0xAC,   0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329, 0xAE,   0xA9,   0x2122, 0x2211,
        0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, 0,      0x232A, 0x222B, 0x2320,
        0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0};
    // The checks run in order: letters index the two 26-entry tables (for example 'C' gives
    // upper[2]), then the switch replaces a few printable ASCII bytes, then the remaining ASCII
    // bytes map to themselves.
    if (b >= 'A' && b <= 'Z')
        return upper[b - 'A'];
    if (b >= 'a' && b <= 'z')
        return lower[b - 'a'];
    switch (b) {
    case 0x22: return 0x2200;
    case 0x24: return 0x2203;
    case 0x27: return 0x220B;
    case 0x2A: return 0x2217;
    case 0x2D: return 0x2212;
    case 0x40: return 0x2245;
    case 0x5C: return 0x2234;
    case 0x5E: return 0x22A5;
    case 0x60: return 0x203E;
    case 0x7E: return 0x223C;
    default: break;
    }
    if (b >= 0x20 && b < 0x7F)
        return b;
    // Bytes 0x7F to 0x9F, and high bytes whose table entry is 0, fall through to 0xF000 + byte.
    if (b >= 0xA0 && high[b - 0xA0])
        return high[b - 0xA0];
    return char16_t(0xF000 + b);
}

} // namespace

QString decodeText(const QByteArray &bytes, Charset charset, QVector<int> *bytesPerUnit, const QString &face)
{
    if (bytesPerUnit)
        bytesPerUnit->clear();
    if (charset == Charset::Symbol) {
        // Only a face whose name contains "Symbol", in any case, gets the character mapping.
        // Because the face parameter defaults to "Symbol", callers that leave it out also get the
        // mapping.
        const bool symbolFont = face.contains(QLatin1String("Symbol"), Qt::CaseInsensitive);
        QString out;
        out.reserve(bytes.size());
        for (char c : bytes) {
            out.append(QChar(symbolFont ? symbolChar(quint8(c)) : char16_t(0xF000 + quint8(c))));
            if (bytesPerUnit)
                bytesPerUnit->append(1);
        }
        return out;
    }
    const int cp = codePageForCharset(charset);
    if (!isDoubleByte(cp)) {
        const QString out = platform::fromCodePage(bytes, cp);
        // The one-byte-per-unit list is filled only when the output has exactly one unit per input
        // byte. Otherwise the list stays empty, since it was cleared on entry.
        if (bytesPerUnit && out.size() == bytes.size())
            bytesPerUnit->fill(1, out.size());
        return out;
    }
    // Double-byte code pages: convert one character at a time so each knows its bytes.
    QString out;
    for (qsizetype k = 0; k < bytes.size();) {
        // A lead byte in the last position has no trail byte, so it is converted alone as a
        // one-byte character.
        const int n = (isLeadByte(cp, quint8(bytes[k])) && k + 1 < bytes.size()) ? 2 : 1;
        const QByteArray piece = bytes.mid(k, n);
        // Bytes below 0x80 are taken as Latin-1 directly, without going through the code-page
        // conversion.
        QString s = quint8(piece[0]) < 0x80 ? QString(QLatin1Char(piece[0])) : platform::fromCodePage(piece, cp);
        // An empty conversion becomes "?" so that every consumed byte still gives at least one
        // unit and the counts stay in step with the text.
        if (s.isEmpty())
            s = QStringLiteral("?");
        out += s;
        if (bytesPerUnit) {
            bytesPerUnit->append(n);
            // Units after the first, such as the second half of a surrogate pair, get 0. A
            // two-byte character that becomes two units therefore records 2 then 0, and the
            // per-character sum is still 2.
            for (qsizetype u = 1; u < s.size(); ++u)
                bytesPerUnit->append(0);
        }
        k += n;
    }
    return out;
}

} // namespace metafile
