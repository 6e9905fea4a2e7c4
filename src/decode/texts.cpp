#include "texts.h"

#include <cerrno>

QString decode::texts::openError(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return QStringLiteral("没有读取权限");
    case ENOENT: return QStringLiteral("文件不存在");
    case ELOOP: return QStringLiteral("符号链接成环");
    case ENAMETOOLONG: return QStringLiteral("文件名太长");
    case EMFILE:
    case ENFILE: return QStringLiteral("打开的文件太多");
    case EIO: return QStringLiteral("读写错误");
    default: return qt_error_string(error);
    }
}
