// The station's run without a window: what the console and the script class see, the start
// button's caption while remote-controlled, the composition of the live picture and the guards of
// saving, against a view that records what it is told and a platform link without a port.

#include "platform/platform_link.h"
#include "station/measurement_save.h"
#include "station/station.h"
#include "store/database.h"
#include "store/ostiv_error.h"
#include "store/store.h"
#include "tests/station/station_test_support.h"
#include "tests/store/store_test_util.h"
#include "tests/support/recording_message_box.h"
#include "tests/support/sqlite_query.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostiv {
namespace {

namespace fs = std::filesystem;

test::TRecordingMessageBox* g_boxes = nullptr;

using test::Unplugged;
using test::UseFreeConsolePort;

class TRecordingView final : public TStationView
{
public:
    void StationChanged(TStationChange what) override { changes.push_back(what); }
    QSize DisplaySize() const override { return display; }
    void FrameReady() override { ++frames; }
    void ShowOptions(bool visible) override { optionsVisible = visible; }
    void ShowSummary() override { ++summaries; }
    void ShowInfoForm() override { ++infoForms; }
    void OfferCalibrationOverride(bool offer) override { overrideOffered = offer; }
    bool StartButtonFocused() const override { return false; }
    void PlatformKey(bool, TAcquisition::KeyStroke) override {}
    void ClickStartButton() override { ++clicks; }
    void BindScriptClasses() override {}

    std::vector<TStationChange> changes;
    QSize display{240, 240};
    int frames = 0;
    bool optionsVisible = true;
    int summaries = 0;
    int infoForms = 0;
    bool overrideOffered = false;
    int clicks = 0;
};

class StationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseFreeConsolePort();
        g_boxes->shown.clear();
        g_boxes->answer = false;
        g_boxes->onQuestion = nullptr;
    }
    std::unique_ptr<TStation> Make(TStationArgs args = {})
    {
        auto station = std::make_unique<TStation>(std::move(args), Unplugged(), view);
        station->Open();
        return station;
    }
    TRecordingView view;
};

TEST_F(StationTest, SettingsKeepTheirRangesAndTellTheView)
{
    const std::unique_ptr<TStation> s = Make();
    struct Case
    {
        void (TStation::*set)(int);
        int (TStation::*get)();
        int value;
        int kept;
        TStationChange change; // told even when refused: the view shows the kept value again
    };
    const Case cases[] = {
        {&TStation::SetZoom, &TStation::Zoom, 0, 1, TStationChange::Zoom},
        {&TStation::SetZoom, &TStation::Zoom, 64, 64, TStationChange::Zoom},
        {&TStation::SetZoom, &TStation::Zoom, 65, 64, TStationChange::Zoom},
        {&TStation::SetZoom, &TStation::Zoom, 7, 7, TStationChange::Zoom},
        {&TStation::SetDuration, &TStation::Duration, 0, 30, TStationChange::Duration},
        {&TStation::SetDuration, &TStation::Duration, -5, 30, TStationChange::Duration},
        {&TStation::SetDuration, &TStation::Duration, 1, 1, TStationChange::Duration},
        {&TStation::SetDuration, &TStation::Duration, 45, 45, TStationChange::Duration},
    };
    for (const Case& c : cases) {
        view.changes.clear();
        ((*s).*c.set)(c.value);
        EXPECT_EQ(((*s).*c.get)(), c.kept) << c.value;
        EXPECT_EQ(view.changes, std::vector<TStationChange>{c.change}) << c.value;
    }
    // A resolution the platform does not know stops it (0) rather than keeping the old one.
    for (const auto& [value, kept] : {std::pair{20, 20}, {15, 0}, {100, 100}, {-1, 0}, {50, 50}}) {
        s->SetResolution(value);
        EXPECT_EQ(s->Resolution(), kept) << value;
    }
    s->SetResolution(0);
}

