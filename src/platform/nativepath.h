#pragma once
// File names as the file system holds them. On Linux a name is bytes and need not be UTF-8
// (names unpacked from archives made on Chinese Windows are GBK). The program keeps every path
// as text in which each byte that is not part of valid UTF-8 stands as one code unit
// U+DC80..U+DCFF (a lone low surrogate, which valid text never holds), so the text turns back
// into the very same bytes. Every call that opens, stats or lists a file goes through the bytes.

#include <QByteArray>
#include <QString>

class QFile;
class QUrl;

namespace platform {

// Text for the bytes of a path (lossless), and the bytes again.
QString fromNativePath(const QByteArray &bytes);
QByteArray toNativePath(const QString &path);

// The bytes the system's calls take for path: its own bytes, under the folder that stands for
// the file system's root when one is set. Every open, stat and listing goes through it.
QByteArray systemPath(const QString &path);
// For tests: a folder that stands for the root of the file system in every open, stat and
// listing ("/" then names that folder, "/a.jpg" a file in it), so that what happens at the root
// can be tried without writing there; empty gives the real root back.
void setFileSystemRoot(const QString &folder);

// Whether path holds bytes that are not UTF-8.
bool hasRawBytes(const QString &path);

// The text a user reads for path: as it is when it is valid UTF-8; each name (between
// separators) whose bytes are not UTF-8 but decode as GBK shows decoded (测试.jpg); any other
// byte shows as \xNN, so two different names never read the same.
QString displayPath(const QString &path);

// What a file name or folder is, following links; exists is false when it cannot be reached.
struct FileStatus {
    bool exists = false;
    bool isFile = false; // a regular file
    bool isDir = false;
    bool readable = false;
    bool enterable = false; // a folder that can be listed and entered
    qint64 size = 0;
    // What tells one version of a file from another: modification and change times (ns),
    // and which file it is.
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
};
FileStatus statPath(const QString &path);
// The same for a file already open: its own inode, whatever its name now names.
FileStatus statOpenFile(const QFile &file);

// A path as KD.CFG stores it, in code page 936: text is converted (a character GBK lacks
// becomes '?'); bytes that are not UTF-8 are kept as they are, since a name that is not UTF-8
// here is GBK already. Reading back takes, name by name, the GBK text or the bytes, whichever
// names an existing entry, so both kinds of name come back as they were.
QByteArray pathToCodePage936(const QString &path);
QString pathFromCodePage936(const QByteArray &bytes);

// The path of a local file's URL (a file:// URL from a drop), its percent-encoded bytes kept.
QString localFileOf(const QUrl &url);

// Opens path for reading into file (which must be closed); false when it cannot be opened.
bool openForReading(QFile &file, const QString &path);

} // namespace platform
