#pragma once
// Reading a folder's names quickly: the browse panel lists folders of tens of thousands.
// Names are matched and sorted on the bytes the file system gives, and only the names kept
// become QStrings.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

// Names of the regular files in folder (hidden ones too; links count as what they point to)
// whose name ends, in any letter case, in one of the given ASCII endings (".GIF" style),
// sorted without regard to case. Names equal but for case keep the file system's order.
// An unreadable folder gives no names.
QStringList filesEndingIn(const QString &folder, const QStringList &upperEndings);

// Names of the folders in folder (links count as what they point to; "." and ".." left out),
// sorted as above. Names starting with a dot are kept; on Windows folders marked hidden are not.
QStringList subfoldersOf(const QString &folder);

// What a folder's reading found: whether it could be opened, and its names as above.
struct FolderAnswer {
    QString folder;
    bool opened = false;
    QStringList names;
};

// Reads folders on worker threads, one thread a reading, so that a folder on a share that is
// slow or answers nothing never holds up the thread that asks: a list of one kind (the picture
// files of a folder, or its subfolders) for one owner. Only the newest reading counts: a new
// start stops the one before (between names), and the older's answer is never delivered. The
// answer comes to the owner's thread through the event loop (answered), or at once from wait.
class FolderReader : public QObject {
    Q_OBJECT
public:
    // Files: the regular files ending in one of upperEndings (filesEndingIn). Subfolders: the
    // folders in it (subfoldersOf), and opened says whether the folder can be entered.
    enum class Kind { Files, Subfolders };
    explicit FolderReader(Kind kind, const QStringList &upperEndings = {}, QObject *parent = nullptr);
    ~FolderReader() override;

    // Starts reading folder; the reading before, if any, no longer counts.
    void start(const QString &folder);
    // Waits up to ms (-1: as long as it takes) for the newest reading; when it is in, its answer is delivered (answered
    // is emitted) before this returns true. A reading already delivered, or none, gives true.
    bool wait(int ms);
    // A reading started whose answer has not been delivered.
    bool busy() const;

    // Readings of any reader not yet ended (on a share that answers nothing, they may never end).
    static int readingsUnderWay();
    // Waits up to ms for every reading to end; true when none is left.
    static bool waitForReadings(int ms);

signals:
    void answered(const platform::FolderAnswer &answer);

private:
    struct Reading;
    struct Link;
    void deliver(const std::shared_ptr<Reading> &reading);

    Kind kind;
    QStringList endings;
    std::shared_ptr<Reading> newest;
    std::shared_ptr<Link> link;
};

} // namespace platform
