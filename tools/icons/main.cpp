// ostiv-make-icons FOLDER: draws the menu icons into FOLDER/hicolor/SIZExSIZE/{apps,mimetypes}:
// "ostiv", "vivivaro" and "application-x-ostiv-database" (the pictures: render/program_icons.h).

#include "render/program_icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

namespace {

bool Save(const QImage& image, const QString& folder, const QString& kind, const QString& name)
{
    const QString dir =
        QStringLiteral("%1/hicolor/%2x%2/%3").arg(folder).arg(image.width()).arg(kind);
    return QDir().mkpath(dir) && image.save(dir + QLatin1Char('/') + name + ".png", "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: ostiv-make-icons ORDNER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (const int size : ostiv::kProgramIconSizes) {
        if (!Save(ostiv::LauncherIcon(size), folder, QStringLiteral("apps"),
                  QStringLiteral("ostiv")) ||
            !Save(ostiv::WorkbenchIcon(size), folder, QStringLiteral("apps"),
                  QStringLiteral("vivivaro")) ||
            !Save(ostiv::DatabaseFileIcon(size), folder, QStringLiteral("mimetypes"),
                  QStringLiteral("application-x-ostiv-database"))) {
            std::fprintf(stderr, "Die Symbole konnten nicht nach %s geschrieben werden.\n",
                         argv[1]);
            return 1;
        }
    }
    return 0;
}
