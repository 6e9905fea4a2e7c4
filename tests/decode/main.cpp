// Decoding pictures and playing animated GIFs' frames, one program.

#include <QApplication>

int runDecodeTests(int argc, char **argv);
int runAnimationTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failures = runDecodeTests(argc, argv);
    failures += runAnimationTests(argc, argv);
    return failures;
}
