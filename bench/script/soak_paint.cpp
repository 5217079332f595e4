// 100,000 evaluations of the paint hook, as 83 minutes of a station's display timer; prints the
// resident memory before and after. "--gc-disable" runs the same with the collector switched
// off, for comparison.

#include "bench/script/paint_script.h"
#include "script/control_script.h"
#include "script/ruby_graphics.h"
#include "script/ruby_host.h"
#include "store/logger.h"

#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

double ResidentMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace ostiv;
    const bool gcOff = argc > 1 && std::strcmp(argv[1], "--gc-disable") == 0;
    int count = 100000;
    if (argc > 2)
        count = std::atoi(argv[2]);
    QGuiApplication app(argc, argv);
    RubyStart("soak_paint");
    QImage frame(512, 512, QImage::Format_RGB32);
    frame.fill(Qt::white);
    TScriptBinding graphics = DefineRubyGraphicsClass(frame);
    const auto dir = std::filesystem::temp_directory_path() / "ostiv_soak_paint";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "index.rb") << kBenchControlScript;
    TControlScript control((dir / "index.rb").string(), "ControlScript");
    if (gcOff)
        RubyEval("GC.disable");
    TLogger log;

    // Warm up, so the start figure includes what every run needs anyway.
    for (int i = 0; i < 1000; ++i)
        control.PaintLogged(log, 0.5, 0.5);
    const double start = ResidentMb();
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const double t = i * 0.05;
        if (!control.PaintLogged(log, 0.5 + 0.3 * std::sin(t), 0.5 + 0.3 * std::cos(t * 0.7)))
            ++failed;
    }
    const double end = ResidentMb();
    std::printf("%s: %d paint hooks, RSS start %.1f MB, end %.1f MB, growth %.1f MB, %d failed\n",
                gcOff ? "GC.disable" : "GC on", count, start, end, end - start, failed);
    if (failed != 0)
        return 1;
    // With the collector on, a station must run for hours without growing.
    constexpr double kAllowedGrowthMb = 10.0;
    return gcOff || end - start < kAllowedGrowthMb ? 0 : 2;
}
