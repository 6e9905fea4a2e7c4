#pragma once
// Left-button dragging of a picture control inside its window, and the mouse-up that ends it.

#include <functional>
#include <QObject>
#include <QPoint>

class QWidget;

class Panner : public QObject {
    Q_OBJECT
public:
    // Watches C (a child of F). onRelease runs after every mouse-up on C, with its button and
    // the pointer's screen position (the window shows its popup there).
    Panner(QWidget *F, QWidget *C, std::function<void(Qt::MouseButton, QPoint)> onRelease);

    QPoint DragStart;
    int StartLeft = 0;
    int StartTop = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window;
    QWidget *control;
    std::function<void(Qt::MouseButton, QPoint)> released;
    bool overrideSet = false;
};
