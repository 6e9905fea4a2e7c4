// A small program of the test suite that drags data into another program, as a file manager
// or an image editor would. Started as
//     dragsource FILE...          a list of file URLs
//     dragsource --image W H RGB  a W x H bitmap of one colour (RGB as six hex digits)
// it shows a window titled "dragsource" that fills itself with a solid colour; pressing the left
// mouse button anywhere in it starts the drag at once. While the drag runs it prints
// "action <action>" whenever the target's answer changes; when the drag ends it prints
// "dropped <action>" (a Qt::DropAction value), so a test can wait for it, and keeps running:
// the target of the drop may still ask it for the data.

#include <cstdio>
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWidget>

namespace {

class Source : public QWidget {
public:
    Source(QList<QUrl> urls, QImage image) : urls(std::move(urls)), image(std::move(image))
    {
        setWindowTitle(QStringLiteral("dragsource"));
        resize(160, 120);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(40, 90, 200));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *data = new QMimeData;
        if (!urls.isEmpty())
            data->setUrls(urls);
        else
            data->setImageData(image);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        // Whether the window under the pointer would take the drop, so a test releases the
        // button only once the target has said yes.
        connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
            std::printf("action %d\n", int(action));
            std::fflush(stdout);
        });
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
        // The target fetches the data from us after the drop, so we stay until we are closed.
        std::printf("dropped %d\n", int(action));
        std::fflush(stdout);
    }

private:
    QList<QUrl> urls;
    QImage image;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QList<QUrl> urls;
    QImage image;
    if (args.size() == 4 && args.at(0) == QLatin1String("--image")) {
        image = QImage(args.at(1).toInt(), args.at(2).toInt(), QImage::Format_RGB32);
        image.fill(QColor(QLatin1Char('#') + args.at(3)));
    } else if (!args.isEmpty()) {
        for (const QString &arg : args)
            urls << QUrl::fromLocalFile(QFileInfo(arg).absoluteFilePath());
    } else {
        std::fprintf(stderr, "usage: dragsource FILE... | --image W H RRGGBB\n");
        return 2;
    }
    Source source(urls, image);
    source.move(0, 0);
    source.show();
    return app.exec();
}
