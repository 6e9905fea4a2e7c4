#include "PicBrowse.h"

#include "BrowseHost.h"
#include "common/Failure.h"
#include "common/messages.h"
#include "common/units.h"
#include "DriveList.h"
#include "platform/listing.h"
#include "platform/nativepath.h"
#include "platform/paths.h"
#include "platform/volumes.h"
#include "texts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QIconEngine>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace {

int px(int twips) { return units::twipsToPixels(twips); }

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
}

// Letters and digits: their key-up jumps to the first name that starts with them.
bool isTypeAheadKey(int key)
{
    return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
}

// Keys the panel acts on at key-up; the list's own handling of them is suppressed.
bool isPanelKey(int key)
{
    return isArrow(key) || key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || isTypeAheadKey(key);
}

bool isChord(const QKeyEvent *event) { return event->modifiers() & (Qt::ControlModifier | Qt::AltModifier); }

// A folder, closed or open, drawn at whatever size and pixel ratio it is asked for. Drawn here
// rather than taken from the desktop's icon theme, whose first lookup reads the theme's index
// files and costs the start several milliseconds for two small pictures.
class FolderIconEngine : public QIconEngine {
public:
    explicit FolderIconEngine(bool isOpen) : open(isOpen) {}
    QIconEngine *clone() const override { return new FolderIconEngine(open); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal s = qMin(rect.width(), rect.height());
        const QPointF o(rect.x() + (rect.width() - s) / 2, rect.y() + (rect.height() - s) / 2);
        auto at = [&](qreal x, qreal y) { return o + QPointF(x * s, y * s); };
        const bool grey = mode == QIcon::Disabled;
        const QColor back = grey ? QColor(170, 170, 170) : QColor(222, 176, 62);
        const QColor front = grey ? QColor(200, 200, 200) : QColor(248, 212, 112);
        const QColor edge = grey ? QColor(120, 120, 120) : QColor(150, 110, 30);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(edge, qMax<qreal>(1.0, s / 16)));
        // The back with its tab.
        const QPointF backShape[] = {at(0.06, 0.22), at(0.40, 0.22), at(0.48, 0.32),
                                     at(0.94, 0.32), at(0.94, 0.86), at(0.06, 0.86)};
        painter->setBrush(back);
        painter->drawPolygon(backShape, 6);
        painter->setBrush(front);
        if (open) {
            const QPointF flap[] = {at(0.22, 0.46), at(1.00, 0.46), at(0.84, 0.86), at(0.06, 0.86)};
            painter->drawPolygon(flap, 4);
        } else {
            painter->drawRect(QRectF(at(0.06, 0.40), at(0.94, 0.86)));
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

private:
    bool open;
};

const QIcon &folderIcon(bool open)
{
    // Never destroyed: an icon must not outlive the application object.
    static const QIcon *closedIcon = new QIcon(new FolderIconEngine(false));
    static const QIcon *openIcon = new QIcon(new FolderIconEngine(true));
    return open ? *openIcon : *closedIcon;
}

// The endings of the picture pattern's kinds, ".GIF" style.
const QStringList &pictureEndings()
{
    static const QStringList endings = [] {
        QStringList list;
        for (const QString &pattern : browse::texts::filePattern.split(QLatin1Char(';')))
            list << pattern.mid(1).toUpper(); // "*.GIF" -> ".GIF"
        return list;
    }();
    return endings;
}

} // namespace

// ---------------------------------------------------------------- title strip

PanelTitle::PanelTitle(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(browse::texts::titleBarName);
    setAccessibleDescription(browse::texts::titleBarDescription);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PanelTitle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Active, QPalette::Highlight));
    painter.setPen(pal.color(QPalette::Active, QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(pal.color(QPalette::Active, QPalette::HighlightedText));
    painter.drawText(rect().adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, browse::texts::title);
}

void PanelTitle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pressedAt = event->position().toPoint();
    else
        emit otherPressed(event->globalPosition().toPoint());
}

