#pragma once
// A text panel of the main window's status bar. The first panel stretches over the width the
// others leave and, when its text is longer, shows it with the middle left out; the others are
// as wide as their text and never narrower than one inch. text() is always the whole text.

#include <QLabel>

class StatusPanel : public QLabel {
    Q_OBJECT
public:
    StatusPanel(bool stretches, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The room inside the frame where the text stands, as QLabel leaves it.
    QRect textRect() const;

    bool stretches;
};
