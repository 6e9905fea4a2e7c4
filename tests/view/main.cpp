// Picture boxes: playing animated GIFs, and painting large drawings from tiles, one program.

#include <QApplication>

int runAnimationTests(int argc, char **argv);
int runTileTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failures = runAnimationTests(argc, argv);
    failures += runTileTests(argc, argv);
    return failures;
}
