// The record loop, and what keeps the device context: mapping, bounds, state and objects.

#include "Player.h"

#include "Gdi.h"

#include <cmath>

namespace metafile {

namespace {

// SaveDC records beyond this many saved states are dropped. A later RestoreDC then finds fewer
// states than the file expects.
constexpr int MaxSavedDCs = 4096;
// createObject refuses any slot at or above this. An EMF slot number therefore cannot make the
// object table grow without limit.
constexpr quint32 MaxObjects = 65536;

// What painting costs in work units: a unit for each record replayed; a record that paints costs
// PaintUnits more, a unit for each PixelsPerUnit output pixels it may cover, and a unit for each
// of its points, characters and rectangles. (Measured on Qt's raster engine, a unit is about a
// quarter of a microsecond whichever way it is spent.)
constexpr qint64 PaintUnits = 50;
// Example: a command whose visible device area covers 256×256 output pixels adds 65536 / 256 = 256
// units. It also adds PaintUnits and one unit per point, character or rectangle.
constexpr double PixelsPerUnit = 256;

// Records replayed by painting runs on this thread (the dry run of loading is not counted).
thread_local qint64 replayedHere = 0;

} // namespace

// Counts only records replayed by Players that were given a painter. The dry run leaves it
// untouched.
qint64 recordsReplayedOnThisThread() { return replayedHere; }

// The dry-run constructor has no painter. resolve and cmdBounds point into the drawing, so this
// pass resolves text and writes each command's device bounds back. A null rectangle in cmdBounds
// means the command's bounds are unknown.
Player::Player(Drawing &d) : drawing(d), resolve(&d.cmds), cmdBounds(&d.cmdBounds)
{
    d.cmdBounds.assign(d.cmds.size(), QRectF());
    init();
}

// The painting constructor only reads the drawing. visibleDevice is the part of the frame, in
// device units, that the painter can show.
Player::Player(const Drawing &d, QPainter &p, const QTransform &toPainter, const QRectF &visibleDevice,
               const RenderOptions *renderOptions)
    : drawing(d), painter(&p), devToPainter(toPainter), visibleDev(visibleDevice), options(renderOptions)
{
    // The determinant of toPainter is output pixels per square device unit. A scale of 0.5 on both
    // axes gives 0.25. A non-finite value falls back to 1.
    const double area = std::abs(toPainter.determinant());
    pixelArea = std::isfinite(area) ? area : 1;
    init();
}

void Player::init()
{
    // Each run starts from a fresh DC. A WMF defaults to Anisotropic, with its placeable box as
    // both window and viewport. This maps box units one to one until the file sets its own window.
    dc = DC();
    if (!drawing.emf) {
        dc.mapMode = MapMode::Anisotropic;
        if (drawing.placeable && drawing.placeableBox.isValid()) {
            dc.winOrg = drawing.placeableBox.topLeft();
            dc.winExt = QPointF(drawing.placeableBox.width(), drawing.placeableBox.height());
            dc.vpExt = dc.winExt;
        }
    }
    // Default state is a zero-width pen and a solid white brush.
    dc.pen.width = 0;
    dc.brush.style = BrushStyle::Solid;
    dc.brush.color = Qt::white;
    objects.clear();
    plus = PlusState();
    plusSaved.clear();
}

void Player::run()
{
    if (painter) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->setRenderHint(QPainter::TextAntialiasing, true);
        // This save marks the clip level. The matching restore after the loop leaves the caller's
        // painter state as it was.
        painter->save(); // the clip level: restored and saved again whenever the clip changes
    }
    for (std::size_t k = 0; k < drawing.cmds.size(); ++k) {
        // options exist only for a render that has a budget or can be cancelled. The check runs
        // before each record.
        if (options && mustStop())
            break;
        // The dry run of a drawing nobody waits for any more gives up.
        if (!painter && drawing.stop && k % 4096 == 0 && drawing.stop->load(std::memory_order_relaxed))
            throw Failure(decode::texts::stopped(), Failure::Code::Stopped);
        // current indexes cmdBounds for note() and passOver() while this command executes.
        current = k;
        if (painter) {
            // Each replayed record costs one work unit. paints() adds the cost of actually
            // drawing.
            ++work;
            ++replayedHere;
        }
        exec(k);
    }
    if (painter)
        painter->restore();
}

