#include "listing.h"

#include "nativepath.h"

#include <QDir>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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

    // order: the name's place among the folder's entries, which settles ties.
    void add(const char *name, size_t length, uint32_t order)
    {
        Entry e;
        e.order = order;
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
        // Ties on the key fall back to the order of arrival: a stable sort without the stable
        // sort's cost.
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
            return a.order < b.order;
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
        uint32_t name, nameLength, key, keyLength, order;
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

// A name that passed the name test; its type is to be looked up when the entry did not give it.
struct Candidate {
    std::string name;
    uint32_t order;
    bool isDirectory = false, isRegular = false;
};

// Looks up the candidates whose type the entries did not give (links to what they point to).
// A share answers each look-up slowly but answers several at once, so many of them are spread
// over a few threads.
void lookUpTypes(int dirFd, std::vector<Candidate> &unknown, const std::atomic<bool> *stop)
{
    const auto lookUpRange = [&](size_t from, size_t step) {
        for (size_t i = from; i < unknown.size(); i += step) {
            if (stop && stop->load(std::memory_order_relaxed))
                return;
            Candidate &c = unknown[i];
            struct stat info;
            if (fstatat(dirFd, c.name.c_str(), &info, 0) != 0)
                continue; // gone, or a link to nothing: neither a folder nor a file
            c.isDirectory = S_ISDIR(info.st_mode);
            c.isRegular = S_ISREG(info.st_mode);
        }
    };
    constexpr size_t perThread = 16;
    const size_t threads = std::min<size_t>(4, unknown.size() / perThread);
    if (threads < 2) {
        lookUpRange(0, 1);
        return;
    }
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(lookUpRange, t, threads);
    lookUpRange(0, threads);
    for (std::thread &helper : helpers)
        helper.join();
}

// Every entry of folder whose name passes nameTest(name, length) and whose type passes
// typeTest(isDirectory, isRegular). The type comes from the directory entry where the file
// system gives it; links and unknown types are looked up, and only for names that passed.
// Nothing when the folder cannot be read; a raised stop ends the reading early (the names
// then mean nothing).
template <typename NameTest, typename TypeTest>
std::optional<QStringList> readFolder(const QString &folder, NameTest nameTest, TypeTest typeTest,
                                      const std::atomic<bool> *stop = nullptr)
{
    DIR *dir = opendir(systemPath(folder).constData());
    if (!dir)
        return std::nullopt;
    NameSet names;
    std::vector<Candidate> unknown; // links, and entries without a type
    uint32_t order = 0;
    while (const dirent *entry = readdir(dir)) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        const size_t length = std::strlen(entry->d_name);
        if (!nameTest(entry->d_name, length))
            continue;
        ++order;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
            unknown.push_back({std::string(entry->d_name, length), order});
        else if (typeTest(entry->d_type == DT_DIR, entry->d_type == DT_REG))
            names.add(entry->d_name, length, order);
    }
    if (!unknown.empty())
        lookUpTypes(dirfd(dir), unknown, stop);
    closedir(dir);
    for (const Candidate &c : unknown)
        if (typeTest(c.isDirectory, c.isRegular))
            names.add(c.name.data(), c.name.size(), c.order);
    return names.sorted();
}

// The picture files' test on names: the name ends, in any letter case, in one of the endings.
std::vector<std::string> lowerEndings(const QStringList &upperEndings)
{
    std::vector<std::string> endings;
    for (const QString &ending : upperEndings) {
        std::string lower = ending.toLatin1().toStdString();
        std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
        endings.push_back(std::move(lower));
    }
    return endings;
}

std::optional<QStringList> readFiles(const QString &folder, const QStringList &upperEndings,
                                     const std::atomic<bool> *stop)
{
    // The endings are ASCII; an ASCII character's byte is never part of a longer UTF-8 sequence,
    // so comparing the name's last bytes is comparing its last characters.
    const std::vector<std::string> endings = lowerEndings(upperEndings);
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
    return readFolder(
        folder, nameTest, [](bool, bool isRegular) { return isRegular; }, stop);
}

