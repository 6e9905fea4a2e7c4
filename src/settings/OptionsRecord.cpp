/*
 * Converts an OptionsRecord to its fixed 128-byte record and back. encode writes seven 16-bit
 * little-endian fields, a path length and the path in code page 936. decode reads the same offsets
 * from a buffer cut or padded to that size. clampTwips fits a computed twips value into one of
 * those 16-bit fields.
 */
#include "OptionsRecord.h"

#include "common/Failure.h"
#include "platform/codepage.h"
#include "platform/lookup.h"
#include "platform/nativepath.h"
#include "texts.h"

#include <cmath>
#include <limits>
#include <QtEndian>

namespace record {

namespace {

void put16(QByteArray &bytes, int offset, qint16 value) { qToLittleEndian<qint16>(value, bytes.data() + offset); }

// True is stored as -1, all bits set; decode takes any nonzero value as true.
qint16 boolean16(bool value) { return value ? qint16(-1) : qint16(0); }

} // namespace

QByteArray encode(const OptionsRecord &rec)
{
    // The limit counts encoded bytes, not characters: 60 Chinese characters at two bytes each make
    // 120 bytes and are refused.
    const QByteArray path = platform::pathToCodePage936(rec.BrowsePath);
    if (path.size() > MaxPathBytes)
        throw Failure(settings::texts::pathTooLong(path.size()));
    QByteArray bytes(RecordSize, '\0');
    put16(bytes, 0, rec.placement.Left);
    put16(bytes, 2, rec.placement.Top);
    put16(bytes, 4, rec.placement.Height);
    put16(bytes, 6, rec.placement.Width);
    put16(bytes, 8, boolean16(rec.placement.Maximized));
    put16(bytes, 10, boolean16(rec.AlignLeft));
    put16(bytes, 12, boolean16(rec.BrowseVisible));
    qToLittleEndian<quint16>(quint16(path.size()), bytes.data() + 14);
    bytes.replace(PathOffset, path.size(), path);
    return bytes;
}

void decode(const QByteArray &stored, OptionsRecord &rec)
{
    // A short stored record, such as a 10-byte file, is padded to 128 bytes so every offset read
    // below is in range; the fields it lacks read as zero.
    QByteArray bytes = stored.left(RecordSize);
    bytes.append(QByteArray(RecordSize - bytes.size(), '\0'));
    const char *p = bytes.constData();
    auto get16 = [p](int offset) { return qFromLittleEndian<qint16>(p + offset); };
    rec.placement.Left = get16(0);
    rec.placement.Top = get16(2);
    rec.placement.Height = get16(4);
    rec.placement.Width = get16(6);
    rec.placement.Maximized = get16(8) != 0;
    rec.AlignLeft = get16(10) != 0;
    rec.BrowseVisible = get16(12) != 0;
    const quint16 length = qFromLittleEndian<quint16>(p + 14);
    if (length > MaxPathBytes)
        throw Failure(settings::texts::pathLengthOutOfRecord(length));
    rec.BrowsePath = platform::pathFromCodePage936Within(bytes.mid(PathOffset, length));
}

qint16 clampTwips(double twips)
{
    // NaN gives 0. nearbyint rounds under the current rounding mode, ties to even by default, so
    // 2.5 becomes 2, and 40000.0 clamps to 32767.
    if (std::isnan(twips))
        return 0;
    const double rounded = std::nearbyint(twips);
    if (rounded > std::numeric_limits<qint16>::max())
        return std::numeric_limits<qint16>::max();
    if (rounded < std::numeric_limits<qint16>::min())
        return std::numeric_limits<qint16>::min();
    return qint16(rounded);
}

} // namespace record
