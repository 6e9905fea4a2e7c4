#pragma once
// One GDI command as the parsers leave it for the player: an opcode and the data that opcode
// needs, read and written through accessors named by what they mean for it. A file may hold a
// million commands, so a command stays small: the parameters of the different opcodes share
// one slot, and a bitmap, text or point list lives in Qt's implicitly shared containers.

#include "EmfPlus.h"
#include "Gdi.h"

#include <memory>
#include <optional>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QVector>
#include <type_traits>
#include <variant>

namespace metafile {

// The player's groups of commands; an opcode's high byte is its group.
enum class OpGroup : quint8 {
    None,
    Mapping,  // window, viewport and world transform
    State,    // modes and colours of the device context, SaveDC and RestoreDC, the current position
    Objects,  // pens, brushes, fonts, regions and palettes: created, selected, deleted
    Clipping, // the clip region
    Paths,    // the path bracket and what is done with the path
    Lines,    // lines, polygons and curves through a list of points
    Shapes,   // rectangles, ellipses, arcs and pixels
    Regions,  // regions filled, framed or inverted
    Bitmaps,  // bitmaps, pattern fills and gradients
    Text,
    Plus, // EMF+ records: drawn with their own state, apart from the device context's
};

constexpr quint16 firstOf(OpGroup group) { return quint16(quint16(group) << 8); }

enum class Op : quint16 {
    Nothing = firstOf(OpGroup::None), // a dropped command, left in place so that indexes stay stable

    SetMapMode = firstOf(OpGroup::Mapping),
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

    SetBkMode = firstOf(OpGroup::State),
    SetBkColor,
    SetTextColor,
    SetTextAlign,
    SetPolyFillMode,
    SetRop2,
    SetArcDirection,
    SaveDC,
    RestoreDC,
    MoveTo,

    CreatePen = firstOf(OpGroup::Objects),
    CreateBrush,
    CreateFont,
    CreateRegion,
    CreatePalette,
    CreatePlaceholder,
    SelectObject,
    DeleteObject,
    SelectPalette,

    IntersectClipRect = firstOf(OpGroup::Clipping),
    ExcludeClipRect,
    OffsetClipRgn,
    SelectClipRegionObject,
    ExtSelectClipRgn,
    SelectClipPath,

    BeginPath = firstOf(OpGroup::Paths),
    EndPath,
    CloseFigure,
    AbortPath,
    FillPath,
    StrokePath,
    StrokeAndFillPath,

    LineTo = firstOf(OpGroup::Lines),
    Polyline,
    PolylineTo,
    Polygon,
    PolyPolygon,
    PolyPolyline,
    PolyBezier,
    PolyBezierTo,
    PolyDraw,

    Rectangle = firstOf(OpGroup::Shapes),
    RoundRect,
    Ellipse,
    Arc,
    ArcTo,
    Chord,
    Pie,
    AngleArc,
    SetPixel,

    FillRegion = firstOf(OpGroup::Regions),
    FrameRegion,
    PaintRegion,
    InvertRegion,

    Bitmap = firstOf(OpGroup::Bitmaps),
    PatBlt,
    GradientRect,

    Text = firstOf(OpGroup::Text),

