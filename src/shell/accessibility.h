#pragma once
// What the main window tells a screen reader beyond what Qt's widgets say by themselves.

class QWidget;

namespace shell {

// Gives the status bar's size grip a role the accessibility bus knows, and a name (Qt's own
// role for it reads as "unknown"). Once, before the main window is built.
void installGripAccessible();

// Tells a screen reader that w's name changed: a status panel's name is its text, and Qt sends
// nothing when a label's text changes.
void announceNameChange(QWidget *w);

} // namespace shell
