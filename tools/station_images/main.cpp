// ostiv-make-station-images [--workbench] FOLDER: writes the pictures of the plate seen from above
// and of the marker (pure white is transparent when it is drawn) into FOLDER: plavo.jpg and
// Pointer.bmp for the station, or with --workbench plavo-1.bmp and pointer.bmp for the
// workbench's replay (the build writes these into the run folder).

#include "render/plate_pictures.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const bool workbench = argc == 3 && QByteArray(argv[1]) == "--workbench";
    if (argc != 2 && !workbench) {
        std::fprintf(stderr, "Aufruf: ostiv-make-station-images [--workbench] ORDNER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[argc - 1]);
    using ostiv::DrawPlatePicture;
    using ostiv::DrawPointerPicture;
    // The workbench's replay frame takes the size of its plate picture: that of the saved views.
    const bool ok = DrawPlatePicture(800).save(folder + QStringLiteral("/plavo.jpg"), "JPG", 90) &&
                    DrawPointerPicture(25).save(folder + QStringLiteral("/Pointer.bmp"), "BMP") &&
                    DrawPlatePicture(512).save(folder + QStringLiteral("/plavo-1.bmp"), "BMP") &&
                    DrawPointerPicture(25).save(folder + QStringLiteral("/pointer.bmp"), "BMP");
    if (!ok) {
        std::fprintf(stderr, "Die Bilder konnten nicht geschrieben werden.\n");
        return 1;
    }
    return 0;
}