    PlusFill = firstOf(OpGroup::Plus), // plus(): path filled with brush
    PlusStroke,                        // plus(): path drawn with pen
    PlusImage,                         // plus(): image's rect drawn through matrix
    PlusText,                          // plus(): DrawString
    PlusDriverText,                    // plus(): DrawDriverString
    PlusClear,                         // plus(): color over what the clip leaves
    PlusSetWorld,                      // plus(): matrix
    PlusMultiplyWorld,                 // plus(): matrix, value 1 when appended
    PlusPage,                          // plus(): value the unit, scale
    PlusSave,                          // plus(): value the stack index
    PlusRestore,
    PlusBeginContainer, // plus(): value the stack index, matrix the container's transform
    PlusEndContainer,
    PlusSetClip, // plus(): path (or infinite) in world units, value the combine mode
    PlusResetClip,
    PlusOffsetClip,  // plus(): rect's top left the offset
    PlusCompositing, // plus(): value 1 for source copy
};

constexpr OpGroup groupOf(Op op) { return OpGroup(quint16(op) >> 8); }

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

// What an object-creating command creates; kept apart so the other commands stay small.
struct ObjectDesc {
    PenDesc pen;
    BrushDesc brush;
    FontDesc font;
};

// A colour given as an index into the selected palette is kept with alpha 0 and the index in
// its red (low byte) and green (high byte) channels; the player looks it up.
inline QColor paletteIndexColor(int index) { return QColor(index & 0xFF, (index >> 8) & 0xFF, 0, 0); }
inline bool isPaletteIndex(const QColor &c) { return c.alpha() == 0; }
inline int paletteIndexOf(const QColor &c) { return c.red() | c.green() << 8; }

// What a text command holds besides its string.
enum TextFlags : quint32 {
    TextUnicode = 1, // text() holds the string, else bytes()
    TextHasRect = 2, // rect() is the text's rectangle, used as textOptions() say
    TextDxPairs = 4, // dx() holds x, y pairs
};

// The parameters of the opcodes that need more than a point, a rectangle or a payload.

// ScaleWindowExt, ScaleViewportExt: the extent is multiplied by num / denom.
struct ScaleParams {
    qint32 xNum = 0, xDenom = 0, yNum = 0, yDenom = 0;
};

// SetWorldTransform, ModifyWorldTransform.
struct TransformParams {
    float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    WorldTransformMode mode = WorldTransformMode::Set;
};

// AngleArc: a circle about point() and the part of it drawn, in degrees.
struct AngleArcParams {
    double radius = 0, startAngle = 0, sweepAngle = 0;
};

// FillRegion, FrameRegion, PaintRegion, InvertRegion.
struct RegionParams {
    qint32 regionObject = -1;               // WMF: the region object painted; EMF carries the region itself
    quint32 brush = 0;                      // FillRegion, FrameRegion: the brush object (a stock one too)
    qint32 frameWidth = 0, frameHeight = 0; // FrameRegion
};

// Bitmap, PatBlt.
struct BitmapParams {
    QRectF source; // Bitmap: the part of image() drawn, in bitmap pixels
    Rop3 rop = Rop3::SrcCopy;
    bool alphaBlend = false; // drawn with its alpha and opacity, whatever rop says
    double opacity = 1;
};

// GradientRect: shaded from the first colour to the second.
struct GradientParams {
    QRgb from = 0, to = 0;
    GradientMode mode = GradientMode::RectHorizontal;
};

// Text.
struct TextParams {
    quint32 flags = 0;   // TextFlags
    quint32 options = 0; // TextOption flags as the file gives them
};

class Cmd {
public:
    explicit Cmd(Op op) : code(op), params(paramsFor(op)) {}
    // A command whose one parameter is a mode or an index (see the accessors below).
    static Cmd withValue(Op op, qint32 value)
    {
        Cmd c(op);
        c.params = value;
        return c;
    }

    Op op() const { return code; }

    // ---- one value; which one depends on the opcode
    MapMode mapMode() const { return MapMode(value(Op::SetMapMode)); }
    BkMode bkMode() const { return BkMode(value(Op::SetBkMode)); }
    qint32 textAlign() const { return value(Op::SetTextAlign); } // TextAlign flags
    PolyFillMode fillMode() const { return PolyFillMode(value(Op::SetPolyFillMode)); }
    Rop2 rop2() const { return Rop2(value(Op::SetRop2)); }
    ArcDirection arcDirection() const { return ArcDirection(value(Op::SetArcDirection)); }
    // RestoreDC: which saved state; counted back from the latest when negative.
    qint32 savedState() const { return value(Op::RestoreDC); }
    // SelectObject, DeleteObject, SelectPalette, SelectClipRegionObject: an object table index;
    // SelectObject also takes StockObjectFlag with a StockObject.
    quint32 objectIndex() const
    {
        Q_ASSERT(code == Op::SelectObject || code == Op::DeleteObject || code == Op::SelectPalette ||
                 code == Op::SelectClipRegionObject);
        return quint32(std::get<qint32>(params));
    }
    // ExtSelectClipRgn, SelectClipPath: how the new region combines with the clip.
    ClipMode clipMode() const
    {
        Q_ASSERT(code == Op::ExtSelectClipRgn || code == Op::SelectClipPath);
        return ClipMode(std::get<qint32>(params));
    }
    // The Create* commands: the table slot of the new object; none when it takes the lowest
    // free slot (WMF).
    std::optional<quint32> slot() const
    {
        Q_ASSERT(groupOf(code) == OpGroup::Objects);
        const qint32 s = std::get<qint32>(params);
        return s < 0 ? std::nullopt : std::optional<quint32>(quint32(s));
    }
    void setSlot(quint32 slot) { params = qint32(slot & ~StockObjectFlag); }