std::optional<QStringList> readSubfolders(const QString &folder, const std::atomic<bool> *stop)
{
    const auto nameTest = [](const char *name, size_t length) {
        return !(name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')));
    };
    return readFolder(
        folder, nameTest, [](bool isDirectory, bool) { return isDirectory; }, stop);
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
    return readFiles(folder, upperEndings, nullptr).value_or(QStringList());
#endif
}

QStringList subfoldersOf(const QString &folder)
{
#ifdef Q_OS_WIN
    // Folders marked hidden stay out, as the folder list leaves out hidden folders.
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
#else
    return readSubfolders(folder, nullptr).value_or(QStringList());
#endif
}

// ---------------------------------------------------------------- reading on workers

namespace {

std::mutex underWayMutex;
std::condition_variable underWayEnded;
int underWay = 0;

void readingEnded()
{
    std::lock_guard<std::mutex> lock(underWayMutex);
    --underWay;
    underWayEnded.notify_all();
}

FolderAnswer answerFor(FolderReader::Kind kind, const QString &folder, const QStringList &endings,
                       const std::atomic<bool> *stop)
{
    FolderAnswer answer;
    answer.folder = folder;
#ifdef Q_OS_WIN
    Q_UNUSED(stop)
    answer.opened = kind == FolderReader::Kind::Files ? QDir(folder).exists() : statPath(folder).enterable;
    answer.names = kind == FolderReader::Kind::Files ? filesEndingIn(folder, endings) : subfoldersOf(folder);
#else
    if (kind == FolderReader::Kind::Files) {
        std::optional<QStringList> names = readFiles(folder, endings, stop);
        answer.opened = names.has_value();
        answer.names = names.value_or(QStringList());
    } else {
        // A folder that can be entered but not read shows without subfolders.
        answer.opened = statPath(folder).enterable;
        if (answer.opened)
            answer.names = readSubfolders(folder, stop).value_or(QStringList());
    }
#endif
    return answer;
}

} // namespace

struct FolderReader::Reading {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool delivered = false; // on the owner's thread only
    FolderAnswer answer;
};

// What a worker reaches its owner through: the owner, until the owner goes.
struct FolderReader::Link {
    std::mutex mutex;
    FolderReader *owner = nullptr;
};

FolderReader::FolderReader(Kind k, const QStringList &upperEndings, QObject *parent)
    : QObject(parent), kind(k), endings(upperEndings), link(std::make_shared<Link>())
{
    static const int registered = qRegisterMetaType<platform::FolderAnswer>();
    Q_UNUSED(registered)
    link->owner = this;
}

FolderReader::~FolderReader()
{
    if (newest)
        newest->stop = true;
    std::lock_guard<std::mutex> lock(link->mutex);
    link->owner = nullptr;
}

void FolderReader::start(const QString &folder)
{
    if (newest)
        newest->stop = true;
    auto reading = std::make_shared<Reading>();
    newest = reading;
    {
        std::lock_guard<std::mutex> lock(underWayMutex);
        ++underWay;
    }
    // At the window thread's own priority: the window thread often waits a moment for it.
    const auto read = [reading, folder, k = kind, e = endings, l = link] {
        FolderAnswer answer;
        try {
            answer = answerFor(k, folder, e, &reading->stop);
        } catch (...) {
            answer = FolderAnswer{folder, false, {}}; // out of memory: as a folder that cannot be read
        }
        {
            std::lock_guard<std::mutex> lock(reading->mutex);
            reading->answer = std::move(answer);
            reading->done = true;
        }
        reading->ended.notify_all();
        {
            std::lock_guard<std::mutex> lock(l->mutex);
            if (l->owner && !reading->stop)
                QMetaObject::invokeMethod(
                    l->owner, [owner = l->owner, reading] { owner->deliver(reading); }, Qt::QueuedConnection);
        }
        readingEnded();
    };
    try {
        std::thread(read).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the folder reads as one that cannot be read, through the event
        // loop as ever.
        QTimer::singleShot(0, this, [this, reading, folder] {
            {
                std::lock_guard<std::mutex> lock(reading->mutex);
                reading->answer = FolderAnswer{folder, false, {}};
                reading->done = true;
            }
            readingEnded();
            deliver(reading);
        });
    }
}

bool FolderReader::wait(int ms)
{
    if (!busy())
        return true;
    const std::shared_ptr<Reading> reading = newest;
    {
        std::unique_lock<std::mutex> lock(reading->mutex);
        const auto done = [&] { return reading->done; };
        if (ms < 0)
            reading->ended.wait(lock, done);
        else if (!reading->ended.wait_for(lock, std::chrono::milliseconds(ms), done))
            return false;
    }
    deliver(reading);
    return true;
}

bool FolderReader::busy() const { return newest && !newest->delivered; }

void FolderReader::deliver(const std::shared_ptr<Reading> &reading)
{
    if (reading != newest || reading->delivered)
        return;
    reading->delivered = true;
    FolderAnswer answer;
    {
        std::lock_guard<std::mutex> lock(reading->mutex);
        answer = reading->answer;
    }
    emit answered(answer);
}

int FolderReader::readingsUnderWay()
{
    std::lock_guard<std::mutex> lock(underWayMutex);
    return underWay;
}

bool FolderReader::waitForReadings(int ms)
{
    std::unique_lock<std::mutex> lock(underWayMutex);
    return underWayEnded.wait_for(lock, std::chrono::milliseconds(qMax(0, ms)), [] { return underWay == 0; });
}

} // namespace platform
