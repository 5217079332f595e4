// ostiv-analyze: every evaluation of recording files, one JSON object per line (JSON Lines) or
// one CSV row per file, on standard output.

#include "analysis/analysis_report.h"
#include "analysis/recording_file.h"
#include "store/command_line.h"
#include "store/logger.h"
#include "store/ostiv_error.h"
#include "tools/analyze/analysis_table.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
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
    "Aufruf: ostiv-analyze ROHDATEI... [--zero lo,ro,lu,ru | --type N] [OPTIONEN]\n"
    "        ostiv-analyze --cop COPDATEI... [OPTIONEN]\n"
    "OPTIONEN: [--range L,U] [--lowpass HZ] [--csv [--decimal-point]]\n"
    "ROHDATEI: Zeilen Zeitstempel;Sensor_lo;Sensor_lu;Sensor_ro;Sensor_ru\n"
    "COPDATEI: Zeilen t_ms;x_mm;y_mm\n"
    "--zero: Nullwerte der Messung (gültig); --type: Gerätetyp 0 bis 3 (ohne Nullwerte, "
    "Vorgabe 0)\n"
    "--range: erster und letzter Messwert (Index ab 0) des Auswertebereichs\n"
    "--lowpass: Standardmaße nach einem Butterworth-Tiefpass 2. Ordnung, vorwärts und\n"
    "           rückwärts angewandt (phasenfrei), mit der Grenzfrequenz HZ (z. B. 10)\n"
    "--csv: eine Tabelle (Semikolon, Dezimaltrennzeichen der Sprache, UTF-8) statt JSON;\n"
    "       --decimal-point erzwingt den Punkt\n"
    "Ausgabe: je Datei eine Zeile mit einem JSON-Objekt (JSON Lines) mit Herkunft, Kennwerten,\n"
    "Spektralanteilen, Standardmaßen und ihren Einheiten (\"units\")\n"
    "Exit-Status: 0 erledigt, 1 Fehler (in einer Datei), 2 falscher Aufruf\n";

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
    std::vector<std::string> paths;
    bool cop = false;
    bool csv = false;
    bool decimalPoint = false;
    double lowpass = 0;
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
        } else if (arg == "--csv") {
            o.csv = true;
        } else if (arg == "--decimal-point") {
            o.decimalPoint = true;
        } else if (arg == "--lowpass") {
            const std::string text(value());
            char* end = nullptr;
            o.lowpass = std::strtod(text.c_str(), &end);
            if (text.empty() || end != text.c_str() + text.size() || !(o.lowpass > 0))
                throw TUsageError{"Ungültiger Wert für --lowpass: erwartet wird eine "
                                  "Grenzfrequenz in Hz über 0 (z. B. 10 oder 7.5)."};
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
            o.paths.emplace_back(arg);
        }
    }
    if (o.decimalPoint && !o.csv)
        throw TUsageError{"--decimal-point gilt nur mit --csv."};
    if (o.paths.empty())
        throw TUsageError{"Es wurde keine Datei angegeben."};
    if (o.zero && o.type)
        throw TUsageError{"--zero und --type schließen einander aus."};
    if (o.cop && (o.zero || o.type))
        throw TUsageError{"--zero und --type gelten nur für Rohdaten, nicht mit --cop."};
    return o;
}

// Length of the well-formed UTF-8 sequence at text[i] (1 to 4), 0 when the bytes there are not
// one (a file name in another encoding, a cut sequence, an overlong form, a surrogate).
size_t Utf8Length(const std::string& text, size_t i)
{
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = at(i);
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (i + n > text.size() || at(i + 1) < lo || at(i + 1) > hi)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    return n;
}

// A JSON string of a file name as the system gives it: bytes. A byte that is not part of UTF-8
// becomes the escape \udcXX (XX its value), the form Python's os.fsdecode gives it, so the line
// stays valid JSON and os.fsencode(name) in Python gives the exact bytes back.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = Utf8Length(text, i);
        char buf[8];
        if (n == 0) {
            std::snprintf(buf, sizeof buf, "\\udc%02x", c);
            out += buf;
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out.push_back(text[i]);
        } else if (c < 0x20) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    return out + "\"";
}

// The list of one file, clipped to --range; throws TOstivError naming the file.
TDataList Load(const TOptions& o, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw TOstivError("Die Datei \"" + path + "\" kann nicht geöffnet werden.");
    TConversionParams params;
    if (o.zero) {
        for (size_t i = 0; i < 4; ++i)
            params.ZeroValues[i] = (*o.zero)[i];
        params.ZeroValuesValid = true;
    } else {
        params.DeviceType = o.type.value_or(0);
    }
    TDataList list = [&] {
        try {
            return o.cop ? ReadCopRecording(in) : ReadRawRecording(in, params);
        } catch (const TOstivError& e) {
            throw TOstivError(path + ": " + e.what());
        }
    }();
    if (list.Count() < 2)
        throw TOstivError("Die Datei \"" + path + "\" enthält weniger als zwei Messwerte.");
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
    return list;
}

// Version of the JSON object's layout; raised when a field changes its meaning.
constexpr int kFormat = 1;

int Run(int argc, char** argv)
{
    const TOptions o = ParseArguments(argc, argv);
    const char decimal = CsvDecimalSeparator(o.decimalPoint);
    const std::vector<std::string> leading{"file", "program_version"};
    int status = 0;
    bool headerWritten = false;
    if (o.csv)
        std::fputs("\xEF\xBB\xBF", stdout);
    for (const std::string& path : o.paths) {
        // One bad file is reported and skipped: the others of a study still get their line.
        std::string line;
        try {
            TDataList list = Load(o, path);
            try {
                if (o.csv) {
                    const std::vector<TLabelledValue> values = AnalysisValues(list, o.lowpass);
                    if (!headerWritten)
                        line = AnalysisCsvHeader(leading, values) + "\r\n";
                    headerWritten = true;
                    line += AnalysisCsvRow({path, ProgramVersion()}, values, decimal,
                                           AnalysisNotes(list)) +
                            "\r\n";
                } else {
                    line = "{\"format\": " + std::to_string(kFormat) +
                           ", \"file\": " + JsonString(path) + ", \"program_version\": \"" +
                           ProgramVersion() + "\", " + AnalysisJsonFields(list, o.lowpass) + "}\n";
                }
            } catch (const TOstivError& e) {
                throw TOstivError(path + ": Die Auswertung ist nicht möglich: " + e.what());
            }
        } catch (const TOstivError& e) {
            std::fprintf(stderr, "ostiv-analyze: %s\n", e.what());
            status = 1;
            continue;
        }
        std::fputs(line.c_str(), stdout);
    }
    if (std::fflush(stdout) != 0)
        throw TOstivError("Die Ausgabe konnte nicht geschrieben werden.");
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto answered = AnswerStandardOption(argc, argv, "ostiv-analyze", kUsage))
        return *answered;
    // Every failure is printed here already; the log's copy on standard error would repeat it.
    TLogger::SetStandardErrorLines(false);
    try {
        return Run(argc, argv);
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "ostiv-analyze: %s (Aufruf: ostiv-analyze --help)\n", e.text.c_str());
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        std::fputs("ostiv-analyze: Zu wenig Arbeitsspeicher für diese Datei.\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostiv-analyze: %s\n", e.what());
    }
    return 1;
}