void PanelTitle::mouseMoveEvent(QMouseEvent *event)
{
    // The drag starts once the pointer travels, so a double click still reaches us.
    if ((event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressedAt).manhattanLength() >= QApplication::startDragDistance())
        emit dragRequested();
}

void PanelTitle::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

// ---------------------------------------------------------------- waiting for listings

namespace {
int waitLimit = -1;
} // namespace

void browse::setListWaitLimit(int ms) { waitLimit = ms; }

int browse::listWaitLimit() { return waitLimit; }

// ---------------------------------------------------------------- folder list

DirList::DirList(QWidget *parent)
    : QListWidget(parent), reader(new platform::FolderReader(platform::FolderReader::Kind::Subfolders, {}, this)),
      offerReader(new platform::FolderReader(platform::FolderReader::Kind::Subfolders, {}, this))
{
    setAccessibleName(browse::texts::folderListName);
    setUniformItemSizes(true);
    connect(reader, &platform::FolderReader::answered, this, &DirList::answerIn);
    connect(offerReader, &platform::FolderReader::answered, this, &DirList::offerIn);
}

bool DirList::isListed() const { return !reader->busy(); }

bool DirList::offerPending() const { return offerReader->busy() && moves == offerMoves; }

std::optional<platform::FolderAnswer> DirList::waitHere(platform::FolderReader *from)
{
    if (waitLimit == 0)
        return std::nullopt;
    held.reset();
    waitingHere = true;
    const bool in = from->wait(waitLimit);
    waitingHere = false;
    return in ? held : std::nullopt;
}

void DirList::setPath(const QString &path, bool quietly)
{
    const QString folder = paths::withoutTrailingSeparator(path);
    if (folder.isEmpty())
        throw Failure(browse::texts::folderNotOpened(platform::displayPath(path)));
    if (folder == current)
        return; // shown, or being read
    const bool wasListed = isListed();
    reader->start(folder);
    if (const std::optional<platform::FolderAnswer> answer = waitHere(reader)) {
        if (!answer->opened) {
            // The list stays where it was; a folder it was still reading is read again.
            if (!wasListed)
                reader->start(current);
            throw Failure(browse::texts::folderNotOpened(platform::displayPath(path)));
        }
        take(*answer);
        return;
    }
    // Not in yet: the list is on the folder now, its subfolders come with the answer.
    if (folder != current) {
        quiet = quietly;
        before = current;
        current = folder;
        ++moves;
        fill(folder, {});
        emit pathChanged();
    }
}

void DirList::setPathOr(const QString &path, const QString &fallback)
{
    const QString folder = paths::withoutTrailingSeparator(path);
    if (folder.isEmpty())
        throw Failure(browse::texts::folderNotOpened(platform::displayPath(path)));
    offerReader->start(folder);
    if (const std::optional<platform::FolderAnswer> answer = waitHere(offerReader)) {
        if (!answer->opened)
            throw Failure(browse::texts::folderNotOpened(platform::displayPath(path)));
        take(*answer);
        return;
    }
    setPath(fallback);
    offerMoves = moves;
}

void DirList::answerIn(const platform::FolderAnswer &answer)
{
    if (waitingHere) {
        held = answer;
        return;
    }
    if (answer.folder != current)
        return;
    if (!answer.opened) {
        emit openFailed(quiet ? QString() : browse::texts::folderNotOpened(platform::displayPath(answer.folder)),
                        before);
        return;
    }
    fill(current, answer.names);
    emit listed();
}

void DirList::offerIn(const platform::FolderAnswer &answer)
{
    if (waitingHere) {
        held = answer;
        return;
    }
    // The remembered folder answered late: taken if nobody has moved the list since.
    if (answer.opened && moves == offerMoves)
        take(answer);
    emit offerAnswered();
}

void DirList::take(const platform::FolderAnswer &answer)
{
    const bool moved = answer.folder != current;
    if (moved) {
        current = answer.folder;
        ++moves;
    }
    fill(current, answer.names);
    if (moved)
        emit pathChanged();
    emit listed();
}

