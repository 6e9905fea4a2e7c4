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

    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->move(px(240), px(240));
    const QIcon icon = owner ? owner->windowIcon() : QApplication::windowIcon();
    Picture1->setPixmap(icon.pixmap(32, 32));
    Picture1->adjustSize();
    Picture1->setAccessibleName(about::texts::iconName);

    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setAttribute(Qt::WA_TranslucentBackground);
        return l;
    };
    Label1 = label("Label1", about::texts::name);
    Label2 = label("Label2", about::texts::subtitle);
    Label3 = label("Label3", about::texts::notice);
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label4 = label("Label4", about::texts::footer);

    Command1 = new QPushButton(about::texts::ok, this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->resize(px(1335), px(375));
    Command1->setDefault(true);
    Command1->setAutoDefault(true);
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);

    layOut();
}

void frmAbout::layOut()
{
    // Each control stands at its place in the design, 4815 x 3360 twips, unless the text above
    // it needed more room than the design gave: then it moves down below that text. The box
    // keeps its size while everything fits in it, and grows only for fonts that do not.
    const int gap = px(60);
    int below = 0;
    auto stack = [&](QWidget *control, int left, int top) {
        control->move(px(left), qMax(px(top), below + gap));
        below = control->geometry().bottom() + 1;
    };
    Label1->adjustSize();
    stack(Label1, 1200, 240);
    Label2->adjustSize();
    stack(Label2, 1200, 600);
    // The notice keeps its width and takes the height its lines need, at least the design's.
    Label3->resize(px(3330), qMax(px(900), Label3->heightForWidth(px(3330))));
    stack(Label3, 1200, 960);
    Label4->adjustSize();
    stack(Label4, 1200, 2400);
    stack(Command1, 1800, 2760);

    int right = 0;
    for (const QWidget *control : {Label1, Label2, Label3, Label4})
        right = qMax(right, control->geometry().right() + 1);
    // The design's margins right of the notice and below the button.
    setFixedSize(qMax(px(4815), right + px(4815 - 1200 - 3330)), qMax(px(3360), below + px(3360 - 2760 - 375)));
}

void frmAbout::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred on the screen, not on the owner.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    Command1->setFocus();
}
