// The evaluation model on real database files: the tree, the texts and numbers a person reads,
// the selection, deletion and reloading.

#include "store/measurement_list.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"
#include "tests/support/recording_message_box.h"
#include "tests/workbench/workbench_fixture.h"
#include "workbench/model/additional_data.h"
#include "workbench/model/evaluation.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace ostiv::test {
namespace {

using Level = TEvaluationModel::Level;

class EvaluationModelTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_file = CopyTemplate("eval.sqb");
        m_db = std::make_unique<TDatabase>(m_file.string());
        m_logger = std::make_unique<TLogger>();
        m_model = std::make_unique<TEvaluationModel>(*m_db, nullptr, *m_logger);
        m_model->SetDecimalSeparator(",");
    }

    // The tree as indented lines of node texts.
    std::string Tree() const
    {
        std::string out;
        const auto& nodes = m_model->Nodes();
        std::function<void(int, int)> walk = [&](int i, int depth) {
            out += std::string(depth * 2, ' ') + nodes[i].text + "\n";
            for (const int c : nodes[i].children)
                walk(c, depth + 1);
        };
        for (const int r : m_model->Roots())
            walk(r, 0);
        return out;
    }

    int NodeByText(const std::string& text) const
    {
        const auto& nodes = m_model->Nodes();
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].text == text)
                return static_cast<int>(i);
        ADD_FAILURE() << "no node " << text << " in\n" << Tree();
        return -1;
    }

    fs::path m_file;
    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TLogger> m_logger;
    std::unique_ptr<TEvaluationModel> m_model;
};

TEST_F(EvaluationModelTest, EmptyDatabaseGivesEmptyTreeAndNoSelection)
{
    m_model->LoadTree();
    EXPECT_TRUE(m_model->Nodes().empty());
    EXPECT_EQ(m_model->SelectedNode(), -1);
    EXPECT_EQ(m_model->CurrentPatient(), nullptr);
    EXPECT_EQ(m_model->GeneralTexts().name, "") << "the labels keep their texts";
}

TEST_F(EvaluationModelTest, TreeGroupsRunsBySessionAndPatientAndLabelsThemWithTheirFirstDate)
{
    const TPatient a = MakePatient("Zeller", "Anna");
    const TPatient b = MakePatient("Albers", "Bernd");
    InsertPatient(*m_db, a);
    InsertPatient(*m_db, b);
    // Run 7 exists under both patients (older files reused run numbers).
    SaveSway(*m_db,
             MakeMessung(1, 7, "Rombergtest", a.ID, "Augen offen", {2008, 3, 14, 9, 5, 0}, 50), 50);
    SaveSway(
        *m_db,
        MakeMessung(2, 7, "Rombergtest", a.ID, "Augen geschlossen", {2008, 3, 14, 9, 6, 0}, 50),
        50);
    SaveSway(*m_db, MakeMessung(3, 7, "FreieMessung", b.ID, "Frei", {2009, 1, 2, 3, 4, 5}, 50), 50);
    // A run of a patient whose row is gone, with a later date than everything else.
    SaveSway(
        *m_db,
        MakeMessung(4, 8, "FreieMessung", "Weg_Wer_01.01.1950", "Fremd", {2010, 1, 1, 0, 0, 0}, 50),
        50);

    m_model->LoadTree();
    EXPECT_EQ(Tree(), "Albers, Bernd\n"
                      "  FreieMessung [02.01.2009 03:04:05]\n"
                      "    Frei\n"
                      "Zeller, Anna\n"
                      "  Rombergtest [14.03.2008 09:05:00]\n"
                      "    Augen offen\n"
                      "    Augen geschlossen\n"
                      "Ohne Zuordnung\n"
                      "  FreieMessung [01.01.2010 00:00:00]\n"
                      "    Fremd\n");
    // The first patient in name order is selected.
    EXPECT_EQ(m_model->SelectedNode(), NodeByText("Albers, Bernd"));
    EXPECT_EQ(m_model->CurrentPatient()->ID, b.ID);

    // The orphan run shows no one's name.
    m_model->Select(NodeByText("Fremd"));
    EXPECT_EQ(m_model->CurrentPatient(), nullptr);
    EXPECT_EQ(m_model->GeneralTexts().name, "--");
    EXPECT_EQ(m_model->GeneralTexts().bezeichnung, "Fremd");
}

