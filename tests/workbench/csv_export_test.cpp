// The CSV export on real database files: the lines a spreadsheet reads, the tree's order and
// selection, the course files of the data range, and what happens when a file cannot be written.

#include "analysis/recording_file.h"
#include "render/number_format.h"
#include "store/csv_writer.h"
#include "store/measurement_list.h"
#include "store/ostiv_error.h"
#include "tests/workbench/workbench_fixture.h"
#include "workbench/model/csv_export.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace ostiv::test {
namespace {

using Options = TCsvExport::TOptions;

// --- The writer ------------------------------------------------------------------------------

TEST(CsvWriterTest, QuotesOnlyFieldsThatWouldBreakTheColumns)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Muster", "Muster"},
        {"ort oto", "ort oto"},
        {"Größe", "Größe"},
        {"a;b", "\"a;b\""},
        {"sagt \"nein\"", "\"sagt \"\"nein\"\"\""},
        {"zwei\r\nZeilen", "\"zwei\r\nZeilen\""},
        {"nur\nLF", "\"nur\nLF\""},
        {"\"", "\"\"\"\""},
    };
    for (const auto& [field, written] : cases)
        EXPECT_EQ(TCsvWriter::Quote(field), written) << field;
}

TEST(CsvWriterTest, NumbersUseTheGivenSeparatorAndFixedDecimals)
{
    struct Case
    {
        double value;
        int decimals;
        char separator;
        const char* text;
    };
    const Case cases[] = {
        {12.345678, 2, ',', "12,35"}, {12.345678, 4, ',', "12,3457"},
        {0.5, 2, '.', "0.50"},        {-0.001, 2, ',', "0,00"},
        {-3.25, 2, ',', "-3,25"},     {1234567.0, 2, ',', "1234567,00"},
        {0.0, 4, ',', "0,0000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TCsvWriter::FormatNumber(c.value, c.decimals, c.separator), c.text) << c.value;
}

// --- The export ------------------------------------------------------------------------------

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of a file written by the export: checks the byte-order mark and the CR LF endings.
std::vector<std::string> Lines(const fs::path& path)
{
    const std::string text = ReadAll(path);
    EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF")) << path;
    std::vector<std::string> lines;
    size_t start = 3;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "line without CR LF in " << path;
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t semi = line.find(';', start);
        out.push_back(line.substr(start, semi - start));
        if (semi == std::string::npos)
            return out;
        start = semi + 1;
    }
}

class CsvExportTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_file = CopyTemplate("export.sqb");
        m_db = std::make_unique<TDatabase>(m_file.string());
        m_out = Path("out");
        fs::create_directories(m_out);
    }

    // Two patients, three measurements in two runs.
    void TwoPatientsThreeMeasurements()
    {
        TPatient erika = MakePatient("Muster", "Erika", {1961, 5, 7});
        erika.Geschlecht = "w";
        erika.Groesse = 168;
        erika.Gewicht = 65;
        erika.Einordnung = "n";
        erika.Befunde = "";
        erika.Bemerkungen = "";
        InsertPatient(*m_db, erika);
        const TPatient bernd = MakePatient("Albers", "Bernd");
        InsertPatient(*m_db, bernd);
        TMessung a = MakeMessung(101, 7, "Rombergtest", erika.ID, "Augen offen",
                                 {2008, 3, 14, 9, 5, 0}, 1000);
        a.Optisches_Feedback = false;
        a.Gewicht = 72400;
        a.UnterGrenze = 100;
        a.OberGrenze = 899;
        SaveSway(*m_db, a, 1000);
        SaveSway(
            *m_db,
            MakeMessung(102, 7, "Rombergtest", erika.ID, "Augen zu", {2008, 3, 14, 9, 6, 0}, 600),
            600);
        SaveSway(
            *m_db,
            MakeMessung(201, 8, "FreieMessung", bernd.ID, "Frei", {2008, 3, 15, 10, 0, 0}, 500),
            500);
        m_erika = erika;
    }

    TEvaluationModel& Model()
    {
        if (!m_model) {
            m_model = std::make_unique<TEvaluationModel>(*m_db, nullptr, m_logger);
            m_model->LoadTree();
        }
        return *m_model;
    }

    int Node(const std::string& text)
    {
        const auto& nodes = Model().Nodes();
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].text == text || nodes[i].text.starts_with(text + " ["))
                return static_cast<int>(i);
        ADD_FAILURE() << "no node " << text;
        return -1;
    }

    std::vector<fs::path> Export(const Options& o, const std::vector<bool>& selected = {},
                                 char separator = ',')
    {
        TCsvExport exporter(Model(), *m_db, separator);
        return exporter.Run(o, selected);
    }

    Options All(bool raw = true) const
    {
        Options o;
        o.patients = true;
        o.measurements = true;
        o.rawCourse = raw;
        o.folder = m_out.string();
        return o;
    }

    fs::path m_file, m_out;
    std::unique_ptr<TDatabase> m_db;
    TLogger m_logger;
    std::unique_ptr<TEvaluationModel> m_model;
    TPatient m_erika;
};

