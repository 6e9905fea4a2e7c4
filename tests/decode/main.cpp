// Decoding pictures, their colours, and playing animated GIFs' frames, one program.

#include <QApplication>

int runDecodeTests(int argc, char **argv);
int runAnimationTests(int argc, char **argv);
int runColourTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failures = runDecodeTests(argc, argv);
    failures += runAnimationTests(argc, argv);
    failures += runColourTests(argc, argv);
    return failures;
}
