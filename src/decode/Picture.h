#pragma once
// A decoded picture: a raster QImage, or a vector picture (a metafile) that paints itself at
// any scale. Cheap to copy: copies share the pixels or the records. An animated GIF is its
// first frame plus the Animation that decodes the others.

#include <atomic>
#include <functional>
#include <memory>
#include <QImage>
#include <QRectF>
#include <QSize>

class Animation;
class QPainter;

// How one render of a vector picture goes: painting on a worker thread stops when the work is
// no longer wanted, a picture too costly to paint ends in a part of it, and a picture painted
// in pieces comes out seamless.
struct RenderOptions {
    // Asked as the render goes; true ends it where it is.
    std::function<bool()> cancelled;
    // Work units the render may spend, 0 for no limit: one a record replayed, and for what a
    // record paints, more the more output pixels and points it covers.
    qint64 budget = 0;
    // The render is one piece of the picture (its painter clipped to it), the others painted
    // apart: what crosses from one piece to the next must meet at the edge.
    bool inPieces = false;
};

// How a render with options ended.
struct RenderResult {
    bool complete = true;   // false: ended early, by the budget or cancelled
    bool cancelled = false; // ended because the work was no longer wanted
    qint64 work = 0;        // work units spent
};

// A picture that draws itself rather than holding pixels.
class VectorSource {
public:
    virtual ~VectorSource() = default;
    // Natural size in pixels at 96 dpi.
    virtual QSize naturalSize() const = 0;
    // Paints the whole picture into target (in the painter's coordinates), scaled to fill it.
    // The painter may carry a clip; only what lies inside it needs drawing.
    virtual void render(QPainter &painter, const QRectF &target) const = 0;
    // The same with options. Safe on any thread, several at once: a render keeps its state
    // to itself.
    virtual RenderResult renderWithin(QPainter &painter, const QRectF &target, const RenderOptions &) const
    {
        render(painter, target);
        return {};
    }
    // How many records a render replays (0: unknown).
    virtual qint64 records() const { return 0; }
    // What a paint costs in records' worth, to tell a quick picture from a slow one (0: unknown).
    virtual qint64 paintCost() const { return records(); }
};

class Picture {
public:
    Picture() = default;
    static Picture fromImage(const QImage &image);
    static Picture fromVector(std::shared_ptr<const VectorSource> vector);
    // A raster picture a decoder is still filling from the top: rows holds how many of its top
    // rows are in (the decoder stores it with release order after writing them). Only those
    // rows are ever read here; the rest is drawn as nothing, so what lies behind shows.
    static Picture filling(const QImage &image, std::shared_ptr<const std::atomic<int>> rows);

    bool isNull() const;
    // False while a decoder still fills the picture's lower rows.
    bool isComplete() const;
    QSize size() const; // natural size in pixels
    bool isVector() const { return bool(vector); }
    const QImage &image() const { return raster; } // null for a vector picture
    // The drawing of a vector picture; null for a raster picture.
    const std::shared_ptr<const VectorSource> &vectorSource() const { return vector; }

    // The same picture with the animation whose first frame it is.
    Picture withAnimation(std::shared_ptr<const Animation> animation) const;
    bool isAnimated() const { return bool(frames); }
    const std::shared_ptr<const Animation> &animation() const { return frames; }

    // Draws the whole picture scaled into target, painting only the part inside the painter's
    // clip (or exposed). Raster pictures are drawn smoothly when scaled; vector pictures on a
    // white page.
    void draw(QPainter &painter, const QRectF &target) const;

    // A raster copy at the given size (for consumers that need pixels: the clipboard, tests);
    // rows still to come are black.
    QImage toImage(const QSize &size) const;
    QImage toImage() const { return toImage(size()); }

    bool sharesWith(const Picture &other) const;

private:
    // The rows that may be read now: all of them once the picture is complete.
    int readyRows() const;

    QImage raster;
    std::shared_ptr<const VectorSource> vector;
    std::shared_ptr<const Animation> frames;
    std::shared_ptr<const std::atomic<int>> rows; // set while the picture is being filled
};
