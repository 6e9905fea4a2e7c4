#pragma once
// Text in metafiles: 8-bit strings are in the code page of the selected font's charset.

#include "Gdi.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace metafile {

// Windows code page for a font charset (Charset::Gb2312 -> 936 ...); 1252 when unknown.
int codePageForCharset(Charset charset);

// Decodes 8-bit text written with a font of this charset. Charset::Symbol text in the Symbol font
// is mapped to the Unicode characters that font draws (Greek letters, mathematical signs); other
// symbol fonts (Wingdings ...) and bytes without such a character go to the Private Use Area
// (0xF000 + byte), where fonts of that kind keep their glyphs. When bytesPerChar is given it receives,
// for each UTF-16 unit of the result, how many input bytes it came from (a double-byte character
// gives 2 on its first unit), so that per-byte advances can be added up per character.
QString decodeText(const QByteArray &bytes, Charset charset, QVector<int> *bytesPerUnit = nullptr,
                   const QString &face = QStringLiteral("Symbol"));

} // namespace metafile