// True when the render must end here: the work is no longer wanted, or the budget is spent.
bool Player::mustStop()
{
    // Cancellation is checked first. A budget of zero or less means no limit. Either way of
    // stopping sets cutShort.
    if (options->cancelled && options->cancelled())
        wasCancelled = true;
    else if (options->budget <= 0 || work < options->budget)
        return false;
    cutShort = true;
    return true;
}

void Player::exec(std::size_t index)
{
    const Cmd &c = drawing.cmds[index];
    // Commands wholly outside the visible area return here before any geometry is computed.
    if (passOver(c))
        return;
    switch (groupOf(c.op())) {
    case OpGroup::None: break;
    case OpGroup::Mapping: execMapping(c); break;
    case OpGroup::State: execState(c); break;
    case OpGroup::Objects: execObjects(c); break;
    case OpGroup::Clipping: execClipping(c); break;
    case OpGroup::Paths: execPaths(c); break;
    case OpGroup::Lines: execLines(c); break;
    case OpGroup::Shapes: execShapes(c); break;
    case OpGroup::Regions: execRegions(c); break;
    case OpGroup::Bitmaps: execBitmaps(c); break;
    case OpGroup::Plus: execPlus(c); break;
    case OpGroup::Text:
        // Only the dry run has resolve. Each text command is resolved once and written back into
        // the drawing's commands.
        if (resolve)
            resolveText((*resolve)[index]);
        drawText(c);
        break;
    }
}

// ---------------------------------------------------------------- mapping

void Player::execMapping(const Cmd &c)
{
    switch (c.op()) {
    case Op::SetMapMode:
        // An out-of-range mode is ignored. mapModeSet still records the mode in force, which
        // setWindowExt reads.
        if (c.mapMode() >= MapMode::Text && c.mapMode() <= MapMode::Anisotropic)
            dc.mapMode = c.mapMode();
        mapModeSet = dc.mapMode;
        break;
    case Op::SetWindowOrg: dc.winOrg = c.point(); break;
    case Op::SetWindowExt:
        // A refused extent returns early, so the cached mapping is not invalidated.
        if (!setWindowExt(c.point()))
            return;
        break;
    case Op::SetViewportOrg: dc.vpOrg = c.point(); break;
    case Op::SetViewportExt:
        // A viewport extent with a zero axis is ignored, because it would collapse the mapping.
        if (c.point().x() == 0 || c.point().y() == 0)
            return;
        dc.vpExt = c.point();
        dc.vpExtExplicit = true;
        break;
    case Op::OffsetWindowOrg: dc.winOrg += c.point(); break;
    case Op::OffsetViewportOrg: dc.vpOrg += c.point(); break;
    case Op::ScaleWindowExt:
    case Op::ScaleViewportExt: {
        const ScaleParams &s = c.scale();
        // Zero denominators are ignored. So is a result with a zero axis, which keeps both extents
        // non-zero.
        if (s.xDenom == 0 || s.yDenom == 0)
            return;
        QPointF &e = c.op() == Op::ScaleWindowExt ? dc.winExt : dc.vpExt;
        const QPointF scaled(e.x() * s.xNum / s.xDenom, e.y() * s.yNum / s.yDenom);
        if (scaled.x() != 0 && scaled.y() != 0)
            e = scaled;
        break;
    }
    case Op::SetWorldTransform:
    case Op::ModifyWorldTransform:
        if (!setWorldTransform(c))
            return;
        break;
    default: return;
    }
    // Reached only when the mapping really changed. Refused records return before this point.
    mappingChanged();
}

