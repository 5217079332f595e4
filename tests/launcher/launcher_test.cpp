// The launcher's states without a window: the platform search, the hand-over of the platform to
// the station and back, and what happens when the station or the platform fails. The platform is
// simulated in memory, the station is a stand-in the test ends as it likes.

#include "launcher/launcher.h"
#include "platform/platform_link.h"
#include "store/settings.h"
#include "store/store.h"
#include "tests/launcher/launcher_support.h"
#include "tools/platform_sim/sim_serial_device.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ostiv::launcher::test {
namespace {

using State = TLauncher::State;
using TEnd = IStation::TEnd;

// Copied into each test's start folder and used by AddPerson to make the default database.
const fs::path kTemplate = fs::path(OSTIV_RUN_DIR) / "Daten/databases/ostiv.sq_";

// A line to the simulated platform that can refuse to open, as a port another program took.
class TRefusingDevice final : public TSerialDevice
{
public:
    explicit TRefusingDevice(sim::SimOptions opt) : inner(std::move(opt)) {}
    bool Open(const std::string& name, int baud) override
    {
        // With refuse set, the inner device is never asked, so its opens counter does not change.
        return !refuse && inner.Open(name, baud);
    }
    void Close() override { inner.Close(); }
    long Read(uint8_t* buffer, size_t size) override { return inner.Read(buffer, size); }
    void Write(std::string_view bytes) override { inner.Write(bytes); }

    sim::TSimulatedSerialDevice inner;
    bool refuse = false;
};

class TStandInStation final : public IStation
{
public:
    // Starting records the program, arguments, folder and handlers without running anything. A
    // test ends the station by calling handlers.ended itself.
    explicit TStandInStation(int& waitCount) : waits(waitCount) {}
    void Start(const std::string& p, const std::vector<std::string>& a,
               const std::filesystem::path& dir, THandlers h) override
    {
        ++starts;
        program = p;
        arguments = a;
        workingDir = dir;
        handlers = std::move(h);
    }
    // Only counts the call, so destroying a running launcher returns at once.
    void WaitForEnd() override { ++waits; }

    int& waits; // outlives the stand-in, which goes with its launcher
    int starts = 0;
    std::string program;
    std::vector<std::string> arguments;
    std::filesystem::path workingDir;
    THandlers handlers;
};

class LauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh start folder holds the template and one program folder, so the launcher sees
        // Rombergtest as its only program.
        start = MakeTempFolder("start");
        fs::create_directories(start / "Daten/databases");
        fs::copy_file(kTemplate, start / "Daten/databases/ostiv.sq_");
        fs::create_directories(start / "Daten/programs/Rombergtest");
        std::error_code ec;
        // Removes stored settings such as zero values so that earlier tests do not leak into this
        // one. A missing file is ignored through ec.
        fs::remove(settings::FilePath(), ec);
        boxes.shown.clear();
    }

    void TearDown() override
    {
        // The launcher is destroyed first, and the platform port must then be closed. When no link
        // was made, the check passes.
        launcher.reset();
        EXPECT_FALSE(link && link->PortOpen());
    }

    void AddPerson()
    {
        // The default database with one person, whose ID supplies the first station argument
        // "Muster_Erika_07.05.1961".
        const fs::path file = start / "Daten/databases/ostiv.sqb";
        fs::copy_file(kTemplate, file);
        TDatabase db(file.string(), TDatabase::Mode::ReadWrite);
        TPatient p;
        p.Name = "Muster";
        p.Vorname = "Erika";
        p.Geburtsdatum = TDateTime{1961, 5, 7, 0, 0, 0, 0};
        p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
        InsertPatient(db, p);
    }

    // A launcher over a platform on the port "sim" (or on no port at all), begun.
    TLauncher& Begin(bool platform = true)
    {
        // The old launcher holds a reference to *link, so it must go before link is replaced
        // below.
        launcher.reset();
        auto dev = std::make_unique<TRefusingDevice>(sim::SimOptions{});
        device = dev.get();
        std::vector<std::string> ports;
        if (platform)
            ports.push_back("sim");
        // The port list is captured by copy. With platform false the list is empty and the search
        // finds nothing.
        link = std::make_unique<TPlatformLink>(std::move(dev), [ports] { return ports; });
        auto stand = std::make_unique<TStandInStation>(stationWaits);
        station = stand.get();
        launcher = std::make_unique<TLauncher>(start, *link, boxes, std::move(stand));
        // The platform's waits pass on the simulator's clock, not in an event loop.
        link->SetEventPump([this] {
            // Each pump step moves the simulated clock 50 forward and polls the link once, so
            // timeouts expire without real waiting.
            device->inner.now += 50;
            (void)link->Poll();
        });
        // Connected before Begin, so the first Searching state is recorded too.
        QObject::connect(launcher.get(), &TLauncher::StateChanged,
                         [this](State s) { states.push_back(s); });
        launcher->Begin();
        return *launcher;
    }

    std::vector<std::string> ErrorBoxes() const
    {
        std::vector<std::string> texts;
        for (const TShownBox& b : boxes.shown)
            if (b.kind == "error")
                texts.push_back(b.text);
        return texts;
    }

    fs::path start;
    TRecordingMessageBox boxes;
    TRefusingDevice* device = nullptr;
    std::unique_ptr<TPlatformLink> link;
    int stationWaits = 0;
    TStandInStation* station = nullptr;
    std::unique_ptr<TLauncher> launcher;
    std::vector<State> states;
};

