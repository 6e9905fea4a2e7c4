#pragma once
// A started main window in a folder of its own: its KD.CFG and lock live in a temporary folder,
// pictures are made on demand, and the shared state of the program is reset around it.

#include "common/KdMod.h"
#include "picture/frmKD.h"
#include "platform/nativepath.h"
#include "platform/paths.h"
#include "settings/OptionsRecord.h"
#include "shell/frmMain.h"

#include <memory>
#include <optional>

#include <fcntl.h>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace fixture {

inline void resetShared()
{
    KdMod::WindowCount = 0;
    KdMod::FullScreenOn = false;
    KdMod::ZoomFactor = 1.0f;
    KdMod::PicWidth = 0.0f;
    KdMod::PicHeight = 0.0f;
}

// A solid picture of the given size, in the format its suffix names; returns its full path.
inline QString makePicture(const QString &folder, const QString &name, QSize size = QSize(64, 48),
                           QColor color = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const QString path = paths::join(folder, name);
    QByteArray format = QFileInfo(name).suffix().toUpper().toLatin1();
    if (format == "JPGE")
        format = "JPG";
    if (!image.save(path, format.constData()))
        qWarning("could not write %s", qPrintable(path));
    return path;
}

// A solid BMP picture whose file name is these bytes (which need not be UTF-8), in folder;
// returns its path as the program keeps it, or an empty text when it could not be written.
inline QString makeRawPicture(const QString &folder, const QByteArray &name, QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QBuffer bmp;
    bmp.open(QIODevice::WriteOnly);
    image.save(&bmp, "BMP");
    const QByteArray path = platform::toNativePath(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return QString();
    const bool written = ::write(fd, bmp.data().constData(), size_t(bmp.data().size())) == bmp.data().size();
    ::close(fd);
    return written ? platform::fromNativePath(path) : QString();
}

// A file of n bytes (its content means nothing); returns its full path.
inline QString makeBytes(const QString &folder, const QString &name, qint64 n, char fill = 'x')
{
    const QString path = paths::join(folder, name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(n, fill));
    return path;
}

// Writes bytes to path; true when all of them went in.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline void writeOptions(const QString &configPath, const OptionsRecord &rec)
{
    QFile file(configPath);
    if (file.open(QIODevice::WriteOnly))
        file.write(record::encode(rec));
}

inline OptionsRecord readOptions(const QString &configPath)
{
    OptionsRecord rec;
    QFile file(configPath);
    if (file.open(QIODevice::ReadOnly))
        record::decode(file.readAll(), rec);
    return rec;
}

// Saved options that show the browse panel docked right on folder.
inline OptionsRecord optionsShowing(const QString &folder)
{
    OptionsRecord rec;
    rec.placement = WindowPlacement{150, 150, 9000, 12000, false};
    rec.AlignLeft = false;
    rec.BrowseVisible = true;
    rec.BrowsePath = folder;
    return rec;
}

class MainWindow {
public:
    MainWindow() { resetShared(); }
    ~MainWindow()
    {
        main.reset();
        resetShared();
    }
    MainWindow(const MainWindow &) = delete;
    MainWindow &operator=(const MainWindow &) = delete;

    QString configPath() const { return home.filePath(QStringLiteral("KD.CFG")); }
    QString lockPath() const { return home.filePath(QStringLiteral("zorvan.lock")); }

    // Runs the load handler with one command-line argument (none when it is null), after
    // writing saved when given, and shows the window. False when the load handler refused to start.
    bool start(const QString &argument, const std::optional<OptionsRecord> &saved = std::nullopt, bool show = true)
    {
        return start(argument.isNull() ? QStringList() : QStringList{argument}, saved, show);
    }

    bool start(const QStringList &arguments, const std::optional<OptionsRecord> &saved, bool show = true)
    {
        if (saved)
            writeOptions(configPath(), *saved);
        frmMain::setStartupPaths(configPath(), lockPath());
        main = std::make_unique<frmMain>();
        const bool started = main->Load(arguments);
        if (started && show) {
            main->show();
            if (!QTest::qWaitForWindowExposed(main.get()))
                return false;
            main->activateWindow();
            // A window need not become active (no window manager); keys go to a focused widget.
            (void)QTest::qWaitForWindowActive(main.get());
        }
        return started;
    }

    frmKD *active() const { return main->activePictureWindow(); }
    QList<frmKD *> windows() const { return main->pictureWindows(); }
    QString status(int panel) const { return main->statusPanel(PictureHost::Panel(panel))->text(); }

    // The picture window whose caption starts with "图" + number.
    frmKD *window(int number) const
    {
        const QString prefix = QStringLiteral("图%1").arg(number);
        for (frmKD *kd : windows())
            if (kd->caption() == prefix || kd->caption().startsWith(prefix + QLatin1Char(' ')))
                return kd;
        return nullptr;
    }

    void activate(frmKD *kd) const
    {
        main->pictureArea()->setActiveSubWindow(kd->subWindow());
        QCoreApplication::processEvents();
    }

    QTemporaryDir home;
    std::unique_ptr<frmMain> main;
};

} // namespace fixture
