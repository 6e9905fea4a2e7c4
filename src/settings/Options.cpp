#include "Options.h"

#include "common/Failure.h"
#include "common/KdMod.h"
#include "common/messages.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// KD.CFG must be a regular file when it is there at all: opening a pipe waits for a writer that
// never comes, and a device reads without end.
void requireRegularFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw Failure(settings::texts::notRegularFile);
}

} // namespace

OptionsRecord LoadOptions()
{
    OptionsRecord rec;
    try {
        requireRegularFile(KdMod::ConfigPath);
        QFile file(KdMod::ConfigPath);
        // A first run leaves an empty KD.CFG behind; an existing one is only read.
        const QIODevice::OpenMode mode = file.exists() ? QIODevice::ReadOnly : QIODevice::ReadWrite;
        if (!file.open(mode))
            throw Failure(file.errorString());
        const QByteArray bytes = file.read(record::RecordSize);
        if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
            throw Failure(file.errorString());
        file.close();
        record::decode(bytes, rec);
    } catch (const Failure &) {
        showMessage(settings::texts::loadError, MsgIcon::Warning);
    }
    return rec;
}

void SaveOptions(const OptionsRecord &rec)
{
    try {
        const QByteArray bytes = record::encode(rec);
        // Whatever stands at the name when it is no file of ours is left alone.
        requireRegularFile(KdMod::ConfigPath);
        QSaveFile file(KdMod::ConfigPath);
        // Unbuffered, so a short write (a full disk) shows in write()'s count: QSaveFile does not
        // notice when the buffer it flushes at commit() goes out only in part, and would rename
        // the cut file over the old one.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw Failure(file.errorString());
        if (file.write(bytes) != bytes.size())
            throw Failure(file.errorString());
        // Records after the first, if an older writer left any, are kept as they were; copied
        // piece by piece, so an oversized file costs no memory.
        QFile old(KdMod::ConfigPath);
        if (old.open(QIODevice::ReadOnly) && old.seek(record::RecordSize)) {
            while (!old.atEnd()) {
                const QByteArray piece = old.read(64 * 1024);
                if (piece.isEmpty() && old.error() != QFileDevice::NoError)
                    throw Failure(old.errorString());
                if (piece.isEmpty())
                    break;
                if (file.write(piece) != piece.size())
                    throw Failure(file.errorString());
            }
        }
        if (!file.commit())
            throw Failure(file.errorString());
    } catch (const Failure &) {
        showMessage(settings::texts::saveError, MsgIcon::Warning);
    }
}

QString defaultConfigPath()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (QFileInfo(programFolder).isWritable() && !platform::isSystemWideInstall(programFolder))
        return paths::join(paths::fromQt(programFolder), QStringLiteral("KD.CFG"));
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    return paths::join(paths::fromQt(folder), QStringLiteral("KD.CFG"));
}
