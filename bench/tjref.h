#pragma once
// The reference decoder: libjpeg-turbo's tjDecompress2 with one handle, the file read into a
// reused byte buffer and decoded into a reused, already-touched pixel buffer (BGRX, the order
// the program decodes into).

#include "common.h"

#include <fcntl.h>
#include <optional>
#include <QString>
#include <sys/mman.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

namespace bench {

class TjReference {
public:
    // freshHandle: a new decompressor per file (for the analysis: what a per-call handle costs).
    // mapped: the file mapped (mmap/munmap per file) instead of read (the analysis: what mapping costs).
    explicit TjReference(bool freshHandle = false, bool mapped = false)
        : fresh(freshHandle), map(mapped), handle(tjInitDecompress())
    {}
    ~TjReference() { tjDestroy(handle); }
    TjReference(const TjReference &) = delete;
    TjReference &operator=(const TjReference &) = delete;

    // Milliseconds for reading and decoding the file; nothing when it could not be read whole
    // or decoded (a time that measured no decode is no reference).
    std::optional<double> decode(const QString &path)
    {
        const auto t0 = Clock::now();
        if (fresh) {
            tjDestroy(handle);
            handle = tjInitDecompress();
        }
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
        if (fd < 0)
            return std::nullopt;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (map) {
            void *p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            ::close(fd);
            if (p == MAP_FAILED)
                return std::nullopt;
            const auto *data = static_cast<const unsigned char *>(p);
            int w = 0, h = 0, sub = 0, cs = 0;
            int rc = tjDecompressHeader3(handle, data, (unsigned long)st.st_size, &w, &h, &sub, &cs);
            if (rc == 0 && pixels.size() < size_t(w) * h * 4)
                pixels.resize(size_t(w) * h * 4);
            if (rc == 0)
                rc = tjDecompress2(handle, data, (unsigned long)st.st_size, pixels.data(), w, w * 4, h, TJPF_BGRX, 0);
            ::munmap(p, size_t(st.st_size));
            if (rc != 0)
                return std::nullopt;
            return msSince(t0);
        }
        if (bytes.size() < size_t(st.st_size))
            bytes.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < size_t(st.st_size)) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(st.st_size) - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        ::close(fd);
        int w = 0, h = 0, sub = 0, cs = 0;
        if (got != size_t(st.st_size) || tjDecompressHeader3(handle, bytes.data(), got, &w, &h, &sub, &cs) != 0)
            return std::nullopt;
        if (pixels.size() < size_t(w) * h * 4)
            pixels.resize(size_t(w) * h * 4); // touched once, then reused
        if (tjDecompress2(handle, bytes.data(), got, pixels.data(), w, w * 4, h, TJPF_BGRX, 0) != 0)
            return std::nullopt;
        return msSince(t0);
    }

private:
    bool fresh;
    bool map;
    tjhandle handle;
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> pixels;
};

} // namespace bench