TEST_F(EvaluationModelTest, UnreadableDatumIsShownAsDashesAndLoggedButDoesNotStopTheTree)
{
    TLogSink log;
    m_logger = std::make_unique<TLogger>();
    m_model = std::make_unique<TEvaluationModel>(*m_db, nullptr, *m_logger);
    const TPatient a = MakePatient("Zeller", "Anna");
    InsertPatient(*m_db, a);
    SaveSway(*m_db, MakeMessung(1, 7, "FreieMessung", a.ID, "Kaputt", {2008, 3, 14, 9, 5, 0}, 20),
             20);
    SaveSway(*m_db, MakeMessung(2, 7, "FreieMessung", a.ID, "Gut", {2008, 3, 14, 9, 6, 0}, 20), 20);
    SaveSway(*m_db, MakeMessung(3, 9, "Rombergtest", a.ID, "Allein", {2008, 3, 15, 9, 6, 0}, 20),
             20);
    RunSql(m_file, "UPDATE Messungen SET Datum = '31.02.2008 9:05' WHERE ID IN (1, 3)");

    m_model->LoadTree();
    EXPECT_EQ(Tree(), "Zeller, Anna\n"
                      "  FreieMessung [14.03.2008 09:06:00]\n"
                      "    Gut\n"
                      "    Kaputt\n"
                      "  Rombergtest [--]\n"
                      "    Allein\n");
    m_model->Select(NodeByText("Kaputt"));
    EXPECT_EQ(m_model->GeneralTexts().datum, "--");
    EXPECT_EQ(m_model->GeneralTexts().bezeichnung, "Kaputt");
    bool warned = false;
    for (const std::string& line : log.Lines())
        warned |=
            line.find("'31.02.2008 9:05' ist kein gültiges Datum und Zeit") != std::string::npos &&
            line.find("Kaputt") != std::string::npos;
    EXPECT_TRUE(warned);
}

// One patient's birth date and height, one measurement's zoom and one's zero value cannot be
// read: the tree holds everyone, the tabs show "--" for those values, and the log names each.
TEST_F(EvaluationModelTest, UnreadableValuesShowAsDashesAndHideNothing)
{
    TLogSink log;
    m_logger = std::make_unique<TLogger>();
    m_model = std::make_unique<TEvaluationModel>(*m_db, nullptr, *m_logger);
    m_model->SetDecimalSeparator(",");
    const TPatient a = MakePatient("Zeller", "Anna");
    const TPatient b = MakePatient("Albers", "Bernd");
    InsertPatient(*m_db, a);
    InsertPatient(*m_db, b);
    SaveSway(*m_db, MakeMessung(1, 7, "Rombergtest", a.ID, "Zoom", {2008, 3, 14, 9, 5, 0}, 50), 50);
    SaveSway(*m_db, MakeMessung(2, 7, "Rombergtest", a.ID, "Null", {2008, 3, 14, 9, 6, 0}, 50), 50);
    SaveSway(*m_db, MakeMessung(3, 8, "Rombergtest", b.ID, "Gut", {2008, 3, 15, 9, 6, 0}, 50), 50);
    RunSql(m_file, "UPDATE Patienten SET Geburtsdatum = '31.02.1961', Groesse = 'gross' WHERE "
                   "Name = 'Zeller'; UPDATE Messungen SET Zoom = 'x' WHERE ID = 1;"
                   "UPDATE Messungen SET Nullval_lo = 4294967296 WHERE ID = 2;");

    m_model->LoadTree();
    EXPECT_EQ(Tree(), "Albers, Bernd\n"
                      "  Rombergtest [15.03.2008 09:06:00]\n"
                      "    Gut\n"
                      "Zeller, Anna\n"
                      "  Rombergtest [14.03.2008 09:05:00]\n"
                      "    Zoom\n"
                      "    Null\n");
    m_model->Select(NodeByText("Zoom"));
    EXPECT_EQ(m_model->GeneralTexts().zoom, "--");
    EXPECT_EQ(m_model->GeneralTexts().messdauer, "30 Sekunden");
    EXPECT_NE(m_model->CharacteristicTexts()[0], "--") << "the zoom is not needed to evaluate";
    m_model->Select(NodeByText("Null"));
    EXPECT_EQ(m_model->GeneralTexts().zoom, "4");
    for (const std::string& value : m_model->CharacteristicTexts())
        EXPECT_EQ(value, "--") << "no numbers from made-up zero values";
    m_model->Select(NodeByText("Gut"));
    EXPECT_NE(m_model->CharacteristicTexts()[0], "--");

    std::string lines;
    for (const std::string& line : log.Lines())
        lines += line + "\n";
    for (const char* expected :
         {"Tabelle Patienten, ID \"Zeller_Anna_07.05.1961\", Spalte Geburtsdatum: '31.02.1961' ist "
          "kein gültiges Datum",
          "Tabelle Patienten, ID \"Zeller_Anna_07.05.1961\", Spalte Groesse: 'gross' ist kein "
          "gültiger Integerwert",
          "Tabelle Messungen, ID 1, Spalte Zoom: 'x' ist kein gültiger Integerwert (Teilmessung "
          "\"Zoom\")",
          "Tabelle Messungen, ID 2, Spalte Nullval_lo: '4294967296' liegt außerhalb des gültigen "
          "Bereichs -2147483648 bis 2147483647"})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
}

