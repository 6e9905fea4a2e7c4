/*
 * Thin wrappers over the system: anonymous private mappings with a huge-page hint on Unix and
 * calloc elsewhere, physical memory from sysconf, and glibc's malloc_trim and arena limit, which
 * do nothing on other C libraries.
 */
#include "memory.h"

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#include <unistd.h>
#else
#include <cstdlib>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {

void *takePages(size_t bytes)
{
#ifdef Q_OS_UNIX
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
#else
    // std::calloc zeroes its memory, as a fresh anonymous mapping is zeroed, so both branches hand
    // back zeroed pages.
    return std::calloc(bytes, 1);
#endif
}

void releasePages(void *data, size_t bytes)
{
#ifdef Q_OS_UNIX
    munmap(data, bytes);
#else
    Q_UNUSED(bytes);
    std::free(data);
#endif
}

qint64 physicalMemory(qint64 fallback)
{
#ifdef Q_OS_UNIX
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        return qint64(pages) * pageSize;
#endif
    return fallback;
}

void giveBackFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void limitAllocatorArenas()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace platform
