/*
 * Draws large vector pictures as fixed-size tiles in device pixels, rendered on a shared thread
 * pool and cached per scale. paint works out a View from the target rect and the painter's pixel
 * ratio, draws the cached tiles that cover the exposed area, and queues a job for each one that is
 * missing. A finished job reaches the window thread through the Inbox, is kept, and triggers a
 * repaint of its area. Jobs share an atomic flag that cancels them, and evict frees tiles out of
 * view, least recently used first, once the cache is past its memory budget.
 */
#include "TileRenderer.h"

#include "platform/process.h"

#include <algorithm>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QtMath>
#include <QWidget>
#include <vector>

namespace {

// Set when the application closes: every tile under way stops.
std::atomic<bool> closing{false};

// Declared ahead because stopWorkers, which workers registers, must call it.
QThreadPool &workers();

void stopWorkers()
{
    // Setting the flag first lets running tiles end early through their cancelled check, so
    // waitForDone returns sooner.
    closing = true;
    workers().waitForDone();
}

QThreadPool &workers()
{
    // Built once, on first use, and never deleted.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
        p->setExpiryTimeout(5000);
        // Before the application's fonts and screens go: a tile may be drawing text.
        qAddPostRoutine(stopWorkers);
        return p;
    }();
    return *pool;
}

// Renders the part rect (device pixels) of source displayed at target size and ratio, on a
// white page. Runs on any thread.
QImage renderTile(const VectorSource &source, const QSizeF &target, qreal ratio, const QRect &rect,
                  const RenderOptions &options, RenderResult *result)
{
    QImage image(rect.size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The rect's corner in logical units; translating by its negative draws that corner at the
    // image's origin, so the image holds just this tile of the full-size rendering.
    const QPointF at = QPointF(rect.topLeft()) / ratio;
    painter.translate(-at);
    painter.setClipRect(QRectF(at, QSizeF(rect.size()) / ratio));
    *result = source.renderWithin(painter, QRectF(QPointF(0, 0), target), options);
    return image;
}

} // namespace

size_t qHash(const TileRenderer::Key &key, size_t seed)
{
    // Hashes the same fields as the key's scale and position, so tiles of different sizes or pixel
    // ratios never collide as equal keys.
    return qHashMulti(seed, key.width, key.height, key.ratio, key.column, key.row);
}

// Shared by the renderer and every queued job, so a job that finishes after the renderer is gone
// still has a valid mutex and sees a null owner.
struct TileRenderer::Inbox {
    QMutex mutex;
    TileRenderer *owner = nullptr;

    void post(const Key &key, const std::shared_ptr<std::atomic<bool>> &job, const QImage &image,
              const RenderResult &result)
    {
        // Under the lock the owner cannot go; once it has gone, the queued call is dropped.
        QMutexLocker lock(&mutex);
        if (owner)
            QMetaObject::invokeMethod(
                owner, [to = owner, key, job, image, result] { to->delivered(key, job, image, result); },
                Qt::QueuedConnection);
    }
};

// Tiles on the right and bottom edges are cut to the device rect, so they can be smaller than
// TileSide.
QRect TileRenderer::View::tileRect(int column, int row) const
{
    return QRect(column * TileSide, row * TileSide, TileSide, TileSide).intersected(device);
}

QRectF TileRenderer::View::logical(const QRect &deviceRect) const
{
    return QRectF(origin + QPointF(deviceRect.topLeft()) / ratio, QSizeF(deviceRect.size()) / ratio);
}

QRect TileRenderer::View::toDevice(const QRect &logicalRect) const
{
    // Logical rect made relative to the target's origin, then scaled to device pixels, widened to
    // whole pixels and clipped to the picture.
    const QRectF r(QPointF(logicalRect.topLeft()) - origin, QSizeF(logicalRect.size()));
    return QRectF(r.topLeft() * ratio, r.size() * ratio).toAlignedRect().intersected(device);
}

TileRenderer::TileRenderer(QWidget *w) : QObject(w), widget(w), inbox(std::make_shared<Inbox>())
{
    inbox->owner = this;
}

TileRenderer::~TileRenderer()
{
    {
        QMutexLocker lock(&inbox->mutex);
        // Cleared under the lock before cancelling, so no job can queue a call to this object from
        // now on.
        inbox->owner = nullptr;
    }
    cancelAll();
}

void TileRenderer::show(const Picture &picture)
{
    // The same drawing keeps its cache; any other one drops every tile and every job.
    if (picture.vectorSource() == source)
        return;
    cancelAll();
    tiles.clear();
    bytes = 0;
    painted = false;
    shownPicture = picture;
    source = picture.vectorSource();
}

void TileRenderer::paint(QPainter &painter, const QRectF &target, const QRect &exposed)
{
    if (!source || target.isEmpty())
        return;
    // Cheap drawings are painted straight away, with no tiles.
    if (source->paintCost() <= QuickRecords) {
        shownPicture.draw(painter, target);
        return;
    }
    View view;
    view.target = target.size();
    view.origin = target.topLeft();
    view.ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSizeF size = view.target * view.ratio;
    view.device = QRect(0, 0, qCeil(size.width()), qCeil(size.height()));
    // Keys hold sizes and ratios in 1/64 units so they compare as integers: a ratio of 1.25 gives
    // 80, and a width of 801.3 device pixels gives 51283.
    view.keyWidth = qRound64(size.width() * 64);
    view.keyHeight = qRound64(size.height() * 64);
    view.keyRatio = qRound64(view.ratio * 64);
    last = view;
    painted = true;
    const QRect wanted = view.toDevice(exposed);
    if (!wanted.isEmpty()) {
        // Integer division turns device pixels into tile indices: were TileSide 256, device rows
        // 300 to 700 would cover tile rows 1 and 2.
        for (int row = wanted.top() / TileSide; row <= wanted.bottom() / TileSide; ++row)
            for (int column = wanted.left() / TileSide; column <= wanted.right() / TileSide; ++column)
                paintTile(painter, view, column, row);
    }
    // Cancelling after requesting keeps the jobs just asked for, since they lie in wanted.
    cancelUnwanted(view, wanted);
    evict();
}