TEST_F(EvaluationModelTest, GeneralTabTextsFollowTheSelectedLevel)
{
    const TPatient a = MakePatient("Zeller", "Anna");
    InsertPatient(*m_db, a);
    TMessung m = MakeMessung(11, 123456, "FreieMessung", a.ID, "Frei", {2008, 3, 14, 9, 5, 0}, 200);
    m.Bemerkungen = "wackelig";
    m.Aufloesung = 20;
    SaveSway(*m_db, m, 200);
    m_model->LoadTree();

    m_model->Select(NodeByText("Frei"));
    const auto& t = m_model->GeneralTexts();
    EXPECT_EQ(t.name, "Zeller");
    EXPECT_EQ(t.vorname, "Anna");
    EXPECT_EQ(t.session, "123456");
    EXPECT_EQ(t.programm, "FreieMessung");
    EXPECT_EQ(t.datum, "14.03.2008 09:05:00");
    EXPECT_EQ(t.messdauer, "30 Sekunden");
    EXPECT_EQ(t.feedback, "Ja");
    EXPECT_EQ(t.zoom, "4");
    EXPECT_EQ(t.abtastfrequenz, "50 Hz");
    EXPECT_EQ(t.gewicht, "72 kg");
    EXPECT_EQ(t.bemerkungen, "wackelig");
    EXPECT_EQ(m_model->ReplayList().Count(), 200);
    EXPECT_NE(m_model->CharacteristicTexts()[0], "--");
    EXPECT_EQ(m_model->RangeTicks(), std::make_pair(false, false)) << "the whole recording";

    // A run after a measurement: the measurement's labels and characteristics read "--".
    m_model->Select(m_model->Nodes()[m_model->SelectedNode()].parent);
    EXPECT_EQ(m_model->CurrentSession()->Session, 123456);
    EXPECT_EQ(m_model->CurrentMeasurement(), nullptr);
    EXPECT_EQ(t.bezeichnung, "--");
    EXPECT_EQ(t.datum, "--");
    EXPECT_EQ(t.gewicht, "--");
    EXPECT_EQ(t.programm, "FreieMessung");
    EXPECT_EQ(m_model->ReplayList().Count(), 0);
    for (const std::string& c : m_model->CharacteristicTexts())
        EXPECT_EQ(c, "--");
    EXPECT_EQ(m_model->PluginArguments(),
              std::make_pair(std::string("FreieMessung"), std::string("xxx")));

    m_model->Select(m_model->Roots()[0]);
    EXPECT_EQ(t.session, "--");
    EXPECT_EQ(t.programm, "--");
    EXPECT_EQ(m_model->PluginArguments(), std::make_pair(std::string("xxx"), std::string("xxx")));
}

TEST_F(EvaluationModelTest, NumberTexts)
{
    const std::map<int32_t, std::string> rates{{20, "50 Hz"},  {30, "33 Hz"}, {10, "100 Hz"},
                                               {1000, "1 Hz"}, {0, "--"},     {-5, "--"}};
    for (const auto& [aufloesung, text] : rates)
        EXPECT_EQ(TEvaluationModel::SamplingRateText(aufloesung), text) << aufloesung;
    const std::map<int32_t, std::string> weights{
        {72400, "72 kg"}, {72999, "72 kg"}, {999, "0 kg"}, {0, "--"}};
    for (const auto& [grams, text] : weights)
        EXPECT_EQ(TEvaluationModel::WeightText(grams), text) << grams;
    EXPECT_EQ(TEvaluationModel::DisplayDateTime({2008, 3, 4, 9, 5, 7}), "04.03.2008 09:05:07");
}

