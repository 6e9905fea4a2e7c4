#pragma once
// Code page 936 (GBK), the ANSI code page of Chinese Windows, used for text in KD.CFG whatever
// the locale. A character the code page lacks becomes '?'.

#include <QByteArray>
#include <QString>

namespace platform {

QByteArray toCodePage936(const QString &text);
QString fromCodePage936(const QByteArray &bytes);

// Any code page by its Windows number (936, 1251, 1252, ...); unknown pages fall back to Latin-1.
QString fromCodePage(const QByteArray &bytes, int codePage);

} // namespace platform
