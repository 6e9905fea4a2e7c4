/*
 * A status-bar label that either stretches and elides overflowing text in the middle, or keeps a
 * fixed width of at least 1440 twips. The size hints and paintEvent all measure against textRect,
 * which repeats QLabel's margin and indent arithmetic.
 */
#include "StatusPanel.h"

#include "common/units.h"
#include "texts.h"

#include <QPainter>
#include <QStyle>

StatusPanel::StatusPanel(bool stretch, QWidget *parent) : QLabel(parent), stretches(stretch)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

QSize StatusPanel::sizeHint() const
{
    const QSize text = QLabel::sizeHint();
    if (stretches)
        return text;
    return QSize(qMax(units::twipsToPixels(1440), text.width()), text.height());
}

QSize StatusPanel::minimumSizeHint() const
{
    // The fixed panels give up none of their text; the first keeps room for a few characters.
    if (!stretches)
        return sizeHint();
    const QSize text = QLabel::minimumSizeHint();
    const int few = fontMetrics().horizontalAdvance(shell::texts::statusPanelShortest);
    // width() minus textRect().width() is the frame, margin and indent around the text. Adding the
    // short sample gives the narrowest this panel may get, unless its text is narrower still.
    return QSize(qMin(text.width(), few + width() - textRect().width()), text.height());
}

QRect StatusPanel::textRect() const
{
    QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int in = indent();
    if (in < 0 && frameWidth() > 0)
        in = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    if (in > 0)
        r.adjust(in, 0, -in, 0);
    return r;
}

void StatusPanel::paintEvent(QPaintEvent *event)
{
    const QRect room = textRect();
    // Fixed panels and text that fits are drawn by QLabel unchanged; only the stretching panel's
    // overflowing text is elided here.
    if (!stretches || fontMetrics().horizontalAdvance(text()) <= room.width()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width());
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}
