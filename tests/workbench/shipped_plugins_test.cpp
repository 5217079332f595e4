// The plug-in manager and plug-ins that ship in Daten/Plugins, run on real measurements with
// panes that keep what they were asked to show.

// clang-format off
// Before Ruby's headers, which redefine snprintf.
#include "tests/workbench/workbench_fixture.h"
// clang-format on

#include "analysis/cop_measures.h"
#include "script/html_pane.h"
#include "script/ruby_datalist.h"
#include "script/ruby_webbrowser.h"
#include "tests/support/recording_message_box.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/plugin_host.h"
#include "workbench/script/ruby_ostiv_session.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <memory>

// The interpreter is never finalised: its heap and what its live objects own stay allocated.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libruby-3.1.so\nleak:ostiv::CreateWebBrowser\n";
}

namespace ostiv::test {
namespace {

// Keeps the last page it was sent to, read from its file.
class TRecordingPane final : public IHtmlPane
{
public:
    void Navigate(const std::string& url) override
    {
        const std::string prefix = "file://";
        page = url.rfind(prefix, 0) == 0 ? ReadBytes(url.substr(prefix.size())) : url;
        ++pages;
    }
    bool Busy() const override { return false; }
    std::string Title() const override { return {}; }
    void Print() override {}
    void SaveAs() override {}

    std::string page;
    int pages = 0;
};

class ShippedPluginsTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        ::setenv("TMP", m_dir.c_str(), 1);
        m_host = std::make_unique<TPluginHost>(m_logger, m_boxes);
        m_host->Start(OSTIV_RUN_DIR);
        ASSERT_TRUE(m_host->Ready()) << (m_boxes.shown.empty() ? "" : m_boxes.shown[0].text);
        m_summaryBinding = CreateWebBrowser("summary_browser", m_summary);
        m_additionalBinding = CreateWebBrowser("additional_data_browser", m_additional);

        m_file = CopyTemplate("shipped.sqb");
        m_db = std::make_unique<TDatabase>(m_file.string());
        patient = MakePatient("Zeller", "Anna");
        InsertPatient(*m_db, patient);
        TMessung free = MakeMessung(1, 5, "FreieMessung", patient.ID, "Freie <Messung>",
                                    {2008, 3, 14, 9, 5, 0}, 1500);
        free.ZusatzDaten = "Schuhe & Socken";
        SaveSway(*m_db, free, 1500);
        SaveSway(*m_db,
                 MakeMessung(2, 6, "Rombergtest", patient.ID, "Augen offen", {2008, 3, 15, 9, 5, 0},
                             1500),
                 1500);
        TMessung closed = MakeMessung(3, 6, "Rombergtest", patient.ID, "Augen geschlossen",
                                      {2008, 3, 15, 9, 6, 0}, 1500);
        SaveMeasurement(*m_db, closed, SwayRows(1500, 10, 120), 0);
        SaveSway(*m_db,
                 MakeMessung(4, 8, "Eigenbau", patient.ID, "Eigen", {2008, 3, 16, 9, 6, 0}, 300),
                 300);
        m_model = std::make_unique<TEvaluationModel>(*m_db, m_host.get(), m_logger);
        m_dataList = DefineRubyDataListClass(m_model->PluginList());
        m_session = DefineOstivSessionClass(*m_model, Path("plavo-1.bmp").string());
        m_model->LoadTree();
    }
    void TearDown() override
    {
        ::unsetenv("TMP");
        TempDirTest::TearDown();
    }

    TLogger m_logger;
    TRecordingMessageBox m_boxes;
    std::unique_ptr<TPluginHost> m_host;
    TRecordingPane m_summary, m_additional;
    TScriptBinding m_summaryBinding, m_additionalBinding, m_dataList, m_session;
    fs::path m_file;
    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TEvaluationModel> m_model;
    TPatient patient;
};

bool Has(const std::string& page, const std::string& text)
{
    return page.find(text) != std::string::npos;
}

