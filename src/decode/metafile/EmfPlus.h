#pragma once
// EMF+ (GDI+) records as the player keeps them: the numbers of Microsoft's EMF+ format the parser reads,
// and what an EMF+ command carries once its objects are looked up (pens, brushes, fonts, string
// formats, images and shapes). The parser resolves each drawing record's object indexes against
// the object table as it stands at that record, so a command holds everything it draws with and
// replay never looks an object up.

#include <memory>
#include <QColor>
#include <QGradientStops>
#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVector>

class VectorSource;

namespace metafile {

// The identifier of an EMR_COMMENT that holds EMF+ records ("EMF+", little-endian).
constexpr quint32 EmfPlusCommentId = 0x2B464D45u;
// The top 20 bits of every object's version word.
constexpr quint32 PlusVersionSignature = 0xDBC01;
// How many objects the EMF+ object table holds (indexes 0 to 63).
constexpr quint32 PlusObjectSlots = 64;
// A continued object is put together up to this many bytes; a larger one is dropped.
constexpr qint64 PlusMaxObjectBytes = 64ll * 1024 * 1024;

enum class PlusRecord : quint16 {
    Header = 0x4001,
    EndOfFile = 0x4002,
    Comment = 0x4003,
    GetDC = 0x4004,
    Object = 0x4008,
    Clear = 0x4009,
    FillRects = 0x400A,
    DrawRects = 0x400B,
    FillPolygon = 0x400C,
    DrawLines = 0x400D,
    FillEllipse = 0x400E,
    DrawEllipse = 0x400F,
    FillPie = 0x4010,
    DrawPie = 0x4011,
    DrawArc = 0x4012,
    FillRegion = 0x4013,
    FillPath = 0x4014,
    DrawPath = 0x4015,
    FillClosedCurve = 0x4016,
    DrawClosedCurve = 0x4017,
    DrawCurve = 0x4018,
    DrawBeziers = 0x4019,
    DrawImage = 0x401A,
    DrawImagePoints = 0x401B,
    DrawString = 0x401C,
    SetRenderingOrigin = 0x401D,
    SetAntiAliasMode = 0x401E,
    SetTextRenderingHint = 0x401F,
    SetTextContrast = 0x4020,
    SetInterpolationMode = 0x4021,
    SetPixelOffsetMode = 0x4022,
    SetCompositingMode = 0x4023,
    SetCompositingQuality = 0x4024,
    Save = 0x4025,
    Restore = 0x4026,
    BeginContainer = 0x4027,
    BeginContainerNoParams = 0x4028,
    EndContainer = 0x4029,
    SetWorldTransform = 0x402A,
    ResetWorldTransform = 0x402B,
    MultiplyWorldTransform = 0x402C,
    TranslateWorldTransform = 0x402D,
    ScaleWorldTransform = 0x402E,
    RotateWorldTransform = 0x402F,
    SetPageTransform = 0x4030,
    ResetClip = 0x4031,
    SetClipRect = 0x4032,
    SetClipPath = 0x4033,
    SetClipRegion = 0x4034,
    OffsetClip = 0x4035,
    DrawDriverString = 0x4036,
};

enum class PlusObjectType : quint8 {
    Brush = 1,
    Pen = 2,
    Path = 3,
    Region = 4,
    Image = 5,
    Font = 6,
    StringFormat = 7,
    ImageAttributes = 8,
    CustomLineCap = 9,
};

// Record flags.
constexpr quint16 PlusFlagColor = 0x8000;      // S: the brush is an ARGB colour, not an object index
constexpr quint16 PlusFlagCompressed = 0x4000; // C: 16-bit integer coordinates
constexpr quint16 PlusFlagClosed = 0x2000;     // L (DrawLines): the line is closed; W (FillClosedCurve): winding
constexpr quint16 PlusFlagAppend = 0x2000;     // A (transform records): post-multiplied
constexpr quint16 PlusFlagRelative = 0x0800;   // P: relative EmfPlusPointR coordinates
constexpr quint16 PlusFlagContinued = 0x8000;  // C (Object): the object goes on in the next record

// The units of the page transform, of pens and fonts.
enum class PlusUnit : quint32 { World = 0, Display = 1, Pixel = 2, Point = 3, Inch = 4, Document = 5, Millimeter = 6 };

// Device pixels (at dpi) in one unit; World (and what is not a unit) counts as one.
inline double plusUnitPixels(quint32 unit, double dpi)
{
    switch (PlusUnit(unit)) {
    case PlusUnit::Point: return dpi / 72;
    case PlusUnit::Inch: return dpi;
    case PlusUnit::Document: return dpi / 300;
    case PlusUnit::Millimeter: return dpi / 25.4;
    default: return 1;
    }
}

// How a new clip combines with the clip (CombineMode).
enum class PlusCombine : quint32 { Replace = 0, Intersect = 1, Union = 2, Xor = 3, Exclude = 4, Complement = 5 };

// ------------------------------------------------------------------ objects, looked up

// A region, or the whole plane.
struct PlusRegion {
    bool infinite = false;
    QPainterPath path; // world units; empty and not infinite: the empty region
};

struct PlusBrush {
    enum Kind { Solid, Hatch, Texture, Linear, PathGradient } kind = Solid;
    QColor color = Qt::black;      // Solid; Hatch: the lines' colour; gradients: the first colour
    QColor back = Qt::transparent; // Hatch: between the lines
    quint32 hatch = 0;
    QImage texture;
    QTransform transform;  // brush space to world
    quint32 wrap = 0;      // WrapMode: tile, flip x, flip y, flip both, clamp
    QRectF rect;           // Linear: the gradient runs from its left edge to its right
    QGradientStops stops;  // Linear: from 0 at the start to 1 at the end; PathGradient: from the centre out
    QPointF center;        // PathGradient
    QPainterPath boundary; // PathGradient: painted inside it only
};

struct PlusPen {
    double width = 1;
    quint32 unit = 0;             // PlusUnit
    QTransform transform;         // applied to the pen's width
    int startCap = 0, endCap = 0; // LineCap: flat, square, round, triangle; anchors from 0x10
    quint32 join = 0;             // miter, bevel, round, miter clipped
    double miterLimit = 10;
    quint32 dashStyle = 0;  // solid, dash, dot, dash-dot, dash-dot-dot, custom
    QVector<double> dashes; // in pen widths
    double dashOffset = 0;
    std::shared_ptr<const PlusBrush> brush;
};

struct PlusFont {
    double emSize = 12;
    quint32 unit = 0;
    quint32 style = 0; // bold 1, italic 2, underline 4, strikeout 8
    QString family;
};

struct PlusStringFormat {
    quint32 flags = 0;     // StringFormatFlags: right to left 1, vertical 2, no wrap 0x1000, no clip 0x4000
    quint32 align = 0;     // StringAlignment: near, centre, far
    quint32 lineAlign = 0; // the same, across the lines
    double leadingMargin = 0, trailingMargin = 0; // in ems
};

constexpr quint32 PlusFormatRightToLeft = 0x0001;
constexpr quint32 PlusFormatNoWrap = 0x1000;
constexpr quint32 PlusFormatNoClip = 0x4000;

struct PlusImage {
    QImage bitmap;                                // a bitmap, or
    std::shared_ptr<const VectorSource> metafile; // a metafile drawn at the size asked for
    QSizeF size;                                  // in its own pixels: where source rectangles are measured
};

// What an EMF+ command draws with. Shared between the copies of a command.
struct PlusParams {
    QPainterPath path;     // Fill, Stroke: the shape in world units; Clip: the region's path
    bool infinite = false; // Clip, Fill of a region: the whole plane
    std::shared_ptr<const PlusPen> pen;
    std::shared_ptr<const PlusBrush> brush;
    std::shared_ptr<const PlusFont> font;
    std::shared_ptr<const PlusStringFormat> format;
    std::shared_ptr<const PlusImage> image;
    QTransform matrix; // world transform records; Image: source pixels to world; container: its transform
    QRectF rect;       // Image: the source rectangle in pixels; Text: the layout rectangle
    QPolygonF points;  // DriverText: each glyph's origin
    QString text;
    quint32 value = 0; // mode, unit, stack index or combine mode, as the opcode says
    double scale = 1;  // SetPageTransform
    QColor color;      // Clear
};

} // namespace metafile
