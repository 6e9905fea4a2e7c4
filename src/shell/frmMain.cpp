#include "frmMain.h"
#include <QApplication>
int frmMain::run(QApplication &app)
{
    frmMain w;
    w.setWindowTitle(QStringLiteral("Zorvan"));
    w.show();
    return app.exec();
}
