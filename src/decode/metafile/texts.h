#pragma once
// The failure texts of the metafile player: what a damaged or unknown drawing gives.

#include <QString>

namespace metafile::texts {

inline const QString headerIncomplete = QStringLiteral("图元文件已损坏: 文件头不完整");
inline const QString recordOutOfRange = QStringLiteral("图元文件已损坏: 记录越界");
inline const QString noRecords = QStringLiteral("图元文件已损坏: 没有可读的记录");
inline const QString notWmf = QStringLiteral("不是有效的 WMF 图元文件: 文件头无效");
inline const QString notEmf = QStringLiteral("不是有效的 EMF 图元文件: 文件头无效");
inline const QString emfSignature = QStringLiteral("不是有效的 EMF 图元文件: 签名不符");
inline const QString unknownMetafile = QStringLiteral("不是可识别的 WMF/EMF 图元文件");
inline const QString invalidSize = QStringLiteral("图元文件的尺寸无效, 无法显示");

// A bitmap inside a drawing, damaged in the part named.
inline QString damagedBitmap(const QString &part) { return QStringLiteral("图元文件中的位图已损坏: %1").arg(part); }
inline const QString headerSize = QStringLiteral("信息头大小");
inline const QString headerOutOfRange = QStringLiteral("信息头越界");
inline const QString embeddedImage = QStringLiteral("内嵌图像无法解码");
inline const QString bitDepth = QStringLiteral("位深度");
inline const QString compression = QStringLiteral("压缩方式");
inline const QString colourTableOutOfRange = QStringLiteral("颜色表越界");
inline const QString compressedTooShort = QStringLiteral("压缩数据过短");
inline const QString pixelsTooShort = QStringLiteral("像素数据过短");
inline const QString rowWidth = QStringLiteral("行宽");
inline const QString zeroSize = QStringLiteral("尺寸为零");
inline const QString tooLarge = QStringLiteral("尺寸过大");
inline const QString outOfMemory = QStringLiteral("内存不足");

} // namespace metafile::texts