void DirList::fill(const QString &folder, const QStringList &children)
{
    clear();
    const QIcon &closed = folderIcon(false);
    const QIcon &open = folderIcon(true);
    // The chain from the root down to the folder itself.
    QStringList chain;
    QString walk = folder;
    while (true) {
        chain.prepend(walk);
        const QString parent = paths::parentFolder(walk);
        if (parent.isEmpty())
            break;
        walk = parent;
    }
    int depth = 0;
    for (const QString &level : chain) {
        const QString name = depth == 0 ? level : paths::fileNameOf(level);
        auto *item =
            new QListWidgetItem(open, QString(depth * 2, QLatin1Char(' ')) + platform::displayPath(name), this);
        item->setData(Qt::UserRole, level);
        ++depth;
    }
    setCurrentRow(count() - 1);
    for (const QString &child : children) {
        if (paths::hiddenByName(child))
            continue; // hidden folders stay out of the list
        auto *item =
            new QListWidgetItem(closed, QString(depth * 2, QLatin1Char(' ')) + platform::displayPath(child), this);
        item->setData(Qt::UserRole, paths::entryOf(folder, child));
    }
}

// ---------------------------------------------------------------- file list

// The file names as a read-only list model; a new folder replaces them in one reset.
class NameModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    const QStringList &names() const { return list; }

    void setNames(const QStringList &names)
    {
        beginResetModel();
        list = names;
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(list.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= list.size())
            return {};
        // A name that is not UTF-8 reads as its GBK text, or with its odd bytes marked.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return platform::displayPath(list.at(index.row()));
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
    }

private:
    QStringList list;
};

FileList::FileList(QWidget *parent)
    : QListView(parent), nameModel(new NameModel(this)),
      reader(new platform::FolderReader(platform::FolderReader::Kind::Files, pictureEndings(), this))
{
    setAccessibleName(browse::texts::fileListName);
    setModel(nameModel);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(reader, &platform::FolderReader::answered, this, &FileList::answerIn);
}

QStringList FileList::listFolder(const QString &path) { return platform::filesEndingIn(path, pictureEndings()); }

void FileList::setPath(const QString &path, bool mayWait)
{
    current = paths::withoutTrailingSeparator(path);
    read(mayWait);
    emit pathChanged();
}

void FileList::refresh() { read(true); }

void FileList::read(bool mayWait)
{
    reader->start(current);
    if (mayWait && waitLimit != 0) {
        waitingHere = true;
        const bool in = reader->wait(waitLimit);
        waitingHere = false;
        if (in)
            return;
    }
    // Until the names are in, the list shows none rather than another folder's.
    nameModel->setNames({});
}

void FileList::answerIn(const platform::FolderAnswer &answer)
{
    nameModel->setNames(answer.names);
    if (waitingHere)
        return; // read() goes on, and pathChanged stands for listed
    emit listed();
    // What came meanwhile acts now, in order, unless a step of it starts another reading.
    while (!waitingForList.isEmpty() && isListed())
        fire(waitingForList.takeFirst());
}

bool FileList::isListed() const { return !reader->busy(); }

QStringList FileList::names() const { return nameModel->names(); }

int FileList::count() const { return int(nameModel->names().size()); }

int FileList::currentRow() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? index.row() : -1;
}

void FileList::setCurrentRow(int row)
{
    const QModelIndex index = nameModel->index(row, 0);
    if (index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->clear();
}

QString FileList::currentText() const
{
    const int row = currentRow();
    return nameModel->names().value(row);
}

void FileList::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (isTypeAheadKey(key) && !event->isAutoRepeat()) {
        if (isChord(event))
            typedKeys.remove(key);
        else
            typedKeys.insert(key);
    }
    if (isPanelKey(key) && !isChord(event)) {
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void FileList::keyReleaseEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat()) {
        const int key = event->key();
        // A shortcut is not typing: a letter or digit types only when it went down and comes up
        // with neither Ctrl nor Alt held (a shortcut's press never reaches the list at all).
        const bool typed = typedKeys.remove(key) && !isChord(event);
        if (!isTypeAheadKey(key) || typed)
            act({true, key});
    }
    QListView::keyReleaseEvent(event);
}

