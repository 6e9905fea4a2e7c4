#include "frmAbout.h"

#include "common/units.h"
#include "texts.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {
int px(int twips) { return units::twipsToPixels(twips); }
} // namespace

frmAbout::frmAbout(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(about::texts::caption);
    setModal(true);
    setFixedSize(px(4815), px(3360));

    Picture1 = new QLabel(this);
    Picture1->move(px(240), px(240));
    const QIcon icon = owner ? owner->windowIcon() : QApplication::windowIcon();
    Picture1->setPixmap(icon.pixmap(32, 32));
    Picture1->adjustSize();
    Picture1->setAccessibleName(QStringLiteral("程序图标"));

    auto label = [this](const QString &text, int left, int top) {
        auto *l = new QLabel(text, this);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->move(px(left), px(top));
        l->adjustSize();
        return l;
    };
    Label1 = label(about::texts::name, 1200, 240);
    Label2 = label(about::texts::subtitle, 1200, 600);
    Label3 = label(about::texts::notice, 1200, 960);
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label3->setGeometry(px(1200), px(960), px(3330), px(900));
    Label3->setMinimumHeight(px(900));
    Label3->adjustSize();
    Label3->resize(px(3330), qMax(px(900), Label3->height()));
    Label4 = label(about::texts::footer, 1200, 2400);

    Command1 = new QPushButton(about::texts::ok, this);
    Command1->setGeometry(px(1800), px(2760), px(1335), px(375));
    Command1->setDefault(true);
    Command1->setAutoDefault(true);
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
}

void frmAbout::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred on the screen, not on the owner.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    Command1->setFocus();
}
