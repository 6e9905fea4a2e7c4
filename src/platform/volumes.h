#pragma once
// "Drives": volume roots. Drive letters on Windows; elsewhere the mount points of mounted
// file systems, "/" first.

#include <QString>
#include <QStringList>

namespace platform {

// The roots of the mounted volumes, the system root first.
QStringList volumes();

// The root of the volume that holds path (the longest volume root that prefixes it).
QString volumeOf(const QString &path);

// Drive texts are upper-cased only where file names ignore case.
QString driveTextUpper(const QString &drive);

// Throws Failure when the volume cannot be read (no medium, gone, no permission).
void checkVolumeReady(const QString &root);

} // namespace platform
