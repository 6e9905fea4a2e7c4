#pragma once
// The browse panel: a title strip, the drive list, the folder list and the picture file list.
// It is where pictures are picked and, through the file list's keys, the keyboard of the active
// picture window.

#include <QHash>
#include <QList>
#include <QListView>
#include <QListWidget>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include "platform/listing.h"

#include <optional>

class BrowseHost;
class DriveList;
class NameModel;

// The strip at the top that names the panel and starts its docking drag.
class PanelTitle : public QWidget {
    Q_OBJECT
public:
    explicit PanelTitle(QWidget *parent = nullptr);
signals:
    void dragRequested();
    void otherPressed(QPoint globalPos);
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QPoint pressedAt;
};

// How long the window thread waits for a folder's listing before it goes on without it: a
// listing in by then shows in the same step, a later one when it comes. -1 waits as long as it
// takes (what the tests of the lists' own rules use); 0 never waits.
namespace browse {
void setListWaitLimit(int ms);
int listWaitLimit();
} // namespace browse

// The classic folder list: the chain of folders down to the current one, then its subfolders.
// The folder is read on a worker: the chain shows at once, the subfolders when they are in.
class DirList : public QListWidget {
    Q_OBJECT
public:
    explicit DirList(QWidget *parent = nullptr);
    // The folder asked for last, at once, whether or not its subfolders are in.
    QString path() const { return current; }
    // Throws Failure when path is no folder that can be read and says so within the wait. A
    // folder slower than that is taken at once; should it answer later that it cannot be opened,
    // the list is back on the folder before, and openFailed says so unless the caller ignores a
    // failure of the move (quietly).
    void setPath(const QString &path, bool quietly = false);
    // A folder that may be on a share that does not answer (the one remembered at start-up): as
    // setPath when it answers within the wait; otherwise the list goes to fallback (setPath) and
    // comes to path when it answers, unless the list has moved since.
    void setPathOr(const QString &path, const QString &fallback);
    // The subfolders of path() are in.
    bool isListed() const;
    // The folder setPathOr offered has not answered yet, and the list has not moved since: the
    // fallback it shows meanwhile is not what the user will see.
    bool offerPending() const;
signals:
    void pathChanged();
    void listed();
    void openFailed(const QString &message, const QString &before);
    // The folder setPathOr offered has answered, taken or not.
    void offerAnswered();

private:
    void answerIn(const platform::FolderAnswer &answer);
    void offerIn(const platform::FolderAnswer &answer);
    std::optional<platform::FolderAnswer> waitHere(platform::FolderReader *reader);
    void fill(const QString &folder, const QStringList &children);
    void take(const platform::FolderAnswer &answer);

    QString current;
    QString before;     // the folder shown before one still being read
    bool quiet = false; // a late failure to open it goes unsaid
    platform::FolderReader *reader;
    platform::FolderReader *offerReader;
    int moves = 0;       // how often the list has gone to another folder
    int offerMoves = -1; // the moves when the remembered folder was offered
    bool waitingHere = false;
    std::optional<platform::FolderAnswer> held;
};

// The file list: the names in its folder that match the picture pattern, any letter case,
// hidden files too, sorted without regard to case. A view over the list of names, so a folder
// of tens of thousands fills at once. The folder is read on a worker: the list is empty until
// its names are in (listed), and the keys and clicks it gets meanwhile act then, in order.
class FileList : public QListView {
    Q_OBJECT
public:
    explicit FileList(QWidget *parent = nullptr);
    // The folder asked for last, at once, whether or not its names are in.
    QString path() const { return current; }
    // mayWait false: the window thread does not wait the moment for the names (the folder is
    // known to be slow).
    void setPath(const QString &path, bool mayWait = true);
    void refresh();
    // The names of path() are in.
    bool isListed() const;
    QStringList names() const;
    int count() const;
    // The selected row, or -1; setting -1 clears the selection.
    int currentRow() const;
    void setCurrentRow(int row);
    // The selected name, or an empty text.
    QString currentText() const;
    static QStringList listFolder(const QString &path);
signals:
    void pathChanged();
    // The names of path() came in after setPath (or refresh) had returned without them.
    void listed();
    void keyReleased(int key);
    void released(Qt::MouseButton button);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void read(bool mayWait);
    void answerIn(const platform::FolderAnswer &answer);
    // A key-up (key) or a mouse release (button), at once or once the list is in.
    struct Waiting {
        bool isKey;
        int value;
    };
    void act(Waiting what);
    void fire(Waiting what);

    QString current;
    NameModel *nameModel;
    platform::FolderReader *reader;
    QSet<int> typedKeys;           // letters and digits down in the list, pressed without Ctrl or Alt
    QList<Waiting> waitingForList; // what came while the names were being read, oldest first
    bool waitingHere = false;
};

class PicBrowse : public QWidget {
    Q_OBJECT
public:
    explicit PicBrowse(BrowseHost *host, QWidget *parent = nullptr);

    PanelTitle *PicTitle;
    DriveList *Drive1;
    DirList *Dir1;
    FileList *File1;

    QString drive() const;
    // Chooses a drive; runs the drive change when it differs from the current one.
    void setDrive(const QString &drive);
    // The folder list's path; its change moves the drive and the file list along. Quietly: a
    // failure to open it that comes late is not said (the caller ignores the move's failure).
    void setFolder(const QString &path, bool quietly = false) { Dir1->setPath(path, quietly); }
    // The drive check of a drive change, for the drive of path at start-up: a drive that answers
    // at once that it cannot be read is said to be not ready (one that does not answer at once,
    // a share, is not held against it).
    void checkDriveOf(const QString &path);

    int ShowOnList(const QString &FileName, bool IsKey);

    QString LastDrive;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void fillDrives();
    void driveChanged();
    void showDrive(const QString &volume);
    void dirChanged();
    void startPanelDrag();

    BrowseHost *host;
    QString shownDrive;
    QHash<QString, QString> lastFolderOnDrive; // so choosing a drive returns to where it was
    bool inDriveChange = false;
    QPoint pressedAt;
};
