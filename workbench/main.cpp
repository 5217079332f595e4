// Vivivaro: the evaluation workbench. Argument: optionally a database file, opened at start
// instead of the one remembered from the last run.

#include "render/program_icons.h"
#include "script/ui/qt_message_box.h"
#include "script/ui/qt_translations.h"
#include "store/command_line.h"
#include "store/message_box.h"
#include "store/settings.h"
#include "workbench/model/workbench.h"
#include "workbench/windows/main_window.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTimer>

namespace {

constexpr const char* kHelp =
    "Aufruf: Vivivaro [--] [DATENBANK]\n"
    "        Vivivaro --help | --version\n"
    "Die Auswertung von Ostiv: Patientendaten, Messungen mit Kennwerten, Spektrum, Wiedergabe,\n"
    "Seiten der Plug-ins, Druck und CSV-Export. DATENBANK (eine .sqb-Datei) wird statt der\n"
    "zuletzt benutzten geöffnet; -- davor, wenn ihr Name mit - beginnt.\n"
    "Exit-Status: 0 beendet, 1 Fehler, 2 falscher Aufruf.\n";

} // namespace

int main(int argc, char** argv)
{
    if (const auto answered = ostiv::AnswerStandardOption(argc, argv, "Vivivaro", kHelp))
        return *answered;
    // The web panes share the application's GL context; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vivivaro"));
    // The window class "Vivivaro" is the menu entry's StartupWMClass; the icon is the entry's.
    QGuiApplication::setDesktopFileName(QStringLiteral("vivivaro"));
    QApplication::setWindowIcon(ostiv::ProgramIcon(ostiv::TProgramIcon::Workbench));

    // Qt has taken its own options (-platform, -style, …); what is left is at most a database.
    std::optional<std::string> database;
    QStringList args = QApplication::arguments();
    args.removeFirst();
    const bool fileOnly = !args.isEmpty() && args.first() == QLatin1String("--");
    if (fileOnly)
        args.removeFirst();
    if (!fileOnly && !args.isEmpty() && args.first().startsWith(QLatin1Char('-')))
        return ostiv::UsageFailure("Vivivaro", "Unbekannte Option: " + args.first().toStdString());
    if (args.size() > 1)
        return ostiv::UsageFailure("Vivivaro", "Es kann nur eine Datenbank angegeben werden.");
    if (!args.isEmpty() && !args.first().isEmpty())
        database = args.first().toStdString();

    ostiv::InstallProgramMessageBoxes();
    ostiv::InstallQtTranslations();

    ostiv::workbench::TWorkbench workbench(QDir::currentPath().toStdString(),
                                           ostiv::MessageBoxes());
    ostiv::workbench::TMainWindow window(workbench, database);
    // Maximised again when it was maximised at its last close.
    if (ostiv::settings::ReadInteger("workbench_maximized").value_or(0) == 1)
        window.showMaximized();
    else
        window.show();
    if (const std::string notice = ostiv::TakeStartNotice(); !notice.empty())
        QTimer::singleShot(0, &window,
                           [notice] { ostiv::MessageBoxes().Information("Vivivaro", notice); });
    return QApplication::exec();
}