// False when the extent is refused (it is empty).
bool Player::setWindowExt(const QPointF &extent)
{
    if (extent.x() == 0 || extent.y() == 0)
        return false;
    // The first accepted window extent is kept, together with the map mode in force at that
    // moment, for sizing a WMF.
    if (!firstWindowExt) {
        firstWindowExt = QSizeF(extent.x(), extent.y());
        firstWindowMode = mapModeSet;
    }
    dc.winExt = extent;
    // In a WMF, the first window extent also sets the viewport when none was given. Example:
    // winExt (1000, -500) gives vpExt (1000, 500), so sy = -1 flips y and the scale stays one to
    // one.
    if (!drawing.emf && !fileWindowSeen && !dc.vpExtExplicit)
        dc.vpExt = QPointF(std::abs(dc.winExt.x()), std::abs(dc.winExt.y()));
    fileWindowSeen = true;
    return true;
}

// False when the transform is refused (it cannot be inverted).
bool Player::setWorldTransform(const Cmd &c)
{
    const TransformParams &t = c.transform();
    const QTransform x(t.m11, t.m12, t.m21, t.m22, t.dx, t.dy);
    const bool modify = c.op() == Op::ModifyWorldTransform;
    // A singular matrix is refused, except for ModifyWorldTransform in Identity mode, which
    // ignores the matrix.
    if (!x.isInvertible() && !(modify && t.mode == WorldTransformMode::Identity))
        return false;
    // QTransform composes left to right. With LeftMultiply, x * world applies x before the
    // existing transform; with RightMultiply, x applies after it. An unknown mode leaves the world
    // transform unchanged.
    if (!modify || t.mode == WorldTransformMode::Set)
        dc.world = x;
    else if (t.mode == WorldTransformMode::Identity)
        dc.world = QTransform();
    else if (t.mode == WorldTransformMode::LeftMultiply)
        dc.world = x * dc.world;
    else if (t.mode == WorldTransformMode::RightMultiply)
        dc.world = dc.world * x;
    return true;
}

// The result is cached until mapDirty is set again. The world transform applies first, then the
// page mapping from window to viewport.
QTransform Player::logToDev()
{
    if (!mapDirty)
        return mapCache;
    double sx = 1, sy = 1;
    // A zero window extent is treated as 1 to avoid dividing by zero.
    const QPointF we(dc.winExt.x() == 0 ? 1 : dc.winExt.x(), dc.winExt.y() == 0 ? 1 : dc.winExt.y());
    // Device units per millimetre. An EMF uses its deviceRes; a WMF assumes a twips device, 1440 /
    // 25.4 ≈ 56.7. The metric and English modes negate y because their y axis points up.
    const double resX = drawing.emf ? drawing.deviceRes.width() : 1440 / 25.4;
    const double resY = drawing.emf ? drawing.deviceRes.height() : 1440 / 25.4;
    switch (dc.mapMode) {
    case MapMode::LoMetric:
        sx = 0.1 * resX;
        sy = -0.1 * resY;
        break;
    case MapMode::HiMetric:
        sx = 0.01 * resX;
        sy = -0.01 * resY;
        break;
    case MapMode::LoEnglish:
        sx = 0.254 * resX;
        sy = -0.254 * resY;
        break;
    case MapMode::HiEnglish:
        sx = 0.0254 * resX;
        sy = -0.0254 * resY;
        break;
    case MapMode::Twips:
        sx = 25.4 / 1440 * resX;
        sy = -25.4 / 1440 * resY;
        break;
    case MapMode::Isotropic:
    case MapMode::Anisotropic:
        sx = dc.vpExt.x() / we.x();
        sy = dc.vpExt.y() / we.y();
        if (dc.mapMode == MapMode::Isotropic) {
            // Isotropic keeps both axes at the smaller magnitude, with their own signs. Example:
            // vpExt (200, 100) and winExt (100, 100) give sx = 2 and sy = 1, which become 1 and 1.
            const double m = qMin(std::abs(sx), std::abs(sy));
            sx = sx < 0 ? -m : m;
            sy = sy < 0 ? -m : m;
        }
        break;
    default:
        if (!drawing.emf) { // WMF players scale the window to the viewport whatever the mode says
            sx = dc.vpExt.x() / we.x();
            sy = dc.vpExt.y() / we.y();
        }
        break;
    }
    // A degenerate or non-finite scale falls back to 1 so that points still map somewhere.
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx == 0 || sy == 0)
        sx = sy = 1;
    // The page mapping sends winOrg to vpOrg, scaling offsets from it by sx and sy.
    const QTransform page(sx, 0, 0, sy, dc.vpOrg.x() - dc.winOrg.x() * sx, dc.vpOrg.y() - dc.winOrg.y() * sy);
    mapCache = dc.world * page;
    mapDirty = false;
    return mapCache;
}

