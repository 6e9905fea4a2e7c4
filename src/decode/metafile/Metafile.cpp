#include "Metafile.h"

#include "common/Failure.h"
#include "Gdi.h"
#include "Inspect.h"
#include "Parsers.h"
#include "Player.h"
#include "texts.h"

#include <algorithm>
#include <cmath>
#include <QPainter>
#include <QtEndian>

namespace metafile {

namespace {

constexpr int MaxSide = 32767;

bool usable(const QSizeF &px)
{
    return px.width() >= 1 && px.height() >= 1 && px.width() <= MaxSide && px.height() <= MaxSide;
}

QSize rounded(const QSizeF &px) { return QSize(qMax(1, qRound(px.width())), qMax(1, qRound(px.height()))); }

// Pixels (96 dpi) per unit of a WMF window extent under a mapping mode.
double pixelsPerWindowUnit(MapMode mapMode)
{
    switch (mapMode) {
    case MapMode::LoMetric: return 0.1 * 96 / 25.4;
    case MapMode::HiMetric: return 0.01 * 96 / 25.4;
    case MapMode::LoEnglish: return 0.96;
    case MapMode::HiEnglish: return 0.096;
    default: return 96.0 / 1440; // twips, the unit WMF players assume for the others
    }
}

bool startsLikeEmf(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    return bytes.size() >= EmfSignatureOffset + 4 && qFromLittleEndian<quint32>(p) == quint32(EmfRecord::Header) &&
           qFromLittleEndian<quint32>(p + EmfSignatureOffset) == EmfSignature;
}

// A bounding box taken as pixels, made to fit the largest side accepted.
QSize fromBounds(const QRectF &bounds)
{
    QSizeF s = bounds.size();
    const double longest = qMax(s.width(), s.height());
    if (longest > MaxSide)
        s *= MaxSide / longest;
    return rounded(s);
}

// A record drawn with a raster operation (XOR and the like) costs about as much as this many
// others: Qt's raster engine hands each such primitive to its thread pool, some 0.1 ms apiece.
constexpr qint64 RasterOpWeight = 20;

bool isRasterOp(Rop2 mode)
{
    return mode == Rop2::Not || mode == Rop2::XorPen || mode == Rop2::MaskPen || mode == Rop2::MergePen;
}

// The records of d in records' worth, each after a raster operation is chosen (until another
// mode is) weighted as above.
qint64 paintCostOf(const Drawing &d)
{
    qint64 cost = 0;
    bool rasterOp = false;
    for (const Cmd &c : d.cmds) {
        if (c.op() == Op::SetRop2)
            rasterOp = isRasterOp(c.rop2());
        cost += rasterOp ? RasterOpWeight : 1;
    }
    return cost;
}

class MetafileSource final : public VectorSource {
public:
    explicit MetafileSource(std::shared_ptr<const Drawing> d, QSize size)
        : drawing(std::move(d)), natural(size), cost(paintCostOf(*drawing))
    {}

    QSize naturalSize() const override { return natural; }

    void render(QPainter &painter, const QRectF &target) const override { paint(painter, target, nullptr); }

    RenderResult renderWithin(QPainter &painter, const QRectF &target, const RenderOptions &options) const override
    {
        return paint(painter, target, &options);
    }

    qint64 records() const override { return qint64(drawing->cmds.size()); }
    qint64 paintCost() const override { return cost; }

private:
    RenderResult paint(QPainter &painter, const QRectF &target, const RenderOptions *options) const
    {
        const QRectF &frame = drawing->frame;
        if (target.isEmpty() || frame.isEmpty())
            return {};
        painter.save();
        painter.setClipRect(target, Qt::IntersectClip);
        QTransform devToTarget;
        devToTarget.translate(target.x(), target.y());
        devToTarget.scale(target.width() / frame.width(), target.height() / frame.height());
        devToTarget.translate(-frame.x(), -frame.y());
        QRectF visible = painter.clipBoundingRect();
        if (visible.isEmpty())
            visible = target;
        visible = devToTarget.inverted().mapRect(visible.intersected(target));
        const QTransform toPainter = devToTarget * painter.transform();
        Player player(*drawing, painter, toPainter, visible, options);
        player.run();
        painter.restore();
        return player.result();
    }

