#include "script/ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

namespace ostiv {

QString QtTranslationsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool InstallQtTranslations()
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    bool any = false;
    // "qtbase" holds the dialogs; "qtwebengine" the web panes' context menus.
    for (const char* catalogue : {"qtbase", "qtwebengine"}) {
        auto* translator = new QTranslator(app);
        if (translator->load(QLocale(QLocale::German, QLocale::Germany),
                             QString::fromLatin1(catalogue), QStringLiteral("_"),
                             QtTranslationsFolder()) &&
            QCoreApplication::installTranslator(translator)) {
            any = true;
        } else {
            delete translator;
        }
    }
    return any;
}

} // namespace ostiv