// ---------------------------------------------------------------- bounds

bool Player::visible(std::size_t index) const
{
    // When nothing is painted, or the bounds table does not match the commands, every command
    // counts as visible. So does a command with null (unknown) bounds.
    if (!painter || drawing.cmdBounds.size() != drawing.cmds.size())
        return true;
    const QRectF &b = drawing.cmdBounds[index];
    return b.isNull() || b.intersects(visibleDev);
}

// While painting, a command that changes nothing but the picture and lies wholly outside the
// visible area is passed over before its shape is worked out: for one tile of a large drawing,
// that is most of its commands.
bool Player::passOver(const Cmd &c) const
{
    // Inside a path, drawing commands build the path rather than paint, so they must always run.
    if (!painter || inPath)
        return false;
    switch (c.op()) {
    case Op::Polyline:
    case Op::Polygon:
    case Op::PolyPolygon:
    case Op::PolyPolyline:
    case Op::Rectangle:
    case Op::RoundRect:
    case Op::Ellipse:
    case Op::Arc:
    case Op::Chord:
    case Op::Pie:
    case Op::SetPixel:
    case Op::Bitmap:
    case Op::PatBlt:
    case Op::GradientRect:
    case Op::PlusFill:
    case Op::PlusStroke:
    case Op::PlusImage:
    case Op::PlusText:
    case Op::PlusDriverText: return !visible(current);
    // With update-CP alignment, text moves the current position even when nothing of it is
    // visible.
    case Op::Text: return !(dc.textAlign & TextAlignUpdateCp) && !visible(current); // else it moves the position
    default: return false;
    }
}

bool Player::paints(std::size_t index)
{
    // A drawing method calls this before painting. A visible command also adds its paint cost to
    // work.
    if (!visible(index))
        return false;
    work += paintCost(index);
    return true;
}

// The work of painting a command: its output pixels (its bounds within the visible area, or all
// of that area when its bounds are unknown) and its points, characters and rectangles.
qint64 Player::paintCost(std::size_t index) const
{
    const Cmd &c = drawing.cmds[index];
    QRectF area = visibleDev;
    // Bounds are trusted only when the table is exactly as long as the command list.
    if (drawing.cmdBounds.size() == drawing.cmds.size() && !drawing.cmdBounds[index].isNull())
        area = area.intersected(drawing.cmdBounds[index]);
    // The pixel count is capped at 1e15 so the conversion to qint64 stays in range.
    const double pixels = qMin(std::abs(area.width() * area.height()) * pixelArea, 1e15);
    qint64 items = c.points().size() + c.text().size() + c.region().rectCount();
    // For a path command, the elements of the path built so far are counted too.
    if (groupOf(c.op()) == OpGroup::Paths)
        items += path.elementCount();
    if (groupOf(c.op()) == OpGroup::Plus)
        items += c.plus().path.elementCount() + c.plus().text.size() + c.plus().points.size();
    return PaintUnits + qint64(pixels / PixelsPerUnit) + items;
}

void Player::note(const QRectF &r)
{
    // The clip's bounding box limits the picture bounds only while clipping is on.
    noteWithin(r, dc.clipOn ? std::optional<QRectF>(dc.clip.boundingRect()) : std::nullopt);
}

