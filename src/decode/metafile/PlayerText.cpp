// Text: 8-bit strings resolved to Unicode, then measured, placed and drawn.

#include "Player.h"

#include "Gdi.h"
#include "Text.h"

#include <cmath>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QtMath>

namespace metafile {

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
        // A cell height: the em is smaller by the internal leading.
        if (f.height > 0 && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QFontMetricsF fm(font);
            const double cell = fm.ascent() + fm.descent();
            if (cell > 0)
                font.setPixelSize(qMax(1, qRound(px * px / cell)));
        }
        it = fontCache.insert(key, font);
    }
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

// Where a text command's string comes out and how large, in device units.
struct Player::TextLayout {
    QTransform place;          // to device units from the text's own axes: at the reference point, turned
    QRectF box;                // the text's box on its own axes (the reference point is the origin)
    QPointF baseline;          // where the glyphs start, on the text's own axes
    double sx = 1, sy = 1;     // device units per logical unit along x and y
    double fontScale = 1;      // device units per pixel of the font
    std::optional<QFont> font; // none without the GUI
    bool pairs = false;        // dx() holds x, y pairs
    int step = 1;              // entries of dx() per character
    bool hasDx = false;        // dx() gives every character's advance
};

namespace {

bool opaqueRect(const Cmd &c) { return (c.textFlags() & TextHasRect) && (c.textOptions() & TextOptionOpaque); }
bool clippedToRect(const Cmd &c) { return (c.textFlags() & TextHasRect) && (c.textOptions() & TextOptionClipped); }

} // namespace

void Player::drawText(const Cmd &c)
{
    if (resolve)
        runs.append(TextRun{c.text(), dc.font.charset, dc.font.face});
    const TextLayout layout = layoutText(c);
    if (!inPath)
        noteText(c, layout);
    if (!painter || inPath || !layout.font || !paints(current))
        return;
    paintText(c, layout);
}

// Measures and places the text; with TA_UPDATECP it moves the current position past it.
Player::TextLayout Player::layoutText(const Cmd &c)
{
    TextLayout t;
    const QString &s = c.text();
    const bool updateCp = (dc.textAlign & TextAlignUpdateCp) != 0;
    const QPointF ref = updateCp ? dc.cur : c.point();
    const QTransform m = logToDev();
    const QPointF p = m.map(ref);
    t.sy = std::hypot(m.m21(), m.m22());
    t.sx = std::hypot(m.m11(), m.m12());
    double h = std::abs(double(dc.font.height)) * t.sy;
    if (h <= 0)
        h = 12 * drawing.devPerPx;
    t.pairs = c.textFlags() & TextDxPairs;
    t.step = t.pairs ? 2 : 1;
    t.hasDx = c.dx().size() >= s.size() * t.step && !s.isEmpty();

    QPointF axis = m.map(QPointF(1, 0)) - m.map(QPointF(0, 0));
    if (axis.x() < 0)
        axis = -axis;
    const double angle = qRadiansToDegrees(std::atan2(axis.y(), axis.x())) - dc.font.escapement / 10.0;

    // Fonts need the GUI; without it (a plain core application) the text's extent is estimated
    // and the text is not drawn.
    const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    std::optional<QFontMetricsF> fm;
    if (gui) {
        t.font = makeFont(h, &t.fontScale);
        fm.emplace(*t.font);
    }
    // Width in device units.
    double width = 0;
    if (t.hasDx) {
        for (int k = 0; k < s.size(); ++k)
            width += c.dx()[k * t.step] * t.sx;
    } else {
        width = fm ? fm->horizontalAdvance(s) * t.fontScale : 0.55 * h * s.size();
    }
    const double ascent = fm ? fm->ascent() * t.fontScale : 0.8 * h;
    const double descent = fm ? fm->descent() * t.fontScale : 0.2 * h;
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
    if (updateCp && t.sx > 0) {
        // Past the text along its baseline, and with per-glyph offsets (x, y pairs) up by
        // their sum, as the glyphs were placed.
        double rise = 0;
        if (t.hasDx && t.pairs)
            for (int k = 0; k < s.size(); ++k)
                rise += c.dx()[k * t.step + 1] * t.sy;
        const double a = qDegreesToRadians(angle);
        const QPointF adv = m.inverted().map(
            p + QPointF(width * std::cos(a) + rise * std::sin(a), width * std::sin(a) - rise * std::cos(a)));
        dc.cur = (dc.textAlign & TextAlignHorizontal) == TextAlignRight ? ref : adv;
    }
    t.place.translate(p.x(), p.y());
    t.place.rotate(angle);
    t.box = QRectF(x0, y0 - ascent, width, ascent + descent);
    t.baseline = QPointF(x0, y0);
    return t;
}

