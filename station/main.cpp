// Ostiv: the measurement station. Arguments: person ID, test program, database file, sound scene.

#include "platform_link.h"
#include "qt_message_box.h"
#include "station_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Ostiv Software"));
    ostiv::InstallProgramMessageBoxes();

    ostiv::TStationWindow window(ostiv::TStationArgs::FromList(QApplication::arguments()),
                                 ostiv::Link());
    window.show();
    if (!window.StartUp())
        return 1;
    if (window.QuitRequested())
        return 0;
    return QApplication::exec();
}
