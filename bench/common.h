#pragma once
// Shared pieces of the benchmarks: a clock, medians, memory figures of this process, and the
// pictures the benchmarks make for themselves.

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <QImage>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "decode/Picture.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v);
double percentile(std::vector<double> v, double p);

// A field of /proc/self/status in kB (VmHWM, VmRSS), or -1.
qint64 statusKb(const char *field, int pid = 0);

// A photo-like picture: smooth gradients and low-frequency waves with per-pixel noise, so that
// a JPEG of it costs about what a camera photo of the same size costs. With markers, vertical
// stripes of pure magenta are laid over it (from x = 96, stripe px wide, one every period px;
// keep both on the 16-px grid); the rest of the picture never comes near that colour, so a
// screen watcher can tell it apart.
struct Markers {
    int stripe = 0; // none
    int period = 192;
};
QImage photoLike(int width, int height, uint32_t seed, Markers markers = {});

// The picture as a JPEG file (4:2:0, given quality) written with libjpeg-turbo.
bool writeJpeg(const QImage &image, const QString &path, int quality = 90, bool progressive = false);

// The picture as an uncompressed-LZW GIF (a 216-colour cube palette).
bool writeGif(const QImage &image, const QString &path);

// Makes path's folder, fails loudly.
void ensureFolder(const QString &path);

// Decodes path with the program's decoder (decode::decodeFile) into shown, the picture on screen
// while the next one decodes as in a slide show; the milliseconds it took, or nothing when it
// gave no whole picture of the size expected.
std::optional<double> timedDecode(const QString &path, QSize size, Picture &shown);

// Prints a line to stdout at once.
void say(const char *format, ...);

// The exit status of a benchmark whose figure was refused (or that could not run at all); 1 is
// a target missed, 0 all met. A run of several figures exits with the worst of theirs.
constexpr int Refused = 2;

// One figure and its verdict. A figure is only taken from work that was done: a run in which a
// picture never came, a step painted nothing, the reference failed, a wait hit its cap or fewer
// items came than there are is refused, and its RESULT line ends in INVALID and the reasons
// instead of PASS or MISS (bench/run.sh carries that word through).
class Figure {
public:
    explicit Figure(const char *name) : name(name) {}
    // Refuses the figure for the reason given (printf-like) when fault holds; returns fault. A
    // reason given again is said once, with how many times it came.
    bool refuseIf(bool fault, const char *format, ...);
    // Refuses the figure when fewer than want of what were counted came.
    void expect(qint64 got, qint64 want, const char *what);
    bool refused() const { return !reasons.empty(); }
    // Prints "RESULT name FIELDS VERDICT": PASS or MISS by met, no word for a figure without a
    // target (nullopt), INVALID and why when refused. Returns the exit status it asks for.
    int result(std::optional<bool> met, const char *format, ...) const;

private:
    QByteArray name;
    std::vector<std::pair<QString, int>> reasons; // and how often each came
};

// Refuses every figure named, for a run that could not get going; returns Refused.
int refuseAll(std::initializer_list<const char *> names, const char *why);

} // namespace bench
