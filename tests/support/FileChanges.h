#pragma once
// Changing a picture file under a read: cut when the decoder opens it, or rewritten with a
// change time of its own.

#include "decode/decode.h"
#include "platform/nativepath.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

// Cuts a file to length when it is opened for decoding (on whichever thread), once.
struct CutWhenOpened {
    CutWhenOpened(const QString &path, qint64 length)
    {
        decode::setOpenedHook([this, path, length](const QString &opened) {
            if (opened == path && !cuts.fetchAndAddRelaxed(1))
                QFile::resize(path, length);
        });
    }
    ~CutWhenOpened() { decode::setOpenedHook({}); }
    CutWhenOpened(const CutWhenOpened &) = delete;
    CutWhenOpened &operator=(const CutWhenOpened &) = delete;
    QAtomicInt cuts;
};

// Gives a file a new modification time (and so a new change time) each of the first times
// times it is opened for decoding, on whichever thread: a file a sync tool touches while it is
// read.
struct TouchWhenOpened {
    TouchWhenOpened(const QString &path, int times = 1)
    {
        decode::setOpenedHook([this, path, times](const QString &opened) {
            if (opened != path || touches.fetchAndAddRelaxed(1) >= times)
                return;
            QFile file(path);
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(QDateTime::currentDateTime().addSecs(10 + touches.loadRelaxed()),
                                 QFileDevice::FileModificationTime);
        });
    }
    ~TouchWhenOpened() { decode::setOpenedHook({}); }
    TouchWhenOpened(const TouchWhenOpened &) = delete;
    TouchWhenOpened &operator=(const TouchWhenOpened &) = delete;
    QAtomicInt touches; // the times the file was opened
};

// Waits until the system clock used for file times has moved on from that of path's last
// change, so that a change made now gets another change time.
inline bool changeTimeMovesOn(const QTemporaryDir &dir, const QString &path)
{
    const qint64 before = platform::statPath(path).changedNs;
    const QString probe = dir.filePath("clock");
    for (int i = 0; i < 500; ++i) {
        QFile file(probe);
        if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
            return false;
        file.close();
        if (platform::statPath(probe).changedNs > before)
            return true;
        QThread::msleep(2);
    }
    return false;
}
