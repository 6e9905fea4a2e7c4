#pragma once
// Paints a vector picture. A drawing of few records (most are) is painted straight in the
// paint that asks for it, as it always was. A drawing of many records is painted from tiles:
// squares of the picture as it is displayed, TileSide device pixels a side, each rendered at
// the scale shown (never enlarged from a smaller rendering) on a worker thread and kept for the
// next paint, so a repaint replays no record. Only the tiles a paint asks for are made; until
// a tile is ready its place shows the white page, and it is repainted when the tile comes.
//
// Work no longer wanted is cancelled: all of it when another picture is shown or the renderer
// goes, the tiles of another scale when a paint shows a new one, tiles scrolled out of view.
// Each tile's render keeps to a work budget (RenderOptions): a drawing too costly to paint
// shows the part painted within it. The tiles kept are held to a memory budget; past it the
// tiles longest unused and out of view are let go.

#include "decode/Picture.h"

#include <atomic>
#include <memory>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QRect>

class QPainter;
class QWidget;

class TileRenderer : public QObject {
    Q_OBJECT
public:
    static constexpr int TileSide = 256;
    // A drawing of at most this many records' worth (VectorSource::paintCost) is painted
    // straight, without tiles.
    static constexpr qint64 QuickRecords = 2000;
    // Work units one tile's render may spend (see RenderOptions): a million records replayed
    // and two hundred thousand shapes painted, or fifty thousand shapes each filling the tile;
    // a few seconds of painting.
    static constexpr qint64 DefaultTileBudget = 16'000'000;
    // Bytes of tiles kept beyond those in view.
    static constexpr qint64 DefaultMemoryBudget = 64ll * 1024 * 1024;

    // widget: where the tiles are shown; its visible region is what is in view, and it is
    // updated where a tile arrives.
    explicit TileRenderer(QWidget *widget);
    ~TileRenderer() override;

    // The picture to be painted from now on: any other picture's tiles and work are let go.
    void show(const Picture &picture);

    // Paints the picture shown (a vector picture), filling target, within exposed (both in the
    // widget's logical pixels).
    void paint(QPainter &painter, const QRectF &target, const QRect &exposed);

    // Runs the event loop until no tile asked for is still being rendered, and the tiles that
    // came are painted; false when timeoutMs passed first.
    bool waitForTiles(int timeoutMs);

    int pendingTiles() const { return int(pending.size()); }
    int cachedTiles() const { return int(tiles.size()); }
    qint64 cachedBytes() const { return bytes; }
    // Tiles this renderer has rendered, and how many of them ended on the work budget.
    qint64 tilesRendered() const { return rendered; }
    qint64 tilesCutShort() const { return cutShort; }

    void setMemoryBudget(qint64 bytesKept) { memoryBudget = bytesKept; }
    void setTileBudget(qint64 units) { tileBudget = units; }

    // Where a tile lies: the displayed size it belongs to (in 1/64 device pixels, and the device
    // pixel ratio in 1/64) and its column and row.
    struct Key {
        qint64 width = 0, height = 0, ratio = 0;
        int column = 0, row = 0;
        bool operator==(const Key &) const = default;
    };

private:
    struct Tile {
        QImage image;
        quint64 used = 0;
    };
    struct Job {
        std::shared_ptr<std::atomic<bool>> cancelled;
        QRect update; // the widget's logical pixels to repaint when the tile comes
    };
    // What a worker hands its tile to, and whether there is still anyone to take it.
    struct Inbox;

    // The displayed picture's geometry in one paint.
    struct View {
        QSizeF target;   // logical size
        QPointF origin;  // logical top-left
        qreal ratio = 1; // device pixels per logical pixel
        QRect device;    // the displayed picture in device pixels, at (0, 0)
        qint64 keyWidth = 0, keyHeight = 0, keyRatio = 0;
        Key key(int column, int row) const { return {keyWidth, keyHeight, keyRatio, column, row}; }
        bool sameScale(const Key &k) const
        {
            return k.width == keyWidth && k.height == keyHeight && k.ratio == keyRatio;
        }
        QRect tileRect(int column, int row) const;
        QRectF logical(const QRect &deviceRect) const;
        QRect toDevice(const QRect &logicalRect) const;
    };

    void paintTile(QPainter &painter, const View &view, int column, int row);
    void request(const View &view, const Key &key, const QRect &rect);
    void delivered(const Key &key, const std::shared_ptr<std::atomic<bool>> &job, const QImage &image,
                   const RenderResult &result);
    void keep(const Key &key, const QImage &image, const RenderResult &result);
    void cancelUnwanted(const View &view, const QRect &wanted);
    void cancelAll();
    void evict();
    QRect inView(const View &view) const;

    QWidget *widget;
    std::shared_ptr<Inbox> inbox;
    Picture shownPicture;
    std::shared_ptr<const VectorSource> source; // its drawing
    View last;
    bool painted = false;
    QHash<Key, Tile> tiles;
    QHash<Key, Job> pending;
    qint64 bytes = 0;
    qint64 memoryBudget = DefaultMemoryBudget;
    qint64 tileBudget = DefaultTileBudget;
    quint64 clock = 0;
    qint64 rendered = 0;
    qint64 cutShort = 0;
};

size_t qHash(const TileRenderer::Key &key, size_t seed = 0);
