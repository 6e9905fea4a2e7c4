#pragma once
// A decoded picture: a raster QImage, or a vector picture (a metafile) that paints itself at
// any scale. Cheap to copy: copies share the pixels or the records. An animated GIF is its
// first frame plus the Animation that decodes the others.

#include <memory>
#include <QImage>
#include <QRectF>
#include <QSize>

class Animation;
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

    bool isNull() const;
    QSize size() const; // natural size in pixels
    bool isVector() const { return bool(vector); }
    const QImage &image() const { return raster; } // null for a vector picture

    // The same picture with the animation whose first frame it is.
    Picture withAnimation(std::shared_ptr<const Animation> animation) const;
    bool isAnimated() const { return bool(frames); }
    const std::shared_ptr<const Animation> &animation() const { return frames; }

    // Draws the whole picture scaled into target, painting only the part inside the painter's
    // clip (or exposed). Raster pictures are drawn smoothly when scaled; vector pictures on a
    // white page.
    void draw(QPainter &painter, const QRectF &target) const;

    // A raster copy at the given size (for consumers that need pixels: the clipboard, tests).
    QImage toImage(const QSize &size) const;
    QImage toImage() const { return toImage(size()); }

    bool sharesWith(const Picture &other) const;

private:
    QImage raster;
    std::shared_ptr<const VectorSource> vector;
    std::shared_ptr<const Animation> frames;
};
