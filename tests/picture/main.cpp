// Picture windows: their own rules, pictures that come after the user has moved on, and a walk
// of random actions over the whole program, one program.

#include <QApplication>

int runPictureTests(int argc, char **argv);
int runLateTests(int argc, char **argv);
int runModelTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failures = runPictureTests(argc, argv);
    failures += runLateTests(argc, argv);
    failures += runModelTests(argc, argv);
    return failures;
}