TEST_F(CsvExportTest, AllWithEveryKindWritesPatientsMeasurementsAndOneCourseFileEach)
{
    TwoPatientsThreeMeasurements();
    std::vector<int> percents;
    TCsvExport exporter(Model(), *m_db, ',');
    std::vector<std::string> labels;
    exporter.Run(All(), {}, [&](const std::string& label, int percent) {
        if (!label.empty())
            labels.push_back(label);
        percents.push_back(percent);
    });

    const auto patients = Lines(m_out / "Patienten.csv");
    ASSERT_EQ(patients.size(), 3u);
    EXPECT_EQ(patients[0], TCsvExport::kPatientsHeader);
    // Patients by name: Albers before Muster.
    EXPECT_TRUE(patients[1].starts_with("Albers;Bernd;07.05.1961;w;168;61;b;ort oto;"));
    EXPECT_EQ(patients[2], "Muster;Erika;07.05.1961;w;168;65;n;;");

    const auto measurements = Lines(m_out / "Messungen.csv");
    ASSERT_EQ(measurements.size(), 4u);
    EXPECT_EQ(measurements[0], TCsvExport::kMeasurementsHeader);
    EXPECT_EQ(Fields(measurements[0]).size(), 32u);
    // Tree order: Albers's run, then Muster's run with its measurements by date.
    EXPECT_EQ(Fields(measurements[1])[0], "201");
    EXPECT_EQ(Fields(measurements[2])[0], "101");
    EXPECT_EQ(Fields(measurements[3])[0], "102");
    for (size_t i = 1; i < measurements.size(); ++i)
        EXPECT_EQ(Fields(measurements[i]).size(), 32u) << measurements[i];

    for (const int id : {101, 102, 201})
        EXPECT_TRUE(fs::exists(m_out / ("Messwerte_" + std::to_string(id) + ".csv"))) << id;
    EXPECT_EQ(labels, (std::vector<std::string>{TCsvExport::kPatientsLabel,
                                                TCsvExport::kMeasurementsLabel}));
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin() + 2, percents.end())) << "the bar only moves on";
    EXPECT_EQ(percents.back(), 100);
}

