/*
 * Turns path text into file-system bytes and back, and runs stats, opens and code page 936
 * conversions through those bytes. On Unix each valid UTF-8 sequence stays text and each other
 * byte becomes one escape unit; on Windows paths pass through as UTF-16. systemPath is where a
 * test root goes in front, so statPath, openForReading and pathFromCodePage936 all see it.
 */
#include "nativepath.h"

#include "codepage.h"
#include "paths.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <QMutex>

#include <algorithm>
#include <atomic>

#ifdef Q_OS_WIN
#include <QDir>
#include <QFileInfo>
#endif

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

// Only bytes 0x80..0xFF are ever escaped, since utf8Sequence accepts each byte below 0x80 alone.
constexpr char16_t EscapeBase = 0xDC00; // byte b (0x80..0xFF) stands as U+DC00 + b

// The folder standing for the root (setFileSystemRoot): rarely set, read by every thread.
std::atomic<bool> rooted{false};
// rootBytes is read and written only under this mutex; rooted, stored last, lets systemPath skip
// the lock while no root is set.
QMutex rootMutex;
QByteArray rootBytes;

bool isEscape(const QChar *at, const QChar *begin)
{
    const char16_t u = at->unicode();
    if (u < 0xDC80 || u > 0xDCFF)
        return false;
    // A low surrogate right after a high one is half of a real character.
    return at == begin || !(at - 1)->isHighSurrogate();
}

// Length of the valid UTF-8 sequence at s (n bytes left), or 0 when none starts there.
int utf8Sequence(const unsigned char *s, qsizetype n)
{
    const unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    int length;
    char32_t min;
    // The lead byte fixes the length and the least code point that length may carry; a
    // continuation byte (0x80..0xBF) or 0xF8..0xFF as lead starts nothing.
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n < length)
        return 0;
    // 0x7F >> length keeps the lead's payload bits. For C3 A9, code starts at 0x03 and becomes
    // (0x03 << 6) | 0x29 = 0xE9, at least 0x80, so 2 is returned.
    char32_t code = c & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (s[i] & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // Overlong forms (C0 80 gives 0, below 0x80), values past U+10FFFF and encoded surrogates give
    // 0, so each of their bytes is escaped on its own.
    return code < min || code > 0x10FFFF || surrogate ? 0 : length;
}

// A name's bytes as a user reads them: GBK where they decode as such, else \xNN for each byte
// that is not UTF-8.
QString displayName(const QString &name)
{
    const QByteArray bytes = toNativePath(name);
    QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
    if (gbk.isValid()) {
        const QString decoded = gbk(bytes);
        const bool privateUse = std::any_of(decoded.begin(), decoded.end(), [](QChar c) {
            return c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF; // bytes GBK leaves unassigned
        });
        // The GBK text is used only when decoding met no error and gave neither private-use nor
        // replacement characters.
        if (!gbk.hasError() && !privateUse && !decoded.contains(QChar(QChar::ReplacementCharacter)))
            return decoded;
    }
    QString shown;
    // Valid UTF-8 parts stay as text; an escape such as U+DCB2 shows as \xb2, two lowercase hex
    // digits.
    for (const QChar *c = name.begin(); c != name.end(); ++c) {
        if (isEscape(c, name.begin()))
            shown += QStringLiteral("\\x%1").arg(c->unicode() - EscapeBase, 2, 16, QLatin1Char('0'));
        else
            shown += *c;
    }
    return shown;
}

} // namespace

#ifdef Q_OS_WIN

// Windows names are UTF-16: nothing to escape.
QString fromNativePath(const QByteArray &bytes) { return QString::fromUtf8(bytes); }
QByteArray toNativePath(const QString &path) { return path.toUtf8(); }
bool hasRawBytes(const QString &) { return false; }
QString displayPath(const QString &path) { return path; }

#else

