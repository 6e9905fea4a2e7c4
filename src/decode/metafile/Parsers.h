#pragma once
// The two record parsers. Each fills a Drawing with validated commands; a damaged record is
// skipped, a damaged record stream ends the drawing there. Both throw Failure when the file
// cannot be read at all (bad header).

#include "Records.h"

#include <QByteArray>

namespace metafile {

void parseWmf(const QByteArray &bytes, Drawing &out);
void parseEmf(const QByteArray &bytes, Drawing &out);

} // namespace metafile
