#pragma once
// Memory straight from the system: the pages of large pixel buffers, how much the machine has,
// and what the allocator has freed, handed back.

#include <cstddef>
#include <QtGlobal>

namespace platform {

// Whole pages of zeroed memory, at least bytes long, backed by huge pages where the system
// can; null when the system has none to give. Given back with releasePages(data, bytes).
void *takePages(size_t bytes);
void releasePages(void *data, size_t bytes);

// The machine's physical memory in bytes; fallback when the system does not say.
qint64 physicalMemory(qint64 fallback);

// Returns the free parts of the allocator's heaps to the system (glibc keeps them otherwise,
// and the resident size stays where its peak was). Cheap when there is little to give back.
void giveBackFreeMemory();

// For a program whose worker threads need no memory arenas of their own: fewer arenas keep
// the resident size flat over a long run. Called before any thread starts.
void limitAllocatorArenas();

} // namespace platform