void FileList::act(Waiting what)
{
    if (!isListed() || !waitingForList.isEmpty()) {
        waitingForList << what;
        return;
    }
    fire(what);
}

void FileList::fire(Waiting what)
{
    if (what.isKey)
        emit keyReleased(what.value);
    else
        emit released(Qt::MouseButton(what.value));
}

void FileList::focusOutEvent(QFocusEvent *event)
{
    typedKeys.clear();
    QListView::focusOutEvent(event);
}

void FileList::mousePressEvent(QMouseEvent *event)
{
    // The right button opens nothing, so it selects nothing either: the highlighted entry stays
    // the one a later click opens.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void FileList::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void FileList::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    act({false, int(event->button())});
}

// ---------------------------------------------------------------- the panel

PicBrowse::PicBrowse(BrowseHost *h, QWidget *parent) : QWidget(parent), host(h)
{
    setObjectName(QStringLiteral("PicBrowse"));
    setAccessibleName(browse::texts::panelName);
    setFixedWidth(px(2600));
    setAcceptDrops(false);

    PicTitle = new PanelTitle(this);
    PicTitle->setGeometry(px(50), px(50), px(2500), px(255));
    Drive1 = new DriveList(this);
    Drive1->setGeometry(px(80), px(360), px(2415), px(300));
    Dir1 = new DirList(this);
    Dir1->setGeometry(px(80), px(720), px(2415), px(1560));
    File1 = new FileList(this);
    File1->setGeometry(px(75), px(2400), px(2415), px(2970));
    setMinimumHeight(px(2400) + px(300));

    fillDrives();

    connect(PicTitle, &PanelTitle::dragRequested, this, &PicBrowse::startPanelDrag);
    connect(PicTitle, &PanelTitle::otherPressed, this, [this](QPoint at) { host->popupBrowseMenu(at); });
    connect(PicTitle, &PanelTitle::doubleClicked, this, [this] { host->toggleBrowseWindow(); });
    connect(Drive1, &QComboBox::currentIndexChanged, this, [this] {
        if (!inDriveChange && drive() != shownDrive)
            driveChanged();
    });
    connect(Dir1, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const QString target = item->data(Qt::UserRole).toString();
        try {
            Dir1->setPath(target);
        } catch (const Failure &failure) {
            showMessage(failure.description(), MsgIcon::Warning);
        }
    });
    connect(Dir1, &DirList::pathChanged, this, &PicBrowse::dirChanged);
    // A folder that answered late that it cannot be opened: said as a click on it says it, and
    // the lists go back to where they were.
    connect(Dir1, &DirList::openFailed, this, [this](const QString &message, const QString &before) {
        if (!message.isEmpty())
            showMessage(message, MsgIcon::Warning);
        if (!before.isEmpty())
            ignoreFailure([&] { Dir1->setPath(before); });
    });
    connect(File1, &FileList::pathChanged, this, [this] {
        if (File1->count() > 0)
            File1->setCurrentRow(0);
    });
    // Names that come late mark the active window's picture, when it is among them.
    connect(File1, &FileList::listed, this, [this] {
        if (ShowOnList(host->shownFile(), false) >= File1->count() && File1->count() > 0)
            File1->setCurrentRow(0);
    });
    connect(File1, &FileList::keyReleased, this, [this](int key) { host->fileListKeyUp(key); });
    connect(File1, &FileList::released, this, [this](Qt::MouseButton button) {
        if (button == Qt::RightButton)
            return;
        host->fileListClicked(paths::join(File1->path(), File1->currentText()));
    });
}

void PicBrowse::fillDrives()
{
    inDriveChange = true;
    Drive1->clear();
    Drive1->addItems(platform::volumes());
    inDriveChange = false;
}

QString PicBrowse::drive() const { return Drive1->currentText(); }

