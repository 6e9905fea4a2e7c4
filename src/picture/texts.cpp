/*
 * Builds the status-bar texts of a picture window: the file, its place in the list, the picture's
 * size and the file's size.
 */
#include "texts.h"

#include <cmath>

namespace picture::texts {

QString statusFile(const QString &tag, const QString &path)
{
    return QStringLiteral("图") + tag + QStringLiteral(" ") + path;
}

// Pos and lastIndex count from zero but show from one: pos 0 with lastIndex 9 reads "数目: 1/10 幅".
QString statusCount(int pos, int lastIndex) { return QStringLiteral("数目: %1/%2 幅").arg(pos + 1).arg(lastIndex + 1); }

QString statusSize(int width, int height) { return QStringLiteral("尺寸: %1 x %2").arg(width).arg(height); }

QString statusBytes(qint64 bytes)
{
    QString number;
    QString unit;
    auto oneDecimal = [](double value) {
        // Shortest form of the value rounded to one decimal place: 12.0 prints as 12.
        const double rounded = std::round(value * 10.0) / 10.0;
        return QString::number(rounded, 'g', 15);
    };
    if (bytes < 1024) {
        number = QString::number(bytes);
        unit = QStringLiteral("Bytes");
    } else if (bytes < 1048576) {
        number = oneDecimal(double(bytes) / 1024.0);
        unit = QStringLiteral("KB");
    } else {
        number = oneDecimal(double(bytes) / 1048576.0);
        unit = QStringLiteral("MB");
    }
    return QStringLiteral("大小: ") + number + QStringLiteral(" ") + unit;
}

} // namespace picture::texts
