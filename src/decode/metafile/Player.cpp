#include "Player.h"

#include "Gdi.h"
#include "Text.h"

#include <cmath>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QtMath>

namespace metafile {

namespace {

constexpr int MaxSavedDCs = 4096;
constexpr quint32 MaxObjects = 65536;
constexpr double Huge = 1e8;

bool finite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

Qt::PenCapStyle capOf(quint32 style)
{
    switch (penEndCap(style)) {
    case PenEndCap::Square: return Qt::SquareCap;
    case PenEndCap::Flat: return Qt::FlatCap;
    default: return Qt::RoundCap;
    }
}

Qt::PenJoinStyle joinOf(quint32 style)
{
    switch (penJoin(style)) {
    case PenJoin::Bevel: return Qt::BevelJoin;
    case PenJoin::Miter: return Qt::MiterJoin;
    default: return Qt::RoundJoin;
    }
}

QPainter::CompositionMode modeForRop(Rop3 rop, bool *supported)
{
    *supported = true;
    switch (rop) {
    case Rop3::SrcPaint: return QPainter::RasterOp_SourceOrDestination;
    case Rop3::SrcAnd: return QPainter::RasterOp_SourceAndDestination;
    case Rop3::SrcInvert: return QPainter::RasterOp_SourceXorDestination;
    case Rop3::NotSrcCopy: return QPainter::RasterOp_NotSource;
    case Rop3::SrcErase: return QPainter::RasterOp_SourceAndNotDestination;
    case Rop3::NotSrcErase: return QPainter::RasterOp_NotSourceAndNotDestination;
    case Rop3::MergePaint: return QPainter::RasterOp_NotSourceOrDestination;
    default: *supported = false; return QPainter::CompositionMode_SourceOver;
    }
}

// A region from a device-space path. QRegion builds it one scanline at a time, so a path that is
// immense or has very many points becomes its bounding box instead of a long wait.
QRegion pathRegion(const QPainterPath &path, Qt::FillRule rule)
{
    const QRectF box = path.controlPointRect();
    if (!finite(box) || box.isEmpty())
        return QRegion();
    const QRectF limit(-Huge, -Huge, 2 * Huge, 2 * Huge);
    const QPolygonF polygon = path.toFillPolygon();
    // QRegion's cost grows with height times edges.
    const double work = box.height() * double(polygon.size());
    if (box.height() > 8000 || box.width() > 1e6 || work > 1e6 || !limit.contains(box)) {
        const QRectF r = box.intersected(limit);
        return QRegion(r.toAlignedRect());
    }
    return QRegion(polygon.toPolygon(), rule);
}

} // namespace

Player::Player(Drawing &d) : drawing(d), resolve(&d.cmds), cmdBounds(&d.cmdBounds)
{
    d.cmdBounds.assign(d.cmds.size(), QRectF());
    init();
}

Player::Player(const Drawing &d, QPainter &p, const QTransform &toPainter, const QRectF &visibleDevice)
    : drawing(d), painter(&p), devToPainter(toPainter), visibleDev(visibleDevice)
{
    init();
}

void Player::init()
{
    dc = DC();
    if (!drawing.emf) {
        dc.mapMode = MapMode::Anisotropic;
        if (drawing.placeable && drawing.placeableBox.isValid()) {
            dc.winOrg = drawing.placeableBox.topLeft();
            dc.winExt = QPointF(drawing.placeableBox.width(), drawing.placeableBox.height());
            dc.vpExt = dc.winExt;
        }
    }
    dc.pen.width = 0;
    dc.brush.style = BrushStyle::Solid;
    dc.brush.color = Qt::white;
    objects.clear();
}

void Player::run()
{
    if (painter) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->setRenderHint(QPainter::TextAntialiasing, true);
        painter->save(); // the clip level: restored and saved again whenever the clip changes
    }
    for (std::size_t k = 0; k < drawing.cmds.size(); ++k) {
        current = k;
        exec(k);
    }
    if (painter)
        painter->restore();
}

QTransform Player::logToDev()
{
    if (!mapDirty)
        return mapCache;
    double sx = 1, sy = 1;
    const QPointF we(dc.winExt.x() == 0 ? 1 : dc.winExt.x(), dc.winExt.y() == 0 ? 1 : dc.winExt.y());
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
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx == 0 || sy == 0)
        sx = sy = 1;
    const QTransform page(sx, 0, 0, sy, dc.vpOrg.x() - dc.winOrg.x() * sx, dc.vpOrg.y() - dc.winOrg.y() * sy);
    mapCache = dc.world * page;
    mapDirty = false;
    return mapCache;
}

bool Player::visible(std::size_t index) const
{
    if (!painter || drawing.cmdBounds.size() != drawing.cmds.size())
        return true;
    const QRectF &b = drawing.cmdBounds[index];
    return b.isNull() || b.intersects(visibleDev);
}

void Player::note(const QRectF &r)
{
    if (!cmdBounds || !finite(r))
        return;
    const QRectF n = r.normalized().adjusted(-1, -1, 1, 1);
    if (std::abs(n.left()) > Huge || std::abs(n.right()) > Huge || std::abs(n.top()) > Huge ||
        std::abs(n.bottom()) > Huge)
        return;
    QRectF &cb = (*cmdBounds)[current];
    cb = cb.isNull() ? n : cb.united(n);
    // The picture's extent ignores what the clip hides.
    QRectF vis = n;
    if (dc.clipOn)
        vis = vis.intersected(dc.clip.boundingRect());
    if (!vis.isEmpty())
        bounds = bounds.isNull() ? vis : bounds.united(vis);
}