// The bounds of what the current command draws; the picture's extent ignores what the clip
// (whose box is clipBox) hides.
void Player::noteWithin(const QRectF &r, const std::optional<QRectF> &clipBox)
{
    // This runs only in the dry run, where cmdBounds is set. Non-finite rectangles are ignored.
    if (!cmdBounds || !finite(r))
        return;
    const QRectF n = r.normalized().adjusted(-1, -1, 1, 1);
    // A rectangle reaching beyond Huge on any side is dropped entirely, from both the command's
    // bounds and the picture's.
    if (std::abs(n.left()) > Huge || std::abs(n.right()) > Huge || std::abs(n.top()) > Huge ||
        std::abs(n.bottom()) > Huge)
        return;
    QRectF &cb = (*cmdBounds)[current];
    // A command's own bounds are the union of everything it notes, ignoring the clip, so passOver
    // tests its full extent. The picture bounds keep only the clipped part.
    cb = cb.isNull() ? n : cb.united(n);
    const QRectF vis = clipBox ? n.intersected(*clipBox) : n;
    if (!vis.isEmpty())
        bounds = bounds.isNull() ? vis : bounds.united(vis);
}

void Player::noteLogical(const QRectF &r, double penExtra)
{
    // The frame is taken from the window before this first drawn shape is mapped.
    frameAtFirstDraw();
    note(logToDev().mapRect(r.normalized()).adjusted(-penExtra, -penExtra, penExtra, penExtra));
}

void Player::frameAtFirstDraw()
{
    if (firstDrawSeen)
        return;
    firstDrawSeen = true;
    // For a WMF with a window, the frame is the window as mapped at the first drawing. Later
    // window changes do not move it.
    if (!drawing.emf && (fileWindowSeen || drawing.placeable))
        frameFromWindow = logToDev().mapRect(QRectF(dc.winOrg, QSizeF(dc.winExt.x(), dc.winExt.y())).normalized());
}

// ---------------------------------------------------------------- state

void Player::execState(const Cmd &c)
{
    switch (c.op()) {
    case Op::SetBkMode: dc.bkMode = c.bkMode(); break;
    case Op::SetBkColor: dc.bkColor = c.color(); break;
    case Op::SetTextColor: dc.textColor = c.color(); break;
    case Op::SetTextAlign: dc.textAlign = c.textAlign(); break;
    case Op::SetPolyFillMode: dc.fillMode = c.fillMode(); break;
    case Op::SetRop2: dc.rop2 = c.rop2(); break;
    case Op::SetArcDirection: dc.arcDir = c.arcDirection(); break;
    case Op::SaveDC:
        // Beyond the limit, the save is silently dropped.
        if (saved.size() < MaxSavedDCs)
            saved.push_back(dc);
        break;
    case Op::RestoreDC: restoreDC(c.savedState()); break;
    case Op::MoveTo:
        dc.cur = c.point();
        if (inPath)
            path.moveTo(logToDev().map(dc.cur));
        break;
    default: break;
    }
}

void Player::restoreDC(qint64 savedState)
{
    // Example with three saved states: -1 gives target 2, restoring saved[2] and leaving two.
    // Positive 1 gives target 0, restoring saved[0] and leaving none. Zero gives -1, which is
    // ignored.
    qint64 target; // how many saved states remain after
    if (savedState < 0)
        target = qint64(saved.size()) + savedState;
    else
        target = savedState - 1;
    if (target < 0 || target >= qint64(saved.size()))
        return; // no such saved state
    dc = saved[std::size_t(target)];
    saved.resize(std::size_t(target));
    // The restored state can carry a different mapping and clip, so both are refreshed.
    mappingChanged();
    clipChanged();
}

// ---------------------------------------------------------------- objects

void Player::execObjects(const Cmd &c)
{
    switch (c.op()) {
    case Op::SelectObject: selectObject(c.objectIndex()); break;
    case Op::SelectPalette:
        // The palette is taken only when the slot holds a palette. Other kinds and empty slots are
        // ignored.
        if (c.objectIndex() < objects.size() && objects[c.objectIndex()].kind == Object::Palette)
            dc.palette = objects[c.objectIndex()].palette;
        break;
    case Op::DeleteObject:
        // Deleting empties the slot, which lets the WMF search below reuse it.
        if (c.objectIndex() < objects.size())
            objects[c.objectIndex()] = Object();
        break;
    default: createObject(c); break;
    }
}

