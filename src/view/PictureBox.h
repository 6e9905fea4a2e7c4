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

#include <algorithm>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AnimationPlayer;
class PictureClaim;
class TileRenderer;

class PictureBox : public QWidget {
    Q_OBJECT
public:
    // What a box shows was put there by one of the user's actions, and actions are numbered in
    // the order the user took them: a picture read on a worker that comes after the user has
    // moved on lands only in the boxes where nothing newer has been put since (see PictureClaim).
    using Turn = quint64;
    // The number of an action taken now: larger than every one before it.
    static Turn nextTurn();

    explicit PictureBox(QWidget *parent = nullptr);
    ~PictureBox() override;

    // The picture property, put there by an action taken now: shown at natural size; replaces
    // any scaled drawing, and every picture still on its way into the box lands elsewhere only.
    void setPicture(const Picture &picture);
    // The picture property as the user knows it: the settled picture, or the top of a picture
    // still on its way that covers it.
    const Picture &picture() const;
    // A picture is there or on its way: a box waiting for its picture holds it already.
    bool hasPicture() const { return !pic.isNull() || !claims.empty(); }
    // The action that put in the settled picture.
    Turn turn() const { return settledTurn; }
    // The action whose picture the box shows now: the settled one's, or that of a picture on its
    // way whose top it shows (pictures on their way that show nothing yet do not count).
    Turn shownTurn() const;

    // Pictures on their way (see PictureClaim): the box holds the claim, newer than what it
    // shows, until it lands here, lands elsewhere only or is dropped.
    void hold(const std::shared_ptr<PictureClaim> &claim);
    // Takes what from holds, as it is: its settled picture with that picture's turn, and the
    // claims of the pictures still on their way into it. What this box held before is let go.
    // The box is sized for what it now shows, where it stands (its window places it).
    void copyFrom(const PictureBox &from);
    // The picture pixels (a drawing's own units) the box would cover holding picture settled
    // at natural size: the picture's own with auto-size on, else the box's own extent.
    QSizeF extentHolding(const Picture &picture) const;
    // The same for a picture of that size and kind.
    QSizeF extentHolding(QSize pictureSize, bool vector) const;
    // The box's size and device pixel ratio as they stood when it went: what a picture still on
    // its way into it would have covered there.
    struct LastExtent {
        QSize size;
        qreal ratio = 1.0;
    };
    std::shared_ptr<const LastExtent> lastExtent() const { return last; }
    // Sizes the box, later, to cover span picture pixels (as boxSizeFor gives it for what the
    // box then shows); once the box has gone, its last extent takes that size instead, for the
    // pictures still on their way into it.
    std::function<void(QSizeF span)> sizeLater();

    // The box size, in logical pixels, that shows picture at its natural size on this box's
    // screen: a raster picture's pixels divided by the device pixel ratio, a drawing's own size.
    QSize naturalBoxSize(const Picture &picture) const;
    // Asked now, answered later: the natural box size of what the box holds now, once the
    // pictures on their way into it at this moment have come (the newest of them that landed,
    // else the picture settled now). Empty when that is no picture.
    std::function<QSize()> naturalBoxSizeOnceIn() const;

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

    // Draws picture scaled to the box's current size, kept until the picture property changes.
    // A drawing of the same picture property: the settled picture and the claims stay.
    void drawScaled(const Picture &picture);
    // Draws picture scaled to cover span (picture pixels, taken to whole device pixels) from
    // the box's top-left corner; the box is not resized (see boxSizeFor).
    void drawScaled(const Picture &picture, QSizeF span);
    // The same for a drawing the user asked for at turn madeAt, drawn once the pictures asked for
    // before it have come: a picture put in since then stands over it, as it would had the
    // drawing been made at once.
    void drawScaled(const Picture &picture, QSizeF span, Turn madeAt);
    // The user put something in the box at turn (a copy that unzooms it): a drawing asked for
    // before it, still to be drawn, is not drawn any more.
    void refuseDrawingsBefore(Turn turn) { drawingsFrom = std::max(drawingsFrom, turn); }
    bool showsScaledDrawing() const { return scaled; }
    // The picture the box paints now: the scaled drawing where it stands over the picture
    // property, else the picture property.
    const Picture &paints() const { return painted; }

    // The path of the file the picture came from, kept by whoever sets it.
    QString tag;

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
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class PictureClaim;
    // What a claim tells the box it holds (PictureClaim calls these).
    void claimShowsTop(const PictureClaim *claim);
    bool claimLands(const PictureClaim *claim, const Picture &whole);
    void claimDropped(const PictureClaim *claim);
    // Lets go of every claim (they land elsewhere only).
    void letGoOfClaims();
    void clearDrawing();
    // The newest claim whose top is in, if it is newer than the settled picture.
    const PictureClaim *topClaim() const;
    // Shows what the state says, sized for it with auto-size on; with place, places the box in
    // its window by the centring rules (or back where the settled picture stood).
    void refresh(bool place);

    // The picture's natural size in logical pixels at ratio at (fractions kept), and the box
    // that holds it.
    static QSizeF naturalSizeAt(const Picture &picture, qreal at);
    static QSize naturalBoxSizeAt(const Picture &picture, qreal at);
    QSizeF naturalSizeF(const Picture &picture) const { return naturalSizeAt(picture, devicePixelRatioF()); }
    // span (picture pixels) in logical pixels at ratio at, taken to whole device pixels.
    static QSizeF logicalExtent(QSizeF span, bool vector, qreal at);
    // boxSizeFor at device pixel ratio at.
    static QSize boxSizeAt(QSizeF span, bool vector, qreal at);
    // Where the shown picture is painted, in the box's logical pixels.
    QSizeF targetSize() const;
    // After a move to a screen of another ratio: the size that shows the same device pixels.
    void rescale(qreal from);

    // The picture the box paints: the newest of the settled picture, the scaled drawing and the
    // top of a claim.
    const Picture &shown() const { return painted; }
    bool paintsDrawing() const;

    // The settled picture and the action that put it there; the claims, oldest first, each
    // newer than the settled picture.
    Picture pic;
    Turn settledTurn = 0;
    std::vector<std::shared_ptr<PictureClaim>> claims;
    // Where the settled picture stood in this box before a claim's top covered it; none once
    // the window has been resized since (it would have been centred again).
    std::optional<QRect> settledGeometry;
    // A scaled drawing (the zoomed view), made at drawnTurn.
    Picture drawing;
    bool scaled = false;
    QSizeF extent; // the scaled drawing's extent in picture pixels; empty: it fills the box
    Turn drawnTurn = 0;
    Turn drawingsFrom = 0; // drawings asked for before this turn are not drawn
    Picture painted;
    qreal ratio; // the device pixel ratio of the box's screen, as it last heard
    bool autoSize = true;
    QColor background;
    AnimationPlayer *animation;
    TileRenderer *tileRenderer;
    std::shared_ptr<LastExtent> last = std::make_shared<LastExtent>();
};
