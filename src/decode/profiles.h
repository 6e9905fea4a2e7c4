#pragma once
// The colour profiles picture files carry, read from their bytes: a JPEG's ICC profile in its
// APP2 segments, a bitmap's embedded profile or calibrated RGB space in its V4/V5 header. Each
// is handed on as the bytes of an ICC profile; empty means the picture is shown as stored.

#include <QByteArray>

class QIODevice;

namespace decode {

// Larger profiles than this are not taken (the largest printer profiles are a few megabytes).
constexpr qint64 MaxProfileBytes = 8 * 1024 * 1024;

// The ICC profile of a JPEG: its "ICC_PROFILE" APP2 segments before the first scan, their data
// joined in the order of their sequence numbers (whatever order they are stored in). Empty when
// it has none, and when any chunk is damaged: one missing, one there twice, a sequence number of
// 0 or beyond the count, counts that disagree, a chunk without data, a total beyond
// MaxProfileBytes. The device is read from its start, by seeking; where it stands after is not
// said.
QByteArray jpegIccProfile(QIODevice &device);
QByteArray jpegIccProfile(const QByteArray &bytes);

// The colour space of a bitmap whose info header starts infoAt bytes into the device (14 in a
// .bmp file, 0 in a bare DIB), as an ICC profile:
// - a V5 header's embedded profile (PROFILE_EMBEDDED; its offset counts from the info header);
// - for LCS_CALIBRATED_RGB (V4 and V5 headers), a profile built from the header's endpoints and
//   gammas.
// Empty for the others: no V4/V5 header, LCS_sRGB and LCS_WINDOWS_COLOR_SPACE (shown as stored),
// a linked profile (a file name: a picture never makes the program open another file), and
// whatever does not read (a profile outside the file, endpoints that give no colour space).
QByteArray bitmapIccProfile(QIODevice &device, qint64 infoAt);
QByteArray bitmapIccProfile(const QByteArray &bytes, qint64 infoAt);

} // namespace decode
