// Vivivaro: the evaluation workbench. Argument: optionally a database file, opened at start
// instead of the one remembered from the last run.

#include "render/program_icons.h"
#include "script/ui/qt_message_box.h"
#include "script/ui/qt_translations.h"
#include "store/message_box.h"
#include "store/settings.h"
#include "workbench/model/workbench.h"
#include "workbench/windows/main_window.h"

#include <QApplication>
#include <QDir>
#include <QStringList>

int main(int argc, char** argv)
{
    // The web panes share the application's GL context; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vivivaro"));
    // The window class "Vivivaro" is the menu entry's StartupWMClass; the icon is the entry's.
    QGuiApplication::setDesktopFileName(QStringLiteral("vivivaro"));
    QApplication::setWindowIcon(ostiv::ProgramIcon(ostiv::TProgramIcon::Workbench));
    ostiv::InstallProgramMessageBoxes();
    ostiv::InstallQtTranslations();

    std::optional<std::string> database;
    const QStringList args = QApplication::arguments();
    if (args.size() > 1 && !args.at(1).isEmpty())
        database = args.at(1).toStdString();

    ostiv::workbench::TWorkbench workbench(QDir::currentPath().toStdString(),
                                           ostiv::MessageBoxes());
    ostiv::workbench::TMainWindow window(workbench, database);
    // Maximised again when it was maximised at its last close.
    if (ostiv::settings::ReadInteger("workbench_maximized").value_or(0) == 1)
        window.showMaximized();
    else
        window.show();
    return QApplication::exec();
}
