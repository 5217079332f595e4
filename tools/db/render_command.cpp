#include "tools/db/render_command.h"

#include "render/ostiv_graphics.h"
#include "store/command_line.h"
#include "store/database_info.h"
#include "store/measurement_list.h"
#include "store/ostiv_error.h"
#include "store/store.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <charconv>
#include <cstdlib>
#include <iostream>

namespace ostiv {

int RenderCommand(const std::vector<std::string>& args)
{
    std::string file, idText, baseName, folder, plate;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--dir" || args[i] == "--plate") && i + 1 < args.size()) {
            (args[i] == "--dir" ? folder : plate) = args[i + 1];
            ++i;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 3) {
        std::cerr << "Aufruf: ostiv-db render DATEI ID BASISNAME [--dir ORDNER] [--plate BILD]\n";
        return kExitUsage;
    }
    file = positional[0];
    idText = positional[1];
    baseName = positional[2];
    if (baseName.empty() || baseName.find('/') != std::string::npos) {
        std::cerr << "Der Basisname darf weder leer sein noch \"/\" enthalten.\n";
        return kExitUsage;
    }

    TDatabase db(file, TDatabase::Mode::ReadOnly);
    TDatabaseInfo info(db);
    info.ReadVersion();
    if (info.IntVersion() != 2)
        throw TOstivError("Die Datenbank \"" + file +
                          "\" hat nicht die aktuelle Version. Bitte "
                          "zuerst mit \"ostiv-db upgrade\" auf die aktuelle Version bringen.");
    int32_t id = 0;
    const auto [end, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    std::optional<TMessung> messung;
    if (ec == std::errc() && end == idText.data() + idText.size())
        messung = LoadMessung(db, id);
    if (!messung) {
        std::cerr << "Die Messung " << idText << " existiert nicht.\n";
        return 1;
    }

    // Text in the pictures needs fonts, hence a GUI application; without a display the
    // offscreen platform draws the same pixels.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "ostiv-db";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    TDataList list(TDataList::KeepTimestamps());
    LoadMeasurement(db, *messung, list);
    TOstivGraphics graphics(list);
    graphics.SetZoom(messung->Zoom > 0 ? messung->Zoom : 1);
    QImage plateImage;
    if (!plate.empty() && !plateImage.load(QString::fromStdString(plate))) {
        std::cerr << "Das Bild \"" << plate << "\" kann nicht gelesen werden.\n";
        return 1;
    }
    const QString target = folder.empty() ? TempFolder() : QString::fromStdString(folder);
    if (!QDir(target).exists()) {
        std::cerr << "Der Ordner \"" << target.toStdString() << "\" existiert nicht.\n";
        return 1;
    }
    const auto files = graphics.SaveGraphics(QString::fromStdString(baseName), plateImage, target);
    std::cout << files.display.toStdString() << "\n"
              << files.diagram.toStdString() << "\n"
              << files.spectrum.toStdString() << "\n";
    return 0;
}

} // namespace ostiv