TEST_F(LauncherTest, SearchEndsReadyWithThePlatformOrFailedWithoutIt)
{
    AddPerson();
    TLauncher& found = Begin(true);
    EXPECT_EQ(states, (std::vector<State>{State::Searching, State::Ready}));
    // With one offered port the platform is expected at index 1.
    EXPECT_EQ(found.PortIndex(), 1);
    EXPECT_TRUE(link->PortOpen());
    EXPECT_TRUE(found.ControlsEnabled());
    EXPECT_TRUE(found.CanStart());
    EXPECT_TRUE(boxes.shown.empty());
    // In Ready, Close succeeds and releases the port.
    EXPECT_TRUE(found.Close());
    EXPECT_FALSE(link->PortOpen());

    launcher.reset();
    states.clear();
    TLauncher& none = Begin(false);
    EXPECT_EQ(states, (std::vector<State>{State::Searching, State::Failed}));
    EXPECT_EQ(ErrorBoxes(), std::vector<std::string>{kNoPlatformMessage});
    EXPECT_FALSE(none.ControlsEnabled());
    EXPECT_FALSE(none.CanStart());
    EXPECT_FALSE(link->PortOpen());
    EXPECT_TRUE(none.Close()); // a failed launcher may end
}

TEST_F(LauncherTest, TheStationGetsThePortAndGivesItBackHoweverItEnds)
{
    AddPerson();
    struct Case
    {
        const char* what;
        TEnd end;
        const char* logLine; // "" when none is expected
        const char* box;     // start of the error box; "" when none
    };
    const Case cases[] = {
        {"normal end", {TEnd::Kind::Exited, 0, {}}, "", ""},
        {"exit code",
         {TEnd::Kind::Exited, 3, {}},
         "LogWarnMsg\tOstiv4 : Die Messstation endete mit dem Code 3.",
         ""},
        {"crash",
         {TEnd::Kind::Crashed, 11, {}},
         "LogErrMsg\tOstiv4 : Die Messstation wurde unerwartet beendet.",
         ""},
        {"not started",
         {TEnd::Kind::FailedToStart, 0, "Datei nicht gefunden"},
         "LogErrMsg\tOstiv4 : Die Messstation ./Ostiv konnte nicht gestartet werden: Datei nicht "
         "gefunden",
         "Die Messstation ./Ostiv konnte nicht gestartet werden: Datei nicht gefunden"},
    };
    for (const Case& c : cases) {
        // Each case starts with a new launcher and empty records, so the state list always begins
        // with Searching and Ready.
        boxes.shown.clear();
        states.clear();
        TLauncher& l = Begin();
        ASSERT_EQ(l.CurrentState(), State::Ready) << c.what;
        // Bound before StartStation, so the command line that is logged at the start is received.
        TLogCapture log;
        l.StartStation();
        ASSERT_EQ(l.CurrentState(), State::Running) << c.what;
        // A second click while it runs starts nothing.
        l.StartStation();
        EXPECT_EQ(station->starts, 1) << c.what;
        EXPECT_EQ(station->program, "./Ostiv");
        EXPECT_EQ(
            station->arguments,
            (std::vector<std::string>{"Muster_Erika_07.05.1961", "Rombergtest",
                                      "Daten/databases/ostiv.sqb", "Daten/soundscapes/Keine.rb"}));
        EXPECT_EQ(station->workingDir, start);
        // The port is handed to the station, and Close is refused while it runs.
        EXPECT_FALSE(link->PortOpen()) << c.what;
        EXPECT_FALSE(l.ControlsEnabled());
        EXPECT_FALSE(l.CanStart());
        EXPECT_FALSE(l.Close()) << c.what;

        station->handlers.ended(c.end);
        EXPECT_EQ(l.CurrentState(), State::Ready) << c.what;
        EXPECT_TRUE(link->PortOpen()) << c.what;
        // On reopening, the platform is expected to be left stopped, with Resolution 0, and to
        // answer an EEPROM read.
        EXPECT_EQ(link->Resolution, 0) << c.what; // taken back stopped
        std::array<uint8_t, 64> image{};
        std::string id;
        EXPECT_TRUE(link->ReadEeprom(image, id)) << c.what;
        EXPECT_TRUE(l.CanStart()) << c.what;
        // A late second report of the same end changes nothing.
        const int opens = device->inner.opens;
        station->handlers.ended(c.end);
        // A repeated end report must not reopen the port, so the simulator's open count stays the
        // same.
        EXPECT_EQ(device->inner.opens, opens) << c.what;
        EXPECT_EQ(states, (std::vector<State>{State::Searching, State::Ready, State::Running,
                                              State::Ready}))
            << c.what;

        const std::vector<std::string> lines = log.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "LogCharMsg\tOstiv4 : \"./Ostiv\" \"Muster_Erika_07.05.1961\" "
                            "\"Rombergtest\" \"Daten/databases/ostiv.sqb\" "
                            "\"Daten/soundscapes/Keine.rb\""),
                  lines.end())
            << c.what;
        // An empty logLine or box string means nothing extra is checked or expected. Only the
        // failed start shows an error box.
        if (*c.logLine) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.logLine), lines.end()) << c.what;
        }
        const std::vector<std::string> errors = ErrorBoxes();
        if (*c.box) {
            ASSERT_EQ(errors.size(), 1u) << c.what;
            EXPECT_EQ(errors[0], c.box);
        } else {
            EXPECT_TRUE(errors.empty()) << c.what;
        }
        EXPECT_TRUE(l.Close());
        // Reset here so the next case begins with a new launcher.
        launcher.reset();
    }
}

