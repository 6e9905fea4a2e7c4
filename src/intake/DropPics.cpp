#include "DropPics.h"

#include "CheckPicFile.h"
#include "common/Failure.h"
#include "common/messages.h"
#include "decode/Picture.h"
#include "platform/nativepath.h"
#include "texts.h"

#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace {

// The local files of a file drop, in the order the source lists them.
QStringList droppedFiles(const QMimeData *data)
{
    QStringList files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files << platform::localFileOf(url);
    }
    return files;
}

bool offersFiles(const QMimeData *data) { return data && data->hasUrls() && !droppedFiles(data).isEmpty(); }
bool offersBitmap(const QMimeData *data) { return data && data->hasImage(); }

} // namespace

int DragOverEffect(const QMimeData *Data) { return (offersFiles(Data) || offersBitmap(Data)) ? 1 : 0; }

void DropPics(DropHost &host, const QMimeData *Data, bool NewWindow)
{
    try {
        bool NW = NewWindow;
        if (offersFiles(Data)) {
            const QStringList files = droppedFiles(Data);
            for (int i = 1; i <= files.size(); ++i) {
                const QString F = files.at(i - 1);
                if (CheckPicFile(F, false)) {
                    if (i > 1)
                        NW = true;
                    host.BrowsePic(F, NW);
                }
            }
            if (files.size() == 1)
                host.maximizeActivePictureWindow();
        } else if (offersBitmap(Data)) {
            const QImage bitmap = qvariant_cast<QImage>(Data->imageData());
            host.BrowsePic(QStringLiteral("?"), NW);
            host.processPendingEvents();
            if (bitmap.isNull())
                throw Failure(intake::texts::unreadableBitmap);
            host.setActivePicture(Picture::fromImage(bitmap));
        }
    } catch (const Failure &failure) {
        showMessage(failure.description(), MsgIcon::Stop);
    } catch (const std::exception &e) {
        showMessage(QString::fromLocal8Bit(e.what()), MsgIcon::Stop);
    }
}
