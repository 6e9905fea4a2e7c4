#pragma once
// Memory the program has freed, handed back to the system.

namespace platform {

// Returns the free parts of the allocator's heaps to the system (glibc keeps them otherwise,
// and the resident size stays where its peak was). Cheap when there is little to give back.
void giveBackFreeMemory();

} // namespace platform
