#pragma once
// Look-ups the window thread asks for but must not hang on: a file on a share that stopped
// answering keeps its look-up waiting in the kernel for as long as the share does. Each runs on
// a thread of its own; the caller waits until its deadline, then goes on without the answer
// (which a later read of the file, on a worker, meets again).

#include "nativepath.h"

#include <QString>

#include <functional>
#include <optional>

namespace platform {

// How long the window thread waits for a look-up before it goes on without it.
constexpr int LookupPatienceMs = 40;

// statPath(path), or nothing when it has not answered within ms.
std::optional<FileStatus> statWithin(const QString &path, int ms = LookupPatienceMs);
// What one look-up of a file asked for by name tells: findFirstFile(pattern) and statPath of
// the pattern itself, the stamp its read starts from (one round trip on a share, not two).
struct FoundFile {
    QString name;
    FileStatus status;
};
// The look-up above, or nothing when it has not answered within ms.
std::optional<FoundFile> findFileWithin(const QString &pattern, int ms = LookupPatienceMs);

// pathFromCodePage936(bytes), whose look-ups (one for each name that is not ASCII) are bounded:
// when they have not answered within ms (a share that stopped answering), each name is taken as
// GBK text, the way a name written on Chinese Windows reads.
QString pathFromCodePage936Within(const QByteArray &bytes, int ms = LookupPatienceMs);

// For tests: runs on the look-up's thread before each look-up, with its path; a test can hold
// the look-up there as a stalled share would. Empty unless a test sets it.
void setLookupHook(std::function<void(const QString &path)> hook);

} // namespace platform
