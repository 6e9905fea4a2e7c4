// EMF+ commands: their transforms, clip and saved states, and drawing with GDI+'s pens,
// brushes, fonts and images.

#include "Player.h"

#include "EmfPlusParser.h"

#include <cmath>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>

namespace metafile {

namespace {

constexpr std::size_t MaxPlusSaved = 4096;

bool guiThere() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr; }

double scaleOf(const QTransform &m)
{
    const double s = std::sqrt(std::abs(m.determinant()));
    return std::isfinite(s) ? s : 0;
}

QColor mix(const QColor &a, const QColor &b, double share)
{
    return QColor::fromRgbF(
        float(a.redF() * share + b.redF() * (1 - share)), float(a.greenF() * share + b.greenF() * (1 - share)),
        float(a.blueF() * share + b.blueF() * (1 - share)), float(a.alphaF() * share + b.alphaF() * (1 - share)));
}

Qt::PenCapStyle capOf(int cap)
{
    switch (cap) {
    case 1: // square
    case 0x11: return Qt::SquareCap;
    case 2: // round
    case 3: // triangle: the nearest Qt has
    case 0x12: return Qt::RoundCap;
    default: return Qt::FlatCap;
    }
}

} // namespace

// Device pixels in one unit of the page, and with the page's scale.
QSizeF Player::plusPageUnit() const
{
    return QSizeF(plusUnitPixels(plus.pageUnit, drawing.plusDpi.width()),
                  plusUnitPixels(plus.pageUnit, drawing.plusDpi.height()));
}

QSizeF Player::plusPageFactor() const { return plusPageUnit() * plus.pageScale; }

QTransform Player::plusToDev() const
{
    const QSizeF page = plusPageFactor();
    return plus.world * QTransform::fromScale(page.width(), page.height());
}

void Player::execPlus(const Cmd &c)
{
    const PlusParams &p = c.plus();
    switch (c.op()) {
    case Op::PlusFill: plusFill(p); break;
    case Op::PlusStroke: plusStroke(p); break;
    case Op::PlusImage: plusImage(p); break;
    case Op::PlusText: plusText(p, false); break;
    case Op::PlusDriverText: plusText(p, true); break;
    case Op::PlusClear: plusClear(p); break;
    case Op::PlusSetWorld: setPlusWorld(p.matrix); break;
    case Op::PlusMultiplyWorld: setPlusWorld(p.value ? plus.world * p.matrix : p.matrix * plus.world); break;
    case Op::PlusPage:
        if (p.scale > 0 && p.scale < 1e6) {
            plus.pageUnit = p.value;
            plus.pageScale = p.scale;
        }
        break;
    case Op::PlusSave:
    case Op::PlusBeginContainer:
        if (plusSaved.size() < MaxPlusSaved)
            plusSaved.emplace_back(p.value, plus);
        if (c.op() == Op::PlusBeginContainer)
            setPlusWorld(p.matrix * plus.world);
        break;
    case Op::PlusRestore:
    case Op::PlusEndContainer: restorePlus(p.value); break;
    case Op::PlusSetClip: setPlusClip(p); break;
    case Op::PlusResetClip:
        plus.clipOn = false;
        plus.clip = QPainterPath();
        plusClipDirty = true;
        break;
    case Op::PlusOffsetClip:
        if (plus.clipOn) {
            const QTransform m = plusToDev();
            const QPointF o = m.map(p.rect.topLeft()) - m.map(QPointF(0, 0));
            plus.clip.translate(o);
            plusClipDirty = true;
        }
        break;
    case Op::PlusCompositing: plus.sourceCopy = p.value == 1; break;
    default: break;
    }
}

// A world transform that has run out of range (products of many large scales) is refused.
void Player::setPlusWorld(const QTransform &world)
{
    for (double v : {world.m11(), world.m12(), world.m21(), world.m22(), world.dx(), world.dy()})
        if (!std::isfinite(v) || std::abs(v) > 1e12)
            return;
    plus.world = world;
}

