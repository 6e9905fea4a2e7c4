#pragma once
// A decoded picture: a raster QImage, or a vector picture (a metafile) that paints itself at
// any scale. Cheap to copy: copies share the pixels or the records.

#include <atomic>
#include <memory>
#include <QImage>
#include <QRectF>
#include <QSize>

class QPainter;

// A picture that draws itself rather than holding pixels.
class VectorSource {
public:
    virtual ~VectorSource() = default;
    // Natural size in pixels at 96 dpi.
    virtual QSize naturalSize() const = 0;
    // Paints the whole picture into target (in the painter's coordinates), scaled to fill it.
    // The painter may carry a clip; only what lies inside it needs drawing.
    virtual void render(QPainter &painter, const QRectF &target) const = 0;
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
    std::shared_ptr<const std::atomic<int>> rows; // set while the picture is being filled
};
