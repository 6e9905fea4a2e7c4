#pragma once
// Reading a picture through the read-ahead as a window does, to its end.

#include "readahead/PictureCache.h"

// The whole picture in the file at path, as PictureCache::start gives it. Throws Failure.
inline Picture loadThroughCache(const QString &path) { return PictureCache::instance().start(path)->result(); }