void Player::restorePlus(quint32 index)
{
    for (std::size_t k = plusSaved.size(); k-- > 0;) {
        if (plusSaved[k].first != index)
            continue;
        plus = plusSaved[k].second;
        plusSaved.resize(k);
        plusClipDirty = true;
        return;
    }
}

void Player::setPlusClip(const PlusParams &p)
{
    PlusRegion now;
    now.infinite = !plus.clipOn;
    now.path = plus.clip;
    PlusRegion added;
    added.infinite = p.infinite;
    if (!p.infinite)
        added.path = plusToDev().map(p.path);
    const quint32 mode = p.value <= quint32(PlusCombine::Complement) ? p.value : 0;
    const PlusRegion result = combineRegions(now, added, PlusCombine(mode));
    plus.clipOn = !result.infinite;
    plus.clip = result.path;
    plusClipDirty = true;
}

void Player::preparePlus()
{
    if (plusClipDirty || !plusClipOnPainter) {
        painter->restore();
        painter->save();
        if (plus.clipOn) {
            painter->setTransform(devToPainter);
            painter->setClipPath(plus.clip, Qt::IntersectClip);
        }
        plusClipOnPainter = true;
        plusClipDirty = false;
        clipDirty = true; // the device context's clip is put back before GDI draws again
    }
    painter->setTransform(plusToDev() * devToPainter);
    xfDirty = true;
    painter->setCompositionMode(plus.sourceCopy ? QPainter::CompositionMode_Source
                                                : QPainter::CompositionMode_SourceOver);
}

void Player::notePlus(const QRectF &r)
{
    if (!cmdBounds)
        return;
    frameAtFirstDraw();
    noteWithin(r, plus.clipOn ? std::optional<QRectF>(plus.clip.controlPointRect()) : std::nullopt);
}

// ---------------------------------------------------------------- pens and brushes