TEST_F(EvaluationModelTest, GaugesRoundHalfToEvenAndGroupTheRoundedBands)
{
    struct Case
    {
        std::array<double, 9> in;
        std::array<int, 8> bands;
        std::array<int, 4> groups;
    };
    const Case cases[] = {
        {{0.2, 0.1, 0.1, 0.1, 0.2, 0.1, 0.1, 0.1, 7},
         {20, 10, 10, 10, 20, 10, 10, 10},
         {20, 30, 30, 20}},
        // 12.5 rounds to 12, 37.5 to 38 (halves to even); the band above 5 Hz is left out.
        {{12.5, 37.5, 0, 0, 25, 25, 0, 0, 1e9}, {12, 38, 0, 0, 25, 25, 0, 0}, {12, 38, 50, 0}},
        {{1, 1, 1, 0, 0, 0, 0, 0, 0}, {33, 33, 33, 0, 0, 0, 0, 0}, {33, 66, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto g = TEvaluationModel::GaugesFrom(c.in);
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(g->bands, c.bands);
        EXPECT_EQ(g->groups, c.groups);
    }
    EXPECT_FALSE(TEvaluationModel::GaugesFrom({0, 0, 0, 0, 0, 0, 0, 0, 5}).has_value());
}

TEST_F(EvaluationModelTest, CharacteristicsEqualOstivDbAnalyzeToTheDecimalsShown)
{
    const TPatient a = MakePatient("Zeller", "Anna");
    InsertPatient(*m_db, a);
    TMessung m = MakeMessung(501, 7, "FreieMessung", a.ID, "Frei", {2008, 3, 14, 9, 5, 0}, 3000);
    m.UnterGrenze = 100;
    m.OberGrenze = 2899;
    SaveSway(*m_db, m, 3000);
    m_model->LoadTree();
    m_model->Select(NodeByText("Frei"));

    const fs::path out = Path("analyze.json");
    const std::string command = "'" OSTIV_RUN_DIR "/ostiv-db' analyze '" + m_file.string() +
                                "' 501 >'" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string json = ReadBytes(out);
    const auto field = [&](const std::string& name) {
        const size_t at = json.find("\"" + name + "\": ");
        EXPECT_NE(at, std::string::npos) << name;
        return std::stod(json.substr(at + name.size() + 4));
    };
    const auto shown = [](double v, const char* unit) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f%s", v, unit);
        std::string s = buf;
        s[s.find('.')] = ',';
        return s;
    };
    const auto& k = m_model->CharacteristicTexts();
    EXPECT_EQ(k[0], shown(field("average_radius"), " mm"));
    EXPECT_EQ(k[1], shown(field("sway_direction"), "°"));
    EXPECT_EQ(k[2], shown(field("average_deviation"), " mm"));
    EXPECT_EQ(k[3], shown(field("average_speed"), " mm/s"));
    EXPECT_EQ(k[4], shown(field("swept_area"), " cm²"));
    EXPECT_NE(json.find("\"range\": [100, 2899]"), std::string::npos) << "the stored clip range";
    EXPECT_EQ(m_model->RangeTicks(), std::make_pair(true, true));
    // The gauges add up to about 100 and come from the same bands.
    int sum = 0;
    for (const int b : m_model->Gauges().bands)
        sum += b;
    EXPECT_NEAR(sum, 100, 4);
}

TEST_F(EvaluationModelTest, MeasurementWithoutRowsShowsDashesAndKeepsTheGauges)
{
    const TPatient a = MakePatient("Zeller", "Anna");
    InsertPatient(*m_db, a);
    SaveSway(*m_db, MakeMessung(1, 7, "FreieMessung", a.ID, "Voll", {2008, 3, 14, 9, 5, 0}, 1000),
             1000);
    TMessung empty = MakeMessung(2, 7, "FreieMessung", a.ID, "Leer", {2008, 3, 14, 9, 6, 0}, 0);
    empty.Aufloesung = 0;
    empty.Gewicht = 0;
    SaveMeasurement(*m_db, empty, {}, 0);
    m_model->LoadTree();
    m_model->Select(NodeByText("Voll"));
    const auto gauges = m_model->Gauges();

    m_model->Select(NodeByText("Leer"));
    EXPECT_EQ(m_model->ReplayList().Count(), 0);
    for (const std::string& c : m_model->CharacteristicTexts())
        EXPECT_EQ(c, "--");
    EXPECT_EQ(m_model->GeneralTexts().abtastfrequenz, "--");
    EXPECT_EQ(m_model->GeneralTexts().gewicht, "--");
    EXPECT_EQ(m_model->Gauges().bands, gauges.bands);
    EXPECT_EQ(m_model->Gauges().groups, gauges.groups);
}

// A range too short for the lowest band shows "--" for it and its group with a note, instead of
// 0 %; broken time stamps show "--" for every characteristic and gauge, with the reason.
TEST_F(EvaluationModelTest, ValuesTheRangeCannotGiveAreDashesWithANote)
{
    const TPatient a = MakePatient("Zeller", "Anna");
    InsertPatient(*m_db, a);
    SaveSway(*m_db, MakeMessung(1, 7, "FreieMessung", a.ID, "Lang", {2008, 3, 14, 9, 5, 0}, 3000),
             3000);
    SaveSway(*m_db, MakeMessung(2, 7, "FreieMessung", a.ID, "Kurz", {2008, 3, 14, 9, 6, 0}, 1800),
             1800);
    TMessung broken =
        MakeMessung(3, 7, "FreieMessung", a.ID, "Kaputt", {2008, 3, 14, 9, 7, 0}, 900);
    std::vector<TMesswert> rows = SwayRows(900, 10);
    std::swap(rows[40].Timestamp, rows[41].Timestamp);
    SaveMeasurement(*m_db, broken, rows, 0);
    m_model->LoadTree();

    m_model->Select(NodeByText("Lang"));
    EXPECT_TRUE(m_model->RangeNotes().empty());
    for (const bool given : m_model->Gauges().bandGiven)
        EXPECT_TRUE(given);

    m_model->Select(NodeByText("Kurz"));
    const auto& g = m_model->Gauges();
    EXPECT_FALSE(g.bandGiven[0]);
    EXPECT_FALSE(g.groupGiven[0]);
    EXPECT_EQ(g.bands[0], 0);
    for (int i = 1; i < 8; ++i)
        EXPECT_TRUE(g.bandGiven[size_t(i)]) << i;
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(g.groupGiven[size_t(i)]) << i;
    ASSERT_EQ(m_model->RangeNotes().size(), 1u);
    EXPECT_NE(m_model->RangeNotes()[0].find("zu kurz für das Band 0,03–0,1 Hz"), std::string::npos);
    EXPECT_NE(m_model->CharacteristicTexts()[3], "--");

    m_model->Select(NodeByText("Kaputt"));
    for (const std::string& c : m_model->CharacteristicTexts())
        EXPECT_EQ(c, "--");
    for (const bool given : m_model->Gauges().bandGiven)
        EXPECT_FALSE(given);
    for (const bool given : m_model->Gauges().groupGiven)
        EXPECT_FALSE(given);
    ASSERT_EQ(m_model->RangeNotes().size(), 1u);
    EXPECT_NE(
        m_model->RangeNotes()[0].find("Messwert 42 (Zeitstempel 400 ms) liegt vor Messwert 41"),
        std::string::npos)
        << m_model->RangeNotes()[0];

    // An empty sensor value: the selection fails with the row named, and nothing of the
    // measurement shown before stays on the tabs.
    m_db->Execute("UPDATE Messwerte SET Sensor_lo = NULL WHERE Messung = 2 AND Zeitstempel = 50");
    m_model->Select(NodeByText("Lang"));
    EXPECT_THROW(m_model->Select(NodeByText("Kurz")), TOstivError);
    for (const std::string& c : m_model->CharacteristicTexts())
        EXPECT_EQ(c, "--");
    for (const bool given : m_model->Gauges().bandGiven)
        EXPECT_FALSE(given);
    ASSERT_EQ(m_model->RangeNotes().size(), 1u);
    EXPECT_EQ(m_model->RangeNotes()[0],
              "Messwerte der Messung 2, Messwert 6: die Spalte Sensor_lo ist leer (NULL).");
}

TEST_F(EvaluationModelTest, LoadSamplesRebuildsTheStoredRowsInEitherOrder)
{
    const TPatient a = MakePatient("Zeller", "Anna");
    InsertPatient(*m_db, a);
    TMessung m = MakeMessung(1, 7, "FreieMessung", a.ID, "Frei", {2008, 3, 14, 9, 5, 0}, 3);
    SaveMeasurement(
        *m_db, m,
        {{0, 2000, 2100, 2200, 2300}, {20, 2001, 2101, 2201, 2301}, {10, 2002, 2102, 2202, 2302}},
        0);
    TDataList list(TDataList::KeepTimestamps());
    m_model->LoadSamples(list, m, false);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Get(1).Timestamp, 20) << "in the order saved";
    EXPECT_EQ(list.Get(0).Sensor_lu, 2100);
    EXPECT_NE(list.Get(0).X, 0.0) << "completed with the stored zero values";
    EXPECT_FALSE(list.Enabled());
    m_model->LoadSamples(list, m, true);
    EXPECT_EQ(list.Get(1).Timestamp, 10);
    EXPECT_EQ(list.Get(2).Timestamp, 20);
}

