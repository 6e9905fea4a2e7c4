#pragma once
// The in-memory form of a metafile: a list of GDI commands, shared by the WMF and EMF parsers
// and replayed by the Player. Parsers validate and convert everything (counts, bitmaps,
// colours) so that replay never reads the file again.

#include "Command.h"
#include "common/Failure.h"
#include "decode/texts.h"

#include <atomic>
#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <vector>

namespace metafile {

struct Drawing {
    bool emf = false;
    std::vector<Cmd> cmds;
    // While the drawing is read: set from another thread when nobody waits for it any more.
    const std::atomic<bool> *stop = nullptr;
    // Reference frame: the rectangle of device space that fills the target. For EMF it comes
    // from the header; for WMF the player works it out during the first (dry) replay.
    QRectF frame;
    QSizeF deviceMmPerUnit; // EMF: millimetres per device unit (x, y)
    // WMF placeable header.
    bool placeable = false;
    QRectF placeableBox;
    int unitsPerInch = 0;
    // EMF header.
    QRectF emfBounds; // device units, inclusive
    QRectF emfFrame;  // 0.01 mm
    QSizeF deviceRes; // device units per millimetre
    // EMF+: the reference device's dots per inch (its device units are the EMF's), and what the
    // dual rule left out: GDI records that only repeat the EMF+ drawing.
    QSizeF plusDpi{96, 96};
    int gdiRecordsLeftOut = 0;
    // WMF: an EMF carried in its escape records (META_ESCAPE_ENHANCED_METAFILE), put together.
    QByteArray embeddedEmf;
    qint64 embeddedEmfSize = -1; // what the pieces say the whole is
    // Filled by the dry run: device bounds of each drawing command (null for state commands).
    std::vector<QRectF> cmdBounds;
    double devPerPx = 1;   // device units per pixel at the natural size
    qint64 imageBytes = 0; // decoded bitmaps held by the commands
    int damagedRecords = 0;
    bool truncated = false;
};

// Limits on what one file may make the player hold.
constexpr qint64 MaxCommands = 1'000'000;
constexpr qint64 MaxImageBytes = 512ll * 1024 * 1024;

// Counts the bitmaps of the commands added since `from`; past the budget the new ones are
// dropped (a bitmap record is removed, a pattern brush keeps its colour) and counted as damaged.
inline void accountImages(Drawing &d, std::size_t from)
{
    for (std::size_t k = from; k < d.cmds.size(); ++k) {
        Cmd &c = d.cmds[k];
        const qint64 bytes = c.imageBytes();
        if (bytes == 0)
            continue;
        if (d.imageBytes + bytes > MaxImageBytes) {
            c.dropImages();
            ++d.damagedRecords;
        } else {
            d.imageBytes += bytes;
        }
    }
}

// Parses one record into d: a damaged record is counted and skipped, its bitmaps are held to
// the budget. False when the drawing holds as many commands as it may (the rest is left out).
template <class Parse>
bool addRecord(Drawing &d, Parse &&parse)
{
    const std::size_t before = d.cmds.size();
    if (d.stop && before % 1024 == 0 && d.stop->load(std::memory_order_relaxed))
        throw Failure(decode::texts::stopped(), Failure::Code::Stopped);
    try {
        parse();
    } catch (const Failure &) {
        ++d.damagedRecords;
    }
    accountImages(d, before);
    if (qint64(d.cmds.size()) > MaxCommands) {
        d.truncated = true; // shows the first million commands
        return false;
    }
    return true;
}

} // namespace metafile
