#pragma once
// The system's font configuration, read early.

namespace platform {

// Starts reading the system's font configuration (fontconfig's files and caches) on a thread
// of its own, so that the first text the windows measure finds it read instead of reading it
// then, on the user-interface thread. Call once, first thing, before the application object;
// it does nothing where the system has no such configuration.
void startReadingFontConfiguration();

} // namespace platform