void Player::noteLogical(const QRectF &r, double penExtra)
{
    frameAtFirstDraw();
    note(logToDev().mapRect(r.normalized()).adjusted(-penExtra, -penExtra, penExtra, penExtra));
}

void Player::frameAtFirstDraw()
{
    if (firstDrawSeen)
        return;
    firstDrawSeen = true;
    if (!drawing.emf && (fileWindowSeen || drawing.placeable))
        frameFromWindow = logToDev().mapRect(QRectF(dc.winOrg, QSizeF(dc.winExt.x(), dc.winExt.y())).normalized());
}

double Player::penDeviceWidth()
{
    if (penStyle(dc.pen.style) == PenStyle::Null)
        return 0;
    const QTransform m = logToDev();
    const double w = dc.pen.width * std::sqrt(std::abs(m.determinant()));
    return std::isfinite(w) ? qBound(0.0, w, 1e6) : 0.0;
}

QColor Player::colour(const QColor &c) const
{
    if (!isPaletteIndex(c))
        return c;
    const int index = paletteIndexOf(c);
    return index < dc.palette.size() ? QColor(QRgb(dc.palette[index])) : QColor(Qt::black);
}

QRegion Player::universe() const { return QRegion(QRect(-int(Huge), -int(Huge), 2 * int(Huge), 2 * int(Huge))); }

QRect Player::toDeviceRect(const QRectF &logical)
{
    QRectF r = logToDev().mapRect(logical.normalized());
    r = r.intersected(QRectF(-Huge, -Huge, 2 * Huge, 2 * Huge));
    if (!finite(r) || r.isEmpty())
        return QRect();
    return QRect(QPoint(qRound(r.left()), qRound(r.top())), QPoint(qRound(r.right()) - 1, qRound(r.bottom()) - 1));
}

void Player::setClip(const QRegion &region, ClipMode mode)
{
    const QRegion base = dc.clipOn ? dc.clip : universe();
    switch (mode) {
    case ClipMode::And: dc.clip = base & region; break;
    case ClipMode::Or: dc.clip = base | region; break;
    case ClipMode::Xor: dc.clip = base ^ region; break;
    case ClipMode::Diff: dc.clip = base - region; break;
    default: dc.clip = region; break;
    }
    dc.clipOn = true;
    clipChanged();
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
    case StockObject::DcBrush: dc.brush = BrushDesc{BrushStyle::Solid, Qt::white, 0, {}}; break;
    case StockObject::DcPen: dc.pen = PenDesc{quint32(PenStyle::Solid), 0, Qt::black, {}}; break;
    default: break;
    }
}