TEST_F(EvaluationModelTest, PluginListLoadsOnlyMeasurementsOfTheCurrentRun)
{
    const TPatient a = MakePatient("Zeller", "Anna");
    InsertPatient(*m_db, a);
    SaveSway(*m_db,
             MakeMessung(1, 7, "Rombergtest", a.ID, "Augen offen", {2008, 3, 14, 9, 5, 0}, 30), 30);
    SaveSway(*m_db,
             MakeMessung(2, 7, "Rombergtest", a.ID, "Augen offen", {2008, 3, 14, 9, 6, 0}, 40), 40);
    SaveSway(*m_db, MakeMessung(3, 8, "FreieMessung", a.ID, "Frei", {2008, 3, 15, 9, 6, 0}, 50),
             50);
    m_model->LoadTree();
    EXPECT_FALSE(m_model->LoadPluginList("Augen offen")) << "a patient is selected";
    EXPECT_FALSE(m_model->Tests().has_value());

    m_model->Select(m_model->FindMeasurement(3));
    EXPECT_FALSE(m_model->LoadPluginList("Augen offen")) << "a measurement of another run";
    EXPECT_EQ(m_model->PluginMeasurement(), nullptr);
    EXPECT_TRUE(m_model->LoadPluginList("Frei"));
    EXPECT_EQ(m_model->PluginList().Count(), 50);

    m_model->Select(m_model->FindSession(7, a.ID));
    EXPECT_EQ(*m_model->Tests(), (std::vector<std::string>{"Augen offen", "Augen offen"}));
    EXPECT_TRUE(m_model->LoadPluginList("Augen offen"));
    EXPECT_EQ(m_model->PluginMeasurement()->ID, 2) << "the last of that name";
    EXPECT_EQ(m_model->PluginList().Count(), 40);
    // A later selection does not reset it.
    m_model->Select(m_model->Roots()[0]);
    EXPECT_EQ(m_model->PluginMeasurement()->ID, 2);
}

