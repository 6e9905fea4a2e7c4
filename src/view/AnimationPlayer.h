#pragma once
// Plays an animated picture in its PictureBox: one frame at a time at the file's delays, for as
// many rounds as the file asks, and only while someone can see it. A box that is hidden, in a
// minimised window, covered by a full-screen view or by other windows stops its timer and
// decodes nothing; it goes on from the same frame when it can be seen again.

#include "decode/Picture.h"

#include <memory>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

class AnimationCursor;
class PictureBox;
class QWidget;

class AnimationPlayer : public QObject {
    Q_OBJECT
public:
    explicit AnimationPlayer(PictureBox *box);
    ~AnimationPlayer() override;

    // Plays picture's animation from its first frame; a still picture stops the player.
    void play(const Picture &picture);

    // The frame to paint in place of the picture's own image; null while that one stands.
    const QImage &frame() const { return shown; }
    // Index of the frame that stands (0 at first) and how long it stands, in ms.
    int frameIndex() const { return index; }
    int frameDelayMs() const { return delay; }
    bool isTimerActive() const { return timer.isActive(); }
    // The last round is over, or a damaged frame came: the last good frame stays.
    bool isFinished() const { return finished; }
    // Bytes of pixels held for decoding (the cursor); 0 until the second frame is asked for.
    qint64 heldBytes() const;

    // Shows the next frame now, as the timer does.
    void advance();
    // The box was painted: a player that stopped because none of it could be seen goes on.
    void painted();

    // While view shows (a full-screen window), boxes in other windows hold still.
    static void setCoveringView(QWidget *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool canRun() const;
    // Starts or stops the timer for what can be seen now.
    void reconsider();
    void finish();
    void watchWindow();
    static void reconsiderAll();

    PictureBox *box;
    QPointer<QWidget> watchedWindow;
    QTimer timer;
    QElapsedTimer clock;
    qint64 due = 0; // on clock, when the frame that stands is over
    std::shared_ptr<const Animation> animation;
    std::unique_ptr<AnimationCursor> cursor;
    QImage shown;
    int index = 0;
    int delay = 0;
    int roundsLeft = 0; // further rounds; negative: for ever
    int pendingMs = -1; // time left of the frame when the timer was stopped
    bool finished = false;
};