void Player::selectObject(quint32 index)
{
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
        setClip(logToDev().map(o.region), ClipMode::Copy);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- painting helpers

void Player::prepare()
{
    if (clipDirty) {
        painter->restore();
        painter->save();
        if (dc.clipOn) {
            painter->setTransform(devToPainter);
            painter->setClipRegion(dc.clip, Qt::IntersectClip);
        }
        clipDirty = false;
        xfDirty = true;
    }
    if (xfDirty) {
        painter->setTransform(logToDev() * devToPainter);
        xfDirty = false;
    }
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

QPen Player::makePen()
{
    const quint32 s = dc.pen.style;
    const PenStyle kind = penStyle(s);
    if (kind == PenStyle::Null)
        return QPen(Qt::NoPen);
    QColor color = colour(dc.pen.color);
    if (dc.rop2 == Rop2::Black)
        color = Qt::black;
    else if (dc.rop2 == Rop2::White)
        color = Qt::white;
    QPen pen(color);
    const double w = std::isfinite(dc.pen.width) ? qBound(0.0, dc.pen.width, 1e6) : 0.0;
    const double scale = std::sqrt(std::abs((logToDev() * devToPainter).determinant()));
    if (w <= 0 || !(w * scale >= 1)) {
        pen.setCosmetic(true);
        pen.setWidthF(1);
    } else {
        pen.setWidthF(w);
    }
    pen.setCapStyle(capOf(s));
    pen.setJoinStyle(joinOf(s));
    switch (kind) {
    case PenStyle::Dash: pen.setStyle(Qt::DashLine); break;
    case PenStyle::Dot: pen.setStyle(Qt::DotLine); break;
    case PenStyle::DashDot: pen.setStyle(Qt::DashDotLine); break;
    case PenStyle::DashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
    case PenStyle::UserStyle:
        if (!dc.pen.dashes.isEmpty()) {
            QVector<qreal> pattern;
            const double unit = pen.isCosmetic() ? 1 : w;
            for (double v : dc.pen.dashes)
                pattern.append(qMax(0.1, v / unit));
            if (pattern.size() % 2)
                pattern.append(pattern.last());
            pen.setDashPattern(pattern);
        }
        break;
    default: break;
    }
    return pen;
}

QBrush Player::makeBrush(bool *hatchedOpaque)
{
    *hatchedOpaque = false;
    const BrushDesc &b = dc.brush;
    switch (b.style) {
    case BrushStyle::Null: return QBrush(Qt::NoBrush);
    case BrushStyle::Hatched: {
        static const Qt::BrushStyle hatch[HatchStyleCount] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                              Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        *hatchedOpaque = dc.bkMode == BkMode::Opaque;
        QBrush brush(colour(b.color), b.hatch < HatchStyleCount ? hatch[b.hatch] : Qt::SolidPattern);
        // Hatch lines are drawn 8 pixels apart on the output, whatever the mapping.
        if (painter) {
            const QTransform full = logToDev() * devToPainter;
            const double sx = std::hypot(full.m11(), full.m12()), sy = std::hypot(full.m21(), full.m22());
            if (sx > 0 && sy > 0)
                brush.setTransform(QTransform::fromScale(1 / sx, 1 / sy));
        }
        return brush;
    }
    case BrushStyle::Pattern:
    case BrushStyle::DibPattern:
    case BrushStyle::DibPatternPt:
        if (!b.pattern.isNull()) {
            QBrush brush(b.pattern);
            // One pattern pixel covers one pixel of the picture at its natural size.
            const QTransform m = logToDev();
            const double sx = std::hypot(m.m11(), m.m12()), sy = std::hypot(m.m21(), m.m22());
            if (sx > 0 && sy > 0)
                brush.setTransform(QTransform::fromScale(drawing.devPerPx / sx, drawing.devPerPx / sy));
            return brush;
        }
        return QBrush(colour(b.color));
    default: return QBrush(colour(b.color));
    }
}

void Player::applyRop2()
{
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (dc.rop2) {
    case Rop2::Not: mode = QPainter::RasterOp_NotDestination; break;
    case Rop2::XorPen: mode = QPainter::RasterOp_SourceXorDestination; break;
    case Rop2::MaskPen: mode = QPainter::RasterOp_SourceAndDestination; break;
    case Rop2::MergePen: mode = QPainter::RasterOp_SourceOrDestination; break;
    default: break;
    }
    if (mode != QPainter::CompositionMode_SourceOver &&
        !painter->paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        mode = QPainter::CompositionMode_SourceOver;
    painter->setCompositionMode(mode);
}

void Player::drawShape(const QPainterPath &logicalPath, bool fill, bool stroke)
{
    if (inPath) {
        path.addPath(logToDev().map(logicalPath));
        return;
    }
    noteLogical(logicalPath.controlPointRect(), stroke ? penDeviceWidth() : 0);
    if (!painter || ropSkips() || !visible(current))
        return;
    prepare();
    applyRop2();
    bool hatchedOpaque = false;
    const QBrush brush = fill ? makeBrush(&hatchedOpaque) : QBrush(Qt::NoBrush);
    if (hatchedOpaque) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour(dc.bkColor));
        painter->drawPath(logicalPath);
    }
    painter->setBrush(brush);
    painter->setPen(stroke ? makePen() : QPen(Qt::NoPen));
    painter->drawPath(logicalPath);
}

void Player::drawPoly(const QPolygonF &poly, bool closed)
{
    if (poly.isEmpty())
        return;
    if (inPath) {
        QPainterPath p;
        p.addPolygon(poly);
        if (closed)
            p.closeSubpath();
        path.addPath(logToDev().map(p));
        return;
    }
    noteLogical(poly.boundingRect(), penDeviceWidth());
    if (!painter || ropSkips() || !visible(current))
        return;
    prepare();
    applyRop2();
    if (closed) {
        bool hatchedOpaque = false;
        const QBrush brush = makeBrush(&hatchedOpaque);
        const Qt::FillRule rule = fillRule();
        if (hatchedOpaque) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour(dc.bkColor));
            painter->drawPolygon(poly, rule);
        }
        painter->setBrush(brush);
        painter->setPen(makePen());
        painter->drawPolygon(poly, rule);
    } else {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(makePen());
        painter->drawPolyline(poly);
    }
}

void Player::fillDevicePath(const QPainterPath &devPath, bool fill, bool stroke)
{
    note(devPath.controlPointRect().adjusted(-penDeviceWidth(), -penDeviceWidth(), penDeviceWidth(), penDeviceWidth()));
    if (!painter || ropSkips() || !visible(current))
        return;
    prepare();
    applyRop2();
    // The path is in device units; draw it in device space with the pen scaled to match.
    painter->setTransform(devToPainter);
    xfDirty = true;
    QPainterPath p = devPath;
    p.setFillRule(fillRule());
    bool hatchedOpaque = false;
    QBrush brush = fill ? makeBrush(&hatchedOpaque) : QBrush(Qt::NoBrush);
    QPen pen(Qt::NoPen);
    if (stroke) {
        pen = makePen();
        if (!pen.isCosmetic())
            pen.setWidthF(penDeviceWidth());
    }
    if (hatchedOpaque) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour(dc.bkColor));
        painter->drawPath(p);
    }
    painter->setPen(pen);
    painter->setBrush(brush);
    painter->drawPath(p);
}

