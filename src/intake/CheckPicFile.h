#pragma once
// The check every path from the command line or a drop passes before it is opened.

#include <QString>
#include <QStringList>

// The picture suffixes, compared with the last four characters of the upper-cased path, in order.
// The last one has no dot: it matches any path ending in "jpge", in any case.
const QStringList &pictureSuffixes();

// True when the last four characters of path, upper-cased, are a picture suffix.
bool hasPictureSuffix(const QString &path);

// True when the caller may open Text. Blank text: false, silently. An unknown suffix, or (with
// CheckExist) no such plain file, is reported in a warning box. A look-up that
// does not answer within a moment (a stalled share) lets the path through.
bool CheckPicFile(const QString &Text, bool CheckExist);