// Bounds: the text box, turned, plus any opaque rectangle.
void Player::noteText(const Cmd &c, const TextLayout &t)
{
    const QTransform m = logToDev();
    frameAtFirstDraw();
    if (!c.text().isEmpty()) {
        const QRectF box = t.place.mapRect(t.box);
        note(clippedToRect(c) ? box.intersected(m.mapRect(c.rect().normalized())) : box);
    }
    if (opaqueRect(c))
        note(m.mapRect(c.rect().normalized()));
}

void Player::paintText(const Cmd &c, const TextLayout &t)
{
    const bool opaque = opaqueRect(c);
    prepare();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (opaque)
        painter->fillRect(c.rect().normalized(), colour(dc.bkColor));
    if (c.text().isEmpty())
        return;
    painter->save();
    if (clippedToRect(c))
        painter->setClipRect(c.rect().normalized(), Qt::IntersectClip);
    painter->setTransform(t.place * devToPainter);
    if (dc.bkMode == BkMode::Opaque && !opaque)
        painter->fillRect(t.box, colour(dc.bkColor));
    painter->translate(t.baseline.x(), t.baseline.y());
    painter->scale(t.fontScale, t.fontScale);
    painter->setFont(*t.font);
    painter->setPen(colour(dc.textColor));
    // Large text on the output goes through outlines: the glyph cache would hold a bitmap of
    // every glyph at that size. Text too large to show any shape is left out.
    // The glyphs' size on the output along each axis: a very uneven or very large scale makes
    // Qt's glyph bitmaps huge, so such text is filled as outlines too.
    const QTransform glyphs = painter->transform();
    const double alongX = std::hypot(glyphs.m11(), glyphs.m12()) * t.font->pixelSize();
    const double alongY = std::hypot(glyphs.m21(), glyphs.m22()) * t.font->pixelSize();
    const double onScreen = qMax(alongX, alongY);
    if (onScreen < 200000)
        putGlyphs(c, t, onScreen > 512 || alongX > 64 * alongY || alongY > 64 * alongX);
    painter->restore();
}

// Draws the string at the painter's origin, character by character where the file gives advances.
void Player::putGlyphs(const Cmd &c, const TextLayout &t, bool outlines)
{
    const QString &s = c.text();
    auto put = [&](const QPointF &at, const QString &piece) {
        if (outlines) {
            QPainterPath glyphs;
            glyphs.addText(at, *t.font, piece);
            painter->fillPath(glyphs, colour(dc.textColor));
        } else {
            painter->drawText(at, piece);
        }
    };
    if (!t.hasDx) {
        put(QPointF(0, 0), s);
        return;
    }
    double x = 0, y = 0;
    for (int k = 0; k < s.size(); ++k) {
        int n = 1;
        if (s.at(k).isHighSurrogate() && k + 1 < s.size())
            n = 2;
        put(QPointF(x, y), s.mid(k, n));
        for (int j = 0; j < n; ++j) {
            x += c.dx()[(k + j) * t.step] * t.sx / t.fontScale;
            if (t.pairs)
                y -= c.dx()[(k + j) * t.step + 1] * t.sy / t.fontScale;
        }
        k += n - 1;
    }
}

} // namespace metafile
