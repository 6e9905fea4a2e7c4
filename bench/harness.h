#pragma once
// A main window started the way the program starts, in a home folder of its own (KD.CFG, the
// single-instance lock, the working folder), with its browse panel on a given folder.

#include "settings/OptionsRecord.h"
#include "shell/frmMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <memory>

namespace bench {

class Home {
public:
    Home()
    {
        QDir::setCurrent(dir.path()); // the browse panel starts in the working folder
    }
    QString config() const { return dir.filePath(QStringLiteral("KD.CFG")); }
    QString lock() const { return dir.filePath(QStringLiteral("zorvan.lock")); }

    // Saved options: a 12000 x 9000 twip main window with the browse panel on folder.
    void saveOptions(const QString &browseFolder) const
    {
        OptionsRecord rec;
        rec.placement = WindowPlacement{150, 150, 9000, 12000, false};
        rec.AlignLeft = false;
        rec.BrowseVisible = true;
        rec.BrowsePath = browseFolder;
        QFile file(config());
        if (file.open(QIODevice::WriteOnly))
            file.write(record::encode(rec));
        frmMain::setStartupPaths(config(), lock());
    }

    QTemporaryDir dir;
};

// Runs the event loop for ms milliseconds.
inline void settle(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    } while (std::chrono::steady_clock::now() < until);
}

// Waits until the widget is shown on its screen (or 5 s).
inline void waitShown(QWidget *w)
{
    for (int i = 0; i < 1000 && !(w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed()); ++i)
        settle(5);
    settle(50);
}

} // namespace bench