// A recording's time base is its resolution: no change of it while one runs (the console's
// "0 then n" included); the same value again changes nothing. Afterwards it is free again.
TEST_F(StationTest, NoResolutionChangeWhileARecordingRuns)
{
    const std::unique_ptr<TStation> s = Make();
    s->SetResolution(10);
    s->EnableDataList(true);
    for (const int value : {50, 0, 15, 20}) {
        try {
            s->SetResolution(value);
            ADD_FAILURE() << value << " was taken";
        } catch (const TOstivError& e) {
            EXPECT_NE(std::string(e.what()).find("solange eine Messung aufgezeichnet wird"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(s->Resolution(), 10);
    }
    EXPECT_NO_THROW(s->SetResolution(10));
    s->EnableDataList(false);
    s->SetResolution(50);
    EXPECT_EQ(s->Resolution(), 50);
    s->SetResolution(0);
}

TEST_F(StationTest, ConsoleAndScriptSeeOneStateOfTheRun)
{
    const std::unique_ptr<TStation> s = Make();
    TConsoleHost& console = *s;
    TOstivHost& script = *s;
    EXPECT_FALSE(console.IsRecording());
    EXPECT_FALSE(console.ControlScriptRunning()); // no control script: clicks would go nowhere
    EXPECT_FALSE(console.PlatformLost());
    EXPECT_TRUE(console.OpticalFeedback());

    view.changes.clear();
    script.SetOpticalFeedback(false);
    EXPECT_FALSE(console.OpticalFeedback());
    script.SetDisplayMaximized(true);
    EXPECT_TRUE(script.DisplayMaximized());
    EXPECT_EQ(view.changes, (std::vector<TStationChange>{TStationChange::OpticalFeedback,
                                                         TStationChange::DisplayMaximized}));
    script.EnableDataList(true);
    EXPECT_TRUE(console.IsRecording());
    EXPECT_EQ(script.CurrentTimestamp(), 0); // nothing recorded yet
    script.EnableDataList(false);

    script.ShowOptions(false);
    script.ShowSummary();
    script.ShowInfoForm();
    EXPECT_FALSE(view.optionsVisible);
    EXPECT_EQ(view.summaries, 1);
    EXPECT_EQ(view.infoForms, 1);

    script.SetTestName("Augen offen");
    script.SetAnnotations("Romberg");
    script.SetAdditionalData("Quotient 1,2");
    EXPECT_EQ(script.TestName(), "Augen offen");
    EXPECT_EQ(script.Annotations(), "Romberg");
    EXPECT_EQ(script.AdditionalData(), "Quotient 1,2");
    // Without a person nothing is known about one, and the scene is the silent one.
    EXPECT_EQ(script.PatientData("Name"), std::nullopt);
    EXPECT_EQ(script.Soundscape(), "Daten/soundscapes/Keine.rb");
    EXPECT_EQ(s->Title(), QStringLiteral("Ostiv"));
}

TEST_F(StationTest, StartButtonCaptionWhileRemoteControlled)
{
    const std::unique_ptr<TStation> s = Make();
    // Each step: what happens, then the caption shown.
    struct Step
    {
        const char* action; // "text:<caption>", "connect", "disconnect"
        const char* caption;
    };
    const Step steps[] = {
        {"", "Messung starten"},
        {"text:Weiter", "Weiter"},
        {"connect", "Die Software wird Fernbedient"},
        // The script's new captions wait until the console lets go; the last one counts.
        {"text:Messung beenden", "Die Software wird Fernbedient"},
        {"text:Nochmal", "Die Software wird Fernbedient"},
        {"disconnect", "Nochmal"},
        // A console that comes and goes without the script changing anything.
        {"connect", "Die Software wird Fernbedient"},
        {"disconnect", "Nochmal"},
    };
    for (const Step& step : steps) {
        const std::string action = step.action;
        if (action.rfind("text:", 0) == 0)
            s->SetButtonText(action.substr(5));
        else if (action == "connect")
            s->ConsoleConnected();
        else if (action == "disconnect")
            s->ConsoleDisconnected();
        EXPECT_EQ(s->StartButtonText(), QString::fromUtf8(step.caption)) << action;
    }
}

TEST_F(StationTest, TheConsoleClickComesLaterNeverInsideItsCommand)
{
    const std::unique_ptr<TStation> s = Make();
    s->ConsoleConnected();
    s->PressStartButtonForConsole();
    EXPECT_EQ(view.clicks, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.clicks, 1);
    // Without a control script the click goes nowhere and asks for nothing.
    s->StartButtonClicked();
    EXPECT_TRUE(g_boxes->shown.empty());
}

// The number of pixels that differ between two frames inside a rectangle.
int Changed(const QImage& a, const QImage& b, QRect r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

TEST_F(StationTest, FrameFollowsTheDisplayAndItsSwitches)
{
    const std::unique_ptr<TStation> s = Make();
    s->ShowBackground(false);
    s->ShowTarget(false);
    s->SetOpticalFeedback(false);
    s->PaintFrame();
    EXPECT_EQ(view.frames, 1);
    const QImage plain = s->Frame().copy();
    ASSERT_EQ(plain.size(), QSize(240, 240));
    EXPECT_EQ(plain.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_EQ(plain.pixelColor(120, 120), QColor(Qt::white));

    // Optical feedback draws the pointer, in the middle while nobody stands on the plate.
    s->SetOpticalFeedback(true);
    s->PaintFrame();
    const QRect middle(100, 100, 40, 40);
    EXPECT_GT(Changed(s->Frame(), plain, middle), 20);
    s->SetOpticalFeedback(false);

    // The label is drawn at once, at the top left.
    s->SetLabelText("Kalibrierung...");
    EXPECT_EQ(view.frames, 3);
    EXPECT_GT(Changed(s->Frame(), plain, QRect(16, 16, 130, 30)), 50);
    s->SetLabelText("");
    EXPECT_EQ(s->Frame(), plain);

    // The target's rings appear at the next rebuild of the background.
    s->ShowTarget(true);
    s->SetZoom(s->Zoom());
    s->PaintFrame();
    EXPECT_NE(s->Frame(), plain);

    // A new display size gives a new frame of that size; no area, no new frame.
    view.display = QSize(300, 200);
    s->PaintFrame();
    EXPECT_EQ(s->Frame().size(), QSize(300, 200));
    const int frames = view.frames;
    view.display = QSize(0, 0);
    s->PaintFrame();
    EXPECT_EQ(view.frames, frames);
}

class StationSaveTest : public StationTest
{
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        folder = fs::temp_directory_path() /
                 ("ostiv-station-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = (folder / "test.sqb").string();
        fs::copy_file(std::string(OSTIV_RUN_DIR) + "/Daten/databases/ostiv.sq_", file);
        TDatabase db(file, TDatabase::Mode::ReadWrite);
        const TPatient p = test::TestPatient();
        InsertPatient(db, p);
        patient = p.ID;
    }
    void TearDown() override { fs::remove_all(folder); }
    int Measurements()
    {
        TDatabase db(file, TDatabase::Mode::ReadOnly);
        return static_cast<int>(ListMessungen(db).size());
    }
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const test::TShownBox& b : g_boxes->shown)
            texts.push_back(b.kind + ": " + b.text);
        return texts;
    }

    fs::path folder;
    std::string file;
    std::string patient;
};

TEST_F(StationSaveTest, TheDatabaseOfTheCommandLineNamesThePerson)
{
    const std::unique_ptr<TStation> s = Make({patient, "Rombergtest", file, ""});
    EXPECT_TRUE(g_boxes->shown.empty());
    EXPECT_EQ(s->Title(), QStringLiteral("Ostiv – Muster, Erika (12.03.1961) – Rombergtest"));
    EXPECT_EQ(s->PatientData("Gewicht"), "64");
    EXPECT_NE(s->SessionId(), 0);

    // A person who is not there is reported at once; the title shows the ID as given.
    const std::unique_ptr<TStation> missing =
        Make({"Neu_Anna_01.01.2000", "Rombergtest", file, ""});
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "error: Der angegebene Patient existiert nicht.");
    EXPECT_EQ(missing->Title(), QStringLiteral("Ostiv – Neu_Anna_01.01.2000 – Rombergtest"));
}

TEST_F(StationSaveTest, NothingIsSavedWithoutPersonDatabaseOrWhileRecording)
{
    struct Case
    {
        bool person;
        bool database;
        bool recording;
    };
    for (const Case c :
         {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        const std::unique_ptr<TStation> s =
            Make({c.person ? patient : "", "Rombergtest", c.database ? file : "", ""});
        g_boxes->shown.clear();
        s->EnableDataList(c.recording);
        EXPECT_NO_THROW(s->SaveTestData());
        EXPECT_TRUE(g_boxes->shown.empty()) << c.person << c.database << c.recording;
    }
    EXPECT_EQ(Measurements(), 0);
}

TEST_F(StationSaveTest, EachSaveGoesIntoTheSessionWithTheScriptsTexts)
{
    const std::unique_ptr<TStation> s = Make({patient, "Rombergtest", file, ""});
    s->SetTestName("Augen offen");
    s->SetAnnotations("ruhig");
    s->SetDuration(20);
    s->SaveTestData();
    s->SetTestName("Augen geschlossen");
    s->SaveTestData();
    EXPECT_TRUE(g_boxes->shown.empty());
    TDatabase db(file, TDatabase::Mode::ReadOnly);
    std::vector<TMessung> saved = ListMessungen(db);
    ASSERT_EQ(saved.size(), 2u);
    std::sort(saved.begin(), saved.end(),
              [](const TMessung& a, const TMessung& b) { return a.Name < b.Name; });
    EXPECT_EQ(saved[0].Name, "Augen geschlossen");
    EXPECT_EQ(saved[1].Name, "Augen offen");
    for (const TMessung& m : saved) {
        EXPECT_EQ(m.Session, s->SessionId());
        EXPECT_EQ(m.Patient, patient);
        EXPECT_EQ(m.Programm, "Rombergtest");
        EXPECT_EQ(m.Bemerkungen, "ruhig");
    }
    EXPECT_NE(saved[0].ID, saved[1].ID);
}

TEST_F(StationSaveTest, APersonRemovedMeanwhileIsNotSavedAndTheRecordingStays)
{
    const std::unique_ptr<TStation> s = Make({patient, "Rombergtest", file, ""});
    {
        TDatabase db(file, TDatabase::Mode::ReadWrite);
        DeletePatient(db, patient);
    }
    g_boxes->answer = true; // save although there is no load
    EXPECT_THROW(s->SaveTestData(), TOstivError);
    EXPECT_EQ(Measurements(), 0);
    ASSERT_FALSE(g_boxes->shown.empty());
    EXPECT_EQ(g_boxes->shown.back().kind, "error");
}

// Another program holds the file: the operator is asked once whether to try again (not told of a
// lock, a timeout and a lost platform); "Ja" once the other program is done saves, "Nein" keeps
// the recording and tells the script.
TEST_F(StationSaveTest, ALockedDatabaseIsOneQuestionToTryAgain)
{
    const std::unique_ptr<TStation> s = Make({patient, "Rombergtest", file, ""});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    g_boxes->shown.clear();
    EXPECT_THROW(s->SaveTestData(), TOstivError);
    ASSERT_EQ(Boxes().size(), 1u) << testing::PrintToString(Boxes());
    EXPECT_EQ(Boxes()[0].rfind("question: Die Datenbank wird gerade von einem anderen Programm "
                               "benutzt.",
                               0),
              0u)
        << Boxes()[0];
    EXPECT_NE(Boxes()[0].find("erneut versuchen?"), std::string::npos);

    g_boxes->shown.clear();
    g_boxes->onQuestion = [&](const test::TShownBox&) {
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr); // the other program is done
        return true;
    };
    EXPECT_NO_THROW(s->SaveTestData());
    EXPECT_EQ(Boxes().size(), 1u);
    sqlite3_close(other);
    EXPECT_EQ(Measurements(), 1);
}

// The file is deleted, then put back (a restored copy), then replaced by another copy while
// the station runs: not saved while missing (the recording stays), and saved into the file that
// is there now, with the operator told that it was opened anew.
TEST_F(StationSaveTest, ADatabaseDeletedOrReplacedMeanwhileIsOpenedAnew)
{
    const std::unique_ptr<TStation> s = Make({patient, "Rombergtest", file, ""});
    const std::string backup = file + ".sicherung";
    fs::rename(file, backup);
    g_boxes->shown.clear();
    EXPECT_THROW(s->SaveTestData(), TOstivError);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("ist nicht mehr vorhanden"), std::string::npos) << Boxes()[0];
    EXPECT_NE(Boxes()[0].find("die Messwerte bleiben erhalten"), std::string::npos);

    for (const char* step : {"restored", "replaced"}) {
        SCOPED_TRACE(step);
        fs::remove(file);
        fs::copy_file(backup, file);
        g_boxes->shown.clear();
        ASSERT_NO_THROW(s->SaveTestData());
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_NE(Boxes()[0].find("information: Die Datenbankdatei"), std::string::npos);
        EXPECT_NE(Boxes()[0].find("wurde ersetzt"), std::string::npos) << Boxes()[0];
        EXPECT_EQ(Measurements(), 1); // each copy holds the one saved into it
    }
    g_boxes->shown.clear();
    ASSERT_NO_THROW(s->SaveTestData()); // the same file again: nothing to tell
    EXPECT_TRUE(g_boxes->shown.empty());
    EXPECT_EQ(Measurements(), 2);
}

} // namespace
} // namespace ostiv

// One application on the offscreen platform, run from the station's folder (its pictures), with
// message boxes the tests can read.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::filesystem::current_path(OSTIV_RUN_DIR);
    QGuiApplication app(argc, argv);
    auto boxes = std::make_unique<ostiv::test::TRecordingMessageBox>();
    ostiv::g_boxes = boxes.get();
    ostiv::InstallMessageBoxes(std::move(boxes));
    return RUN_ALL_TESTS();
}