QBrush Player::plusBrush(const PlusBrush &b) const
{
    switch (b.kind) {
    case PlusBrush::Solid: return QBrush(b.color);
    case PlusBrush::Hatch: {
        // The six line hatches as Qt draws them (eight device pixels apart at the natural size);
        // the percentage fills and the other patterns as the colour they average to.
        static const Qt::BrushStyle lines[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                               Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        if (b.hatch < 6) {
            QBrush brush(b.color, lines[b.hatch]);
            const double s = scaleOf(plusToDev());
            if (s > 0)
                brush.setTransform(QTransform::fromScale(1 / s, 1 / s));
            return brush;
        }
        static const double percent[] = {0.05, 0.10, 0.20, 0.25, 0.30, 0.40, 0.50, 0.60, 0.70, 0.75, 0.80, 0.90};
        const double share = b.hatch >= 6 && b.hatch < 18 ? percent[b.hatch - 6] : 0.5;
        return QBrush(mix(b.color, b.back, share));
    }
    case PlusBrush::Texture: {
        QBrush brush(b.texture);
        brush.setTransform(b.transform);
        return brush;
    }
    case PlusBrush::Linear: {
        QLinearGradient g(b.rect.topLeft(), b.rect.topRight());
        g.setStops(b.stops);
        // Along the gradient (x in the brush's space) only a flip in x mirrors the tiles.
        g.setSpread(b.wrap == 4    ? QGradient::PadSpread
                    : (b.wrap & 1) ? QGradient::ReflectSpread
                                   : QGradient::RepeatSpread);
        QBrush brush(g);
        brush.setTransform(b.transform);
        return brush;
    }
    case PlusBrush::PathGradient: {
        // A radial gradient over the boundary's box about the centre; painted inside the
        // boundary only (see plusFill).
        const QRectF box = b.boundary.controlPointRect();
        const double rx = qMax(1e-6, qMax(b.center.x() - box.left(), box.right() - b.center.x()));
        const double ry = qMax(1e-6, qMax(b.center.y() - box.top(), box.bottom() - b.center.y()));
        QRadialGradient g(QPointF(0, 0), 1);
        g.setStops(b.stops);
        QBrush brush(g);
        brush.setTransform(QTransform::fromScale(rx, ry) * QTransform::fromTranslate(b.center.x(), b.center.y()) *
                           b.transform);
        return brush;
    }
    }
    return QBrush(b.color);
}

QPen Player::plusPen(const PlusPen &p, double *deviceWidth) const
{
    const QTransform m = plusToDev();
    // The width in world units: a pen of another unit is measured in the page's units (the
    // page's scale then applies to it as to the shapes).
    const QSizeF pageUnitPixels = plusPageUnit();
    double width = p.width;
    if (PlusUnit(p.unit) != PlusUnit::World)
        width = p.width * plusUnitPixels(p.unit, drawing.plusDpi.width()) / pageUnitPixels.width();
    width *= p.transform.isIdentity() ? 1 : scaleOf(p.transform);
    if (!std::isfinite(width) || width < 0)
        width = 0;
    width = qMin(width, 1e6);
    QPen pen(p.brush ? plusBrush(*p.brush) : QBrush(Qt::black), width);
    const double onDevice = width * scaleOf(m);
    *deviceWidth = onDevice;
    // Lines thinner than a pixel at the natural size are drawn a pixel wide, as GDI+ draws them.
    const double output = width * scaleOf(m * devToPainter);
    if (width <= 0 || !(output >= 1)) {
        pen.setCosmetic(true);
        pen.setWidthF(1);
    }
    pen.setCapStyle(capOf(p.startCap != 0 ? p.startCap : p.endCap));
    switch (p.join) {
    case 1: pen.setJoinStyle(Qt::BevelJoin); break;
    case 2: pen.setJoinStyle(Qt::RoundJoin); break;
    case 3: pen.setJoinStyle(Qt::SvgMiterJoin); break;
    default: pen.setJoinStyle(Qt::MiterJoin); break;
    }
    pen.setMiterLimit(p.miterLimit);
    QVector<qreal> dashes;
    switch (p.dashStyle) {
    case 1: dashes = {3, 1}; break;
    case 2: dashes = {1, 1}; break;
    case 3: dashes = {3, 1, 1, 1}; break;
    case 4: dashes = {3, 1, 1, 1, 1, 1}; break;
    case 5:
        for (double v : p.dashes)
            dashes.append(qMax(0.01, v));
        break;
    default: break;
    }
    if (!dashes.isEmpty()) {
        if (dashes.size() % 2)
            dashes.append(dashes.last());
        // Qt lengthens each dash by its caps; GDI+ draws the dashes flat unless told otherwise.
        pen.setCapStyle(Qt::FlatCap);
        pen.setDashPattern(dashes);
        pen.setDashOffset(p.dashOffset);
    }
    if (options && options->inPieces && pen.isCosmetic())
        seamless(pen);
    return pen;
}

QFont Player::plusFont(const PlusFont &f, double *worldEm, double *fontScale) const
{
    // The em in world units: a font of another unit is measured in the page's units.
    const QSizeF pageUnitPixels = plusPageUnit();
    double em = f.emSize;
    if (PlusUnit(f.unit) != PlusUnit::World)
        em = f.emSize * plusUnitPixels(f.unit, drawing.plusDpi.height()) / pageUnitPixels.height();
    if (!std::isfinite(em) || em <= 0)
        em = 1;
    *worldEm = em;
    // The font is made at its size on the device at the natural size (a whole number of
    // pixels) and scaled to its exact size.
    const double onDevice = em * scaleOf(plusToDev()) / qMax(1e-9, drawing.devPerPx);
    const int px = qBound(1, int(std::lround(std::isfinite(onDevice) ? onDevice : 1)), 4096);
    *fontScale = em / px;
    QFont font(f.family.isEmpty() ? QStringLiteral("Sans Serif") : f.family);
    font.setPixelSize(px);
    font.setBold(f.style & 1);
    font.setItalic(f.style & 2);
    font.setUnderline(f.style & 4);
    font.setStrikeOut(f.style & 8);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// ---------------------------------------------------------------- drawing

void Player::plusFill(const PlusParams &p)
{
    const QTransform m = plusToDev();
    QPainterPath shape = p.path;
    if (p.infinite) { // a region of the whole plane: what can be seen of it
        const QRectF all = drawing.frame.isEmpty() ? visibleDev : drawing.frame;
        shape = QPainterPath();
        if (m.isInvertible())
            shape.addRect(m.inverted().mapRect(all));
    }
    if (!p.infinite)
        notePlus(m.mapRect(shape.controlPointRect()));
    if (!painter || !p.brush || !paints(current))
        return;
    preparePlus();
    const PlusBrush &b = *p.brush;
    if (b.kind == PlusBrush::PathGradient)
        shape = shape.intersected(b.transform.map(b.boundary));
    if (b.kind == PlusBrush::Hatch && b.hatch < 6 && b.back.alpha() > 0)
        painter->fillPath(shape, b.back);
    painter->fillPath(shape, plusBrush(b));
}

void Player::plusStroke(const PlusParams &p)
{
    if (!p.pen)
        return;
    const QTransform m = plusToDev();
    double width = 0;
    const QPen pen = plusPen(*p.pen, &width);
    const double extra = qMin(width, 1e6);
    notePlus(m.mapRect(p.path.controlPointRect()).adjusted(-extra, -extra, extra, extra));
    if (!painter || !paints(current))
        return;
    preparePlus();
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(p.path);
}

void Player::plusImage(const PlusParams &p)
{
    if (!p.image)
        return;
    const QTransform m = p.matrix * plusToDev();
    notePlus(m.mapRect(p.rect));
    if (!painter || !paints(current))
        return;
    preparePlus();
    painter->setTransform(p.matrix * plusToDev() * devToPainter);
    const PlusImage &image = *p.image;
    if (!image.bitmap.isNull()) {
        const QRectF src = p.rect.intersected(QRectF(image.bitmap.rect()));
        if (!src.isEmpty())
            painter->drawImage(src, image.bitmap, src);
    } else if (image.metafile) {
        painter->save();
        painter->setClipRect(p.rect, Qt::IntersectClip);
        image.metafile->render(*painter, QRectF(QPointF(0, 0), image.size));
        painter->restore();
    }
}

void Player::plusClear(const PlusParams &p)
{
    if (!painter || !paints(current))
        return;
    preparePlus();
    painter->setTransform(devToPainter);
    painter->fillRect(drawing.frame.isEmpty() ? visibleDev : drawing.frame, p.color);
}

// DrawString: the text laid out in its rectangle as the string format says (alignment across
// and along the lines, wrapping, clipping); a rectangle of no size places it at a point.
// DrawDriverString: each glyph at its own position, or the run from the first.
void Player::plusText(const PlusParams &p, bool driver)
{
    if (!p.font || p.text.isEmpty())
        return;
    const QTransform m = plusToDev();
    double em = 1, fontScale = 1;
    const bool gui = guiThere();
    const QFont font = plusFont(*p.font, &em, &fontScale);
    const PlusStringFormat format = p.format ? *p.format : PlusStringFormat();
    int flags = 0;
    const bool rtl = format.flags & PlusFormatRightToLeft;
    switch (format.align) {
    case 1: flags |= Qt::AlignHCenter; break;
    case 2: flags |= rtl ? Qt::AlignLeft : Qt::AlignRight; break;
    default: flags |= rtl ? Qt::AlignRight : Qt::AlignLeft; break;
    }
    switch (format.lineAlign) {
    case 1: flags |= Qt::AlignVCenter; break;
    case 2: flags |= Qt::AlignBottom; break;
    default: flags |= Qt::AlignTop; break;
    }
    const bool sized = p.rect.width() > 0 && p.rect.height() > 0;
    if (sized && !(format.flags & PlusFormatNoWrap))
        flags |= Qt::TextWordWrap;
    const bool clip = sized && !(format.flags & PlusFormatNoClip);
    if (!sized)
        flags |= Qt::TextDontClip;
    // In the font's own units: world units over fontScale.
    const QRectF box(p.rect.topLeft() / fontScale, p.rect.size() / fontScale);
    QRectF ink;
    QPointF origin = p.points.value(0);
    if (driver) {
        const double w = gui ? QFontMetricsF(font).horizontalAdvance(p.text) * fontScale : 0.55 * em * p.text.size();
        ink = QRectF(origin.x(), origin.y() - em, qMax(w, em), 1.3 * em);
        if (!p.points.isEmpty())
            ink = ink.united(p.points.boundingRect().adjusted(-em, -em, em, em));
    } else if (gui) {
        const QRectF r = QFontMetricsF(font).boundingRect(box, flags, p.text);
        ink = QRectF(r.topLeft() * fontScale, r.size() * fontScale);
        if (clip)
            ink = ink.intersected(p.rect);
    } else {
        ink = sized ? p.rect : QRectF(p.rect.topLeft(), QSizeF(0.55 * em * p.text.size(), 1.2 * em));
    }
    notePlus((driver ? p.matrix * m : m).mapRect(ink));
    if (!painter || !gui || !p.brush || !paints(current))
        return;
    preparePlus();
    painter->save();
    const QTransform toPainter = plusToDev() * devToPainter;
    if (clip) {
        painter->setTransform(toPainter);
        painter->setClipRect(p.rect, Qt::IntersectClip);
    }
    QPen pen(plusBrush(*p.brush), 0);
    if (p.brush->kind == PlusBrush::Solid)
        pen = QPen(p.brush->color);
    // Glyphs larger than this on the output are filled as outlines (the glyph cache would keep
    // a bitmap of each).
    const double onOutput = font.pixelSize() * fontScale * scaleOf(toPainter);
    if (onOutput > 200000) {
        painter->restore();
        return;
    }
    const bool outlines = onOutput > 512;
    if (!driver) {
        painter->setTransform(QTransform::fromScale(fontScale, fontScale) * toPainter);
        painter->setFont(font);
        painter->setPen(pen);
        if (outlines) {
            // Lines laid out by Qt, each filled as outlines.
            QPainterPath glyphs;
            const QRectF r = QFontMetricsF(font).boundingRect(box, flags, p.text);
            glyphs.addText(r.left(), r.top() + QFontMetricsF(font).ascent(), font, p.text);
            painter->fillPath(glyphs, pen.brush());
        } else {
            painter->drawText(box, flags, p.text);
        }
        painter->restore();
        return;
    }
    // DrawDriverString: options 1 map characters through the font (else the values are glyph
    // indexes of the font), 4 take the first position only and advance as the font does.
    painter->setTransform(QTransform::fromScale(fontScale, fontScale) * p.matrix * toPainter);
    painter->setFont(font);
    painter->setPen(pen);
    const bool characters = p.value & 0x0001;
    const bool firstOnly = (p.value & 0x0004) || p.points.size() < p.text.size();
    if (!characters) {
        const QRawFont raw = QRawFont::fromFont(font);
        if (raw.isValid()) {
            QVector<quint32> indexes;
            QVector<QPointF> at;
            double x = 0;
            for (int k = 0; k < p.text.size(); ++k) {
                indexes.append(p.text.at(k).unicode());
                at.append(firstOnly ? p.points.value(0) / fontScale + QPointF(x, 0) : p.points[k] / fontScale);
                if (firstOnly)
                    x += raw.advancesForGlyphIndexes(QVector<quint32>{indexes.last()}).value(0).x();
            }
            QGlyphRun run;
            run.setRawFont(raw);
            run.setGlyphIndexes(indexes);
            run.setPositions(at);
            painter->drawGlyphRun(QPointF(0, 0), run);
        }
    } else if (firstOnly) {
        painter->drawText(p.points.value(0) / fontScale, p.text);
    } else {
        for (int k = 0; k < p.text.size(); ++k)
            painter->drawText(p.points[k] / fontScale, p.text.mid(k, 1));
    }
    painter->restore();
}

} // namespace metafile
