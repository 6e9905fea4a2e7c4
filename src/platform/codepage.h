#pragma once
// Windows code pages, converted a whole text at a time through Qt's converters. Code page 936
// (GBK), the ANSI code page of Chinese Windows, holds the text in KD.CFG whatever the locale: a
// character it lacks becomes '?'. Reading, bytes that form no character become '?' too.

#include <QByteArray>
#include <QString>

namespace platform {

QByteArray toCodePage936(const QString &text);
QString fromCodePage936(const QByteArray &bytes);

// Any code page by its Windows number (936, 1251, 1361, 437, ...); unknown pages fall back to
// Latin-1.
QString fromCodePage(const QByteArray &bytes, int codePage);

} // namespace platform
