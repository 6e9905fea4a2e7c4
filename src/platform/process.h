#pragma once
// The process itself.

namespace platform {

// Ends the process now with code, running no more of its code: no destructors, no exit handlers
// (for a program whose work is saved and whose workers may still be running).
[[noreturn]] void endProcessAtOnce(int code);

} // namespace platform
