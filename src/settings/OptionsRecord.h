#pragma once
// The options remembered from one run to the next, and their 128-byte record in KD.CFG.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The main window's placement, in twips. Height comes before width, as in the file.
struct WindowPlacement {
    qint16 Left = 0;
    qint16 Top = 0;
    qint16 Height = 0;
    qint16 Width = 0;
    bool Maximized = false;

    bool operator==(const WindowPlacement &) const = default;
};

struct OptionsRecord {
    WindowPlacement placement;
    bool AlignLeft = false;     // browse panel docked left (else right)
    bool BrowseVisible = false; // browse panel shown
    QString BrowsePath;         // folder the browse panel showed last

    bool operator==(const OptionsRecord &) const = default;
};

namespace record {

constexpr int RecordSize = 128;
constexpr int PathOffset = 16;
constexpr int MaxPathBytes = RecordSize - PathOffset; // 112

// The record's bytes: the fields little-endian, the path in code page 936, zeros after it.
// Throws Failure when the path takes more than 112 bytes.
QByteArray encode(const OptionsRecord &rec);

// Reads fields in file order into rec; bytes missing at the end read as zero. Throws Failure
// when the stored path length runs past the record, leaving the fields read so far in rec.
void decode(const QByteArray &bytes, OptionsRecord &rec);

// Twips to a 16-bit field: values beyond the int16 range are clamped to it, so a window on a
// very large desktop is restored at the edge of what the file can hold rather than wrapped.
qint16 clampTwips(double twips);

} // namespace record
