#pragma once
// The texts the file check and the drop intake show.

#include <QString>

namespace intake::texts {

inline QString unknownFormat(const QString &name)
{
    return QStringLiteral("文件: ") + name + QStringLiteral("\r\n不能识别的图形格式!\r\n") +
           QStringLiteral("可识别的格式[.Bmp|.Dib|.Ico|.Wmf|.Emf|.Gif|.Jpg|.Jpge]");
}

inline QString missingFile(const QString &path) { return QStringLiteral("文件: ") + path + QStringLiteral(" 不存在!"); }

// A dropped bitmap whose data is no picture.
inline const QString unreadableBitmap = QStringLiteral("拖放的位图无法读取");
} // namespace intake::texts
