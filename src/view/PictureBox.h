#pragma once
// A control that shows a Picture. With auto-size on it takes its picture's natural size and
// shows it from its top-left corner, one picture pixel on one device pixel (on a high-dpi
// screen a photo's box is smaller than its pixel count, in the widget's logical pixels).
// drawScaled() paints another picture filling the box, or covering a given extent (the zoomed
// view), without ever building the enlarged bitmap: only the exposed part is painted. Moved to
// a screen of another scale, the box keeps to the same device pixels and says so (rescaled).
// An animated picture plays, whichever way it is shown (see AnimationPlayer). A vector picture
// is painted by a TileRenderer: a drawing of many records from tiles rendered off the
// user-interface thread and kept.

#include "decode/Picture.h"

#include <QColor>
#include <QWidget>

class AnimationPlayer;
class TileRenderer;

class PictureBox : public QWidget {
    Q_OBJECT
public:
    // What a box shows was put there by one of the user's actions, and actions are numbered in
    // the order the user took them: a picture read on a worker that comes after the user has
    // moved on lands only in the boxes where nothing newer has been put since (see TopFirst).
    using Turn = quint64;
    // The number of an action taken now: larger than every one before it.
    static Turn nextTurn();

    explicit PictureBox(QWidget *parent = nullptr);

    // The picture property: shown at natural size; replaces any scaled drawing. Put there by an
    // action taken now, or by the action turn (a picture that came late, or a copy of another
    // box, which keeps that box's turn).
    void setPicture(const Picture &picture);
    void setPicture(const Picture &picture, Turn turn);
    const Picture &picture() const { return pic; }
    // The action that put in what the box shows.
    Turn turn() const { return shownTurn; }
    bool hasPicture() const { return !pic.isNull(); }

    // The box size, in logical pixels, that shows picture at its natural size on this box's
    // screen: a raster picture's pixels divided by the device pixel ratio, a drawing's own size.
    QSize naturalBoxSize(const Picture &picture) const;

    // Extents in picture pixels: a raster picture's own pixels, which are device pixels on any
    // screen, or a drawing's own units (logical pixels). They stay the same on every screen.
    // The box size, in logical pixels, that holds span (picture pixels) of a picture of this
    // kind, the span taken to whole device pixels.
    QSize boxSizeFor(QSizeF span, bool vector) const;
    // The box's size in picture pixels of what it shows: the picture's own size when the box
    // fits it, the extent it was drawn to, else the box's size converted.
    QSizeF pictureExtent() const;

    void setAutoSize(bool on) { autoSize = on; }
    bool isAutoSize() const { return autoSize; }

    // Draws picture scaled to the box's current size, kept until the next setPicture.
    void drawScaled(const Picture &picture);
    // Draws picture scaled to cover span (picture pixels, taken to whole device pixels) from
    // the box's top-left corner; the box is not resized (see boxSizeFor).
    void drawScaled(const Picture &picture, QSizeF span);
    bool showsScaledDrawing() const { return scaled; }

    // The path of the file the picture came from, kept by whoever sets it.
    QString tag;

    // What the box shows and where it stands, to put back after a picture that failed.
    struct Saved {
        Picture picture, drawing;
        bool scaled = false;
        QSizeF extent;
        QRect geometry;
        Turn turn = 0;
    };
    Saved save() const { return {pic, drawing, scaled, extent, geometry(), shownTurn}; }
    void restore(const Saved &saved);

    // Background painted behind the picture; invalid = transparent.
    void setBackground(const QColor &color);

    // Plays the animation of the picture shown, natural or scaled.
    AnimationPlayer *player() const { return animation; }
    // The animation's frame changed in this part of its canvas (in the picture's pixels).
    void frameChanged(const QRect &area);

    // A vector picture's tiles. waitForTiles() runs the event loop until the tiles asked for
    // are rendered and painted (false after timeoutMs): for whoever must see the whole drawing.
    const TileRenderer &tiles() const { return *tileRenderer; }
    TileRenderer &tiles() { return *tileRenderer; }
    bool waitForTiles(int timeoutMs = 30000);

signals:
    // The box took a new size on a screen of another scale, to show the same device pixels
    // there; whoever places it places it again.
    void rescaled();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The picture's natural size in logical pixels at ratio at (fractions kept), and the box
    // that holds it.
    static QSizeF naturalSizeAt(const Picture &picture, qreal at);
    static QSize naturalBoxSizeAt(const Picture &picture, qreal at);
    QSizeF naturalSizeF(const Picture &picture) const { return naturalSizeAt(picture, devicePixelRatioF()); }
    // span (picture pixels) in logical pixels at ratio at, taken to whole device pixels.
    static QSizeF logicalExtent(QSizeF span, bool vector, qreal at);
    // Where the shown picture is painted, in the box's logical pixels.
    QSizeF targetSize() const;
    // After a move to a screen of another ratio: the size that shows the same device pixels.
    void rescale(qreal from);

    // The picture the box paints: the scaled drawing, else its picture.
    const Picture &shown() const { return scaled ? drawing : pic; }

    Picture pic;
    Picture drawing;
    bool scaled = false;
    QSizeF extent; // the scaled drawing's extent in picture pixels; empty: it fills the box
    Turn shownTurn = 0;
    qreal ratio; // the device pixel ratio of the box's screen, as it last heard
    bool autoSize = true;
    QColor background;
    AnimationPlayer *animation;
    TileRenderer *tileRenderer;
};
