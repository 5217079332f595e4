// Ostiv: the measurement station. Arguments: person ID, test program, database file, sound scene.

#include "platform/platform_link.h"
#include "render/program_icons.h"
#include "script/ui/qt_message_box.h"
#include "script/ui/qt_translations.h"
#include "station/station_window.h"
#include "station/windows/splash_window.h"
#include "store/command_line.h"
#include "store/message_box.h"

#include <QApplication>
#include <QTimer>
#include <csignal>

namespace {

constexpr const char* kHelp =
    "Aufruf: Ostiv [PATIENTEN-ID [TESTPROGRAMM [DATENBANK [KLANGSZENE]]]]\n"
    "        Ostiv --help | --version\n"
    "Die Messstation von Ostiv; sonst vom Startprogramm OstivStarter gestartet.\n"
    "PATIENTEN-ID: die ID der Person in der Tabelle Patienten\n"
    "TESTPROGRAMM: ein Ordner unter Daten/programs (ohne: FreieMessung)\n"
    "DATENBANK: die Datenbankdatei, relativ zum Arbeitsordner (ohne: keine Speicherung)\n"
    "KLANGSZENE: ein Skript unter Daten/soundscapes\n"
    "Exit-Status: 0 beendet, 1 Fehler (keine Plattform gefunden).\n";

} // namespace

int main(int argc, char** argv)
{
    if (const auto answered = ostiv::AnswerStandardOption(argc, argv, "Ostiv", kHelp))
        return *answered;
    // At the file-size limit a write must fail like one on a full disk (the save is rolled back,
    // the operator told, the recording kept for another try), not end the station unasked.
    std::signal(SIGXFSZ, SIG_IGN);
    // The web panes share the application's GL context; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Ostiv Software"));
    // Started from the launcher's menu entry: the same entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("ostiv"));
    QApplication::setWindowIcon(ostiv::ProgramIcon(ostiv::TProgramIcon::Launcher));
    ostiv::InstallProgramMessageBoxes();
    ostiv::InstallQtTranslations();

    const ostiv::TStationArgs args = ostiv::TStationArgs::FromList(QApplication::arguments());
    ostiv::TStationWindow window(args, ostiv::Link());
    ostiv::TSplashWindow splash([&window] { return window.isActiveWindow(); });
    if (!args.Database.empty())
        splash.Start();
    window.show();
    if (!window.StartUp()) {
        splash.HideNow();
        return 1;
    }
    if (window.QuitRequested())
        return 0;
    // Ready: the station comes to the front and takes the keyboard, over the launcher that
    // started it (the splash screen goes once it sees the station active).
    window.raise();
    window.activateWindow();
    if (const std::string notice = ostiv::TakeStartNotice(); !notice.empty())
        QTimer::singleShot(0, &window,
                           [notice] { ostiv::MessageBoxes().Information("Ostiv", notice); });
    return QApplication::exec();
}