// The "Kennwerte" tab and Messungen.csv show the same digits for the same measurement: one
// rounding rule for both (here on values that sit exactly half-way, and on the real ones).
TEST_F(CsvExportTest, ScreenAndFileRoundAlike)
{
    TwoPatientsThreeMeasurements();
    Export(All(false));
    const auto lines = Lines(m_out / "Messungen.csv");
    std::vector<std::string> f;
    for (const std::string& line : lines)
        if (line.starts_with("101;"))
            f = Fields(line);
    ASSERT_EQ(f.size(), 32u);
    Model().SetDecimalSeparator(",");
    Model().Select(Node("Augen offen"));
    const auto& shown = Model().CharacteristicTexts();
    const char* units[] = {" mm", "°", " mm", " mm/s", " cm²"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(f[17 + i] + units[i], shown[i]) << "column " << 18 + i;
    // Exact ties in binary: both go away from zero (the file once wrote 1,12 here).
    for (const double tie : {1.125, -1.125, 0.375, 2.5})
        EXPECT_EQ(TCsvWriter::FormatNumber(tie, 2, ','),
                  FormatFixedHalfAway(tie, 0, 2, QStringLiteral(",")).toStdString())
            << tie;
}

// A name or remark that begins like a formula is written as text, in both files.
TEST_F(CsvExportTest, FormulaLikeTextIsWrittenAsText)
{
    TPatient p = MakePatient("=HYPERLINK(\"http://x\")", "-Eva");
    p.Bemerkungen = "@Notiz";
    InsertPatient(*m_db, p);
    TMessung m = MakeMessung(301, 9, "Rombergtest", p.ID, "+Test", {2008, 3, 14, 9, 5, 0}, 300);
    m.Bemerkungen = "=1+1";
    SaveSway(*m_db, m, 300);
    Export(All(false));
    const auto patients = Lines(m_out / "Patienten.csv");
    ASSERT_EQ(patients.size(), 2u);
    EXPECT_TRUE(patients[1].starts_with("\"'=HYPERLINK(\"\"http://x\"\")\";'-Eva;07.05.1961;"))
        << patients[1];
    EXPECT_TRUE(patients[1].ends_with(";'@Notiz")) << patients[1];
    const auto measurements = Lines(m_out / "Messungen.csv");
    ASSERT_EQ(measurements.size(), 2u);
    const auto f = Fields(measurements[1]);
    EXPECT_EQ(f[0], "301") << "numbers stay numbers";
    EXPECT_EQ(f[12], "'+Test");
    EXPECT_EQ(f[13], "'=1+1");
}

TEST_F(CsvExportTest, MeasurementLineCarriesTheStoredFieldsAndTheRangesCharacteristics)
{
    TwoPatientsThreeMeasurements();
    Export(All());
    const auto f = Fields(Lines(m_out / "Messungen.csv")[2]); // measurement 101
    EXPECT_EQ(f[0], "101");
    EXPECT_EQ(f[1], "7");
    EXPECT_EQ(f[2], "Muster");
    EXPECT_EQ(f[3], "Erika");
    EXPECT_EQ(f[4], "07.05.1961");
    EXPECT_EQ(f[9], "Rombergtest");
    EXPECT_EQ(f[10], "72") << "72400 g are 72 whole kilograms";
    EXPECT_EQ(f[11], "14.03.2008 09:05:00");
    EXPECT_EQ(f[12], "Augen offen");
    EXPECT_EQ(f[14], "30");
    EXPECT_EQ(f[15], "NEIN");
    EXPECT_EQ(f[16], "4");

    // The characteristics of samples 100 to 899, not of the whole recording.
    TDataList range(TDataList::KeepTimestamps());
    const TMessung m = *LoadMessung(*m_db, 101);
    FillDataList(range, m, LoadMesswerteByTime(*m_db, 101));
    ASSERT_EQ(range.LowerBound(), 100);
    ASSERT_EQ(range.UpperBound(), 899);
    const double expected[] = {range.AverageRadius(),    range.SwayDirection(),
                               range.AverageDeviation(), range.AverageSpeed(),
                               range.SweptArea(),        range.PathLength()};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f[17 + static_cast<size_t>(i)], TCsvWriter::FormatNumber(expected[i], 2, ','))
            << "column " << 18 + i;
    TDataList whole(TDataList::KeepTimestamps());
    TMessung unclipped = m;
    unclipped.UnterGrenze = 0;
    unclipped.OberGrenze = 999;
    FillDataList(whole, unclipped, LoadMesswerteByTime(*m_db, 101));
    EXPECT_NE(f[21], TCsvWriter::FormatNumber(whole.PathLength(), 2, ','))
        << "a whole-recording value would not tell the range apart";

    const auto bands = range.BandIntensities();
    double s = 0;
    for (int i = 0; i < 8; ++i)
        s += bands[static_cast<size_t>(i)];
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(f[23 + static_cast<size_t>(i)],
                  TCsvWriter::FormatNumber(bands[static_cast<size_t>(i)] / s, 4, ','));

    const auto course = Lines(m_out / "Messwerte_101.csv");
    ASSERT_EQ(course.size(), 801u) << "a header and samples 100 to 899";
    EXPECT_EQ(course[0], "Zeitstempel;x in mm;y in mm;r in mm");
    const PlatformSample first = range.Get(100);
    EXPECT_EQ(course[1], std::to_string(first.Timestamp) + ";" +
                             TCsvWriter::FormatNumber(first.X_mm, 2, ',') + ";" +
                             TCsvWriter::FormatNumber(first.Y_mm, 2, ',') + ";" +
                             TCsvWriter::FormatNumber(first.R_mm, 2, ','));
    EXPECT_TRUE(course[800].starts_with(std::to_string(range.Get(899).Timestamp) + ";"));

    // The research tools read the course file as it is written: mark, header, decimal comma.
    std::ifstream in(m_out / "Messwerte_101.csv", std::ios::binary);
    const TDataList reread = ReadCopRecording(in);
    ASSERT_EQ(reread.Count(), 800);
    EXPECT_EQ(reread.Get(0).Timestamp, first.Timestamp);
    EXPECT_NEAR(reread.Get(0).X_mm, first.X_mm, 0.005);
    EXPECT_NEAR(reread.Get(799).Y_mm, range.Get(899).Y_mm, 0.005);
}

