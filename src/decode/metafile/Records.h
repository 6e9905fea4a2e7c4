#pragma once
// The in-memory form of a metafile: a list of GDI commands, shared by the WMF and EMF parsers
// and replayed by the Player. Parsers validate and convert everything (counts, bitmaps,
// colours) so that replay never reads the file again.

#include "common/Failure.h"
#include "Gdi.h"

#include <memory>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <QVector>
#include <type_traits>
#include <vector>

namespace metafile {

enum class Op : quint16 {
    // mapping
    SetMapMode,
    SetWindowOrg,
    SetWindowExt,
    SetViewportOrg,
    SetViewportExt,
    OffsetWindowOrg,
    OffsetViewportOrg,
    ScaleWindowExt,
    ScaleViewportExt,
    SetWorldTransform,
    ModifyWorldTransform,
    // state
    SetBkMode,
    SetBkColor,
    SetTextColor,
    SetTextAlign,
    SetPolyFillMode,
    SetRop2,
    SetArcDirection,
    SetMiterLimit,
    SaveDC,
    RestoreDC,
    MoveTo,
    // objects
    CreatePen,
    CreateBrush,
    CreateFont,
    CreateRegion,
    CreatePalette,
    CreatePlaceholder,
    SelectObject,
    DeleteObject,
    SelectPalette,
    // clipping
    IntersectClipRect,
    ExcludeClipRect,
    OffsetClipRgn,
    SelectClipRegionObject,
    ExtSelectClipRgn,
    SelectClipPath,
    // paths
    BeginPath,
    EndPath,
    CloseFigure,
    AbortPath,
    FillPath,
    StrokePath,
    StrokeAndFillPath,
    // drawing
    LineTo,
    Polyline,
    PolylineTo,
    Polygon,
    PolyPolygon,
    PolyPolyline,
    PolyBezier,
    PolyBezierTo,
    PolyDraw,
    Rectangle,
    RoundRect,
    Ellipse,
    Arc,
    ArcTo,
    Chord,
    Pie,
    AngleArc,
    SetPixel,
    FillRegion,
    FrameRegion,
    PaintRegion,
    InvertRegion,
    Text,
    Bitmap,
    PatBlt,
    GradientRect,
};

// Pen, brush and font descriptions as the file gives them (logical units).
struct PenDesc {
    quint32 style = 0; // a PenStyle with end cap, join and type bits
    double width = 0;
    QColor color = Qt::black;
    QVector<double> dashes;
};

struct BrushDesc {
    BrushStyle style = BrushStyle::Solid;
    QColor color = Qt::white;
    quint32 hatch = 0;
    QImage pattern;
};

struct FontDesc {
    int height = 0, width = 0, escapement = 0, orientation = 0, weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    Charset charset = Charset::Default;
    QString face;
};

// A colour given as an index into the selected palette is kept with alpha 0 and the index in
// its red (low byte) and green (high byte) channels; the player looks it up.
inline QColor paletteIndexColor(int index) { return QColor(index & 0xFF, (index >> 8) & 0xFF, 0, 0); }
inline bool isPaletteIndex(const QColor &c) { return c.alpha() == 0; }
inline int paletteIndexOf(const QColor &c) { return c.red() | c.green() << 8; }

// What an object-creating command creates; kept apart so the other commands stay small.
struct ObjectDesc {
    PenDesc pen;
    BrushDesc brush;
    FontDesc font;
};

struct Cmd {
    Op op;
    // Integers whose meaning depends on op (mode, index, flags, raster operation ...).
    qint32 i[4] = {0, 0, 0, 0};
    double d[6] = {0, 0, 0, 0, 0, 0};
    QRectF rect;         // box, destination or opaque rectangle (logical units)
    QRectF rect2;        // source rectangle (bitmap pixels) or corner size
    QPolygonF pts;       // points (logical units)
    QVector<int> counts; // polygon sizes, dx values, point types
    QColor color;
    QByteArray bytes; // 8-bit text
    QString text;     // 16-bit text
    QImage image;
    QRegion region;
    std::shared_ptr<ObjectDesc> object;

    explicit Cmd(Op o) : op(o) {}
    ObjectDesc &obj()
    {
        if (!object)
            object = std::make_shared<ObjectDesc>();
        return *object;
    }
};

static_assert(std::is_nothrow_move_constructible_v<Cmd>, "commands move when the list grows");

// Text flags kept in Cmd::i for Op::Text.
enum TextFlags : qint32 {
    TextUnicode = 1, // Cmd::text holds the string, else Cmd::bytes
    TextHasRect = 2,
    TextDxPairs = 4,  // counts holds dx,dy pairs
    TextUpdateCp = 8, // draw at the current position (TextOut in WMF honours TA_UPDATECP too)
};

struct Drawing {
    bool emf = false;
    std::vector<Cmd> cmds;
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
        const qint64 bytes = c.image.sizeInBytes() + (c.object ? c.object->brush.pattern.sizeInBytes() : 0);
        if (bytes == 0)
            continue;
        if (d.imageBytes + bytes > MaxImageBytes) {
            c.image = QImage();
            if (c.object)
                c.object->brush.pattern = QImage();
            if (c.op == Op::Bitmap)
                c.op = Op::SetMiterLimit; // keeps indexes stable; does nothing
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
