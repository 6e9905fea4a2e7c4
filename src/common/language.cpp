#include "language.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

void useChineseInterface(QApplication &app)
{
    // Qt's own folder of translations (Debian's qt6-translations-l10n), else one beside the
    // program, where a deployment on Windows puts it.
    auto *translator = new QTranslator(&app);
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
    for (const QString &folder : folders) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
            QCoreApplication::installTranslator(translator);
            break;
        }
    }
    if (translator->isEmpty())
        delete translator;

    // Han characters look different in Chinese, Japanese and Korean; with no Chinese locale the
    // system's fallback picks a Japanese face. The Simplified Chinese faces go first, the
    // desktop's font behind them for whatever they lack (or when none is installed). Naming
    // families costs no scan of the font database.
    QFont font = QApplication::font();
    QStringList families;
    for (const char *family : ChineseFontFamilies)
        families << QString::fromLatin1(family);
    for (const QString &family : font.families())
        if (!families.contains(family))
            families << family;
    font.setFamilies(families);
    QApplication::setFont(font);
}
