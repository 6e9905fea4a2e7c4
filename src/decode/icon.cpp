#include "icon.h"

#include <QtEndian>

#include <cstring>

namespace decode {

namespace {

constexpr qint64 DirectoryBytes = 6;
constexpr qint64 EntryBytes = 16;

// The size and depth an entry's own header declares; nothing when it is neither a PNG nor a
// bitmap header, or declares no pixels.
std::optional<IconEntry> readEntryHeader(const uchar *data, qint64 length)
{
    IconEntry entry;
    if (length >= 8 + 8 + 13 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
        if (std::memcmp(data + 12, "IHDR", 4) != 0)
            return std::nullopt;
        const quint32 width = qFromBigEndian<quint32>(data + 16);
        const quint32 height = qFromBigEndian<quint32>(data + 20);
        if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
            return std::nullopt;
        entry.size = QSize(int(width), int(height));
        const int depth = data[24];
        int channels = 1; // grey, or palette indices
        switch (data[25]) {
        case 2: channels = 3; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: break;
        }
        entry.bits = depth * channels;
        entry.png = true;
        return entry;
    }
    if (length < 40 || qFromLittleEndian<quint32>(data) < 40)
        return std::nullopt;
    const qint32 width = qFromLittleEndian<qint32>(data + 4);
    const qint32 height = qFromLittleEndian<qint32>(data + 8) / 2; // the colour rows, then the mask's
    if (width <= 0 || height <= 0)
        return std::nullopt;
    entry.size = QSize(width, height);
    entry.bits = qFromLittleEndian<quint16>(data + 14);
    return entry;
}

} // namespace

std::optional<IconEntry> chosenIconEntry(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    if (size < DirectoryBytes)
        return std::nullopt;
    const int count = qFromLittleEndian<quint16>(data + 4);
    std::optional<IconEntry> best;
    for (int i = 0; i < count; ++i) {
        const qint64 at = DirectoryBytes + EntryBytes * i;
        if (at + EntryBytes > size)
            break;
        const qint64 offset = qFromLittleEndian<quint32>(data + at + 12);
        const qint64 declared = qFromLittleEndian<quint32>(data + at + 8);
        if (offset < DirectoryBytes || offset >= size)
            continue;
        const qint64 length = qMin(declared, size - offset);
        std::optional<IconEntry> entry = readEntryHeader(data + offset, length);
        if (!entry)
            continue;
        entry->offset = offset;
        entry->length = length;
        const qint64 area = qint64(entry->size.width()) * entry->size.height();
        const qint64 bestArea = best ? qint64(best->size.width()) * best->size.height() : -1;
        if (area > bestArea || (area == bestArea && entry->bits > best->bits))
            best = entry;
    }
    return best;
}

QByteArray singleEntryIcon(const QByteArray &bytes, const IconEntry &entry)
{
    QByteArray icon(DirectoryBytes + EntryBytes, '\0');
    auto *data = reinterpret_cast<uchar *>(icon.data());
    std::memcpy(data, bytes.constData(), 4); // reserved word and type (icon or cursor)
    qToLittleEndian<quint16>(1, data + 4);
    uchar *e = data + DirectoryBytes;
    // A size of 256 or more is written as 0, as icon files do.
    e[0] = uchar(entry.size.width() < 256 ? entry.size.width() : 0);
    e[1] = uchar(entry.size.height() < 256 ? entry.size.height() : 0);
    qToLittleEndian<quint16>(1, e + 4);
    qToLittleEndian<quint16>(quint16(qMin(entry.bits, 0xffff)), e + 6);
    qToLittleEndian<quint32>(quint32(entry.length), e + 8);
    qToLittleEndian<quint32>(quint32(DirectoryBytes + EntryBytes), e + 12);
    icon.append(bytes.constData() + entry.offset, qsizetype(entry.length));
    return icon;
}

} // namespace decode