TEST_F(ShippedPluginsTest, ThereIsAPluginForEachShippedProgram)
{
    EXPECT_EQ(m_host->Eval("$mgr.plugins.map(&:name).sort.join(',')"),
              "FreieMessungPlugin,GewichtsverlagerungPlugin,MctsibPlugin,RombergtestPlugin,"
              "StabilitaetsgrenzenPlugin");
    for (const char* program :
         {"FreieMessung", "Rombergtest", "mCTSIB", "Stabilitaetsgrenzen", "Gewichtsverlagerung"})
        EXPECT_TRUE(fs::exists(fs::path(OSTIV_RUN_DIR) / "Daten/programs" / program / "index.rb"));
}

TEST_F(ShippedPluginsTest, PatientPageShowsTheMasterData)
{
    EXPECT_TRUE(Has(m_summary.page, "Zeller, Anna")) << m_summary.page;
    EXPECT_TRUE(Has(m_summary.page, "geb. 07.05.1961"));
    EXPECT_TRUE(Has(m_additional.page, "<th>Befunde</th><td>ort oto</td>")) << m_additional.page;
}

TEST_F(ShippedPluginsTest, FreieMessungFillsBothPanesFromOstivSessionAndDataList)
{
    m_model->Select(m_model->FindMeasurement(1));
    // Names are escaped for HTML; the values come from the loaded measurement.
    EXPECT_TRUE(Has(m_summary.page, "<h1>FreieMessung: Freie &lt;Messung&gt;</h1>"))
        << m_summary.page;
    EXPECT_TRUE(Has(m_summary.page, "Messwert 1 bis 1500 von 1500 (ganze Messung)"));
    EXPECT_TRUE(Has(m_summary.page, "<th>Datum</th><td>14.03.2008 09.05.00</td>"));
    m_model->LoadPluginList("Freie <Messung>");
    char speed[64];
    std::snprintf(speed, sizeof speed, "%.2f", m_model->PluginList().AverageSpeed());
    std::string expected = speed;
    expected[expected.find('.')] = ',';
    EXPECT_TRUE(
        Has(m_summary.page, "data-key=\"average_speed\" data-col=\"0\">" + expected + "</td>"))
        << expected;
    EXPECT_TRUE(Has(m_summary.page, "ostiv_m1_display.bmp"));
    EXPECT_TRUE(fs::exists(m_dir / "ostiv_m1_display.bmp"));
    // Beside the plate view, the sway at its own scale.
    EXPECT_TRUE(Has(m_summary.page, "ostiv_m1_sway.bmp"));
    EXPECT_TRUE(fs::exists(m_dir / "ostiv_m1_sway.bmp"));
    EXPECT_TRUE(Has(m_additional.page, "<td>Schuhe &amp; Socken</td>")) << m_additional.page;
}

TEST_F(ShippedPluginsTest, RombergtestShowsTheQuotientsOfItsTwoMeasurements)
{
    m_model->Select(m_model->FindSession(6, patient.ID));
    ASSERT_TRUE(Has(m_summary.page, "Romberg-Quotient Geschwindigkeit")) << m_summary.page;
    EXPECT_TRUE(Has(m_summary.page,
                    "<th class=\"n\">Augen offen</th><th class=\"n\">Augen geschlossen</th>"));
    // The standard measures after the clinical 10 Hz low-pass.
    m_model->LoadPluginList("Augen offen");
    const double open = ComputeCopMeasures(m_model->PluginList(), 10).mean_velocity;
    m_model->LoadPluginList("Augen geschlossen");
    const double closed = ComputeCopMeasures(m_model->PluginList(), 10).mean_velocity;
    char q[32];
    std::snprintf(q, sizeof q, "%.2f", closed / open);
    std::string quotient = q;
    quotient[quotient.find('.')] = ',';
    EXPECT_TRUE(Has(m_summary.page, "data-key=\"q:mean_velocity\">" + quotient + "</td>"))
        << quotient << "\n"
        << m_summary.page;
}

TEST_F(ShippedPluginsTest, AProgramWithoutPluginGetsTheGeneralPagesAndPrintSummaryAnswers)
{
    m_model->Select(m_model->FindMeasurement(4));
    EXPECT_TRUE(Has(m_summary.page, "<h1>Eigenbau: Eigen</h1>")) << m_summary.page;
    EXPECT_TRUE(Has(m_summary.page, "Messwert 1 bis 300 von 300 (ganze Messung)"));
    const std::string html = m_host->Eval(TPluginHost::CreatePrintSummaryText(
        "FreieMessung", "Freie <Messung>", {true, false, false, true, false, true}));
    EXPECT_TRUE(Has(html, "<title>Zusammenfassung</title>"));
    EXPECT_TRUE(Has(html, "Zeller, Anna"));
    EXPECT_NO_THROW(m_host->Paint(100));
    EXPECT_TRUE(m_boxes.shown.empty());
}

