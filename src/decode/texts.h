#pragma once
// The failure texts of decoding: the same cause gives the same text whatever the format.

#include <QString>

namespace decode::texts {

// The picture declares more pixels than we agree to hold.
inline QString tooLarge(qint64 width, qint64 height)
{
    return QStringLiteral("图片太大: %1 x %2").arg(width).arg(height);
}
// Damaged, cut short or made up: the content does not hold the picture its header promises.
inline QString damaged() { return QStringLiteral("无法读取图片: 图片已损坏"); }
// None of the formats we show, whatever the file's name says.
inline QString unknownContent() { return QStringLiteral("无法读取图片: 不能识别的图片内容"); }
// A JPEG cut into more scans than any encoder writes.
inline QString tooManyScans(int limit) { return QStringLiteral("无法读取图片: 扫描次数过多 (超过 %1 次)").arg(limit); }

inline QString notAFile(const QString &path) { return QStringLiteral("不是图片文件: %1").arg(path); }
inline QString cannotOpen(const QString &why) { return QStringLiteral("无法打开文件: %1").arg(why); }
// Why a file could not be opened, from the system's error number: the usual causes in Chinese,
// any other in the system's own words.
QString openError(int error);
inline QString cannotRead(const QString &why) { return QStringLiteral("无法读取文件: %1").arg(why); }
inline QString fileTooLarge(qint64 bytes) { return QStringLiteral("文件太大: %1 字节").arg(bytes); }
// The file was cut, grown or rewritten while it was being read.
inline QString changedWhileRead() { return QStringLiteral("无法读取文件: 文件在读取时被改动"); }
// A decode given up on request (read-ahead nobody waits for); not shown to the user.
inline QString stopped() { return QStringLiteral("读取已停止"); }

} // namespace decode::texts