class DeletionTest : public EvaluationModelTest
{
protected:
    void SetUp() override
    {
        EvaluationModelTest::SetUp();
        // A name with a quote: it must reach the statement as a value.
        a = MakePatient("O\"Brien", "Anna");
        b = MakePatient("Berg", "Bernd");
        InsertPatient(*m_db, a);
        InsertPatient(*m_db, b);
        SaveSway(*m_db,
                 MakeMessung(1, 7, "Rombergtest", a.ID, "Augen offen", {2008, 3, 14, 9, 5, 0}, 30),
                 30);
        SaveSway(*m_db, MakeMessung(2, 8, "FreieMessung", a.ID, "Frei", {2008, 3, 14, 9, 6, 0}, 30),
                 30);
        SaveSway(*m_db,
                 MakeMessung(3, 7, "Rombergtest", b.ID, "Augen offen", {2008, 3, 15, 9, 6, 0}, 30),
                 30);
        SaveSway(*m_db,
                 MakeMessung(4, 9, "FreieMessung", "Weg_Wer_01.01.1950", "Fremd",
                             {2008, 3, 16, 9, 6, 0}, 30),
                 30);
        m_model->LoadTree();
    }
    std::string Rows(const std::string& sql) { return QueryText(m_file, sql); }

    TPatient a, b;
    TRecordingMessageBox boxes;
};

