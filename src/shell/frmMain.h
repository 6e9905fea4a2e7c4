#pragma once
#include <QMainWindow>
class QApplication;
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    static int run(QApplication &app);
};
