#pragma once
// Replays a Drawing's commands onto a QPainter, keeping the GDI device context: mapping,
// world transform, selected objects, colours, clipping (a QRegion in device units), the path
// bracket and the SaveDC stack. Without a painter it performs a dry run that works out the
// bounds of what is drawn and resolves 8-bit text to Unicode.
//
// A Player keeps all its state to itself and only reads the Drawing while painting, so
// several can paint one Drawing at once, each on its own thread.

#include "Records.h"

#include "decode/Picture.h"

#include <cmath>
#include <optional>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace metafile {

struct TextRun {
    QString text;
    Charset charset = Charset::Ansi;
    QString face;
};

class Player {
public:
    // Dry run: resolves the drawing's text in place and gathers bounds and text runs.
    explicit Player(Drawing &drawing);
    // Painting run: devToPainter maps device units to the painter's coordinates. With options,
    // the run stops when they say so, leaving what it has painted.
    Player(const Drawing &drawing, QPainter &painter, const QTransform &devToPainter, const QRectF &visibleDevice,
           const RenderOptions *options = nullptr);

    void run();

    // Painting-run results.
    RenderResult result() const { return {!cutShort, wasCancelled, work}; }

    // Dry-run results.
    QRectF drawnBounds() const { return bounds; }                         // device units
    std::optional<QRectF> windowFrame() const { return frameFromWindow; } // WMF: first window in device units
    bool windowExtSeen() const { return firstWindowExt.has_value(); }
    QSizeF firstWindowExtent() const { return firstWindowExt.value_or(QSizeF()); }
    MapMode firstWindowMapMode() const { return firstWindowMode; }
    const QList<TextRun> &textRuns() const { return runs; }

private:
    struct Object {
        enum Kind { None, Pen, Brush, Font, Region, Palette, Other } kind = None;
        PenDesc pen;
        BrushDesc brush;
        FontDesc font;
        QRegion region;
        QVector<int> palette;
    };
    struct DC {
        MapMode mapMode = MapMode::Text;
        QPointF winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
        bool vpExtExplicit = false;
        QTransform world;
        PenDesc pen;
        BrushDesc brush;
        FontDesc font;
        QColor textColor = Qt::black, bkColor = Qt::white;
        BkMode bkMode = BkMode::Opaque;
        qint32 textAlign = TextAlignLeft | TextAlignTop;
        PolyFillMode fillMode = PolyFillMode::Alternate;
        Rop2 rop2 = Rop2::CopyPen;
        ArcDirection arcDir = ArcDirection::CounterClockwise;
        QPointF cur;
        bool clipOn = false;
        QRegion clip;
        QVector<int> palette;
    };

    struct TextLayout;

    // Coordinates beyond this many device units are out of any picture.
    static constexpr double Huge = 1e8;
    static bool finite(const QRectF &r)
    {
        return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
    }

    // Player.cpp: the record loop, mapping, bounds, state and objects
    void init();
    void exec(std::size_t index);
    void execMapping(const Cmd &c);
    bool setWindowExt(const QPointF &extent);
    bool setWorldTransform(const Cmd &c);
    void execState(const Cmd &c);
    void restoreDC(qint64 savedState);
    void execObjects(const Cmd &c);
    void createObject(const Cmd &c);
    void selectObject(quint32 index);
    void selectStockObject(StockObject object);
    QTransform logToDev();
    void mappingChanged()
    {
        mapDirty = true;
        xfDirty = true;
    }
    bool visible(std::size_t index) const;
    bool passOver(const Cmd &c) const;
    bool paints(std::size_t index); // visible, and charged to the work
    qint64 paintCost(std::size_t index) const;
    bool mustStop();
    void note(const QRectF &deviceRect);
    void noteWithin(const QRectF &deviceRect, const std::optional<QRectF> &clipBox);
    void noteLogical(const QRectF &logicalRect, double penExtra);
    void frameAtFirstDraw();

    // PlayerClip.cpp: the clip region and the path bracket
    void execClipping(const Cmd &c);
    void execPaths(const Cmd &c);
    void clipChanged() { clipDirty = true; }
    void setClip(const QRegion &region, ClipMode mode);
    void clearClip();
    void offsetClip(const QPointF &logicalOffset);
    void selectClipRegion(quint32 index);
    QRect toDeviceRect(const QRectF &logical);
    QRegion universe() const;
    static QRegion pathRegion(const QPainterPath &path, Qt::FillRule rule);
    void startPathAtCurrent(); // an open figure in the path begins at the current position