QString fromNativePath(const QByteArray &bytes)
{
    if (QByteArrayView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    // Walks sequence by sequence: bytes 61 B2 62 give "a", U+DCB2, "b", since B2 starts no
    // sequence.
    for (qsizetype i = 0; i < n;) {
        const int length = utf8Sequence(s + i, n - i);
        if (length == 0) {
            text += QChar(char16_t(EscapeBase + s[i]));
            ++i;
        } else {
            text += QString::fromUtf8(reinterpret_cast<const char *>(s + i), length);
            i += length;
        }
    }
    return text;
}

bool hasRawBytes(const QString &path)
{
    for (const QChar *c = path.begin(); c != path.end(); ++c)
        if (isEscape(c, path.begin()))
            return true;
    return false;
}

QByteArray toNativePath(const QString &path)
{
    if (!hasRawBytes(path))
        return path.toUtf8();
    QByteArray bytes;
    bytes.reserve(path.size() * 3);
    const QChar *run = path.begin();
    for (const QChar *c = path.begin(); c != path.end(); ++c) {
        if (!isEscape(c, path.begin()))
            continue;
        // The text since the last escape is encoded as UTF-8, then the escape turns back into its
        // one byte; escapes themselves never reach toUtf8.
        bytes += QStringView(run, c).toUtf8();
        bytes += char(c->unicode() - EscapeBase);
        run = c + 1;
    }
    bytes += QStringView(run, path.end()).toUtf8();
    return bytes;
}

QString displayPath(const QString &path)
{
    if (!hasRawBytes(path))
        return path;
    const QChar separator = paths::separator();
    QStringList names = path.split(separator);
    for (QString &name : names)
        if (hasRawBytes(name))
            name = displayName(name);
    return names.join(separator);
}

#endif

#ifndef Q_OS_WIN
namespace {

FileStatus statusOf(const struct stat &st)
{
    FileStatus status;
    status.exists = true;
    status.isFile = S_ISREG(st.st_mode);
    status.isDir = S_ISDIR(st.st_mode);
    status.size = qint64(st.st_size);
    status.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    status.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    status.inode = quint64(st.st_ino);
    status.device = quint64(st.st_dev);
    return status;
}

} // namespace
#endif

FileStatus statPath(const QString &path)
{
    FileStatus status;
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    status.exists = info.exists();
    status.isFile = info.isFile();
    status.isDir = info.isDir();
    status.readable = info.isReadable();
    status.enterable = info.isDir() && info.isReadable();
    status.size = info.size();
    status.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    // Here times come in milliseconds, scaled to ns, and inode and device stay 0.
    status.changedNs = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
#else
    const QByteArray native = systemPath(path);
    struct stat st;
    // An empty native path or a failed stat leaves the default status with exists false; stat
    // follows links, so a link reports its target.
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0)
        return status;
    status = statusOf(st);
    status.readable = ::access(native.constData(), R_OK) == 0;
    status.enterable = status.isDir && status.readable && ::access(native.constData(), X_OK) == 0;
#endif
    return status;
}

FileStatus statOpenFile(const QFile &file)
{
#ifdef Q_OS_WIN
    return statPath(file.fileName());
#else
    // fstat reads the open inode, so a file renamed since opening still reports the one being
    // read; being open for reading, it counts as readable.
    struct stat st;
    if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0)
        return FileStatus();
    FileStatus status = statusOf(st);
    status.readable = true;
    return status;
#endif
}

QByteArray pathToCodePage936(const QString &path)
{
    if (!hasRawBytes(path))
        return toCodePage936(path);
    QByteArray bytes;
    const QChar *run = path.begin();
    for (const QChar *c = path.begin(); c != path.end(); ++c) {
        if (!isEscape(c, path.begin()))
            continue;
        // The same walk as toNativePath, but text runs go through toCodePage936 and escapes are
        // copied as raw bytes.
        bytes += toCodePage936(QStringView(run, c).toString());
        bytes += char(c->unicode() - EscapeBase);
        run = c + 1;
    }
    bytes += toCodePage936(QStringView(run, path.end()).toString());
    return bytes;
}

QString pathFromCodePage936(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    return fromCodePage936(bytes);
#else
    const QList<QByteArray> names = bytes.split('/'); // '/' is never part of a GBK character
    QString path;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            path += QLatin1Char('/');
        const QString text = fromCodePage936(names.at(i));
        const QString raw = fromNativePath(names.at(i));
        // Keeps the GBK reading when both readings agree, when it names an entry under the path
        // built so far, or when the raw one does not either; a differing name costs up to two
        // stats.
        if (text == raw || statPath(path + text).exists || !statPath(path + raw).exists)
            path += text;
        else
            path += raw;
    }
    return path;
#endif
}

// FullyEncoded keeps each non-UTF-8 byte as %XX; fromPercentEncoding restores the bytes and
// fromNativePath escapes them.
QString localFileOf(const QUrl &url)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(url.toLocalFile());
#else
    // toLocalFile() decodes the bytes as UTF-8 and loses those that are not.
    return fromNativePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
#endif
}

bool openForReading(QFile &file, const QString &path)
{
#ifdef Q_OS_WIN
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
#else
    // Non-blocking, so a FIFO does not hang the open; the caller checks what it opened.
    const int fd = ::open(systemPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // O_NONBLOCK is cleared just before, so reads through file block as usual; if QFile does not
    // take the descriptor, it is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#endif
}

QByteArray systemPath(const QString &path)
{
    // Only absolute paths get the root: with root /tmp/r, /a.jpg becomes /tmp/r/a.jpg, and a
    // relative path stays as it is.
    QByteArray bytes = toNativePath(path);
    if (!rooted.load(std::memory_order_acquire) || !path.startsWith(QLatin1Char('/')))
        return bytes;
    QMutexLocker lock(&rootMutex);
    return rootBytes + bytes;
}

void setFileSystemRoot(const QString &folder)
{
    QMutexLocker lock(&rootMutex);
    // Trailing slashes go so joining gives one slash; a root of "/" becomes empty bytes, which
    // leaves every path as the real one.
    rootBytes = toNativePath(folder);
    while (rootBytes.endsWith('/'))
        rootBytes.chop(1);
    rooted.store(!folder.isEmpty(), std::memory_order_release);
}

} // namespace platform
