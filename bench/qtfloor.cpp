// The floor of a Qt Widgets viewer: a bare QApplication and one QLabel showing the picture
// (decoded by Qt's own reader), nothing else. Start-up is measured with it too, to tell what
// Qt's own start costs from what the program adds.
//
//   zorvan_qtfloor [--text] [--max] PICTURE
//
// With --text the label sits in a main window with a menu bar and a status bar of four panels
// that say a few words in Chinese, in the Simplified Chinese face the program asks for first:
// the floor of a viewer whose first paint shows text. With --max the window is maximised.

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    bool text = false, max = false;
    QString picture;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--text")
            text = true;
        else if (arg == "--max")
            max = true;
        else
            picture = QString::fromLocal8Bit(arg);
    }
    if (picture.isEmpty())
        return 2;
    auto *label = new QLabel;
    label->setPixmap(QPixmap::fromImage(QImage(picture)));
    QMainWindow window;
    if (text) {
        QFont font = QApplication::font();
        font.setFamilies({QStringLiteral("Noto Sans CJK SC"), font.family()});
        QApplication::setFont(font);
        window.menuBar()->addMenu(QStringLiteral("文件(&F)"))->addAction(QStringLiteral("新建(&N)"));
        window.menuBar()->addMenu(QStringLiteral("窗口(&W)"));
        const char *panels[] = {"图1 (start.jpg)", "800 × 600", "131 KB", "1 / 2"};
        for (const char *panel : panels)
            window.statusBar()->addWidget(new QLabel(QString::fromUtf8(panel)), 1);
    }
    window.setCentralWidget(label);
    window.resize(800, 600);
    if (max)
        window.showMaximized();
    else
        window.show();
    return app.exec();
}
