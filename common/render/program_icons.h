#pragma once

#include <QIcon>
#include <QImage>

namespace ostiv {

// The programs' icons, drawn as shapes only, so every size stays sharp and no font is needed:
// "ostiv" (the launcher and the station: the plate from above with a sway trace), "vivivaro" (the
// workbench: a sway trace over a chart) and the database file's. The build writes them into the
// hicolor theme (ostiv-make-icons); the windows take them from here.
inline constexpr int kProgramIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

QImage LauncherIcon(int size);
QImage WorkbenchIcon(int size);
QImage DatabaseFileIcon(int size);

enum class TProgramIcon
{
    Launcher, // also the station's
    Workbench
};
// The window icon: the installed theme's, else the drawn one in every size.
QIcon ProgramIcon(TProgramIcon which);

} // namespace ostiv
