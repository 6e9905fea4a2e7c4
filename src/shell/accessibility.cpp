/*
 * Registers an accessibility factory that gives each QSizeGrip the Client role and a fixed name.
 * It also sends NameChanged events for widgets whose text changes without Qt announcing it.
 */
#include "accessibility.h"

#include "texts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QSizeGrip>

namespace shell {

namespace {

// The grip in the status bar's corner, which resizes the main window by the mouse.
class GripAccessible : public QAccessibleWidget {
public:
    explicit GripAccessible(QSizeGrip *grip) : QAccessibleWidget(grip, QAccessible::Client) {}
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? texts::sizeGrip : QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *gripAccessible(const QString &className, QObject *object)
{
    // Qt asks the factory about objects it builds interfaces for. Returning null for anything but
    // a size grip leaves Qt's own interface in place.
    if (className == QLatin1String("QSizeGrip"))
        if (auto *grip = qobject_cast<QSizeGrip *>(object))
            return new GripAccessible(grip);
    return nullptr;
}

} // namespace

void installGripAccessible() { QAccessible::installFactory(gripAccessible); }

void announceNameChange(QWidget *w)
{
    // Returns at once when no assistive technology is active, so no event is built.
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(w, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace shell
