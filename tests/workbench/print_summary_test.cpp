// The print and save dialog without its widgets: texts of the modes, the flags, the range rule
// and the proposed file name.

#include "script/ruby_datalist.h"
#include "store/logger.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"
#include "store/settings.h"
#include "tests/support/recording_message_box.h"
#include "tests/support/temporary_folder.h"
#include "tests/workbench/workbench_fixture.h"
#include "workbench/model/plugin_host.h"
#include "workbench/model/print_summary.h"

#include <QSettings>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace ostiv::test {
namespace {

TEST(PrintSummaryTest, FlagsAreSixRubyLiteralsInDialogOrder)
{
    EXPECT_EQ(TPrintSummary::FlagsText({true, true, true, true, true, true}),
              "true, true, true, true, true, true");
    EXPECT_EQ(TPrintSummary::FlagsText({true, true, true, true, false, true}),
              "true, true, true, true, false, true")
        << "only FFT unticked";
    EXPECT_EQ(TPrintSummary::FlagsText({false, true, false, true, true, true}),
              "false, true, false, true, true, true");
    // The plug-in call carries the same text after the two names.
    const std::string call = TPluginHost::CreatePrintSummaryText(
        "Romberg\"test", "xxx", {true, true, false, true, true, true});
    EXPECT_TRUE(call.ends_with(", true, true, false, true, true, true)")) << call;
    EXPECT_NE(call.find(R"("Romberg\"test")"), std::string::npos) << "names travel escaped";
}

TEST(PrintSummaryTest, ModesGiveCaptionAndButtonAndOtherModesAreRefused)
{
    EXPECT_EQ(TPrintSummary::Caption(TPrintSummary::ParseMode("save")), "Messung speichern");
    EXPECT_EQ(TPrintSummary::ButtonText(TPrintSummary::ParseMode("save")), "&Speichern");
    EXPECT_EQ(TPrintSummary::Caption(TPrintSummary::ParseMode("print")), "Messung drucken");
    EXPECT_EQ(TPrintSummary::ButtonText(TPrintSummary::ParseMode("print")), "&Drucken");
    try {
        TPrintSummary::ParseMode("fax");
        FAIL();
    } catch (const TOstivError& e) {
        EXPECT_STREQ(e.what(), "Falscher Dialogmodus (save, print)");
    }
}

// The switch of the standard measures' low-pass: it names the cut-off, acts for the program's
// run and is kept in the settings for the next.
TEST(PrintSummaryTest, LowpassSwitchActsAtOnceAndIsKept)
{
    TTemporaryFolder folder("ostiv-print-settings");
    ::setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(folder.Path().string()));
    ASSERT_TRUE(settings::CreateKey());
    SetClinicalLowpassHz(10);
    EXPECT_TRUE(TPrintSummary::LowpassOn());
    EXPECT_EQ(TPrintSummary::LowpassCaption(), "Standardmaße nach 10-Hz-Tiefpass");
    TPrintSummary::SetLowpass(false);
    EXPECT_FALSE(TPrintSummary::LowpassOn());
    EXPECT_EQ(ClinicalLowpassHz(), 0.0);
    EXPECT_EQ(settings::ReadClinicalLowpassHz(), 0);
    EXPECT_EQ(TPrintSummary::LowpassCaption(), "Standardmaße nach 10-Hz-Tiefpass")
        << "the caption names what ticking turns on";
    TPrintSummary::SetLowpass(true);
    EXPECT_EQ(ClinicalLowpassHz(), 10.0);
    EXPECT_EQ(settings::ReadClinicalLowpassHz(), 10);
    // A cut-off of the practice's own is named as it is.
    ASSERT_TRUE(settings::WriteInteger(settings::kClinicalLowpassHz, 6));
    SetClinicalLowpassHz(6);
    EXPECT_EQ(TPrintSummary::LowpassCaption(), "Standardmaße nach 6-Hz-Tiefpass");
    SetClinicalLowpassHz(10);
}

TEST(PrintSummaryTest, FileNameIsTheTitleWithHtml)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Befund", "Befund.html"},
        {"Zusammenfassung", "Zusammenfassung.html"},
        {"Befund 03/2008", "Befund 03_2008.html"},
        {"../etc", ".._etc.html"},
        {"", "Zusammenfassung.html"},
        {"Größe: \"neu\"", "Größe_ _neu_.html"},
    };
    for (const auto& [title, name] : cases)
        EXPECT_EQ(TPrintSummary::FileNameFromTitle(title), name) << title;
}

class PrintRangeTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_db = std::make_unique<TDatabase>(CopyTemplate("print.sqb").string());
        const TPatient p = MakePatient("Muster", "Erika");
        InsertPatient(*m_db, p);
        SaveSway(*m_db,
                 MakeMessung(1, 3, "Rombergtest", p.ID, "Augen offen", {2008, 3, 14, 9, 5, 0}, 300),
                 300);
        m_model = std::make_unique<TEvaluationModel>(*m_db, nullptr, m_logger);
        m_model->LoadTree();
    }
    int Level(TEvaluationModel::Level level) const
    {
        const auto& nodes = m_model->Nodes();
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].level == level)
                return static_cast<int>(i);
        return -1;
    }

    TLogger m_logger;
    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TEvaluationModel> m_model;
    TRecordingMessageBox m_boxes;
};

TEST_F(PrintRangeTest, OpensOnlyForRunOrMeasurementWithTheMatchingRange)
{
    m_model->Select(Level(TEvaluationModel::Level::Patient));
    EXPECT_FALSE(TPrintSummary::CanOpen(*m_model));
    m_model->Select(Level(TEvaluationModel::Level::Session));
    EXPECT_TRUE(TPrintSummary::CanOpen(*m_model));
    EXPECT_EQ(TPrintSummary::InitialRange(*m_model), TPrintSummary::Range::WholeRun);
    m_model->Select(Level(TEvaluationModel::Level::Measurement));
    EXPECT_TRUE(TPrintSummary::CanOpen(*m_model));
    EXPECT_EQ(TPrintSummary::InitialRange(*m_model), TPrintSummary::Range::CurrentMeasurement);
    m_model->Select(-1);
    EXPECT_FALSE(TPrintSummary::CanOpen(*m_model));
}

TEST_F(PrintRangeTest, CurrentMeasurementWithARunFocusedIsRefusedBeforeAnyPluginCall)
{
    m_model->Select(Level(TEvaluationModel::Level::Session));
    TPluginHost notStarted(m_logger, m_boxes); // a call would throw: none must happen
    int selected = 0;
    EXPECT_FALSE(TPrintSummary::Prepare(
        *m_model, notStarted, TPrintSummary::Range::CurrentMeasurement,
        {true, true, true, true, true, true}, m_boxes, [&](int) { ++selected; }));
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_EQ(m_boxes.shown[0].caption, "Fehler");
    EXPECT_EQ(m_boxes.shown[0].text, "Sie müssen in der Baumansicht eine Teilmessung auswählen");
    EXPECT_EQ(selected, 0);
}

} // namespace
} // namespace ostiv::test
