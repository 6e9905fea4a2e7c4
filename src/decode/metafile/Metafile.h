#pragma once
// WMF and EMF pictures, replayed from their records onto a QPainter.

#include "decode/Picture.h"

#include <atomic>
#include <memory>
#include <QByteArray>

namespace metafile {

// True when bytes start like a WMF (placeable or not) or an EMF.
bool looksLikeMetafile(const QByteArray &bytes);

// Parses a WMF or EMF file. Throws Failure (with a readable description) when nothing can be shown.
// Once stop is set (from any thread), the reading gives up at its next thousand records.
std::shared_ptr<const VectorSource> load(const QByteArray &bytes, const std::atomic<bool> *stop = nullptr);

// How many records painting has replayed on the calling thread so far (loading's own pass over
// the records not counted): tells whether painting happened here or on another thread.
qint64 recordsReplayedOnThisThread();

} // namespace metafile