    std::shared_ptr<const Drawing> drawing;
    QSize natural;
    qint64 cost;
};

struct Prepared {
    std::shared_ptr<Drawing> drawing;
    QSize size;
    QList<TextRun> runs;
};

// An EMF's natural size and frame: its header's frame, else its bounds, else what it draws.
void emfSize(const Drawing &d, const QRectF &drawn, QSize *size, QRectF *frame)
{
    const QRectF f = d.emfFrame.normalized();
    const QSizeF px(f.width() * 96 / 2540, f.height() * 96 / 2540);
    const QSizeF res = d.deviceRes;
    if (usable(px)) {
        *size = rounded(px);
        *frame = QRectF(f.x() * res.width() / 100, f.y() * res.height() / 100, f.width() * res.width() / 100,
                        f.height() * res.height() / 100);
        return;
    }
    const QRectF b = d.emfBounds.normalized().adjusted(0, 0, 1, 1);
    const QSizeF bpx(b.width() / res.width() * 96 / 25.4, b.height() / res.height() * 96 / 25.4);
    if (usable(bpx) && d.emfBounds.width() >= 0) {
        *size = rounded(bpx);
        *frame = b;
    } else if (!drawn.isEmpty()) {
        *frame = drawn;
        *size = fromBounds(
            QRectF(0, 0, drawn.width() / res.width() * 96 / 25.4, drawn.height() / res.height() * 96 / 25.4));
    }
}

// A WMF's natural size and frame: its placeable box, else its first window, else what it draws.
void wmfSize(const Drawing &d, const Player &dry, QSize *size, QRectF *frame)
{
    const auto window = dry.windowFrame();
    if (d.placeable && d.unitsPerInch > 0) {
        const QSizeF px(d.placeableBox.width() * 96 / d.unitsPerInch, d.placeableBox.height() * 96 / d.unitsPerInch);
        if (usable(px)) {
            *size = rounded(px);
            // Nothing drawn: the box itself is the frame of an empty picture.
            *frame = window && !window->isEmpty() ? *window : QRectF(QPointF(0, 0), d.placeableBox.size());
        }
    }
    if (size->isEmpty() && dry.windowExtSeen() && window && !window->isEmpty()) {
        const double k = pixelsPerWindowUnit(dry.firstWindowMapMode());
        const QSizeF ext = dry.firstWindowExtent();
        const QSizeF px(std::abs(ext.width()) * k, std::abs(ext.height()) * k);
        if (usable(px) && px.width() >= 15.5 && px.height() >= 15.5) {
            *size = rounded(px);
            *frame = *window;
        }
    }
    const QRectF drawn = dry.drawnBounds();
    if (size->isEmpty() && !drawn.isEmpty()) {
        *frame = drawn;
        *size = fromBounds(drawn);
    }
}

Prepared prepare(const QByteArray &bytes, const std::atomic<bool> *stop = nullptr)
{
    if (!looksLikeMetafile(bytes))
        throw Failure(texts::unknownMetafile);
    Prepared out;
    auto d = std::make_shared<Drawing>();
    d->stop = stop;
    bool emf = startsLikeEmf(bytes);
    asFailure([&] {
        if (emf)
            parseEmf(bytes, *d);
        else
            parseWmf(bytes, *d);
    });
    // A WMF that carries in its escapes a whole EMF whose EMF+ records draw, or that has no
    // drawing of its own, is drawn from that EMF, as the program that wrote both meant.
    const bool embedded = !emf && d->embeddedEmfSize > 0 && d->embeddedEmf.size() == d->embeddedEmfSize &&
                          startsLikeEmf(d->embeddedEmf) && d->embeddedEmf.contains("EMF+");
    if (embedded) {
        auto inner = std::make_shared<Drawing>();
        inner->stop = stop;
        try {
            parseEmf(d->embeddedEmf, *inner);
            const bool drawsPlus = std::any_of(inner->cmds.begin(), inner->cmds.end(), [](const Cmd &c) {
                return c.op() == Op::PlusFill || c.op() == Op::PlusStroke || c.op() == Op::PlusImage ||
                       c.op() == Op::PlusText || c.op() == Op::PlusDriverText;
            });
            if (drawsPlus || d->cmds.empty()) {
                d = inner;
                emf = true;
            }
        } catch (const Failure &e) {
            if (e.code() == Failure::Code::Stopped)
                throw;
        }
    }
    d->embeddedEmf = QByteArray();
    if (d->cmds.empty() && (d->truncated || d->damagedRecords > 0))
        throw Failure(texts::noRecords);

    // Provisional scale for defaults (a font of height 0) during the dry run.
    if (emf)
        d->devPerPx = d->deviceRes.width() * 25.4 / 96;
    else if (d->placeable && d->unitsPerInch > 0)
        d->devPerPx = d->unitsPerInch / 96.0;
    else
        d->devPerPx = 15;

    Player dry(*d);
    asFailure([&] { dry.run(); });
    out.runs = dry.textRuns();
    const QRectF drawn = dry.drawnBounds();

    QSize size;
    QRectF frame;
    if (emf)
        emfSize(*d, drawn, &size, &frame);
    else
        wmfSize(*d, dry, &size, &frame);
    if (size.isEmpty() || frame.isEmpty() || !std::isfinite(frame.width()) || !std::isfinite(frame.height()))
        throw Failure(texts::invalidSize);
    d->frame = frame;
    d->devPerPx = frame.width() / size.width();
    d->stop = nullptr; // the flag's owner may go before the drawing
    out.drawing = d;
    out.size = size;
    return out;
}

} // namespace

bool looksLikeMetafile(const QByteArray &bytes)
{
    if (bytes.size() < 18)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    if (qFromLittleEndian<quint32>(p) == WmfPlaceableKey)
        return true;
    const quint16 type = qFromLittleEndian<quint16>(p);
    const quint16 headerWords = qFromLittleEndian<quint16>(p + 2);
    if ((type == WmfMemoryMetafile || type == WmfDiskMetafile) && headerWords == WmfHeaderWords)
        return true;
    return startsLikeEmf(bytes);
}

std::shared_ptr<const VectorSource> load(const QByteArray &bytes, const std::atomic<bool> *stop)
{
    Prepared p = prepare(bytes, stop);
    return std::make_shared<MetafileSource>(std::move(p.drawing), p.size);
}

Inspection inspect(const QByteArray &bytes)
{
    Prepared p = prepare(bytes);
    Inspection out;
    out.naturalSize = p.size;
    for (const TextRun &run : p.runs) {
        out.texts.append(run.text);
        out.charsets.append(int(run.charset));
    }
    out.commands = int(p.drawing->cmds.size());
    out.damagedRecords = p.drawing->damagedRecords;
    out.truncated = p.drawing->truncated;
    return out;
}

} // namespace metafile
