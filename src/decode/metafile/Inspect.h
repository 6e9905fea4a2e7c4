#pragma once
// What a metafile holds, for tests and diagnostics: the natural size the viewer gives it and
// the text it draws, decoded to Unicode in the order the records draw it.

#include <QByteArray>
#include <QSize>
#include <QStringList>

namespace metafile {

struct Inspection {
    QSize naturalSize;
    QStringList texts;   // one entry per text record
    QList<int> charsets; // the selected font's charset for each entry of texts
    int commands = 0;    // drawing and state commands kept after parsing
    int damagedRecords = 0;
    bool truncated = false;
};

// Parses like load() and throws the same Failure.
Inspection inspect(const QByteArray &bytes);

} // namespace metafile
