// The floor of a Qt Widgets viewer: a bare QApplication and one QLabel showing the picture
// (decoded by Qt's own reader), nothing else. Start-up is measured with it too, to tell what
// Qt's own start costs from what the program adds.
//
//   zorvan_qtfloor [--text] PICTURE
//
// With --text the label sits in a main window with a menu bar and a status bar that say a few
// words in Chinese, in the Simplified Chinese face the program asks for first: the floor of a
// viewer whose first paint shows text.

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
    const bool text = argc > 2 && QByteArray(argv[1]) == "--text";
    if (argc < 2 + (text ? 1 : 0))
        return 2;
    auto *label = new QLabel;
    label->setPixmap(QPixmap::fromImage(QImage(QString::fromLocal8Bit(argv[text ? 2 : 1]))));
    QMainWindow window;
    if (text) {
        QFont font = QApplication::font();
        font.setFamilies({QStringLiteral("Noto Sans CJK SC"), font.family()});
        QApplication::setFont(font);
        window.menuBar()->addMenu(QStringLiteral("文件(&F)"))->addAction(QStringLiteral("新建(&N)"));
        window.menuBar()->addMenu(QStringLiteral("窗口(&W)"));
        window.statusBar()->addWidget(new QLabel(QStringLiteral("图1 正在读取图片...")));
    }
    window.setCentralWidget(label);
    window.resize(800, 600);
    window.show();
    return app.exec();
}
