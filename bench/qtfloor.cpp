// The floor of a Qt Widgets viewer: a bare QApplication and one QLabel showing the picture
// (decoded by Qt's own reader), nothing else. Start-up is measured with it too, to tell what
// Qt's own start costs from what the program adds.

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QLabel label;
    label.setPixmap(QPixmap::fromImage(QImage(QString::fromLocal8Bit(argv[1]))));
    label.resize(800, 600);
    label.show();
    return app.exec();
}