TEST_F(CsvExportTest, NumbersFollowTheDecimalSeparatorTheyAreGiven)
{
    TwoPatientsThreeMeasurements();
    Export(All(false), {}, '.');
    const auto f = Fields(Lines(m_out / "Messungen.csv")[1]);
    EXPECT_NE(f[17].find('.'), std::string::npos) << f[17];
    Export(All(false), {}, ',');
    const auto g = Fields(Lines(m_out / "Messungen.csv")[1]);
    EXPECT_NE(g[17].find(','), std::string::npos) << g[17];
    EXPECT_EQ(g.size(), 32u) << "a decimal comma is no field separator";
}

TEST_F(CsvExportTest, SelectedOnlyWidensTheSelectionToRunAndPatient)
{
    TwoPatientsThreeMeasurements();
    const auto& nodes = Model().Nodes();
    std::vector<bool> selected(nodes.size(), false);
    selected[static_cast<size_t>(Node("Augen zu"))] = true;
    const auto widened = TCsvExport::WidenSelection(nodes, selected);
    EXPECT_TRUE(widened[static_cast<size_t>(Node("Muster, Erika"))]);
    EXPECT_TRUE(widened[static_cast<size_t>(Node("Rombergtest"))]);
    EXPECT_FALSE(widened[static_cast<size_t>(Node("Augen offen"))]);
    EXPECT_FALSE(widened[static_cast<size_t>(Node("Albers, Bernd"))]);

    Options o = All(false);
    o.selectedOnly = true;
    Export(o, selected);
    const auto patients = Lines(m_out / "Patienten.csv");
    ASSERT_EQ(patients.size(), 2u);
    EXPECT_TRUE(patients[1].starts_with("Muster;Erika;"));
    const auto measurements = Lines(m_out / "Messungen.csv");
    ASSERT_EQ(measurements.size(), 2u);
    EXPECT_EQ(Fields(measurements[1])[0], "102");
}

TEST_F(CsvExportTest, SelectedRunExportsAllItsMeasurements)
{
    TwoPatientsThreeMeasurements();
    std::vector<bool> selected(Model().Nodes().size(), false);
    selected[static_cast<size_t>(Node("Rombergtest"))] = true;
    Options o = All(false);
    o.selectedOnly = true;
    Export(o, selected);
    const auto measurements = Lines(m_out / "Messungen.csv");
    ASSERT_EQ(measurements.size(), 3u);
    EXPECT_EQ(Fields(measurements[1])[0], "101");
    EXPECT_EQ(Fields(measurements[2])[0], "102");
    EXPECT_EQ(Lines(m_out / "Patienten.csv").size(), 2u);
}

TEST_F(CsvExportTest, CourseAloneWritesNothing)
{
    TwoPatientsThreeMeasurements();
    Options o = All(true);
    o.patients = false;
    o.measurements = false;
    EXPECT_TRUE(Export(o).empty());
    EXPECT_TRUE(fs::is_empty(m_out));
}