// The decimal-comma text of a number as the plug-ins write it.
std::string Comma(double value, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string t = buf;
    const size_t dot = t.find('.');
    if (dot != std::string::npos)
        t[dot] = ',';
    return t;
}

TEST_F(ShippedPluginsTest, MctsibShowsVelocityPerConditionCompositeAndQuotients)
{
    const char* conditions[4] = {"Fester Boden, Augen offen", "Fester Boden, Augen geschlossen",
                                 "Schaumstoff, Augen offen", "Schaumstoff, Augen geschlossen"};
    for (int i = 0; i < 4; ++i) {
        TMessung m = MakeMessung(20 + i, 30, "mCTSIB", patient.ID, conditions[i],
                                 {2009, 1, 10, 10, i, 0}, 1000);
        SaveMeasurement(*m_db, m, SwayRows(1000, 10, 30.0 + 25 * i), 0);
    }
    // The first condition kept twice: the later one counts, as the name lookup finds it.
    SaveMeasurement(
        *m_db,
        MakeMessung(24, 30, "mCTSIB", patient.ID, conditions[0], {2009, 1, 10, 10, 5, 0}, 1000),
        SwayRows(1000, 10, 90), 0);
    m_model->LoadTree();
    m_model->Select(m_model->FindSession(30, patient.ID));
    const std::string page = m_summary.page;
    // The mean velocity of the run's measurements after the clinical 10 Hz low-pass.
    double v[4], sum = 0;
    for (int i = 0; i < 4; ++i) {
        m_model->LoadPluginList(conditions[i]);
        v[i] = ComputeCopMeasures(m_model->PluginList(), 10).mean_velocity;
        sum += v[i];
    }
    ASSERT_TRUE(Has(page, "Mittlere Geschwindigkeit je Bedingung")) << page;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(
            Has(page, std::string(conditions[i]) + "</td><td class=\"n\">" + Comma(v[i], 2)))
            << conditions[i] << "\n"
            << page;
    EXPECT_TRUE(Has(page, "Gesamtwert (Mittel der vier)</th><th class=\"n\">" + Comma(sum / 4, 2)));
    EXPECT_TRUE(Has(page, Comma(v[3] / v[0], 2) + "<sup>")) << page;
    EXPECT_TRUE(Has(page, "<svg")); // the bar chart
    EXPECT_TRUE(Has(page, "gewertet wird die letzte Messung: Fester Boden, Augen offen "
                          "(gewertet: 10:05:00)"))
        << page;
    EXPECT_TRUE(Has(page, "Mittlere Geschwindigkeit gesamt nach 10-Hz-Tiefpass"));
    // A condition selected: the same comparison of the run.
    m_model->Select(m_model->FindMeasurement(23));
    EXPECT_TRUE(Has(m_summary.page, "Mittlere Geschwindigkeit je Bedingung")) << m_summary.page;
    EXPECT_TRUE(Has(m_summary.page, "<h2>Standardmaße</h2>"));
    const std::string html = m_host->Eval(
        TPluginHost::CreatePrintSummaryText("mCTSIB", "xxx", {true, true, true, true, true, true}));
    EXPECT_TRUE(Has(html, "<title>Zusammenfassung mCTSIB</title>")) << html;
    // Who and when, as the Rombergtest's printout names them.
    EXPECT_TRUE(Has(html, "Zeller, Anna")) << html;
    EXPECT_TRUE(Has(html, "(geb. 07.05.1961)"));
    EXPECT_TRUE(Has(html, "Lauf vom 10.01.2009 10.00.00"));
    EXPECT_TRUE(m_boxes.shown.empty());
}

