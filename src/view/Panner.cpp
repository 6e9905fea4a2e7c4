/*
 * Turns a left-button drag on a control into moves inside its window, and reports each mouse-up. A
 * press records the pointer's screen position and the control's corner. Each move with only the
 * left button held asks placement::panTo for the new corner from those starting points. The
 * release ends the drag.
 */
#include "Panner.h"

#include "placement.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>

Panner::Panner(QWidget *F, QWidget *C, std::function<void(Qt::MouseButton, QPoint)> onRelease)
    : QObject(C), window(F), control(C), released(std::move(onRelease))
{
    C->installEventFilter(this);
}

bool Panner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != control)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        if (control->width() > window->width() || control->height() > window->height()) {
            // Override cursors stack, so the flag keeps it to one push per drag, and the single
            // restore at release balances it.
            if (!overrideSet)
                QGuiApplication::setOverrideCursor(Qt::SizeAllCursor);
            overrideSet = true;
        }
        DragStart = e->globalPosition().toPoint();
        StartLeft = placement::roundHalfEven(control->x());
        StartTop = placement::roundHalfEven(control->y());
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->buttons() != Qt::LeftButton)
            return false;
        const QPoint to = placement::panTo(QPoint(StartLeft, StartTop), DragStart, e->globalPosition().toPoint(),
                                           control->pos(), window->size(), control->size());
        control->move(to);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (overrideSet) {
            QGuiApplication::restoreOverrideCursor();
            overrideSet = false;
        }
        // Every button's release is consumed and reported, even when its press was passed on.
        if (released)
            released(e->button(), e->globalPosition().toPoint());
        return true;
    }
    default: return false;
    }
}