TEST_F(LauncherTest, APortThatCannotBeTakenBackIsReported)
{
    AddPerson();
    TLauncher& l = Begin();
    l.StartStation();
    // Set only after the hand-over, so the first open worked and only the reopen is refused.
    device->refuse = true;
    station->handlers.ended({TEnd::Kind::Exited, 0, {}});
    EXPECT_FALSE(link->PortOpen());
    ASSERT_EQ(ErrorBoxes().size(), 1u);
    // The message names the port, "sim", that could not be reopened.
    EXPECT_EQ(ErrorBoxes()[0], "Die Messplattform an sim kann nicht wieder geöffnet werden. Bitte "
                               "prüfen Sie die Verbindung und starten Sie das Programm neu.");
    // The operator can still close; the controls are back.
    EXPECT_EQ(l.CurrentState(), State::Ready);
    EXPECT_TRUE(l.Close());
}

TEST_F(LauncherTest, GoingAwayWhileTheStationRunsWaitsForIt)
{
    AddPerson();
    TLauncher& l = Begin();
    l.StartStation();
    ASSERT_EQ(l.CurrentState(), State::Running);
    station = nullptr;
    launcher.reset();
    // Destroying the launcher while Running calls WaitForEnd exactly once.
    EXPECT_EQ(stationWaits, 1);
    // The station holds the port: the launcher neither waits in vain nor opens it again.
    EXPECT_FALSE(link->PortOpen());
}