TEST_F(ShippedPluginsTest, LimitsOfStabilityAndWeightShiftShowTheirAdditionalData)
{
    TMessung los = MakeMessung(40, 41, "Stabilitaetsgrenzen", patient.ID, "Stabilitaetsgrenzen",
                               {2009, 2, 1, 9, 0, 0}, 1500);
    los.ZusatzDaten =
        "Format: Stabilitaetsgrenzen 1\nKoerpergroesse_cm: 168\n"
        "Richtung;Winkel_Grad;Grenze_mm;Reaktionszeit_ms;Geschwindigkeit_mm_s;Endpunkt_Prozent;"
        "Maximum_Prozent;Richtungskontrolle_Prozent\n"
        "vorn;0;190.0;410;190.3;50.0;52.6;99.0\nvorn rechts;45;155.9;400;187.0;60.0;60.0;100.0\n"
        "rechts;90;130.5;410;182.8;70.0;70.0;100.0\n"
        "hinten rechts;135;90.2;400;144.1;80.0;80.0;100.0\nhinten;180;73.1;-;-;-;3.0;-\n"
        "hinten "
        "links;225;90.2;410;126.1;70.0;70.0;100.0\nlinks;270;130.5;420;130.5;50.0;50.0;100.0\n"
        "vorn links;315;155.9;400;187.0;60.0;60.0;100.0";
    SaveSway(*m_db, los, 1500);
    TMessung broken = MakeMessung(42, 43, "Stabilitaetsgrenzen", patient.ID, "Stabilitaetsgrenzen",
                                  {2009, 2, 2, 9, 0, 0}, 1500);
    broken.ZusatzDaten = "Format: Stabilitaetsgrenzen 1\nKoerpergroesse_cm: 168\nvorn;0;x";
    SaveSway(*m_db, broken, 1500);
    TMessung shift = MakeMessung(44, 45, "Gewichtsverlagerung", patient.ID, "Gewichtsverlagerung",
                                 {2009, 2, 3, 9, 0, 0}, 1500);
    shift.ZusatzDaten = "Format: Gewichtsverlagerung 1\nDauer_s: 60\nRadius_mm: 77.9\n"
                        "Zieldurchmesser_mm: 26.7\nPunkte: 5\nRichtung;Treffer;Ziele\nvorn;2;2\n"
                        "vorn rechts;1;2\nrechts;0;0\nhinten rechts;0;0\nhinten;1;1\n"
                        "hinten links;0;0\nlinks;1;1\nvorn links;0;1";
    SaveSway(*m_db, shift, 1500);
    // A second training of the same run, of the same name.
    TMessung again = shift;
    again.ID = 46;
    again.Datum = {2009, 2, 3, 9, 2, 30};
    again.OberGrenze = 2999;
    SaveSway(*m_db, again, 3000);
    // The current format: the usual limits (8 degrees forward) and the directional control as
    // on- against off-target excursion.
    TMessung los2 = MakeMessung(48, 49, "Stabilitaetsgrenzen", patient.ID, "Stabilitaetsgrenzen",
                                {2009, 2, 4, 9, 0, 0}, 1500);
    los2.ZusatzDaten = los.ZusatzDaten;
    los2.ZusatzDaten.replace(0, los2.ZusatzDaten.find('\n'), "Format: Stabilitaetsgrenzen 2");
    SaveSway(*m_db, los2, 1500);
    m_model->LoadTree();

    m_model->Select(m_model->FindMeasurement(40));
    std::string page = m_summary.page;
    EXPECT_TRUE(Has(page, "<td>vorn</td><td class=\"n\">190</td><td class=\"n\">410</td>"
                          "<td class=\"n\">190,3</td><td class=\"n\">50</td>"
                          "<td class=\"n\">53</td><td class=\"n\">99</td>"))
        << page;
    // A direction without movement shows dashes and is left out of the means.
    EXPECT_TRUE(Has(page, "<td>hinten</td><td class=\"n\">73</td><td class=\"n\">--</td>"));
    EXPECT_TRUE(Has(page, "<th>Mittel</th><td></td><td class=\"n\"><b>407</b></td>")) << page;
    EXPECT_TRUE(Has(page, "aria-label=\"Stabilitätsgrenzen: Ziele, Endpunkte und Maxima\""));
    // What was recorded, not the setting alone (1500 samples at 10 ms).
    EXPECT_TRUE(Has(page, "15,0 s aufgezeichnet (eingestellt: 30 s je Richtung)")) << page;
    // An older measurement keeps the model and the definition it was computed with.
    EXPECT_TRUE(Has(page, "bis 12,5° nach vorn, 4,5° nach hinten und 8° zur Seite")) << page;
    EXPECT_TRUE(Has(page, "geteilt durch die Länge des ganzen Wegs")) << page;
    m_model->Select(m_model->FindMeasurement(48));
    EXPECT_TRUE(Has(m_summary.page, "bis 8° nach vorn, 4,5° nach hinten und 8° zur Seite"))
        << m_summary.page;
    EXPECT_TRUE(Has(m_summary.page, "(zum Ziel − abseits) / zum Ziel")) << m_summary.page;
    EXPECT_FALSE(Has(m_summary.page, "12,5°")) << m_summary.page;
    EXPECT_TRUE(Has(m_summary.page, "<td>vorn</td><td class=\"n\">190</td>"));
    m_model->Select(m_model->FindSession(41, patient.ID));
    EXPECT_TRUE(Has(m_summary.page, "<td>vorn</td><td class=\"n\">190</td>"));
    m_model->Select(m_model->FindMeasurement(42));
    EXPECT_TRUE(Has(m_summary.page, "fehlen oder haben ein unbekanntes Format")) << m_summary.page;

    m_model->Select(m_model->FindMeasurement(44));
    page = m_summary.page;
    EXPECT_TRUE(Has(page, "<th>Punkte (gehaltene Ziele)</th><td class=\"n\">5</td>")) << page;
    EXPECT_TRUE(Has(page, "<th>Treffer je Minute</th><td class=\"n\">5,0</td>"));
    EXPECT_TRUE(Has(page, "<td>vorn rechts</td><td class=\"n\">1</td><td class=\"n\">2</td>"
                          "<td class=\"n\">50 %</td>"));
    EXPECT_TRUE(Has(page, "<td>rechts</td><td class=\"n\">0</td><td class=\"n\">0</td>"
                          "<td class=\"n\">--</td>"));
    // "Zusatzdaten": a table of label and value with its unit, the ";" lines as a grid, not the
    // raw text on one line.
    const std::string extra = m_additional.page;
    EXPECT_TRUE(Has(extra, "<th>Radius</th><td>77,9 mm</td>")) << extra;
    EXPECT_TRUE(Has(extra, "<th>Dauer</th><td>60 s</td>")) << extra;
    EXPECT_TRUE(Has(extra, "<th>Punkte</th><td>5</td>")) << extra;
    EXPECT_TRUE(Has(extra, "<tr><th>Richtung</th><th>Treffer</th><th>Ziele</th></tr>")) << extra;
    EXPECT_TRUE(Has(extra, "<tr><td>vorn rechts</td><td>1</td><td>2</td></tr>")) << extra;
    EXPECT_FALSE(Has(extra, "Radius_mm")) << extra;
    // The run: both trainings side by side, each named with its time.
    m_model->Select(m_model->FindSession(45, patient.ID));
    EXPECT_TRUE(Has(m_summary.page, "<th class=\"n\">Gewichtsverlagerung 09:00:00</th>"
                                    "<th class=\"n\">Gewichtsverlagerung 09:02:30</th>"))
        << m_summary.page;
    EXPECT_TRUE(Has(m_summary.page, "<th>Aufgezeichnet (s)</th><td class=\"n\">15,0</td>"
                                    "<td class=\"n\">30,0</td>"));
    m_model->Select(m_model->FindMeasurement(44));
    const std::string html = m_host->Eval(TPluginHost::CreatePrintSummaryText(
        "Gewichtsverlagerung", "Gewichtsverlagerung", {true, true, true, true, true, true}));
    EXPECT_TRUE(Has(html, "15,0 s aufgezeichnet")) << "the selected training, not its namesake";
    EXPECT_TRUE(Has(html, "<title>Zusammenfassung Gewichtsverlagerung</title>")) << html;
    EXPECT_TRUE(Has(html, "Zeller, Anna")) << html;
    EXPECT_TRUE(Has(html, "(geb. 07.05.1961)"));
    EXPECT_TRUE(Has(html, "Training vom 03.02.2009 09.00.00"));
    EXPECT_TRUE(m_boxes.shown.empty());
}

} // namespace
} // namespace ostiv::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The plug-ins' pictures carry text.
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
