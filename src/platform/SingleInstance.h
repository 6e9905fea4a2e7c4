#pragma once
// Tells whether another copy of the program runs for this user. A lock left behind by a
// crashed copy does not count.

#include <memory>
#include <QString>

class QLockFile;

namespace platform {

class SingleInstance {
public:
    // lockPath empty: a per-user lock file in the runtime (or temporary) folder.
    explicit SingleInstance(const QString &lockPath = QString());
    ~SingleInstance();

    // True when this process now holds the lock; false when another running copy holds it.
    bool acquire();

    static QString defaultLockPath();

private:
    std::unique_ptr<QLockFile> lock;
};

} // namespace platform