TEST_F(DeletionTest, DeletingAPatientAsksAndRemovesOnlyTheirData)
{
    m_model->Select(m_model->FindPatient(a.ID));
    EXPECT_EQ(m_model->DeleteSelected(boxes), TEvaluationModel::DeleteOutcome::Declined);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "question");
    EXPECT_EQ(boxes.shown[0].caption, "Frage");
    EXPECT_EQ(boxes.shown[0].text, "ACHTUNG: Die Aktion löscht den gewählten Patient und all seine "
                                   "Daten! Möchten Sie fortfahren?");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Patienten"), "2");

    boxes.answer = true;
    EXPECT_EQ(m_model->DeleteSelected(boxes), TEvaluationModel::DeleteOutcome::Deleted);
    EXPECT_EQ(Rows("SELECT ID FROM Patienten"), b.ID);
    EXPECT_EQ(Rows("SELECT ID FROM Messungen ORDER BY ID"), "3\n4") << "the unassigned run stays";
    EXPECT_EQ(Rows("SELECT DISTINCT Messung FROM Messwerte ORDER BY Messung"), "3\n4");
    EXPECT_EQ(Tree(), "Berg, Bernd\n  Rombergtest [15.03.2008 09:06:00]\n    Augen offen\n"
                      "Ohne Zuordnung\n  FreieMessung [16.03.2008 09:06:00]\n    Fremd\n");
    EXPECT_EQ(m_model->SelectedNode(), m_model->FindPatient(b.ID));
}

TEST_F(DeletionTest, DeletingARunKeepsThePatientAndTheSameNumberOfOthers)
{
    boxes.answer = true;
    m_model->Select(m_model->FindSession(7, a.ID));
    EXPECT_EQ(m_model->DeleteSelected(boxes), TEvaluationModel::DeleteOutcome::Deleted);
    EXPECT_EQ(boxes.shown.at(0).text,
              "Soll die Messung mit all ihren Teilmessungen gelöscht werden?");
    EXPECT_EQ(Rows("SELECT ID FROM Messungen ORDER BY ID"), "2\n3\n4");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Messwerte WHERE Messung = 1"), "0");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Patienten"), "2");

    // The unassigned run can be deleted too; the node itself and measurements cannot.
    m_model->Select(m_model->FindSession(9, "Weg_Wer_01.01.1950"));
    EXPECT_EQ(m_model->DeleteSelected(boxes), TEvaluationModel::DeleteOutcome::Deleted);
    EXPECT_EQ(Rows("SELECT ID FROM Messungen ORDER BY ID"), "2\n3");
    m_model->Select(m_model->FindMeasurement(2));
    const size_t asked = boxes.shown.size();
    EXPECT_EQ(m_model->DeleteSelected(boxes), TEvaluationModel::DeleteOutcome::NotApplicable);
    EXPECT_EQ(boxes.shown.size(), asked) << "no question for a measurement";
}

TEST_F(DeletionTest, APatientWrittenOnWindowsIsFoundGroupedAndDeletedByItsStoredBytes)
{
    // ID and Name in Windows-1252, as the old program wrote them.
    RunSql(m_file,
           "INSERT INTO Patienten (ID, Name, Vorname, Geburtsdatum, Geschlecht, Groesse, "
           "Gewicht, Einordnung, Befunde, Bemerkungen) VALUES "
           "(CAST(X'4DFC6C6C65725F416E6E615F30372E30352E31393631' AS TEXT), "
           "CAST(X'4DFC6C6C6572' AS TEXT), 'Anna', '1961-05-07', 'w', 160, 60, 'n', '', '')");
    SaveSway(*m_db, MakeMessung(9, 11, "FreieMessung", "x", "Alt", {2007, 1, 2, 3, 4, 5}, 30), 30);
    RunSql(m_file, "UPDATE Messungen SET Patient = "
                   "CAST(X'4DFC6C6C65725F416E6E615F30372E30352E31393631' AS TEXT) WHERE ID = 9");
    m_model->LoadTree();
    const int node = NodeByText("Müller, Anna");
    ASSERT_GE(node, 0);
    ASSERT_EQ(m_model->Nodes()[node].children.size(), 1u) << Tree();
    m_model->Select(node);
    boxes.answer = true;
    EXPECT_EQ(m_model->DeleteSelected(boxes), TEvaluationModel::DeleteOutcome::Deleted);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Patienten"), "2");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Messungen WHERE ID = 9"), "0");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Messwerte WHERE Messung = 9"), "0");
}

