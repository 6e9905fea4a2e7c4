#include "Metafile.h"

#include "common/Failure.h"

#include <QtEndian>

namespace metafile {

bool looksLikeMetafile(const QByteArray &bytes)
{
    if (bytes.size() < 18)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    if (qFromLittleEndian<quint32>(p) == 0x9AC6CDD7u) // placeable WMF
        return true;
    const quint16 type = qFromLittleEndian<quint16>(p);
    const quint16 headerWords = qFromLittleEndian<quint16>(p + 2);
    if ((type == 1 || type == 2) && headerWords == 9)
        return true;
    return bytes.size() >= 44 && qFromLittleEndian<quint32>(p) == 1 && qFromLittleEndian<quint32>(p + 40) == 0x464D4520u;
}

std::shared_ptr<const VectorSource> load(const QByteArray &)
{
    throw Failure(QStringLiteral("暂不支持 WMF/EMF 图元文件"));
}

} // namespace metafile
