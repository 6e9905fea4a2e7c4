#pragma once
// A top-level window owned by another: the window manager keeps it above its owner and the
// task bar shows no entry of its own for it.

class QWidget;

namespace platform {

// Marks window as owned by owner's top-level window and as having no task-bar entry. Call it
// when window's native window exists, before it is shown (it also works on a shown window).
void ownWithoutTaskbarEntry(QWidget *window, QWidget *owner);

} // namespace platform
