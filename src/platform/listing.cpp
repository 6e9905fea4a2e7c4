#include "listing.h"

#include "nativepath.h"

#include <QDir>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace platform {

namespace {

#ifndef Q_OS_WIN
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

bool isAscii(const char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

// Names gathered in one block of bytes, sorted by a key: an ASCII name in lower case, any
// other as the UTF-8 of QString::toLower of the text a user reads (kept in the block beside it), so keys compare by
// code point, byte by byte. The key's first 16 bytes are also held as two numbers, which settle most comparisons
// without touching the block.
class NameSet {
public:
    NameSet()
    {
        bytes.reserve(512 * 1024);
        entries.reserve(4096);
    }

    void add(const char *name, size_t length)
    {
        Entry e;
        e.name = uint32_t(bytes.size());
        e.nameLength = uint32_t(length);
        bytes.append(name, length);
        e.ascii = isAscii(name, length);
        if (e.ascii) {
            e.key = e.name;
            e.keyLength = e.nameLength;
        } else {
            // Sorted as the name reads (a GBK name as its Chinese), not as its bytes.
            const QString text = fromNativePath(QByteArray(name, qsizetype(length)));
            const QByteArray key = displayPath(text).toLower().toUtf8();
            e.key = uint32_t(bytes.size());
            e.keyLength = uint32_t(key.size());
            bytes.append(key.constData(), size_t(key.size()));
        }
        const char *key = bytes.data() + e.key;
        e.head[0] = headWord(key, e.keyLength, e.ascii);
        e.head[1] = e.keyLength > 8 ? headWord(key + 8, e.keyLength - 8, e.ascii) : 0;
        entries.push_back(e);
    }

    QStringList sorted()
    {
        const char *base = bytes.data();
        // Ties on the key fall back to the order of arrival, which is the order of the names in
        // the block: a stable sort without the stable sort's cost.
        std::sort(entries.begin(), entries.end(), [base](const Entry &a, const Entry &b) {
            if (a.head[0] != b.head[0])
                return a.head[0] < b.head[0];
            if (a.head[1] != b.head[1])
                return a.head[1] < b.head[1];
            const uint32_t common = std::min(a.keyLength, b.keyLength);
            for (uint32_t i = 16; i < common; ++i) {
                const unsigned char x = keyByte(base, a, i), y = keyByte(base, b, i);
                if (x != y)
                    return x < y;
            }
            if (a.keyLength != b.keyLength)
                return a.keyLength < b.keyLength;
            return a.name < b.name;
        });
        QStringList out;
        out.reserve(qsizetype(entries.size()));
        for (const Entry &e : entries) {
            const char *name = base + e.name;
            out << (e.ascii ? QString::fromLatin1(name, qsizetype(e.nameLength))
                            : fromNativePath(QByteArray::fromRawData(name, qsizetype(e.nameLength))));
        }
        return out;
    }

private:
    struct Entry {
        uint64_t head[2];
        uint32_t name, nameLength, key, keyLength;
        bool ascii;
    };

    static unsigned char keyByte(const char *base, const Entry &e, uint32_t i)
    {
        const char c = base[e.key + i];
        return static_cast<unsigned char>(e.ascii ? asciiLower(c) : c);
    }

    // Up to eight key bytes as a number that orders as the bytes do; missing bytes count as
    // zero, which orders a shorter key first as long as keys hold no zero byte (names never do).
    static uint64_t headWord(const char *s, size_t n, bool lower)
    {
        uint64_t word = 0;
        for (size_t i = 0; i < 8; ++i) {
            const char c = i < n ? (lower ? asciiLower(s[i]) : s[i]) : '\0';
            word = (word << 8) | static_cast<unsigned char>(c);
        }
        return word;
    }

    std::string bytes;
    std::vector<Entry> entries;
};

// Every entry of folder whose name passes nameTest(name, length) and whose type passes
// typeTest(isDirectory, isRegular). The type comes from the directory entry where the file
// system gives it; links and unknown types are looked up (links to what they point to), and
// only for names that passed.
template <typename NameTest, typename TypeTest>
QStringList readFolder(const QString &folder, NameTest nameTest, TypeTest typeTest)
{
    NameSet names;
    DIR *dir = opendir(toNativePath(folder).constData());
    if (!dir)
        return {};
    const int dirFd = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        if (!nameTest(entry->d_name, length))
            continue;
        bool isDirectory = entry->d_type == DT_DIR;
        bool isRegular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            if (fstatat(dirFd, entry->d_name, &info, 0) != 0)
                continue;
            isDirectory = S_ISDIR(info.st_mode);
            isRegular = S_ISREG(info.st_mode);
        }
        if (typeTest(isDirectory, isRegular))
            names.add(entry->d_name, length);
    }
    closedir(dir);
    return names.sorted();
}
#endif

} // namespace

QStringList filesEndingIn(const QString &folder, const QStringList &upperEndings)
{
#ifdef Q_OS_WIN
    QStringList filters;
    for (const QString &ending : upperEndings)
        filters << QLatin1Char('*') + ending;
    return QDir(folder).entryList(filters, QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
#else
    // The endings are ASCII; an ASCII character's byte is never part of a longer UTF-8 sequence,
    // so comparing the name's last bytes is comparing its last characters.
    std::vector<std::string> endings;
    for (const QString &ending : upperEndings) {
        std::string lower = ending.toLatin1().toStdString();
        std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
        endings.push_back(std::move(lower));
    }
    const auto nameTest = [&endings](const char *name, size_t length) {
        for (const std::string &ending : endings) {
            if (length < ending.size())
                continue;
            const char *tail = name + length - ending.size();
            size_t i = 0;
            while (i < ending.size() && asciiLower(tail[i]) == ending[i])
                ++i;
            if (i == ending.size())
                return true;
        }
        return false;
    };
    return readFolder(folder, nameTest, [](bool, bool isRegular) { return isRegular; });
#endif
}

QStringList subfoldersOf(const QString &folder)
{
#ifdef Q_OS_WIN
    // Folders marked hidden stay out, as the folder list leaves out hidden folders.
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
#else
    const auto nameTest = [](const char *name, size_t length) {
        return !(name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')));
    };
    return readFolder(folder, nameTest, [](bool isDirectory, bool) { return isDirectory; });
#endif
}

} // namespace platform
