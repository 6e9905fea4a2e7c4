#pragma once
// The browse panel: a title strip, the drive list, the folder list and the picture file list.
// It is where pictures are picked and, through the file list's keys, the keyboard of the active
// picture window.

#include <QHash>
#include <QListView>
#include <QListWidget>
#include <QSet>
#include <QStringList>
#include <QWidget>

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

// The classic folder list: the chain of folders down to the current one, then its subfolders.
class DirList : public QListWidget {
    Q_OBJECT
public:
    explicit DirList(QWidget *parent = nullptr);
    QString path() const { return current; }
    // Throws Failure when path is no folder that can be read.
    void setPath(const QString &path);
signals:
    void pathChanged();

private:
    QString current;
};

// The file list: the names in its folder that match the picture pattern, any letter case,
// hidden files too, sorted without regard to case. A view over the list of names, so a folder
// of tens of thousands fills at once.
class FileList : public QListView {
    Q_OBJECT
public:
    explicit FileList(QWidget *parent = nullptr);
    QString path() const { return current; }
    void setPath(const QString &path);
    void refresh();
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
    QString current;
    NameModel *nameModel;
    QSet<int> typedKeys; // letters and digits down in the list, pressed without Ctrl or Alt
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
    // The folder list's path; its change moves the drive and the file list along.
    void setFolder(const QString &path) { Dir1->setPath(path); }

    int ShowOnList(const QString &FileName, bool IsKey);

    QString LastDrive;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void fillDrives();
    void driveChanged();
    void dirChanged();
    void startPanelDrag();

    BrowseHost *host;
    QString shownDrive;
    QHash<QString, QString> lastFolderOnDrive; // so choosing a drive returns to where it was
    bool inDriveChange = false;
    QPoint pressedAt;
};
