#pragma once
// Icon files: the entry an icon shows, chosen from what each entry's own header says (the
// directory's sizes are not trusted: a byte each, and anyone can write them), so that only that
// one entry is ever decoded.

#include <optional>
#include <QByteArray>
#include <QSize>

namespace decode {

struct IconEntry {
    qint64 offset = 0;
    qint64 length = 0; // what of the entry's data lies inside the file
    QSize size;        // from the entry's bitmap header or PNG header
    int bits = 0;      // bits per pixel the entry declares
    bool png = false;
};

// The entry an icon shows: the largest, the one with more colours among equals, the first
// among those. Entries whose header does not read are passed over; nothing when none reads.
std::optional<IconEntry> chosenIconEntry(const QByteArray &bytes);

// An icon file holding that entry alone, for the icon reader.
QByteArray singleEntryIcon(const QByteArray &bytes, const IconEntry &entry);

} // namespace decode
