#include "codepage.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <optional>
#include <unordered_map>

namespace platform {

namespace {

// Qt's names for the Windows code pages that metafile text and KD.CFG use (Qt hands them to
// ICU). 949 is the unified Hangul code, which ICU knows as "windows-949" and not as "cp949".
const char *converterName(int codePage)
{
    switch (codePage) {
    case 437: return "IBM437";
    case 874: return "windows-874";
    case 932: return "windows-31j";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1252: return "windows-1252";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 65001: return "UTF-8";
    default: return nullptr;
    }
}

// The whole text through one converter; bytes that form no character read as '?', as they do
// in KD.CFG's own rule. An empty optional when Qt has no converter for the code page.
std::optional<QString> decodeWith(int codePage, const QByteArray &bytes)
{
    const char *name = converterName(codePage);
    if (!name)
        return std::nullopt;
    // One converter a code page and thread, kept: metafile text comes a character at a time.
    thread_local std::unordered_map<int, QStringDecoder> decoders;
    constexpr QStringConverter::Flags flags =
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInvalidToNull;
    QStringDecoder &decoder = decoders.try_emplace(codePage, name, flags).first->second;
    if (!decoder.isValid())
        return std::nullopt;
    // Damage comes out as NUL, so a NUL of the text's own is kept apart: no character of these
    // code pages has a NUL byte inside it, so the pieces between them convert on their own.
    QString out;
    out.reserve(bytes.size());
    const QList<QByteArray> pieces = bytes.split('\0');
    for (qsizetype p = 0; p < pieces.size(); ++p) {
        if (p > 0)
            out.append(QChar(0));
        // A character cut short at the end would wait for the rest of its bytes: the NUL after
        // the piece ends it as damage, then comes out itself.
        QString text = decoder(pieces[p] + '\0');
        text.chop(1);
        text.replace(QChar(0), QLatin1Char('?'));
        out.append(text);
    }
    return out;
}

// ---------------------------------------------------------------- Johab (code page 1361)

// Johab is not among Qt's converters. Its Hangul is a bit pattern (1, then five bits each for
// the initial, medial and final letter); its symbols and hanja are the KS X 1001 characters at
// other byte positions, read here through the EUC-KR form of the unified Hangul code.

constexpr int Fill = -2; // the letter's place is filled: no letter there
constexpr int Bad = -1;

// Letter indexes by their 5-bit values, counted as the Unicode syllable formula counts them.
int initialIndex(int v)
{
    if (v == 1)
        return Fill;
    return v >= 2 && v <= 20 ? v - 2 : Bad;
}

int medialIndex(int v)
{
    if (v == 2)
        return Fill;
    if (v >= 3 && v <= 7)
        return v - 3;
    if (v >= 10 && v <= 15)
        return v - 5;
    if (v >= 18 && v <= 23)
        return v - 7;
    return v >= 26 && v <= 29 ? v - 9 : Bad;
}

// 0 for no final letter.
int finalIndex(int v)
{
    if (v >= 1 && v <= 17)
        return v - 1;
    return v >= 19 && v <= 29 ? v - 2 : Bad;
}

// A letter written alone, as a compatibility jamo.
constexpr std::array<char16_t, 19> compatibilityInitial = {0x3131, 0x3132, 0x3134, 0x3137, 0x3138, 0x3139, 0x3141,
                                                           0x3142, 0x3143, 0x3145, 0x3146, 0x3147, 0x3148, 0x3149,
                                                           0x314A, 0x314B, 0x314C, 0x314D, 0x314E};
constexpr std::array<char16_t, 28> compatibilityFinal = {
    0,      0x3131, 0x3132, 0x3133, 0x3134, 0x3135, 0x3136, 0x3137, 0x3139, 0x313A, 0x313B, 0x313C, 0x313D, 0x313E,
    0x313F, 0x3140, 0x3141, 0x3142, 0x3144, 0x3145, 0x3146, 0x3147, 0x3148, 0x314A, 0x314B, 0x314C, 0x314D, 0x314E};

// The Hangul of a two-byte Johab code, or 0 when its letters make no character.
char16_t johabHangul(quint16 code)
{
    const int initial = initialIndex((code >> 10) & 31);
    const int medial = medialIndex((code >> 5) & 31);
    const int final = finalIndex(code & 31);
    if (initial == Bad || medial == Bad || final == Bad)
        return 0;
    if (initial >= 0 && medial >= 0)
        return char16_t(0xAC00 + (initial * 21 + medial) * 28 + final);
    if (final > 0)
        return initial == Fill && medial == Fill ? compatibilityFinal[size_t(final)] : 0;
    if (initial >= 0)
        return compatibilityInitial[size_t(initial)];
    if (medial >= 0)
        return char16_t(0x314F + medial);
    return 0x3164; // all three places filled: the Hangul filler
}

bool isJohabHangulTrail(quint8 b) { return (b >= 0x41 && b <= 0x7E) || (b >= 0x81 && b <= 0xFE); }
bool isJohabOtherTrail(quint8 b) { return (b >= 0x31 && b <= 0x7E) || (b >= 0x91 && b <= 0xFE); }

// The KS X 1001 row and column (0x21 to 0x7E each) of a Johab symbol or hanja; false for the
// codes that have none (user-defined, or the letters that Johab writes as Hangul instead).
bool johabToKs(quint8 lead, quint8 trail, quint8 &row, quint8 &column)
{
    if (!((lead >= 0xD9 && lead <= 0xDE) || (lead >= 0xE0 && lead <= 0xF9)) || !isJohabOtherTrail(trail))
        return false;
    if (lead == 0xDA && trail >= 0xA1 && trail <= 0xD3)
        return false;
    const int pair = lead < 0xE0 ? 2 * (lead - 0xD9) : 2 * lead - 0x197; // two rows a lead byte
    const int offset = trail < 0x91 ? trail - 0x31 : trail - 0x43;       // 0 to 187 over the two rows
    row = quint8(0x21 + pair + (offset < 94 ? 0 : 1));
    column = quint8(0x21 + (offset < 94 ? offset : offset - 94));
    return true;
}

QString fromJohab(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    QByteArray ks; // the symbols and hanja, as EUC-KR, converted together at the end
    QList<qsizetype> ksAt;
    for (qsizetype i = 0; i < bytes.size();) {
        const quint8 lead = quint8(bytes[i]);
        const quint8 trail = i + 1 < bytes.size() ? quint8(bytes[i + 1]) : 0;
        quint8 row = 0, column = 0;
        if (lead < 0x80) {
            out.append(QLatin1Char(char(lead)));
            i += 1;
        } else if (lead >= 0x84 && lead <= 0xD3 && isJohabHangulTrail(trail)) {
            const char16_t c = johabHangul(quint16(lead << 8 | trail));
            out.append(c ? QChar(c) : QChar(QLatin1Char('?')));
            i += 2;
        } else if (johabToKs(lead, trail, row, column)) {
            ksAt.append(out.size());
            out.append(QLatin1Char('?'));
            ks.append(char(row | 0x80)).append(char(column | 0x80));
            i += 2;
        } else {
            // A user-defined character is two bytes; any other byte is damage on its own.
            const bool userDefined = lead == 0xD8 && isJohabOtherTrail(trail);
            out.append(QLatin1Char('?'));
            i += userDefined ? 2 : 1;
        }
    }
    if (!ks.isEmpty()) {
        const QString decoded = decodeWith(949, ks).value_or(QString());
        // KS X 1001 holds only characters of one UTF-16 unit; anything else leaves the '?'s.
        if (decoded.size() == ksAt.size())
            for (qsizetype k = 0; k < ksAt.size(); ++k)
                out[ksAt[k]] = decoded[k];
    }
    return out;
}

} // namespace

QByteArray toCodePage936(const QString &text)
{
    // A surrogate without its partner is no character: '?' before the converter sees it.
    QString clean = text;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const QChar c = clean.at(i);
        if (c.isHighSurrogate() && i + 1 < clean.size() && clean.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            clean[i] = QLatin1Char('?');
    }
    QStringEncoder encoder(converterName(936), QStringConverter::Flag::Stateless);
    if (encoder.isValid())
        return encoder(clean); // what GBK lacks becomes '?', one for each character
    // A Qt without the converter keeps ASCII and nothing else.
    QByteArray out(clean.size(), '?');
    qsizetype n = 0;
    for (qsizetype i = 0; i < clean.size(); ++i, ++n) {
        if (clean.at(i).isHighSurrogate())
            ++i;
        if (clean.at(i).unicode() < 0x80)
            out[n] = char(clean.at(i).unicode());
    }
    out.truncate(n);
    return out;
}

QString fromCodePage936(const QByteArray &bytes) { return fromCodePage(bytes, 936); }

QString fromCodePage(const QByteArray &bytes, int codePage)
{
    if (codePage == 1361)
        return fromJohab(bytes);
    if (std::optional<QString> text = decodeWith(codePage, bytes))
        return *text;
    return QString::fromLatin1(bytes);
}

} // namespace platform
