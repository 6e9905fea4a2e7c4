#pragma once
// The two record parsers. Each fills a Drawing with validated commands; a damaged record is
// skipped, a damaged record stream ends the drawing there. Both throw Failure when the file
// cannot be read at all (bad header).

#include "Gdi.h"
#include "Reader.h"
#include "Records.h"

#include <QByteArray>

namespace metafile {

// A COLORREF, the colour both formats store: red, green, blue and a flag byte that may make it an
// index into the selected palette.
inline QColor colorRef(Reader &r)
{
    const quint8 red = r.u8(), green = r.u8(), blue = r.u8();
    const quint8 flags = r.u8();
    if (flags == ColorRefPaletteIndex)
        return paletteIndexColor(red | green << 8);
    return QColor(red, green, blue);
}

// A command that sets a colour (the text's, the background's).
inline Cmd withColor(Op op, const QColor &color)
{
    Cmd c(op);
    c.setColor(color);
    return c;
}

void parseWmf(const QByteArray &bytes, Drawing &out);
void parseEmf(const QByteArray &bytes, Drawing &out);

} // namespace metafile