    // PlayerPaint.cpp: pens, brushes and raster operations, and drawing shapes with them
    void prepare(); // clip and transform for a logical-space draw
    QPen makePen();
    static void seamless(QPen &pen);
    QBrush makeBrush(bool *hatchedOpaque);
    bool ropSkips() const { return dc.rop2 == Rop2::Nop; }
    Qt::FillRule fillRule() const { return dc.fillMode == PolyFillMode::Winding ? Qt::WindingFill : Qt::OddEvenFill; }
    void applyRop2();
    void drawShape(const QPainterPath &path, bool fill, bool stroke);
    void drawPoly(const QPolygonF &poly, bool closed);
    void fillDevicePath(const QPainterPath &devPath, bool fill, bool stroke);
    void fillRegion(const QRegion &region, const QBrush &brush, QPainter::CompositionMode mode);
    double penDeviceWidth();
    QColor colour(const QColor &c) const;

    // PlayerDraw.cpp: lines, shapes and regions
    void execLines(const Cmd &c);
    void lineTo(const QPointF &to);
    void polylineTo(const QPolygonF &points);
    QPainterPath polyPolyPath(const Cmd &c) const;
    void polyBezier(const Cmd &c);
    void polyDraw(const Cmd &c);
    void execShapes(const Cmd &c);
    QPainterPath arcPath(const Cmd &c, ArcKind kind);
    void arcTo(const Cmd &c);
    void angleArc(const Cmd &c);
    void setPixel(const Cmd &c);
    void execRegions(const Cmd &c);
    QBrush regionBrush(const Cmd &c);

    // PlayerBitmap.cpp: bitmaps, pattern fills and gradients
    void execBitmaps(const Cmd &c);
    void drawBitmap(const Cmd &c);
    void patBlt(const QRectF &logicalRect, Rop3 rop);
    void gradientRect(const Cmd &c);

    // PlayerPlus.cpp: EMF+ commands, with their own state: world and page transforms, a clip
    // (a path in device units, anti-aliased at every zoom) and a stack of saved states and
    // containers. The device context's clip and mapping do not touch them, nor they the DC's.
    struct PlusState {
        QTransform world;
        quint32 pageUnit = 1; // Display: a device pixel
        double pageScale = 1;
        bool clipOn = false;
        QPainterPath clip; // device units
        bool sourceCopy = false;
    };
    void execPlus(const Cmd &c);
    QTransform plusToDev() const;
    QSizeF plusPageUnit() const;
    QSizeF plusPageFactor() const;
    void preparePlus();
    void notePlus(const QRectF &deviceRect);
    void setPlusWorld(const QTransform &world);
    void setPlusClip(const PlusParams &p);
    void restorePlus(quint32 index);
    void plusFill(const PlusParams &p);
    void plusStroke(const PlusParams &p);
    void plusImage(const PlusParams &p);
    void plusText(const PlusParams &p, bool driver);
    void plusClear(const PlusParams &p);
    QBrush plusBrush(const PlusBrush &b) const;
    QPen plusPen(const PlusPen &p, double *deviceWidth) const;
    QFont plusFont(const PlusFont &f, double *worldEm, double *fontScale) const;

    // PlayerText.cpp: text
    void resolveText(Cmd &c);
    void drawText(const Cmd &c);
    TextLayout layoutText(const Cmd &c);
    void noteText(const Cmd &c, const TextLayout &t);
    void paintText(const Cmd &c, const TextLayout &t);
    void putGlyphs(const Cmd &c, const TextLayout &t, bool outlines);
    QFont makeFont(double pixelHeight, double *scale);

    const Drawing &drawing;
    std::vector<Cmd> *resolve = nullptr; // dry run only
    QPainter *painter = nullptr;
    QTransform devToPainter;
    QRectF visibleDev;
    const RenderOptions *options = nullptr;
    double pixelArea = 1; // output pixels per square device unit
    qint64 work = 0;
    bool cutShort = false, wasCancelled = false;

    DC dc;
    std::vector<DC> saved;
    std::vector<Object> objects;
    QTransform mapCache;
    bool mapDirty = true, xfDirty = true, clipDirty = false;
    bool inPath = false;
    QPainterPath path; // device units
    bool fileWindowSeen = false;

    QRectF bounds;
    std::optional<QRectF> frameFromWindow;
    bool firstDrawSeen = false;
    std::optional<QSizeF> firstWindowExt;
    MapMode firstWindowMode = MapMode::Text;
    MapMode mapModeSet = MapMode::Text; // the mode the file set last (GDI's default until it sets one)
    QList<TextRun> runs;
    std::vector<QRectF> *cmdBounds = nullptr;
    std::size_t current = 0;
    QHash<QString, QFont> fontCache;

    PlusState plus;
    std::vector<std::pair<quint32, PlusState>> plusSaved; // Save and BeginContainer, by stack index
    bool plusClipOnPainter = false, plusClipDirty = false;
};

} // namespace metafile