void Player::fillRegion(const QRegion &region, const QBrush &brush, QPainter::CompositionMode mode)
{
    if (!painter || !visible(current))
        return;
    prepare();
    if (mode != QPainter::CompositionMode_SourceOver &&
        !painter->paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        mode = QPainter::CompositionMode_SourceOver;
    painter->setCompositionMode(mode);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    for (const QRect &r : region)
        painter->drawRect(r);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

QPainterPath Player::arcPath(const Cmd &c, ArcKind kind)
{
    const QRectF box = c.rect().normalized();
    const QPointF centre = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    QPainterPath p;
    if (rx <= 0 || ry <= 0)
        return p;
    auto angleOf = [&](const QPointF &pt) {
        return qRadiansToDegrees(std::atan2(-(pt.y() - centre.y()) / ry, (pt.x() - centre.x()) / rx));
    };
    const double a1 = angleOf(c.arcStart()), a2 = angleOf(c.arcEnd());
    double sweep = a2 - a1;
    const bool clockwise = dc.arcDir == ArcDirection::Clockwise;
    if (clockwise) {
        while (sweep >= 0)
            sweep -= 360;
    } else {
        while (sweep <= 0)
            sweep += 360;
    }
    if (c.arcStart() == c.arcEnd())
        sweep = clockwise ? -360 : 360;
    // Qt's angles grow counter-clockwise on a y-down surface; GDI's arc direction is on the device,
    // so a y-flipping mapping turns it round.
    const QTransform m = logToDev();
    const bool flipped = m.determinant() < 0;
    double start = a1;
    if (flipped)
        sweep = -sweep;
    QPointF startPt = p.currentPosition();
    {
        QPainterPath probe;
        probe.arcMoveTo(box, start);
        startPt = probe.currentPosition();
    }
    if (kind == ArcKind::ArcTo) {
        p.moveTo(dc.cur);
        p.lineTo(startPt);
    } else if (kind == ArcKind::Pie) {
        p.moveTo(centre);
        p.lineTo(startPt);
    } else {
        p.moveTo(startPt);
    }
    p.arcTo(box, start, sweep);
    if (kind == ArcKind::Chord || kind == ArcKind::Pie)
        p.closeSubpath();
    return p;
}

QFont Player::makeFont(double pixelHeight, double *scale)
{
    const FontDesc &f = dc.font;
    const int px = qRound(qBound(1.0, std::isfinite(pixelHeight) ? pixelHeight : 1.0, 4096.0));
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                            .arg(f.face)
                            .arg(int(f.charset))
                            .arg(px)
                            .arg(f.weight)
                            .arg(f.italic)
                            .arg(f.underline)
                            .arg(f.strikeOut)
                            .arg(f.height > 0);
    auto it = fontCache.find(key);
    double cellScale = 1;
    if (it == fontCache.end()) {
        // Symbol-charset text has been mapped to Unicode Greek and mathematical signs; a serif
        // font draws them, where a font named Symbol on this system may hold other glyphs.
        QString family = f.face.isEmpty() ? QStringLiteral("Sans Serif") : f.face;
        if (f.charset == Charset::Symbol && f.face.compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0)
            family = QStringLiteral("Serif");
        QFont font(family);
        font.setPixelSize(px);
        font.setWeight(QFont::Weight(qBound(1, f.weight, 1000)));
        font.setItalic(f.italic);
        font.setUnderline(f.underline);
        font.setStrikeOut(f.strikeOut);
        font.setHintingPreference(QFont::PreferNoHinting);
        if (f.height > 0 &&
            qobject_cast<QGuiApplication *>(
                QCoreApplication::instance())) { // a cell height: the em is smaller by the internal leading
            QFontMetricsF fm(font);
            const double cell = fm.ascent() + fm.descent();
            if (cell > 0)
                font.setPixelSize(qMax(1, qRound(px * px / cell)));
        }
        it = fontCache.insert(key, font);
    }
    Q_UNUSED(cellScale);
    *scale = pixelHeight / px;
    return *it;
}

void Player::resolveText(Cmd &c)
{
    if (c.textFlags() & TextUnicode)
        return;
    QVector<int> perUnit;
    const QString s = decodeText(c.bytes(), dc.font.charset, &perUnit, dc.font.face);
    QVector<int> dx;
    const bool pairs = c.textFlags() & TextDxPairs;
    const int step = pairs ? 2 : 1;
    if (!c.dx().isEmpty() && perUnit.size() == s.size()) {
        int byte = 0;
        for (int n : perUnit) {
            qint64 sumX = 0, sumY = 0;
            for (int k = 0; k < n; ++k, ++byte) {
                sumX += c.dx().value(byte * step);
                if (pairs)
                    sumY += c.dx().value(byte * step + 1);
            }
            dx.append(int(qBound(qint64(-1000000000), sumX, qint64(1000000000))));
            if (pairs)
                dx.append(int(qBound(qint64(-1000000000), sumY, qint64(1000000000))));
        }
    }
    c.setText(s);
    c.setDx(std::move(dx));
    c.setBytes(QByteArray());
    c.addTextFlags(TextUnicode);
}

void Player::drawText(const Cmd &c)
{
    const QString &s = c.text();
    const bool updateCp = (dc.textAlign & TextAlignUpdateCp) != 0;
    const QPointF ref = updateCp ? dc.cur : c.point();
    const QTransform m = logToDev();
    const QPointF p = m.map(ref);
    const double sy = std::hypot(m.m21(), m.m22()), sx = std::hypot(m.m11(), m.m12());
    double h = std::abs(double(dc.font.height)) * sy;
    if (h <= 0)
        h = 12 * drawing.devPerPx;
    const bool pairs = c.textFlags() & TextDxPairs;
    const int step = pairs ? 2 : 1;
    const bool hasDx = c.dx().size() >= s.size() * step && !s.isEmpty();

    if (resolve)
        runs.append(TextRun{s, dc.font.charset, dc.font.face});

    QPointF axis = m.map(QPointF(1, 0)) - m.map(QPointF(0, 0));
    if (axis.x() < 0)
        axis = -axis;
    const double angle = qRadiansToDegrees(std::atan2(axis.y(), axis.x())) - dc.font.escapement / 10.0;

    // Fonts need the GUI; without it (a plain core application) the text's extent is estimated
    // and the text is not drawn.
    const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    double fontScale = 1;
    std::optional<QFont> font;
    std::optional<QFontMetricsF> fm;
    if (gui) {
        font = makeFont(h, &fontScale);
        fm.emplace(*font);
    }
    // Width in device units.
    double width = 0;
    if (hasDx) {
        for (int k = 0; k < s.size(); ++k)
            width += c.dx()[k * step] * sx;
    } else {
        width = fm ? fm->horizontalAdvance(s) * fontScale : 0.55 * h * s.size();
    }
    const double ascent = fm ? fm->ascent() * fontScale : 0.8 * h;
    const double descent = fm ? fm->descent() * fontScale : 0.2 * h;
    double x0 = 0, y0 = 0;
    switch (dc.textAlign & TextAlignHorizontal) {
    case TextAlignRight: x0 = -width; break;
    case TextAlignCenter: x0 = -width / 2; break;
    default: break;
    }
    switch (dc.textAlign & TextAlignVertical) {
    case TextAlignTop: y0 = ascent; break;
    case TextAlignBottom: y0 = -descent; break;
    default: break;
    }
    if (updateCp && sx > 0) {
        const QPointF adv = m.inverted().map(
            p + QPointF(width * std::cos(qDegreesToRadians(angle)), width * std::sin(qDegreesToRadians(angle))));
        dc.cur = (dc.textAlign & TextAlignHorizontal) == TextAlignRight ? ref : adv;
    }

    // Bounds: the text box, rotated, plus any opaque rectangle.
    QTransform place;
    place.translate(p.x(), p.y());
    place.rotate(angle);
    const QRectF box(x0, y0 - ascent, width, ascent + descent);
    const bool opaqueRect = (c.textFlags() & TextHasRect) && (c.textOptions() & TextOptionOpaque);
    const bool clipped = (c.textFlags() & TextHasRect) && (c.textOptions() & TextOptionClipped);
    if (!inPath) {
        frameAtFirstDraw();
        if (!s.isEmpty())
            note(clipped ? place.mapRect(box).intersected(m.mapRect(c.rect().normalized())) : place.mapRect(box));
        if (opaqueRect)
            note(m.mapRect(c.rect().normalized()));
    }
    if (!painter || !visible(current) || inPath || !font)
        return;
    prepare();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (opaqueRect) {
        painter->fillRect(c.rect().normalized(), colour(dc.bkColor));
    }
    if (s.isEmpty())
        return;
    painter->save();
    if (clipped) {
        painter->setClipRect(c.rect().normalized(), Qt::IntersectClip);
    }
    painter->setTransform(place * devToPainter);
    if (dc.bkMode == BkMode::Opaque && !opaqueRect)
        painter->fillRect(QRectF(x0, y0 - ascent, width, ascent + descent), colour(dc.bkColor));
    painter->translate(x0, y0);
    painter->scale(fontScale, fontScale);
    painter->setFont(*font);
    painter->setPen(colour(dc.textColor));
    // Large text on the output goes through outlines: the glyph cache would hold a bitmap of
    // every glyph at that size. Text too large to show any shape is left out.
    // The glyphs' size on the output along each axis: a very uneven or very large scale makes
    // Qt's glyph bitmaps huge, so such text is filled as outlines too.
    const QTransform glyphs = painter->transform();
    const double alongX = std::hypot(glyphs.m11(), glyphs.m12()) * font->pixelSize();
    const double alongY = std::hypot(glyphs.m21(), glyphs.m22()) * font->pixelSize();
    const double onScreen = qMax(alongX, alongY);
    const bool outlines = onScreen > 512 || alongX > 64 * alongY || alongY > 64 * alongX;
    if (!(onScreen < 200000)) {
        painter->restore();
        return;
    }
    auto put = [&](const QPointF &at, const QString &piece) {
        if (outlines) {
            QPainterPath glyphs;
            glyphs.addText(at, *font, piece);
            painter->fillPath(glyphs, colour(dc.textColor));
        } else {
            painter->drawText(at, piece);
        }
    };
    if (hasDx) {
        double x = 0, y = 0;
        for (int k = 0; k < s.size(); ++k) {
            int n = 1;
            if (s.at(k).isHighSurrogate() && k + 1 < s.size())
                n = 2;
            put(QPointF(x, y), s.mid(k, n));
            for (int j = 0; j < n; ++j) {
                x += c.dx()[(k + j) * step] * sx / fontScale;
                if (pairs)
                    y -= c.dx()[(k + j) * step + 1] * sy / fontScale;
            }
            k += n - 1;
        }
    } else {
        put(QPointF(0, 0), s);
    }
    painter->restore();
}

void Player::patBlt(const QRectF &logicalRect, Rop3 rop)
{
    noteLogical(logicalRect, 0);
    if (!painter || !visible(current))
        return;
    prepare();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRectF r = logicalRect.normalized();
    const bool rasterOps = painter->paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    painter->setPen(Qt::NoPen);
    bool hatched = false;
    switch (rop) {
    case Rop3::Blackness: painter->fillRect(r, Qt::black); break;
    case Rop3::Whiteness: painter->fillRect(r, Qt::white); break;
    case Rop3::DstInvert:
        if (rasterOps) {
            painter->setCompositionMode(QPainter::RasterOp_NotDestination);
            painter->fillRect(r, Qt::black);
            painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        break;
    case Rop3::PatInvert:
        if (rasterOps) {
            painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter->fillRect(r, makeBrush(&hatched));
            painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        break;
    case Rop3::Dest: break; // leaves the destination as it is
    default: {
        const QBrush b = makeBrush(&hatched);
        if (hatched)
            painter->fillRect(r, colour(dc.bkColor));
        painter->fillRect(r, b);
        break;
    }
    }
}

void Player::drawBitmap(const Cmd &c)
{
    const BitmapParams &blit = c.blit();
    if (c.image().isNull()) {
        patBlt(c.rect(), blit.rop);
        return;
    }
    noteLogical(c.rect(), 0);
    if (!painter || !visible(current))
        return;
    prepare();
    QRectF src = blit.source;
    if (src.isEmpty())
        src = QRectF(c.image().rect());
    src = src.intersected(QRectF(c.image().rect()));
    if (src.isEmpty())
        return;
    QRectF dst = c.rect();
    painter->save();
    // Negative destination sizes mirror the bitmap.
    QTransform mirror;
    if (dst.width() < 0 || dst.height() < 0) {
        const QPointF centre = dst.center();
        mirror.translate(centre.x(), centre.y());
        mirror.scale(dst.width() < 0 ? -1 : 1, dst.height() < 0 ? -1 : 1);
        mirror.translate(-centre.x(), -centre.y());
        dst = dst.normalized();
    }
    painter->setTransform(mirror * logToDev() * devToPainter);
    bool supported = false;
    QPainter::CompositionMode mode = modeForRop(blit.rop, &supported);
    if (supported && !painter->paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        mode = QPainter::CompositionMode_SourceOver;
    if (blit.alphaBlend) {
        painter->setOpacity(qBound(0.0, blit.opacity, 1.0));
        mode = QPainter::CompositionMode_SourceOver;
    }
    painter->setCompositionMode(mode);
    painter->drawImage(dst, c.image(), src);
    painter->restore();
    xfDirty = true;
}

// ---------------------------------------------------------------- the commands

void Player::exec(std::size_t index)
{
    const Cmd &c = drawing.cmds[index];
    switch (c.op()) {
    case Op::Nothing: break;
    case Op::SetMapMode:
        if (c.mapMode() >= MapMode::Text && c.mapMode() <= MapMode::Anisotropic)
            dc.mapMode = c.mapMode();
        mapModeSet = dc.mapMode;
        mappingChanged();
        break;
    case Op::SetWindowOrg:
        dc.winOrg = c.point();
        mappingChanged();
        break;
    case Op::SetWindowExt:
        if (c.point().x() == 0 || c.point().y() == 0)
            break;
        if (!firstWindowExt) {
            firstWindowExt = QSizeF(c.point().x(), c.point().y());
            firstWindowMode = mapModeSet;
        }
        dc.winExt = c.point();
        if (!drawing.emf && !fileWindowSeen && !dc.vpExtExplicit)
            dc.vpExt = QPointF(std::abs(dc.winExt.x()), std::abs(dc.winExt.y()));
        fileWindowSeen = true;
        mappingChanged();
        break;
    case Op::SetViewportOrg:
        dc.vpOrg = c.point();
        mappingChanged();
        break;
    case Op::SetViewportExt:
        if (c.point().x() == 0 || c.point().y() == 0)
            break;
        dc.vpExt = c.point();
        dc.vpExtExplicit = true;
        mappingChanged();
        break;
    case Op::OffsetWindowOrg:
        dc.winOrg += c.point();
        mappingChanged();
        break;
    case Op::OffsetViewportOrg:
        dc.vpOrg += c.point();
        mappingChanged();
        break;
    case Op::ScaleWindowExt:
    case Op::ScaleViewportExt: {
        const ScaleParams &s = c.scale();
        if (s.xDenom == 0 || s.yDenom == 0)
            break;
        QPointF &e = c.op() == Op::ScaleWindowExt ? dc.winExt : dc.vpExt;
        const QPointF scaled(e.x() * s.xNum / s.xDenom, e.y() * s.yNum / s.yDenom);
        if (scaled.x() != 0 && scaled.y() != 0)
            e = scaled;
        mappingChanged();
        break;
    }
    case Op::SetWorldTransform:
    case Op::ModifyWorldTransform: {
        const TransformParams &t = c.transform();
        const QTransform x(t.m11, t.m12, t.m21, t.m22, t.dx, t.dy);
        const WorldTransformMode mode = t.mode;
        if (!x.isInvertible() && !(c.op() == Op::ModifyWorldTransform && mode == WorldTransformMode::Identity))
            break;
        if (c.op() == Op::SetWorldTransform || mode == WorldTransformMode::Set)
            dc.world = x;
        else if (mode == WorldTransformMode::Identity)
            dc.world = QTransform();
        else if (mode == WorldTransformMode::LeftMultiply)
            dc.world = x * dc.world;
        else if (mode == WorldTransformMode::RightMultiply)
            dc.world = dc.world * x;
        mappingChanged();
        break;
    }
    case Op::SetBkMode: dc.bkMode = c.bkMode(); break;
    case Op::SetBkColor: dc.bkColor = c.color(); break;
    case Op::SetTextColor: dc.textColor = c.color(); break;
    case Op::SetTextAlign: dc.textAlign = c.textAlign(); break;
    case Op::SetPolyFillMode: dc.fillMode = c.fillMode(); break;
    case Op::SetRop2: dc.rop2 = c.rop2(); break;
    case Op::SetArcDirection: dc.arcDir = c.arcDirection(); break;
    case Op::SaveDC:
        if (saved.size() < MaxSavedDCs)
            saved.push_back(dc);
        break;
    case Op::RestoreDC: {
        const qint64 n = c.savedState();
        qint64 target; // how many saved states remain after
        if (n < 0)
            target = qint64(saved.size()) + n;
        else
            target = n - 1;
        if (target < 0 || target >= qint64(saved.size()))
            break; // no such saved state
        dc = saved[std::size_t(target)];
        saved.resize(std::size_t(target));
        mappingChanged();
        clipChanged();
        break;
    }
    case Op::MoveTo:
        dc.cur = c.point();
        if (inPath)
            path.moveTo(logToDev().map(dc.cur));
        break;

    case Op::CreatePen:
    case Op::CreateBrush:
    case Op::CreateFont:
    case Op::CreateRegion:
    case Op::CreatePalette:
    case Op::CreatePlaceholder: {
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
        o.region = c.region();
        quint32 slot;
        if (c.slot()) {
            slot = *c.slot();
        } else { // WMF: the lowest free slot
            slot = 0;
            while (slot < objects.size() && objects[slot].kind != Object::None)
                ++slot;
        }
        if (slot >= MaxObjects)
            break;
        if (slot >= objects.size())
            objects.resize(slot + 1);
        objects[slot] = o;
        break;
    }
    case Op::SelectObject: selectObject(c.objectIndex()); break;
    case Op::SelectPalette:
        if (c.objectIndex() < objects.size() && objects[c.objectIndex()].kind == Object::Palette)
            dc.palette = objects[c.objectIndex()].palette;
        break;
    case Op::DeleteObject:
        if (c.objectIndex() < objects.size())
            objects[c.objectIndex()] = Object();
        break;

    case Op::IntersectClipRect: setClip(toDeviceRect(c.rect()), ClipMode::And); break;
    case Op::ExcludeClipRect: setClip(toDeviceRect(c.rect()), ClipMode::Diff); break;
    case Op::OffsetClipRgn:
        if (dc.clipOn) {
            const QPointF o = logToDev().map(c.point()) - logToDev().map(QPointF(0, 0));
            if (std::abs(o.x()) < Huge && std::abs(o.y()) < Huge)
                dc.clip.translate(qRound(o.x()), qRound(o.y()));
            clipChanged();
        }
        break;
    case Op::SelectClipRegionObject: {
        const quint32 k = c.objectIndex();
        if (k < objects.size() && objects[k].kind == Object::Region)
            setClip(logToDev().map(objects[k].region), ClipMode::Copy);
        else if (k == 0 || k >= objects.size()) {
            dc.clipOn = false;
            clipChanged();
        }
        break;
    }
    case Op::ExtSelectClipRgn:
        if (c.region().isEmpty() && c.clipMode() == ClipMode::Copy) {
            dc.clipOn = false;
            clipChanged();
        } else {
            setClip(c.region(), c.clipMode());
        }
        break;
    case Op::SelectClipPath:
        setClip(pathRegion(path, fillRule()), c.clipMode());
        path = QPainterPath();
        inPath = false;
        break;

    case Op::BeginPath:
        path = QPainterPath();
        inPath = true;
        break;
    case Op::EndPath: inPath = false; break;
    case Op::CloseFigure:
        if (inPath)
            path.closeSubpath();
        break;
    case Op::AbortPath:
        path = QPainterPath();
        inPath = false;
        break;
    case Op::FillPath:
    case Op::StrokePath:
    case Op::StrokeAndFillPath:
        inPath = false;
        frameAtFirstDraw();
        fillDevicePath(path, c.op() != Op::StrokePath, c.op() != Op::FillPath);
        path = QPainterPath();
        break;

    case Op::LineTo: {
        const QPointF to = c.point();
        if (inPath) {
            if (path.elementCount() == 0)
                path.moveTo(logToDev().map(dc.cur));
            path.lineTo(logToDev().map(to));
        } else {
            drawPoly(QPolygonF({dc.cur, to}), false);
        }
        dc.cur = to;
        break;
    }
    case Op::Polyline: drawPoly(c.points(), false); break;
    case Op::PolylineTo:
        if (c.points().isEmpty())
            break;
        if (inPath) {
            if (path.elementCount() == 0)
                path.moveTo(logToDev().map(dc.cur));
            for (const QPointF &pt : c.points())
                path.lineTo(logToDev().map(pt));
        } else {
            QPolygonF poly = c.points();
            poly.prepend(dc.cur);
            drawPoly(poly, false);
        }
        dc.cur = c.points().last();
        break;
    case Op::Polygon: drawPoly(c.points(), true); break;
    case Op::PolyPolygon:
    case Op::PolyPolyline: {
        QPainterPath p;
        p.setFillRule(fillRule());
        int at = 0;
        for (int n : c.polyCounts()) {
            if (n <= 0 || at + n > c.points().size())
                break;
            QPolygonF part(c.points().begin() + at, c.points().begin() + at + n);
            if (c.op() == Op::PolyPolygon) {
                p.addPolygon(part);
                p.closeSubpath();
            } else {
                p.moveTo(part[0]);
                for (int k = 1; k < part.size(); ++k)
                    p.lineTo(part[k]);
            }
            at += n;
        }
        drawShape(p, c.op() == Op::PolyPolygon, true);
        break;
    }
    case Op::PolyBezier:
    case Op::PolyBezierTo: {
        QPainterPath p;
        int k = 0;
        if (c.op() == Op::PolyBezier) {
            if (c.points().isEmpty())
                break;
            p.moveTo(c.points()[0]);
            k = 1;
        } else {
            p.moveTo(dc.cur);
        }
        for (; k + 2 < c.points().size(); k += 3)
            p.cubicTo(c.points()[k], c.points()[k + 1], c.points()[k + 2]);
        if (c.op() == Op::PolyBezierTo && inPath) {
            if (path.elementCount() == 0)
                path.moveTo(logToDev().map(dc.cur));
            const QPainterPath d = logToDev().map(p);
            for (int e = 1; e + 2 < d.elementCount(); e += 3) {
                path.cubicTo(d.elementAt(e), d.elementAt(e + 1), d.elementAt(e + 2));
            }
        } else {
            drawShape(p, false, true);
        }
        if (!c.points().isEmpty())
            dc.cur = c.points().last();
        break;
    }
    case Op::PolyDraw: {
        QPainterPath p;
        p.moveTo(dc.cur);
        const QVector<int> &types = c.pointTypes();
        for (int k = 0; k < c.points().size() && k < types.size(); ++k) {
            const int type = types[k] & ~PointCloseFigure;
            if (type == PointMoveTo) {
                p.moveTo(c.points()[k]);
            } else if (type == PointBezierTo && k + 2 < c.points().size()) {
                p.cubicTo(c.points()[k], c.points()[k + 1], c.points()[k + 2]);
                k += 2;
            } else {
                p.lineTo(c.points()[k]);
            }
            if (types[k] & PointCloseFigure)
                p.closeSubpath();
        }
        if (!c.points().isEmpty())
            dc.cur = c.points().last();
        drawShape(p, false, true);
        break;
    }
    case Op::Rectangle: {
        QPainterPath p;
        p.addRect(c.rect().normalized());
        drawShape(p, true, true);
        break;
    }
    case Op::RoundRect: {
        QPainterPath p;
        p.addRoundedRect(c.rect().normalized(), std::abs(c.corner().width()) / 2, std::abs(c.corner().height()) / 2);
        drawShape(p, true, true);
        break;
    }
    case Op::Ellipse: {
        QPainterPath p;
        p.addEllipse(c.rect().normalized());
        drawShape(p, true, true);
        break;
    }
    case Op::Arc: drawShape(arcPath(c, ArcKind::Arc), false, true); break;
    case Op::Chord: drawShape(arcPath(c, ArcKind::Chord), true, true); break;
    case Op::Pie: drawShape(arcPath(c, ArcKind::Pie), true, true); break;
    case Op::ArcTo: {
        const QPainterPath p = arcPath(c, ArcKind::ArcTo);
        if (inPath) {
            if (path.elementCount() == 0)
                path.moveTo(logToDev().map(dc.cur));
            path.connectPath(logToDev().map(p));
        } else {
            drawShape(p, false, true);
        }
        if (p.elementCount())
            dc.cur = p.currentPosition();
        break;
    }
    case Op::AngleArc: {
        const QPointF centre = c.point();
        const AngleArcParams &arc = c.angleArc();
        const double r = arc.radius;
        const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        QPainterPath p;
        p.moveTo(dc.cur);
        QPainterPath probe;
        probe.arcMoveTo(box, arc.startAngle);
        p.lineTo(probe.currentPosition());
        p.arcTo(box, arc.startAngle, arc.sweepAngle);
        dc.cur = p.currentPosition();
        drawShape(p, false, true);
        break;
    }
    case Op::SetPixel: {
        const QPointF pt = c.point();
        noteLogical(QRectF(pt, QSizeF(1, 1)), 0);
        if (painter && visible(index)) {
            prepare();
            painter->fillRect(QRectF(pt, QSizeF(1, 1)), colour(c.color()));
        }
        break;
    }
    case Op::FillRegion:
    case Op::PaintRegion:
    case Op::FrameRegion:
    case Op::InvertRegion: {
        // WMF names a region object; EMF carries the region (logical units here).
        const RegionParams &params = c.regionParams();
        QRegion region = c.region();
        if (params.regionObject >= 0) {
            const quint32 k = quint32(params.regionObject);
            if (k >= objects.size() || objects[k].kind != Object::Region)
                break;
            region = objects[k].region;
        }
        noteLogical(QRectF(region.boundingRect()), 0);
        QBrush brush;
        bool hatched = false;
        if (c.op() == Op::PaintRegion) {
            brush = makeBrush(&hatched);
        } else if (c.op() != Op::InvertRegion) {
            const quint32 k = params.brush;
            const BrushDesc saveBrush = dc.brush;
            if (k & StockObjectFlag)
                selectObject(k);
            else if (k < objects.size() && objects[k].kind == Object::Brush)
                dc.brush = objects[k].brush;
            brush = makeBrush(&hatched);
            dc.brush = saveBrush;
        } else {
            brush = QBrush(Qt::black);
        }
        if (c.op() == Op::FrameRegion) {
            const int w = qBound(1, params.frameWidth, 10000), h = qBound(1, params.frameHeight, 10000);
            region = region - region.translated(w, 0)
                                  .intersected(region.translated(-w, 0))
                                  .intersected(region.translated(0, h))
                                  .intersected(region.translated(0, -h));
        }
        fillRegion(region, brush,
                   c.op() == Op::InvertRegion ? QPainter::RasterOp_NotDestination
                                              : QPainter::CompositionMode_SourceOver);
        break;
    }
    case Op::Text:
        if (resolve)
            resolveText((*resolve)[index]);
        drawText(c);
        break;
    case Op::Bitmap: drawBitmap(c); break;
    case Op::PatBlt: patBlt(c.rect(), c.blit().rop); break;
    case Op::GradientRect: {
        noteLogical(c.rect(), 0);
        if (painter && visible(index)) {
            prepare();
            const QRectF r = c.rect().normalized();
            const GradientParams &gradient = c.gradient();
            const bool vertical = gradient.mode == GradientMode::RectVertical;
            QLinearGradient g(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
            g.setColorAt(0, QColor(gradient.from));
            g.setColorAt(1, QColor(gradient.to));
            painter->setPen(Qt::NoPen);
            painter->fillRect(r, g);
        }
        break;
    }
    }
}

} // namespace metafile