    // ---- geometry, in logical units
    // The point of a one-point command: an origin, an extent (x, y), an offset, MoveTo, LineTo,
    // SetPixel, the reference point of text, the centre of AngleArc.
    QPointF point() const { return pts.value(0); }
    void setPoint(const QPointF &p) { pts = {p}; }
    // The points of the line, polygon and curve commands.
    const QPolygonF &points() const { return pts; }
    void setPoints(QPolygonF p) { pts = std::move(p); }
    // Arc, Chord, Pie, ArcTo: the ends of the radials that bound the arc.
    QPointF arcStart() const { return pts.value(0); }
    QPointF arcEnd() const { return pts.value(1); }
    void setArcEnds(const QPointF &start, const QPointF &end) { pts = {start, end}; }
    // The box of a shape, a clip rectangle, a bitmap's destination, the rectangle of text.
    const QRectF &rect() const { return box; }
    void setRect(const QRectF &r) { box = r; }
    // RoundRect: the width and height of the ellipse that rounds the corners.
    QSizeF corner() const { return std::get<QSizeF>(params); }
    void setCorner(const QSizeF &size) { params = size; }
    const AngleArcParams &angleArc() const { return std::get<AngleArcParams>(params); }
    AngleArcParams &angleArc() { return std::get<AngleArcParams>(params); }

    // ---- lists of numbers, sharing one container
    // PolyPolygon, PolyPolyline: how many of points() each part takes.
    const QVector<int> &polyCounts() const { return numbers; }
    void setPolyCounts(QVector<int> counts) { numbers = std::move(counts); }
    // PolyDraw: a PointType for each of points().
    const QVector<int> &pointTypes() const { return numbers; }
    void setPointTypes(QVector<int> types) { numbers = std::move(types); }
    // Text: the advance after each character, logical units (x, y pairs with TextDxPairs).
    const QVector<int> &dx() const { return numbers; }
    void setDx(QVector<int> dx) { numbers = std::move(dx); }
    // CreatePalette: the entries, as QRgb.
    const QVector<int> &paletteEntries() const { return numbers; }
    void setPaletteEntries(QVector<int> entries) { numbers = std::move(entries); }

    // ---- mapping
    const ScaleParams &scale() const { return std::get<ScaleParams>(params); }
    void setScale(const ScaleParams &s) { params = s; }
    const TransformParams &transform() const { return std::get<TransformParams>(params); }
    TransformParams &transform() { return std::get<TransformParams>(params); }

    // ---- colours: SetBkColor, SetTextColor, SetPixel
    const QColor &color() const { return colour; }
    void setColor(const QColor &c) { colour = c; }
    const GradientParams &gradient() const { return std::get<GradientParams>(params); }
    void setGradient(const GradientParams &g) { params = g; }

    // ---- objects and regions
    // Create*: the pen, brush or font described (none for the others).
    const ObjectDesc *object() const { return described.get(); }
    ObjectDesc &obj()
    {
        if (!described)
            described = std::make_shared<ObjectDesc>();
        return *described;
    }
    // CreateRegion, ExtSelectClipRgn, and EMF's region commands: the region (logical units for
    // CreateRegion and the region commands, device units for the clip).
    const QRegion &region() const { return area; }
    void setRegion(const QRegion &r) { area = r; }
    const RegionParams &regionParams() const { return std::get<RegionParams>(params); }
    RegionParams &regionParams() { return std::get<RegionParams>(params); }