void PicBrowse::setDrive(const QString &target)
{
    if (target.isEmpty())
        return;
    int index = Drive1->findText(target, paths::caseSensitiveFileNames() ? Qt::MatchFixedString | Qt::MatchCaseSensitive
                                                                         : Qt::MatchFixedString);
    if (index < 0) {
        fillDrives();
        index = Drive1->findText(target);
        if (index < 0) {
            inDriveChange = true;
            Drive1->addItem(target);
            inDriveChange = false;
            index = Drive1->count() - 1;
        }
    }
    if (Drive1->currentIndex() == index && Drive1->currentText() == shownDrive)
        return;
    inDriveChange = true;
    Drive1->setCurrentIndex(index);
    inDriveChange = false;
    if (drive() != shownDrive)
        driveChanged();
}

void PicBrowse::showDrive(const QString &volume)
{
    // The folder list is on the drive already: the drive list only shows it, asking nothing of it.
    int index = Drive1->findText(volume);
    if (index < 0) {
        fillDrives();
        index = Drive1->findText(volume);
    }
    inDriveChange = true;
    if (index < 0) {
        Drive1->addItem(volume);
        index = Drive1->count() - 1;
    }
    Drive1->setCurrentIndex(index);
    inDriveChange = false;
    shownDrive = volume;
    LastDrive = volume;
}

void PicBrowse::checkDriveOf(const QString &path)
{
    const QString volume = platform::volumeOf(path);
    try {
        platform::checkVolumeReady(volume);
    } catch (const Failure &) {
        showMessage(browse::texts::driveNotReady(platform::driveTextUpper(volume)), MsgIcon::Warning);
    }
}

void PicBrowse::driveChanged()
{
    const QString chosen = drive();
    if (LastDrive.isEmpty()) {
        const QString cur = host->currentFile();
        if (!cur.isEmpty())
            LastDrive = platform::volumeOf(cur);
    }
    try {
        platform::checkVolumeReady(chosen);
        const QString remembered = lastFolderOnDrive.value(chosen, chosen);
        try {
            Dir1->setPath(remembered);
        } catch (const Failure &) {
            Dir1->setPath(chosen);
        }
        shownDrive = chosen;
        LastDrive = chosen;
    } catch (const Failure &) {
        showMessage(browse::texts::driveNotReady(platform::driveTextUpper(chosen)), MsgIcon::Warning);
        // Back to the last drive that could be read, or to the one the folder list still shows.
        const QString back = (!LastDrive.isEmpty() && LastDrive != chosen) ? LastDrive : shownDrive;
        inDriveChange = true;
        const int index = Drive1->findText(back);
        if (index >= 0)
            Drive1->setCurrentIndex(index);
        inDriveChange = false;
        if (!back.isEmpty() && back != shownDrive && back != chosen)
            driveChanged();
    }
}

void PicBrowse::dirChanged()
{
    const QString folder = Dir1->path();
    const QString volume = platform::volumeOf(folder);
    lastFolderOnDrive.insert(volume, folder);
    if (volume != shownDrive)
        showDrive(volume);
    // A folder whose subfolders did not come within the moment will not give its files in one
    // either: the window waits once a step, not once a list.
    File1->setPath(folder, Dir1->isListed());
}

int PicBrowse::ShowOnList(const QString &FileName, bool IsKey)
{
    const QStringList entries = File1->names();
    const int n = int(entries.size());
    // A path matches an entry when it is the folder, one separator and the entry's name.
    const QString folderPrefix = paths::join(File1->path(), QString());
    const QStringView name = QStringView(FileName).mid(folderPrefix.size());
    const bool inFolder = FileName.startsWith(folderPrefix);
    const QString letter = FileName.toUpper();
    int i = 0;
    for (; i < n; ++i) {
        const QString &entry = entries.at(i);
        const bool match = IsKey ? platform::displayPath(entry).left(1).toUpper() == letter : inFolder && name == entry;
        if (match) {
            File1->setCurrentRow(i);
            break;
        }
    }
    return i;
}

void PicBrowse::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    File1->resize(File1->width(), qMax(0, height() - File1->y()));
}

void PicBrowse::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pressedAt = event->position().toPoint();
}

void PicBrowse::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressedAt).manhattanLength() >= QApplication::startDragDistance())
        startPanelDrag();
}

void PicBrowse::startPanelDrag()
{
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(PanelDragFormat), QByteArrayLiteral("PicBrowse"));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}
