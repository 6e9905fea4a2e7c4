#include "IdleLook.h"

#include <QCoreApplication>
#include <QTimer>

void IdleLook::scheduleLocked()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (scheduled || !app)
        return;
    scheduled = true;
    // The timer is started on the main thread, whichever thread asks.
    QMetaObject::invokeMethod(
        app,
        [this] {
        QTimer::singleShot(lifetime + std::chrono::milliseconds(100), QCoreApplication::instance(), [this] {
            {
                QMutexLocker lock(&mutex);
                scheduled = false;
            }
            if (release(lifetime) > 0) {
                QMutexLocker lock(&mutex);
                scheduleLocked(); // the younger ones, later
            }
        });
        },
        Qt::QueuedConnection);
}