    // ---- bitmaps: Bitmap, PatBlt
    const QImage &image() const { return bitmap; }
    void setImage(const QImage &image) { bitmap = image; }
    const BitmapParams &blit() const { return std::get<BitmapParams>(params); }
    BitmapParams &blit() { return std::get<BitmapParams>(params); }
    // The bytes of the bitmaps held (the image and a pattern brush's bitmap).
    qint64 imageBytes() const
    {
        return bitmap.sizeInBytes() + (described ? described->brush.pattern.sizeInBytes() : 0);
    }
    // Lets go of the bitmaps: a bitmap command then does nothing, a pattern brush keeps its colour.
    void dropImages()
    {
        bitmap = QImage();
        if (described)
            described->brush.pattern = QImage();
        if (code == Op::Bitmap)
            code = Op::Nothing;
    }

    // ---- text
    quint32 textFlags() const { return std::get<TextParams>(params).flags; }
    void addTextFlags(quint32 flags) { std::get<TextParams>(params).flags |= flags; }
    quint32 textOptions() const { return std::get<TextParams>(params).options; }
    void setTextOptions(quint32 options) { std::get<TextParams>(params).options = options; }
    const QByteArray &bytes() const { return eightBit; } // 8-bit text, in the selected font's charset
    void setBytes(const QByteArray &b) { eightBit = b; }
    const QString &text() const { return unicode; }
    void setText(const QString &t) { unicode = t; }

    // ---- EMF+ (OpGroup::Plus)
    const PlusParams &plus() const
    {
        static const PlusParams none;
        const auto &p = std::get<std::shared_ptr<const PlusParams>>(params);
        return p ? *p : none;
    }
    void setPlus(std::shared_ptr<const PlusParams> p) { params = std::move(p); }

private:
    using Params = std::variant<qint32, QSizeF, ScaleParams, TransformParams, AngleArcParams, RegionParams,
                                BitmapParams, GradientParams, TextParams, std::shared_ptr<const PlusParams>>;
    static Params paramsFor(Op op);
    qint32 value([[maybe_unused]] Op expected) const
    {
        Q_ASSERT(code == expected);
        return std::get<qint32>(params);
    }

    Op code;
    Params params;
    QRectF box;
    QPolygonF pts;
    QVector<int> numbers;
    QColor colour;
    QByteArray eightBit;
    QString unicode;
    QImage bitmap;
    QRegion area;
    std::shared_ptr<ObjectDesc> described;
};

static_assert(std::is_nothrow_move_constructible_v<Cmd>, "commands move when the list grows");

inline Cmd::Params Cmd::paramsFor(Op op)
{
    switch (op) {
    case Op::ScaleWindowExt:
    case Op::ScaleViewportExt: return ScaleParams{};
    case Op::SetWorldTransform:
    case Op::ModifyWorldTransform: return TransformParams{};
    case Op::CreatePen:
    case Op::CreateBrush:
    case Op::CreateFont:
    case Op::CreateRegion:
    case Op::CreatePalette:
    case Op::CreatePlaceholder: return qint32(-1); // the lowest free slot until setSlot()
    case Op::RoundRect: return QSizeF();
    case Op::AngleArc: return AngleArcParams{};
    case Op::FillRegion:
    case Op::FrameRegion:
    case Op::PaintRegion:
    case Op::InvertRegion: return RegionParams{};
    case Op::Bitmap:
    case Op::PatBlt: return BitmapParams{};
    case Op::GradientRect: return GradientParams{};
    case Op::Text: return TextParams{};
    default:
        if (groupOf(op) == OpGroup::Plus)
            return std::shared_ptr<const PlusParams>(); // setPlus() gives them
        return qint32(0);
    }
}

} // namespace metafile
