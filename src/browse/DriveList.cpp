#include "DriveList.h"
#include "texts.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// A combo box as the accessibility bus sees it, with its own name: the chosen drive is its
// value, and its one child is the popup list of drives.
class DriveListAccessible : public QAccessibleWidget {
public:
    explicit DriveListAccessible(DriveList *list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    DriveList *list() const { return static_cast<DriveList *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return list()->currentText();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == list()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            list()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *driveListAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("DriveList"))
        if (auto *list = qobject_cast<DriveList *>(object))
            return new DriveListAccessible(list);
    return nullptr;
}

} // namespace

DriveList::DriveList(QWidget *parent) : QComboBox(parent)
{
    QAccessible::installFactory(driveListAccessible);
    setObjectName(QStringLiteral("Drive1"));
    setAccessibleName(browse::texts::driveListName);
    view()->setAccessibleName(browse::texts::driveListName);
}
