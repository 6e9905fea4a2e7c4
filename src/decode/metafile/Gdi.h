#pragma once
// The numbers WMF and EMF files speak in, named as GDI names them: record types, mapping modes,
// raster operations, clip modes, stock objects, charsets, pen and brush styles, text flags.
// Enumerations of a closed set are scoped; bit flags that are combined are plain constants.

#include <QtGlobal>

namespace metafile {

// ------------------------------------------------------------------ file headers

constexpr quint32 WmfPlaceableKey = 0x9AC6CDD7u; // first four bytes of a placeable WMF
constexpr quint16 WmfMemoryMetafile = 1;         // WMF header type
constexpr quint16 WmfDiskMetafile = 2;
constexpr quint16 WmfHeaderWords = 9;         // the WMF header's size in 16-bit words
constexpr quint32 EmfSignature = 0x464D4520u; // " EMF", at offset 40 of the EMF header
constexpr int EmfSignatureOffset = 40;
// A WMF escape (MFCOMMENT) that carries a piece of an EMF: "WMFC" and comment type 1.
constexpr quint16 WmfEscapeComment = 0x000F;
constexpr quint32 WmfEmbeddedEmfId = 0x43464D57u;

// ------------------------------------------------------------------ record types

enum class WmfRecord : quint16 {
    Eof = 0x0000,
    SaveDC = 0x001E,
    CreatePalette = 0x00F7,
    SetBkMode = 0x0102,
    SetMapMode = 0x0103,
    SetRop2 = 0x0104,
    SetPolyFillMode = 0x0106,
    RestoreDC = 0x0127,
    InvertRegion = 0x012A,
    PaintRegion = 0x012B,
    SelectClipRegion = 0x012C,
    SelectObject = 0x012D,
    SetTextAlign = 0x012E,
    DibCreatePatternBrush = 0x0142,
    DeleteObject = 0x01F0,
    CreatePatternBrush = 0x01F9,
    SetBkColor = 0x0201,
    SetTextColor = 0x0209,
    SetWindowOrg = 0x020B,
    SetWindowExt = 0x020C,
    SetViewportOrg = 0x020D,
    SetViewportExt = 0x020E,
    OffsetWindowOrg = 0x020F,
    OffsetViewportOrg = 0x0211,
    LineTo = 0x0213,
    MoveTo = 0x0214,
    OffsetClipRgn = 0x0220,
    FillRegion = 0x0228,
    SelectPalette = 0x0234,
    CreatePenIndirect = 0x02FA,
    CreateFontIndirect = 0x02FB,
    CreateBrushIndirect = 0x02FC,
    Polygon = 0x0324,
    Polyline = 0x0325,
    ScaleWindowExt = 0x0410,
    ScaleViewportExt = 0x0412,
    ExcludeClipRect = 0x0415,
    IntersectClipRect = 0x0416,
    Ellipse = 0x0418,
    Rectangle = 0x041B,
    SetPixel = 0x041F,
    Escape = 0x0626,
    FrameRegion = 0x0429,
    TextOut = 0x0521,
    PolyPolygon = 0x0538,
    RoundRect = 0x061C,
    PatBlt = 0x061D,
    CreateRegion = 0x06FF,
    Arc = 0x0817,
    Pie = 0x081A,
    Chord = 0x0830,
    BitBlt = 0x0922,
    DibBitBlt = 0x0940,
    ExtTextOut = 0x0A32,
    StretchBlt = 0x0B23,
    DibStretchBlt = 0x0B41,
    SetDibToDev = 0x0D33,
    StretchDib = 0x0F43,
};

// A WMF record type's high byte is the number of 16-bit parameters of its usual form; for the
// blit records, of the form without a bitmap.
constexpr int wmfParameterWords(WmfRecord type) { return quint16(type) >> 8; }

enum class EmfRecord : quint32 {
    Header = 1,
    PolyBezier = 2,
    Polygon = 3,
    Polyline = 4,
    PolyBezierTo = 5,
    PolylineTo = 6,
    PolyPolyline = 7,
    PolyPolygon = 8,
    SetWindowExtEx = 9,
    SetWindowOrgEx = 10,
    SetViewportExtEx = 11,
    SetViewportOrgEx = 12,
    Eof = 14,
    SetPixelV = 15,
    SetMapMode = 17,
    SetBkMode = 18,
    SetPolyFillMode = 19,
    SetRop2 = 20,
    SetTextAlign = 22,
    SetTextColor = 24,
    SetBkColor = 25,
    OffsetClipRgn = 26,
    MoveToEx = 27,
    ExcludeClipRect = 29,
    IntersectClipRect = 30,
    ScaleViewportExtEx = 31,
    ScaleWindowExtEx = 32,
    SaveDC = 33,
    RestoreDC = 34,
    SetWorldTransform = 35,
    ModifyWorldTransform = 36,
    SelectObject = 37,
    CreatePen = 38,
    CreateBrushIndirect = 39,
    DeleteObject = 40,
    AngleArc = 41,
    Ellipse = 42,
    Rectangle = 43,
    RoundRect = 44,
    Arc = 45,
    Chord = 46,
    Pie = 47,
    SelectPalette = 48,
    CreatePalette = 49,
    LineTo = 54,
    ArcTo = 55,
    PolyDraw = 56,
    SetArcDirection = 57,
    BeginPath = 59,
    EndPath = 60,
    CloseFigure = 61,
    FillPath = 62,
    StrokeAndFillPath = 63,
    StrokePath = 64,
    SelectClipPath = 67,
    AbortPath = 68,
    FillRgn = 71,
    FrameRgn = 72,
    InvertRgn = 73,
    PaintRgn = 74,
    Comment = 70,
    ExtSelectClipRgn = 75,
    BitBlt = 76,
    StretchBlt = 77,
    SetDIBitsToDevice = 80,
    StretchDIBits = 81,
    ExtCreateFontIndirectW = 82,
    ExtTextOutA = 83,
    ExtTextOutW = 84,
    PolyBezier16 = 85,
    Polygon16 = 86,
    Polyline16 = 87,
    PolyBezierTo16 = 88,
    PolylineTo16 = 89,
    PolyPolyline16 = 90,
    PolyPolygon16 = 91,
    PolyDraw16 = 92,
    CreateMonoBrush = 93,
    CreateDibPatternBrushPt = 94,
    ExtCreatePen = 95,
    PolyTextOutA = 96,
    PolyTextOutW = 97,
    SmallTextOut = 108,
    AlphaBlend = 114,
    TransparentBlt = 116,
    GradientFill = 118,
    CreateColorSpaceW = 122, // the highest record type GDI writes
};

// ------------------------------------------------------------------ device context state

enum class MapMode : qint32 {
    Text = 1,      // one logical unit is one device unit
    LoMetric = 2,  // 0.1 mm
    HiMetric = 3,  // 0.01 mm
    LoEnglish = 4, // 0.01 inch
    HiEnglish = 5, // 0.001 inch
    Twips = 6,     // 1/1440 inch
    Isotropic = 7,
    Anisotropic = 8,
};

enum class BkMode : qint32 { Transparent = 1, Opaque = 2 };

enum class PolyFillMode : qint32 { Alternate = 1, Winding = 2 };

enum class ArcDirection : qint32 { CounterClockwise = 1, Clockwise = 2 };

// The binary raster operations (SetROP2): how a pen or brush combines with the destination.
enum class Rop2 : qint32 {
    Black = 1,
    Not = 6, // inverts the destination
    XorPen = 7,
    MaskPen = 9,  // pen AND destination
    Nop = 11,     // draws nothing
    CopyPen = 13, // the default
    MergePen = 15,
    White = 16,
};

// The ternary raster operations of the blit records: how source, pattern and destination combine.
enum class Rop3 : quint32 {
    Blackness = 0x00000042,
    NotSrcErase = 0x001100A6,
    NotSrcCopy = 0x00330008,
    SrcErase = 0x00440328,
    DstInvert = 0x00550009,
    PatInvert = 0x005A0049,
    SrcInvert = 0x00660046,
    SrcAnd = 0x008800C6,
    Dest = 0x00AA0029, // leaves the destination as it is
    MergePaint = 0x00BB0226,
    SrcCopy = 0x00CC0020,
    SrcPaint = 0x00EE0086,
    PatCopy = 0x00F00021,
    Whiteness = 0x00FF0062,
};

// How a new clip region combines with the current one (RGN_*).
enum class ClipMode : qint32 { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };

// The ways ModifyWorldTransform combines its matrix with the current world transform.
enum class WorldTransformMode : qint32 { Identity = 1, LeftMultiply = 2, RightMultiply = 3, Set = 4 };

// Text alignment (SetTextAlign): flags.
enum TextAlign : qint32 {
    TextAlignUpdateCp = 1, // draw at, and advance, the current position
    TextAlignLeft = 0,
    TextAlignRight = 2,
    TextAlignCenter = 6,
    TextAlignHorizontal = 6, // mask of the three above
    TextAlignTop = 0,
    TextAlignBottom = 8,
    TextAlignBaseline = 24,
    TextAlignVertical = 24, // mask of the three above
};

// ExtTextOut options (ETO_*): flags.
enum TextOption : quint32 {
    TextOptionOpaque = 0x0002,     // fill the rectangle with the background colour
    TextOptionClipped = 0x0004,    // clip the text to the rectangle
    TextOptionGlyphIndex = 0x0010, // the string holds glyph indexes, not characters
    TextOptionNoRect = 0x0100,     // SmallTextOut: there is no rectangle
    TextOptionSmallChars = 0x0200, // SmallTextOut: 8-bit characters
    TextOptionPdy = 0x2000,        // the advances are x, y pairs
};

// ------------------------------------------------------------------ objects

// An EMF object index with this bit set names a stock object.
constexpr quint32 StockObjectFlag = 0x80000000u;

enum class StockObject : quint32 {
    WhiteBrush = 0,
    LtGrayBrush = 1,
    GrayBrush = 2,
    DkGrayBrush = 3,
    BlackBrush = 4,
    NullBrush = 5,
    WhitePen = 6,
    BlackPen = 7,
    NullPen = 8,
    OemFixedFont = 10,
    AnsiFixedFont = 11,
    AnsiVarFont = 12,
    SystemFont = 13,
    DeviceDefaultFont = 14,
    DefaultPalette = 15,
    SystemFixedFont = 16,
    DefaultGuiFont = 17,
    DcBrush = 18,
    DcPen = 19,
};

// A pen's style word: the line style in the low bits, then the end cap and the join.
enum class PenStyle : quint32 {
    Solid = 0,
    Dash = 1,
    Dot = 2,
    DashDot = 3,
    DashDotDot = 4,
    Null = 5,
    InsideFrame = 6,
    UserStyle = 7, // dashes given with the pen
    Alternate = 8,
};
enum class PenEndCap : quint32 { Round = 0, Square = 1, Flat = 2 };
enum class PenJoin : quint32 { Round = 0, Bevel = 1, Miter = 2 };
constexpr quint32 PenStyleMask = 0x000F;
constexpr PenStyle penStyle(quint32 style) { return PenStyle(style & PenStyleMask); }
constexpr PenEndCap penEndCap(quint32 style) { return PenEndCap((style >> 8) & 0xF); }
constexpr PenJoin penJoin(quint32 style) { return PenJoin((style >> 12) & 0xF); }
constexpr quint32 withPenStyle(quint32 style, PenStyle line) { return (style & ~PenStyleMask) | quint32(line); }

enum class BrushStyle : quint32 {
    Solid = 0,
    Null = 1,
    Hatched = 2,
    Pattern = 3,
    Indexed = 4,
    DibPattern = 5,
    DibPatternPt = 6,
};

// Hatch styles of a hatched brush, in this order: horizontal, vertical, forward diagonal,
// backward diagonal, cross, diagonal cross.
constexpr quint32 HatchStyleCount = 6;

// Font charsets (the lfCharSet byte).
enum class Charset : qint32 {
    Ansi = 0,
    Default = 1,
    Symbol = 2,
    ShiftJis = 128,
    Hangul = 129,
    Johab = 130,
    Gb2312 = 134,
    ChineseBig5 = 136,
    Greek = 161,
    Turkish = 162,
    Vietnamese = 163,
    Hebrew = 177,
    Arabic = 178,
    Baltic = 186,
    Russian = 204,
    Thai = 222,
    EastEurope = 238,
    Oem = 255,
};

// ------------------------------------------------------------------ colours and bitmaps

// The flag byte of a COLORREF that makes it an index into the selected palette.
constexpr quint8 ColorRefPaletteIndex = 1;

// What a DIB's colour table holds (DIB_*_COLORS).
enum class DibUsage : quint32 { RgbColors = 0, PalColors = 1 };

// A DIB's compression (BI_*).
enum class DibCompression : quint32 {
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFields = 3,
    Jpeg = 4,
    Png = 5,
    AlphaBitFields = 6,
};

// The AlphaBlend record's blend function: constant alpha in bits 16-23, AC_SRC_ALPHA in bit 24.
constexpr int BlendConstantAlphaShift = 16;
constexpr quint32 BlendSourceAlpha = 0x01000000u;

// GradientFill modes: rectangles shaded left to right or top to bottom (triangles are not drawn).
enum class GradientMode : quint32 { RectHorizontal = 0, RectVertical = 1 };

// PolyDraw point types: the low bit closes the figure, the rest says what the point is.
enum PointType : int {
    PointCloseFigure = 1,
    PointLineTo = 2,
    PointBezierTo = 4,
    PointMoveTo = 6,
};

// ------------------------------------------------------------------ what the player calls the arcs

// The four curves drawn from an ellipse's arc: open, closed by a chord, closed through the centre
// (a pie), and open but joined to the current position.
enum class ArcKind { Arc, Chord, Pie, ArcTo };

} // namespace metafile
