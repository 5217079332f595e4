// Ostiv: the measurement station. Arguments: person ID, test program, database file, sound scene.

#include "platform/platform_link.h"
#include "script/ui/qt_message_box.h"
#include "script/ui/qt_translations.h"
#include "station/station_window.h"
#include "station/windows/splash_window.h"
#include "store/command_line.h"
#include "store/message_box.h"

#include <QApplication>
#include <QTimer>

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
    // The web panes share the application's GL context; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Ostiv Software"));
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
