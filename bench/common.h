#pragma once
// Shared pieces of the benchmarks: a clock, medians, memory figures of this process, and the
// pictures the benchmarks make for themselves.

#include <chrono>
#include <cstdint>
#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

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

// Prints a line to stdout at once.
void say(const char *format, ...);

} // namespace bench