TEST_F(LauncherTest, ACalibrationRequestRemovesThisPlatformsZeroValuesOnly)
{
    AddPerson();
    ASSERT_TRUE(settings::CreateKey());
    // 4711 is the simulator's serial (kSerial) and 4712 belongs to another platform. Only the
    // simulator's entry may be removed.
    ASSERT_TRUE(settings::WriteZeroValues(4711, {2800, 2810, 2820, 2830}));
    ASSERT_TRUE(settings::WriteZeroValues(4712, {1, 2, 3, 4}));
    TLauncher& l = Begin();
    EXPECT_FALSE(l.CalibrationChecked());
    EXPECT_TRUE(l.CalibrationEnabled());
    l.SetCalibration(true);
    ASSERT_TRUE(l.CalibrationChecked());
    l.StartStation();
    // While the station runs the request stays as it was, but cannot be changed.
    EXPECT_TRUE(l.CalibrationChecked());
    EXPECT_FALSE(l.CalibrationEnabled());
    l.SetCalibration(false);
    EXPECT_TRUE(l.CalibrationChecked());
    // The start removes the stored zero values, and SetCalibration(false) during the run had no
    // effect.
    EXPECT_FALSE(settings::HasZeroValues(4711));
    EXPECT_TRUE(settings::HasZeroValues(4712));
    station->handlers.ended({TEnd::Kind::Exited, 0, {}});
    // Nothing stored for this platform now: the next start calibrates, fixed.
    EXPECT_TRUE(l.CalibrationChecked());
    // With no zero values stored, calibration is forced: it stays checked and cannot be turned
    // off.
    EXPECT_FALSE(l.CalibrationEnabled());
    l.SetCalibration(false);
    EXPECT_TRUE(l.CalibrationChecked());
}

TEST_F(LauncherTest, NothingHappensOutsideReadyAndNothingStartsWithoutAPerson)
{
    // No person in the default database: the station would run a test nobody can save.
    TLauncher& l = Begin();
    ASSERT_EQ(l.CurrentState(), State::Ready);
    // Without AddPerson the default database has nobody in it, so start is not allowed.
    EXPECT_FALSE(l.CanStart());
    l.StartStation();
    EXPECT_EQ(station->starts, 0);
    EXPECT_EQ(l.CurrentState(), State::Ready);

    launcher.reset();
    TLauncher& failed = Begin(false);
    // Each of these actions must do nothing while the launcher is Failed. NewDatabase returns
    // false and no database file appears.
    failed.PickDatabase(0);
    failed.NewPatient(std::nullopt);
    EXPECT_FALSE(failed.NewDatabase({"neu", false, false, {}}));
    failed.StartStation();
    EXPECT_EQ(station->starts, 0);
    EXPECT_FALSE(fs::exists(start / "Daten/databases/neu.sqb"));
    EXPECT_EQ(failed.CurrentState(), State::Failed);
}

} // namespace
} // namespace ostiv::launcher::test

int main(int argc, char** argv)
{
    using namespace ostiv::launcher::test;
    testing::InitGoogleTest(&argc, argv);
    // Set before QCoreApplication and before any test runs, so every settings read sees the
    // private folders.
    const fs::path folders = UsePrivateUserFolders();
    int result = 0;
    {
        // Scoped so the application object is destroyed before its folders are removed.
        QCoreApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ec;
    // Removal failures are ignored through ec and do not change the test result.
    fs::remove_all(folders, ec);
    return result;
}
