#pragma once
// An animated GIF: its frames decoded one at a time from the file's bytes, never all at once.
// An Animation is shared by every copy of its Picture and never changes; whoever plays it keeps
// an AnimationCursor, which holds the canvas the frames are composed on (one frame's pixels),
// the part of it a "restore to previous" frame covered, and one byte a pixel for the LZW output.

#include <memory>
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <vector>

namespace gif {
struct FrameInfo;
}

class Animation {
public:
    // Largest canvas we animate (a larger GIF shows its first frame only), and largest file.
    static constexpr qint64 MaxPixels = 64LL * 1000 * 1000;
    static constexpr qint64 MaxFileBytes = 256LL * 1024 * 1024;
    // loopCount() of an animation that loops for ever.
    static constexpr int Forever = -1;

    // The animation in a GIF's bytes when they hold two frames or more before any damage; null
    // for anything else (one frame, not a GIF, too large). Copies the bytes. Never throws.
    static std::shared_ptr<const Animation> fromGif(const QByteArray &bytes);

    // The logical screen: the size of every frame shown.
    QSize size() const { return canvas; }
    // Frames the file holds up to its end, or up to the first damage in its block structure.
    int frameCount() const { return frames; }
    // Plays after the first one (the NETSCAPE2.0 or ANIMEXTS1.0 count, the last one given),
    // or Forever: a count of 0, and a file with no count at all, loop for ever.
    int loopCount() const { return loops; }
    // How long the first frame stands, in ms (the same rule as AnimationCursor::delayMs).
    int firstDelayMs() const { return firstDelay; }
    // The file's bytes, kept for decoding.
    qint64 byteCount() const { return data.size(); }

private:
    friend class AnimationCursor;
    Animation() = default;

    QByteArray data;
    QSize canvas;
    qsizetype firstBlock = 0; // offset of the first block after the header and global table
    std::vector<QRgb> globalTable;
    int frames = 0;
    int loops = Forever;
    int firstDelay = 100;
    bool opaque = false;
};

// One place that plays an animation: the next frame composed on a canvas, in place.
class AnimationCursor {
public:
    explicit AnimationCursor(std::shared_ptr<const Animation> animation);

    enum class Step {
        Frame,  // the next frame is on the canvas
        End,    // no frame follows; the canvas keeps the last one
        Damaged // the next frame is damaged; the canvas keeps the last good one
    };
    // Disposes of the frame on the canvas as it asks and composes the next one over it.
    Step next();
    // Back to before the first frame, with a clear canvas.
    void rewind();

    // The frame last composed (transparent before the first). Copies of it share its pixels:
    // let them go before next() to keep the composing in place.
    const QImage &canvas() const { return pixels; }
    // Index of the frame on the canvas; -1 before the first.
    int frameIndex() const { return index; }
    // How long the frame on the canvas stands, in ms: its delay, or 100 ms when that is under
    // 20 ms (0 or 1 hundredths of a second), as browsers show them.
    int delayMs() const { return delay; }
    // The part of the canvas the last step changed.
    QRect changed() const { return dirty; }
    // Bytes of pixels the cursor holds: the canvas, the saved area and the LZW output.
    qint64 heldBytes() const;

private:
    bool decodeIndices(const gif::FrameInfo &frame, const QRect &clip);
    void compose(const gif::FrameInfo &frame, const QRect &clip);
    void disposeOfLast();

    std::shared_ptr<const Animation> animation;
    QImage pixels;
    std::vector<QRgb> saved;   // what a "restore to previous" frame covered
    std::vector<uchar> output; // colour indices of the visible part of the frame
    qint64 written = 0;        // how many of the frame's pixels (in stored order) the data gave
    qsizetype at = 0;          // offset of the next block
    int index = -1;
    int delay = 100;
    int disposal = 0; // of the frame on the canvas
    QRect covered;    // its area on the canvas
    QRect dirty;
};
