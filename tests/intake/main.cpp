// The file check and the drop intake, one program.

#include <QApplication>

int runCheckTests(int argc, char **argv);
int runDropTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    int failures = runCheckTests(argc, argv);
    failures += runDropTests(argc, argv);
    return failures;
}
