#pragma once
// State shared by all the program's windows.

#include "texts.h"

#include <QString>
#include <QtGlobal>

namespace KdMod {

inline QString ConfigPath;        // full path of KD.CFG
inline qint16 WindowCount = 0;    // number of the newest picture window; 0 when none is open
inline bool FullScreenOn = false; // the full-screen view is showing
inline float ZoomFactor = 1.0f;   // full-screen zoom, single precision on purpose
// Size of the picture loaded last as its box showed it (its natural size, unless it landed in a
// zoomed view), in the picture's own pixels, which are device pixels on a screen of any scale.
inline float PicWidth = 0.0f;
inline float PicHeight = 0.0f;

// The application title (its text stands with the others).
inline const QString &AppTitle = common::texts::appTitle;

} // namespace KdMod
