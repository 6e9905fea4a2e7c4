#pragma once
// The process itself.

namespace platform {

// Ends the process now with code, running no more of its code: no destructors, no exit handlers
// (for a program whose work is saved and whose workers may still be running).
[[noreturn]] void endProcessAtOnce(int code);

// Makes the calling worker thread give way to the window thread, which must answer the user at
// once, while it still gets the processor whenever the window thread has no work: on Linux a
// nice value of its own, ten steps up. Once per thread; later calls do nothing. Every worker
// that decodes or paints takes the same step, so none waits behind another for a lock.
void giveWayToWindowThread();

} // namespace platform
