// OstivStarter: picks database, person and test program and starts the station with them.

#include "launcher/launcher.h"
#include "launcher/launcher_window.h"
#include "platform/platform_link.h"
#include "script/ui/qt_message_box.h"
#include "script/ui/qt_translations.h"

#include <QApplication>
#include <QDir>
#include <QScreen>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ostiv::launcher::SetUpApplicationIdentity();
    ostiv::InstallProgramMessageBoxes();
    ostiv::InstallQtTranslations();

    ostiv::launcher::TLauncherWindow window(std::make_unique<ostiv::launcher::TLauncher>(
        QDir::currentPath().toStdString(), ostiv::Link(), ostiv::MessageBoxes()));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    const int code = QApplication::exec();
    return window.CurrentState() == ostiv::launcher::TLauncherWindow::State::Failed ? 1 : code;
}
