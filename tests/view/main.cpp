// Picture boxes: playing animated GIFs, painting large drawings from tiles, and where windows
// and pictures are placed, one program.

#include <QApplication>

int runAnimationTests(int argc, char **argv);
int runTileTests(int argc, char **argv);
int runPlacementTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failures = runAnimationTests(argc, argv);
    failures += runTileTests(argc, argv);
    failures += runPlacementTests(argc, argv);
    return failures;
}
