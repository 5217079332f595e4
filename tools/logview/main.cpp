// ostiv-logview: the log viewer ("Logger Window"). Shows the programs' log lines with the time
// they arrived, coloured by level, or prints them as "LEVEL<TAB>text" with --stdout.

#include "store/command_line.h"
#include "tools/logview/log_receiver.h"
#include "tools/logview/log_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kHelp =
    "Aufruf: ostiv-logview [--stdout]\n"
    "        ostiv-logview --help | --version\n"
    "Der Protokollbetrachter (\"Logger Window\"): zeigt die Protokollzeilen der Ostiv-Programme\n"
    "nach Stufe gefärbt, mit --stdout als Zeilen \"STUFE<TAB>Text\" auf der Standardausgabe.\n"
    "Exit-Status: 0 beendet, 1 Fehler, 2 falscher Aufruf.\n";

} // namespace

int main(int argc, char** argv)
{
    if (const auto answered = ostiv::AnswerStandardOption(argc, argv, "ostiv-logview", kHelp))
        return *answered;
    bool toStdout = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stdout") == 0)
            toStdout = true;
        else if (argv[i][0] == '-' && argv[i][1] == '-')
            return ostiv::UsageFailure("ostiv-logview",
                                       std::string("Unbekannte Option: ") + argv[i]);
    }

    if (toStdout) {
        QCoreApplication app(argc, argv);
        LogReceiver receiver;
        if (!receiver.Listen()) {
            std::fprintf(stderr, "%s\n", receiver.ErrorText().toUtf8().constData());
            return 1;
        }
        QTextStream out(stdout);
        QObject::connect(&receiver, &LogReceiver::lineReceived, &receiver,
                         [&out](int level, const QString& text) {
                             out << LogReceiver::LevelName(LogReceiver::Level(level)) << '\t'
                                 << text << '\n';
                             out.flush();
                         });
        return app.exec();
    }

    QApplication app(argc, argv);
    LogView view;
    LogReceiver receiver;
    if (!receiver.Listen()) {
        std::fprintf(stderr, "%s\n", receiver.ErrorText().toUtf8().constData());
        return 1;
    }
    QObject::connect(&receiver, &LogReceiver::lineReceived, &view,
                     [&view](int level, const QString& text) {
                         view.AddLine(level, text, QDateTime::currentDateTime());
                     });
    view.show();
    return app.exec();
}