TEST_F(CsvExportTest, RemarkWithSeparatorQuoteAndLineBreakStaysInItsColumnForPythonsCsvReader)
{
    TPatient p = MakePatient("Muster", "Erika");
    p.Bemerkungen = "Schwindel; \"stark\"\r\nseit 2007";
    InsertPatient(*m_db, p);
    TMessung m = MakeMessung(5, 1, "FreieMessung", p.ID, "Frei; zweiter Versuch",
                             {2008, 1, 2, 3, 4, 5}, 300);
    m.Bemerkungen = "Knie; links";
    SaveSway(*m_db, m, 300);
    Export(All(false));

    const fs::path script = Path("read.py");
    std::ofstream(script) << "import csv, sys\n"
                             "for name in sys.argv[1:]:\n"
                             "    with open(name, newline='', encoding='utf-8-sig') as f:\n"
                             "        rows = list(csv.DictReader(f, delimiter=';'))\n"
                             "    for r in rows:\n"
                             "        for k in ('Bemerkungen', 'Name der Messung', 'Messdauer in "
                             "Sek.', 'Gewicht in kg'):\n"
                             "            if k in r: print(k + '=' + repr(r[k]))\n"
                             "        print('fields=' + str(len(r)))\n";
    const std::string command = "python3 " + script.string() + " " +
                                (m_out / "Patienten.csv").string() + " " +
                                (m_out / "Messungen.csv").string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr)
        output += buf;
    ASSERT_EQ(::pclose(pipe), 0) << output;
    EXPECT_EQ(output, "Bemerkungen='Schwindel; \"stark\"\\r\\nseit 2007'\n"
                      "Gewicht in kg='61'\n"
                      "fields=9\n"
                      "Bemerkungen='Knie; links'\n"
                      "Name der Messung='Frei; zweiter Versuch'\n"
                      "Messdauer in Sek.='30'\n"
                      "fields=32\n");
}

TEST_F(CsvExportTest, BandsWhoseFirstEightSumToZeroAreWrittenAsThey)
{
    const TPatient p = MakePatient("Still", "Stefan");
    InsertPatient(*m_db, p);
    const TMessung m = MakeMessung(9, 1, "FreieMessung", p.ID, "Ruhig", {2008, 1, 2, 3, 4, 5}, 400);
    // The same counts in every row: no sway, no spectrum.
    SaveMeasurement(*m_db, m, std::vector<TMesswert>(400, TMesswert{0, 2000, 2000, 2000, 2000}), 0);
    // Time stamps must grow for a sampling rate; give each row its own.
    std::vector<TMesswert> rows(400, TMesswert{0, 2000, 2000, 2000, 2000});
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].Timestamp = static_cast<int32_t>(i) * 10;
    TMessung n = m;
    n.ID = 10;
    n.Name = "Ruhig 2";
    SaveMeasurement(*m_db, n, rows, 0);
    Options o = All(false);
    o.patients = false;
    Export(o);
    for (const auto& line : Lines(m_out / "Messungen.csv")) {
        if (line.starts_with("id;"))
            continue;
        const auto f = Fields(line);
        ASSERT_EQ(f.size(), 32u);
        for (size_t i = 23; i < 32; ++i)
            EXPECT_EQ(f[i], "0,0000") << line;
    }
}

TEST_F(CsvExportTest, UnwritableFileEndsTheExportNamingFileAndReasonAndKeepsWhatWasWritten)
{
    TwoPatientsThreeMeasurements();
    // A folder where Messungen.csv should go: Patienten.csv is written, Messungen.csv is not.
    fs::create_directories(m_out / "Messungen.csv");
    try {
        Export(All());
        FAIL() << "the export went on";
    } catch (const TOstivError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find((m_out / "Messungen.csv").string()), std::string::npos) << text;
        EXPECT_NE(text.find("kann nicht geschrieben werden: Unter diesem Namen gibt es einen "
                            "Ordner"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(Lines(m_out / "Patienten.csv").size(), 3u) << "the file written before stays whole";
    EXPECT_FALSE(fs::exists(m_out / "Messwerte_201.csv"));
}

TEST_F(CsvExportTest, MissingFolderIsNamedInTheMessage)
{
    TwoPatientsThreeMeasurements();
    Options o = All();
    o.folder = (m_out / "fehlt").string();
    try {
        Export(o);
        FAIL() << "no error";
    } catch (const TOstivError& e) {
        EXPECT_EQ(std::string(e.what()), "Die Datei \"" +
                                             (m_out / "fehlt" / "Patienten.csv").string() +
                                             "\" kann nicht geschrieben werden: Der Ordner "
                                             "existiert nicht.");
    }
}

} // namespace
} // namespace ostiv::test
