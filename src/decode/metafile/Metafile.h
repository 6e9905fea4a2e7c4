#pragma once
// WMF and EMF pictures, replayed from their records onto a QPainter.

#include "decode/Picture.h"

#include <memory>
#include <QByteArray>

namespace metafile {

// True when bytes start like a WMF (placeable or not) or an EMF.
bool looksLikeMetafile(const QByteArray &bytes);

// Parses a WMF or EMF file. Throws Failure (with a readable description) when nothing can be shown.
std::shared_ptr<const VectorSource> load(const QByteArray &bytes);

// How many records painting has replayed on the calling thread so far (loading's own pass over
// the records not counted): tells whether painting happened here or on another thread.
qint64 recordsReplayedOnThisThread();

} // namespace metafile
