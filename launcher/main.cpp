// OstivStarter: picks database, person and test program and starts the station with them.

#include "launcher/launcher.h"
#include "launcher/launcher_window.h"
#include "platform/platform_link.h"
#include "script/ui/qt_message_box.h"
#include "script/ui/qt_translations.h"
#include "store/command_line.h"
#include "store/message_box.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>

namespace {

constexpr const char* kHelp =
    "Aufruf: OstivStarter\n"
    "        OstivStarter --help | --version\n"
    "Das Startprogramm von Ostiv: sucht die Messplattform, wählt Datenbank, Patient und\n"
    "Testprogramm und startet damit die Messstation Ostiv.\n"
    "Exit-Status: 0 beendet, 1 Fehler (keine Plattform), 2 falscher Aufruf.\n";

} // namespace

int main(int argc, char** argv)
{
    if (const auto answered = ostiv::AnswerStandardOption(argc, argv, "OstivStarter", kHelp))
        return *answered;
    QApplication app(argc, argv);
    ostiv::launcher::SetUpApplicationIdentity();
    // Qt has taken its own options (-platform, -style, …); the launcher takes none.
    if (QApplication::arguments().size() > 1)
        return ostiv::UsageFailure("OstivStarter",
                                   "Unbekanntes Argument: " +
                                       QApplication::arguments().at(1).toStdString());
    ostiv::InstallProgramMessageBoxes();
    ostiv::InstallQtTranslations();

    ostiv::launcher::TLauncherWindow window(std::make_unique<ostiv::launcher::TLauncher>(
        QDir::currentPath().toStdString(), ostiv::Link(), ostiv::MessageBoxes()));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    if (const std::string notice = ostiv::TakeStartNotice(); !notice.empty())
        QTimer::singleShot(0, &window,
                           [notice] { ostiv::MessageBoxes().Information("OstivStarter", notice); });
    const int code = QApplication::exec();
    return window.CurrentState() == ostiv::launcher::TLauncherWindow::State::Failed ? 1 : code;
}
