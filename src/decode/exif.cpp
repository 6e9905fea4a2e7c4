#include "exif.h"

#include <QtEndian>
#include <QTransform>

#include <cstring>

namespace decode {

int exifOrientation(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return 1;
    qsizetype at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return 1;
        const uchar marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // image data or end: no EXIF before it
            return 1;
        const int length = (data[at + 2] << 8) | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            return 1;
        const uchar *segment = data + at + 4;
        const int segmentSize = length - 2;
        if (marker == 0xE1 && segmentSize >= 14 && memcmp(segment, "Exif\0\0", 6) == 0) {
            const uchar *tiff = segment + 6;
            const qsizetype tiffSize = segmentSize - 6;
            const bool little = tiff[0] == 'I' && tiff[1] == 'I';
            if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
                return 1;
            auto u16 = [&](qsizetype o) {
                return little ? qFromLittleEndian<quint16>(tiff + o) : qFromBigEndian<quint16>(tiff + o);
            };
            auto u32 = [&](qsizetype o) {
                return little ? qFromLittleEndian<quint32>(tiff + o) : qFromBigEndian<quint32>(tiff + o);
            };
            if (u16(2) != 42)
                return 1;
            const qsizetype ifd = u32(4);
            if (ifd < 8 || ifd + 2 > tiffSize)
                return 1;
            const int entries = u16(ifd);
            for (int i = 0; i < entries; ++i) {
                const qsizetype entry = ifd + 2 + 12 * qsizetype(i);
                if (entry + 12 > tiffSize)
                    return 1;
                if (u16(entry) != 0x0112)
                    continue;
                int value = 0;
                switch (u16(entry + 2)) {
                case 1:
                case 6: value = tiff[entry + 8]; break; // BYTE, SBYTE
                case 3:
                case 8: value = u16(entry + 8); break; // SHORT, SSHORT
                case 4:
                case 9: value = int(u32(entry + 8)); break; // LONG, SLONG
                default: return 1;
                }
                return value >= 1 && value <= 8 ? value : 1;
            }
            return 1;
        }
        at += 2 + length;
    }
    return 1;
}

QImage oriented(QImage image, int orientation)
{
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

} // namespace decode
