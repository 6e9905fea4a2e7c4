#pragma once
// The drive list: a combo box of the volumes, which a screen reader names 驱动器列表 and reads
// the chosen drive of as its value (Qt names a combo box on Linux by its current text).

#include <QComboBox>

class DriveList : public QComboBox {
    Q_OBJECT
public:
    explicit DriveList(QWidget *parent = nullptr);
};