TEST_F(DeletionTest, AFailingStatementRollsBackAndShowsTheError)
{
    RunSql(m_file, "CREATE TRIGGER keep BEFORE DELETE ON Messungen BEGIN "
                   "SELECT RAISE(ABORT, 'Messungen gesperrt'); END;");
    boxes.answer = true;
    m_model->Select(m_model->FindPatient(a.ID));
    const std::string before = Tree();
    EXPECT_EQ(m_model->DeleteSelected(boxes), TEvaluationModel::DeleteOutcome::Failed);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Patienten"), "2") << "the patient row came back";
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].kind, "error");
    EXPECT_EQ(boxes.shown[1].caption, "Fehler");
    EXPECT_NE(boxes.shown[1].text.find("Messungen gesperrt"), std::string::npos);
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(m_model->SelectedNode(), m_model->FindPatient(a.ID));
}

TEST_F(DeletionTest, ReloadShowsNewMeasurementsAndKeepsTheSelection)
{
    m_model->Select(m_model->FindMeasurement(1));
    {
        // A station saving at the same time, through its own connection.
        TDatabase station(m_file.string());
        SaveSway(
            station,
            MakeMessung(5, 7, "Rombergtest", a.ID, "Augen geschlossen", {2008, 3, 14, 9, 7, 0}, 30),
            30);
    }
    m_model->Reload();
    EXPECT_EQ(m_model->CurrentMeasurement()->ID, 1);
    EXPECT_EQ(m_model->SelectedNode(), m_model->FindMeasurement(1));
    EXPECT_EQ(*m_model->Tests(), (std::vector<std::string>{"Augen offen", "Augen geschlossen"}));

    RunSql(m_file, "DELETE FROM Messungen WHERE ID = 1");
    m_model->Reload();
    EXPECT_EQ(m_model->SelectedNode(), m_model->Roots()[0]) << "gone: the first patient";

    m_model->Select(m_model->Roots().back()); // "Ohne Zuordnung"
    m_model->Reload();
    EXPECT_EQ(m_model->Nodes()[m_model->SelectedNode()].text, "Ohne Zuordnung");
}

// The additional data of the shipped control scripts: "key: value" lines as label, value and
// unit, ";" lines as a table with a header, numbers with the reader's decimal comma.
TEST(AdditionalData, KeysGetTheirUnitsAndSemicolonLinesBecomeATable)
{
    const TAdditionalData d = ParseAdditionalData(
        "Format: Stabilitaetsgrenzen 1\r\nKoerpergroesse_cm: 168\nDauer_s: 60\n"
        "Mittlere_Geschwindigkeit_mm_s: 8.42\nRomberg-Quotient Fläche: 1.88\n\nSchuhe & Socken\n"
        "Richtung;Winkel_Grad;Grenze_mm;Endpunkt_Prozent\nvorn;0;190.0;60.2\nhinten;180;-;-\n");
    struct Row
    {
        const char *label, *value, *unit;
    };
    const Row rows[] = {{"Format", "Stabilitaetsgrenzen 1", ""},
                        {"Koerpergroesse", "168", "cm"},
                        {"Dauer", "60", "s"},
                        {"Mittlere Geschwindigkeit", "8,42", "mm/s"},
                        {"Romberg-Quotient Fläche", "1,88", ""},
                        {"", "Schuhe & Socken", ""}};
    ASSERT_EQ(d.rows.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(d.rows[i].label, rows[i].label) << i;
        EXPECT_EQ(d.rows[i].value, rows[i].value) << i;
        EXPECT_EQ(d.rows[i].unit, rows[i].unit) << i;
    }
    ASSERT_EQ(d.table.size(), 3u);
    EXPECT_EQ(d.table[0],
              (std::vector<std::string>{"Richtung", "Winkel (°)", "Grenze (mm)", "Endpunkt (%)"}));
    EXPECT_EQ(d.table[1], (std::vector<std::string>{"vorn", "0", "190,0", "60,2"}));
    EXPECT_EQ(d.table[2], (std::vector<std::string>{"hinten", "180", "-", "-"}));
    // Text that only looks like a number stays as it is; nothing is lost.
    const TAdditionalData odd = ParseAdditionalData("a: 1.2.3\nb: 12.5 mm\nc:\n");
    ASSERT_EQ(odd.rows.size(), 3u);
    EXPECT_EQ(odd.rows[0].value, "1.2.3");
    EXPECT_EQ(odd.rows[1].value, "12.5 mm");
    EXPECT_EQ(odd.rows[2].value, "");
    EXPECT_TRUE(ParseAdditionalData("").rows.empty());
}

} // namespace
} // namespace ostiv::test
