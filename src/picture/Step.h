#pragma once
// The steps through a picture window's list, by the codes Locate knows them by, and the one key
// table that takes them: in a picture window and in the browse panel's file list alike.

#include <QtGlobal>

#include <optional>

namespace Step {
enum : int { First = 0, Previous = -1, Next = 1, Last = -2 };
}

// The step an arrow key takes: Left the first entry, Up the previous one, Down the next one,
// Right the last one; none for any other key.
inline std::optional<int> stepForKey(int key)
{
    switch (key) {
    case Qt::Key_Left: return Step::First;
    case Qt::Key_Up: return Step::Previous;
    case Qt::Key_Down: return Step::Next;
    case Qt::Key_Right: return Step::Last;
    default: return std::nullopt;
    }
}
