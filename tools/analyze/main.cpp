// ostiv-analyze: every evaluation of one recording file as a JSON object on standard output.

#include "analysis_report.h"
#include "ostiv_error.h"
#include "recording_file.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ostiv;

constexpr char kUsage[] =
    "Aufruf: ostiv-analyze ROHDATEI [--zero lo,ro,lu,ru | --type N] [--range L,U]\n"
    "        ostiv-analyze --cop COPDATEI [--range L,U]\n"
    "ROHDATEI: Zeilen Zeitstempel;Sensor_lo;Sensor_lu;Sensor_ro;Sensor_ru\n"
    "COPDATEI: Zeilen t_ms;x_mm;y_mm\n"
    "--zero: Nullwerte der Messung (gültig); --type: Gerätetyp 0 bis 3 (ohne Nullwerte, "
    "Vorgabe 0)\n"
    "--range: erster und letzter Messwert (Index ab 0) des Auswertebereichs\n";

struct TUsageError
{
    std::string text;
};

std::vector<int32_t> IntList(std::string_view text, size_t count, const char* option)
{
    std::vector<int32_t> values;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        int32_t v = 0;
        const auto res = std::from_chars(part.data(), part.data() + part.size(), v);
        if (part.empty() || res.ec != std::errc() || res.ptr != part.data() + part.size())
            break;
        values.push_back(v);
        if (comma == std::string_view::npos) {
            if (values.size() == count)
                return values;
            break;
        }
        text.remove_prefix(comma + 1);
    }
    throw TUsageError{std::string("Ungültiger Wert für ") + option + ": erwartet werden " +
                      std::to_string(count) + " ganze Zahl(en), durch Komma getrennt."};
}

struct TOptions
{
    std::string path;
    bool cop = false;
    std::optional<std::vector<int32_t>> zero;
    std::optional<int32_t> type;
    std::optional<std::vector<int32_t>> range;
};

TOptions ParseArguments(int argc, char** argv)
{
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc)
                throw TUsageError{"Die Option " + std::string(arg) + " braucht einen Wert."};
            return argv[++i];
        };
        if (arg == "--cop") {
            o.cop = true;
            if (!o.path.empty())
                throw TUsageError{"Es darf nur eine Datei angegeben werden."};
            o.path = value();
        } else if (arg == "--zero") {
            o.zero = IntList(value(), 4, "--zero");
        } else if (arg == "--type") {
            const auto t = IntList(value(), 1, "--type");
            if (t[0] < 0 || t[0] > 3)
                throw TUsageError{"Der Gerätetyp muss zwischen 0 und 3 liegen."};
            o.type = t[0];
        } else if (arg == "--range") {
            o.range = IntList(value(), 2, "--range");
        } else if (arg.starts_with("-") && arg.size() > 1) {
            throw TUsageError{"Unbekannte Option: " + std::string(arg)};
        } else {
            if (!o.path.empty())
                throw TUsageError{"Es darf nur eine Datei angegeben werden."};
            o.path = arg;
        }
    }
    if (o.path.empty())
        throw TUsageError{"Es wurde keine Datei angegeben."};
    if (o.zero && o.type)
        throw TUsageError{"--zero und --type schließen einander aus."};
    if (o.cop && (o.zero || o.type))
        throw TUsageError{"--zero und --type gelten nur für Rohdaten, nicht mit --cop."};
    return o;
}

int Run(int argc, char** argv)
{
    const TOptions o = ParseArguments(argc, argv);
    std::ifstream in(o.path, std::ios::binary);
    if (!in)
        throw TOstivError("Die Datei \"" + o.path + "\" kann nicht geöffnet werden.");
    TDataList list = [&] {
        if (o.cop)
            return ReadCopRecording(in);
        TConversionParams params;
        if (o.zero) {
            for (size_t i = 0; i < 4; ++i)
                params.ZeroValues[i] = (*o.zero)[i];
            params.ZeroValuesValid = true;
        } else {
            params.DeviceType = o.type.value_or(0);
        }
        return ReadRawRecording(in, params);
    }();
    if (list.Count() < 2)
        throw TOstivError("Die Datei \"" + o.path + "\" enthält weniger als zwei Messwerte.");
    if (o.range) {
        const int32_t lower = (*o.range)[0], upper = (*o.range)[1];
        if (lower < 0 || upper >= list.Count() || upper < lower + 2)
            throw TOstivError("Der Bereich " + std::to_string(lower) + "," + std::to_string(upper) +
                              " ist ungültig: erlaubt sind Indizes von 0 bis " +
                              std::to_string(list.Count() - 1) +
                              " mit mindestens drei Messwerten.");
        list.SetLowerBound(lower);
        list.SetUpperBound(upper);
    }
    std::string json;
    try {
        json = "{" + AnalysisJsonFields(list) + "}\n";
    } catch (const TOstivError& e) {
        throw TOstivError(std::string("Die Auswertung ist nicht möglich: ") + e.what());
    }
    std::fputs(json.c_str(), stdout);
    if (std::fflush(stdout) != 0)
        throw TOstivError("Die Ausgabe konnte nicht geschrieben werden.");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        return Run(argc, argv);
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "ostiv-analyze: %s (Aufruf: ostiv-analyze --help)\n", e.text.c_str());
    } catch (const std::bad_alloc&) {
        std::fputs("ostiv-analyze: Zu wenig Arbeitsspeicher für diese Datei.\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostiv-analyze: %s\n", e.what());
    }
    return 1;
}