void TileRenderer::paintTile(QPainter &painter, const View &view, int column, int row)
{
    const Key key = view.key(column, row);
    const QRect rect = view.tileRect(column, row);
    const auto it = tiles.find(key);
    if (it != tiles.end()) {
        // Stamps the tile with the clock, so evict frees it later than tiles that have not been
        // drawn since.
        it->used = ++clock;
        painter.drawImage(view.logical(rect).topLeft(), it->image);
        return;
    }
    // A white placeholder, the same as the tile's background, until the tile comes.
    painter.fillRect(view.logical(rect), Qt::white);
    request(view, key, rect);
}

void TileRenderer::request(const View &view, const Key &key, const QRect &rect)
{
    // A job already under way for this key is not started twice.
    if (pending.contains(key))
        return;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // The job's area in logical widget coordinates, which delivered passes to update.
    pending.insert(key, Job{cancelled, view.logical(rect).toAlignedRect()});
    workers().start([box = inbox, drawing = source, target = view.target, ratio = view.ratio, rect, key, cancelled,
                     budget = tileBudget] {
        platform::giveWayToWindowThread();
        RenderOptions options;
        options.budget = budget;
        options.inPieces = true;
        // Checked before and during rendering; closing stops every job at once.
        options.cancelled = [&cancelled] { return cancelled->load(std::memory_order_relaxed) || closing.load(); };
        if (options.cancelled())
            return;
        RenderResult result;
        const QImage image = renderTile(*drawing, target, ratio, rect, options, &result);
        // A cancelled result is never posted.
        if (!result.cancelled)
            box->post(key, cancelled, image, result);
    });
}

void TileRenderer::delivered(const Key &key, const std::shared_ptr<std::atomic<bool>> &job, const QImage &image,
                             const RenderResult &result)
{
    const auto it = pending.constFind(key);
    // A key that was cancelled and then requested again holds a new flag, so a late result from
    // the older job fails the pointer comparison.
    if (it == pending.cend() || it->cancelled != job)
        return; // work that was cancelled after it was done
    const QRect update = it->update;
    pending.erase(it);
    keep(key, image, result);
    widget->update(update);
    evict();
}

void TileRenderer::keep(const Key &key, const QImage &image, const RenderResult &result)
{
    // Any tile already kept under this key has its size taken off the total before it is replaced.
    const auto old = tiles.constFind(key);
    if (old != tiles.cend())
        bytes -= old->image.sizeInBytes();
    tiles.insert(key, Tile{image, ++clock});
    bytes += image.sizeInBytes();
    ++rendered;
    // Counts tiles whose rendering did not finish, from the result's complete flag.
    if (!result.complete)
        ++cutShort;
}

// The device pixels of the displayed picture that the widget shows now.
QRect TileRenderer::inView(const View &view) const { return view.toDevice(widget->visibleRegion().boundingRect()); }

// Cancels the tiles under way that are of another scale, or neither in view nor just asked for.
void TileRenderer::cancelUnwanted(const View &view, const QRect &wanted)
{
    // Tiles just asked for but outside the visible region are kept too.
    const QRect keepArea = inView(view).united(wanted);
    for (auto it = pending.begin(); it != pending.end();) {
        const Key &k = it.key();
        if (view.sameScale(k) && view.tileRect(k.column, k.row).intersects(keepArea)) {
            ++it;
            continue;
        }
        it->cancelled->store(true);
        it = pending.erase(it);
    }
}

void TileRenderer::cancelAll()
{
    for (const Job &job : std::as_const(pending))
        job.cancelled->store(true);
    pending.clear();
}

// Past the memory budget, lets go of the tiles out of view, longest unused first.
void TileRenderer::evict()
{
    if (bytes <= memoryBudget)
        return;
    // With no paint yet, visible stays empty, so every tile can be evicted.
    const QRect visible = painted ? inView(last) : QRect();
    std::vector<std::pair<quint64, Key>> candidates;
    for (auto it = tiles.cbegin(); it != tiles.cend(); ++it) {
        const Key &k = it.key();
        // Tiles in view at the last scale are never candidates, so the total can stay above the
        // budget.
        if (!(painted && last.sameScale(k) && last.tileRect(k.column, k.row).intersects(visible)))
            candidates.emplace_back(it->used, k);
    }
    // Oldest use first.
    std::sort(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[used, key] : candidates) {
        if (bytes <= memoryBudget)
            break;
        // Keeps the running total matching the tiles removed.
        bytes -= tiles.value(key).image.sizeInBytes();
        tiles.remove(key);
    }
}

// Pumps events until every queued tile has come, returning false once timeoutMs runs out first.
bool TileRenderer::waitForTiles(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QCoreApplication::processEvents(); // a paint still to come asks for its tiles
    while (!pending.isEmpty()) {
        if (deadline.hasExpired())
            return false;
        // Delivery happens through the queued calls, so events must be processed for pending to
        // empty.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!pending.isEmpty())
            QThread::msleep(1);
    }
    QCoreApplication::processEvents(); // the paints of the tiles that came
    return true;
}