void Player::createObject(const Cmd &c)
{
    Object o;
    o.kind = c.op() == Op::CreatePen       ? Object::Pen
             : c.op() == Op::CreateBrush   ? Object::Brush
             : c.op() == Op::CreateFont    ? Object::Font
             : c.op() == Op::CreateRegion  ? Object::Region
             : c.op() == Op::CreatePalette ? Object::Palette
                                           : Object::Other;
    if (c.op() == Op::CreatePalette)
        o.palette = c.paletteEntries();
    if (const ObjectDesc *desc = c.object()) {
        o.pen = desc->pen;
        o.brush = desc->brush;
        o.font = desc->font;
    }
    // The region is copied for every kind; it is used only when a region object is selected.
    o.region = c.region();
    quint32 slot;
    if (c.slot()) {
        slot = *c.slot();
    } else { // WMF: the lowest free slot
        slot = 0;
        while (slot < objects.size() && objects[slot].kind != Object::None)
            ++slot;
    }
    // An object at or beyond the cap is dropped. Selecting it later is ignored, because the index
    // lies past the table.
    if (slot >= MaxObjects)
        return;
    if (slot >= objects.size())
        objects.resize(slot + 1);
    objects[slot] = o;
}

void Player::selectStockObject(StockObject object)
{
    switch (object) {
    case StockObject::WhiteBrush: dc.brush = BrushDesc{BrushStyle::Solid, Qt::white, 0, {}}; break;
    case StockObject::LtGrayBrush: dc.brush = BrushDesc{BrushStyle::Solid, QColor(192, 192, 192), 0, {}}; break;
    case StockObject::GrayBrush: dc.brush = BrushDesc{BrushStyle::Solid, QColor(128, 128, 128), 0, {}}; break;
    case StockObject::DkGrayBrush: dc.brush = BrushDesc{BrushStyle::Solid, QColor(64, 64, 64), 0, {}}; break;
    case StockObject::BlackBrush: dc.brush = BrushDesc{BrushStyle::Solid, Qt::black, 0, {}}; break;
    case StockObject::NullBrush: dc.brush = BrushDesc{BrushStyle::Null, Qt::black, 0, {}}; break;
    case StockObject::WhitePen: dc.pen = PenDesc{quint32(PenStyle::Solid), 0, Qt::white, {}}; break;
    case StockObject::BlackPen: dc.pen = PenDesc{quint32(PenStyle::Solid), 0, Qt::black, {}}; break;
    case StockObject::NullPen: dc.pen = PenDesc{quint32(PenStyle::Null), 0, Qt::black, {}}; break;
    case StockObject::OemFixedFont:
    case StockObject::AnsiFixedFont:
    case StockObject::AnsiVarFont:
    case StockObject::SystemFont:
    case StockObject::DeviceDefaultFont:
    case StockObject::SystemFixedFont:
    case StockObject::DefaultGuiFont: dc.font = FontDesc(); break;
    // The DC brush and DC pen get fixed defaults here: a white brush and a black pen.
    case StockObject::DcBrush: dc.brush = BrushDesc{BrushStyle::Solid, Qt::white, 0, {}}; break;
    case StockObject::DcPen: dc.pen = PenDesc{quint32(PenStyle::Solid), 0, Qt::black, {}}; break;
    default: break;
    }
}

void Player::selectObject(quint32 index)
{
    // The flag bit marks a stock object and is stripped to get the stock number.
    if (index & StockObjectFlag) {
        selectStockObject(StockObject(index & ~StockObjectFlag));
        return;
    }
    if (index >= objects.size())
        return; // an index with no object: ignored, as GDI does
    const Object &o = objects[index];
    switch (o.kind) {
    case Object::Pen: dc.pen = o.pen; break;
    case Object::Brush: dc.brush = o.brush; break;
    case Object::Font: dc.font = o.font; break;
    case Object::Region: // WMF SelectObject on a region selects it as the clip
        // The region is mapped with the current logical-to-device transform and replaces the clip.
        setClip(logToDev().map(o.region), ClipMode::Copy);
        break;
    default: break;
    }
}

} // namespace metafile
