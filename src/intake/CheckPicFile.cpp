#include "CheckPicFile.h"

#include "common/messages.h"
#include "intake/texts.h"
#include "platform/lookup.h"
#include "platform/nativepath.h"
#include "platform/paths.h"

const QStringList &pictureSuffixes()
{
    static const QStringList suffixes = {
        QStringLiteral(".BMP"), QStringLiteral(".DIB"), QStringLiteral(".ICO"), QStringLiteral(".WMF"),
        QStringLiteral(".EMF"), QStringLiteral(".GIF"), QStringLiteral(".JPG"), QStringLiteral("JPGE"),
    };
    return suffixes;
}

bool hasPictureSuffix(const QString &path) { return pictureSuffixes().contains(paths::lastFourUpper(path)); }

bool CheckPicFile(const QString &Text, bool CheckExist)
{
    if (Text.trimmed().isEmpty())
        return false;
    const QString name = paths::fileNameOf(Text);
    if (!hasPictureSuffix(Text)) {
        showMessage(intake::texts::unknownFormat(platform::displayPath(name)), MsgIcon::Warning);
        return false;
    }
    if (!CheckExist)
        return true;
    // A share that does not answer at once cannot tell: the path counts as there, and its read,
    // on a worker, reports what it finds.
    const auto answer = platform::findFileWithin(Text);
    if (answer && answer->name.toUpper() != name.toUpper()) {
        showMessage(intake::texts::missingFile(platform::displayPath(Text)), MsgIcon::Warning);
        return false;
    }
    return true;
}
