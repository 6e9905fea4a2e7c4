#pragma once
// The benchmarks, one function each; each prints a table and RESULT lines, and returns 0 when
// its targets are met.

#include <QString>

namespace bench {

int runDecode(const QString &data, int rounds);
int runStep(const QString &data, int rounds);
int runMemory(const QString &self, const QString &data, int rounds);
int runMemoryChild(const QString &scenario, const QString &picture);
int runListing(const QString &data, int rounds);
int runStartBesideHugeFolder(const QString &data, int rounds);
int runShare(const QString &folder, int rounds);
int runSoak(const QString &data, int steps);
int runLarge(const QString &data, int rounds);
int runAnim(const QString &data, int rounds);
int runMetafile(const QString &data, int rounds);
int runEmfPlus(const QString &folder, int rounds);
int runColour(const QString &data, int rounds);
int runBitmap16(const QString &data, int rounds);
int runLatency(const QString &data, int rounds);

} // namespace bench
