#include "analysis/data_list.h"
#include "platform/platform_link.h"
#include "station/acquisition.h"
#include "store/logger.h"
#include "tools/platform_sim/sim_serial_device.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace ostiv;

namespace {

struct Station
{
    // `reader`: bytes go through the serial reader's queue, which the test fills as the
    // reader thread would (Receive) while no tick runs.
    explicit Station(sim::SimOptions opt = Quiet(), int intervalMs = 10, bool reader = false)
    {
        auto dev = std::make_unique<sim::TSimulatedSerialDevice>(opt);
        device = dev.get();
        link = std::make_unique<TPlatformLink>(std::move(dev),
                                               [] { return std::vector<std::string>{"sim"}; });
        // Bytes are received when the link reads them, on the line's clock.
        link->SerialPort().SetArrivalClock([this] { return device->now; });
        link->SerialPort().SetBackgroundReading(reader);
        link->SetEventPump([this] {
            device->now += 50;
            link->Poll();
        });
        list = std::make_unique<TDataList>([this] { return link->Resolution; });
        TAcquisition::Hooks hooks;
        hooks.sample = [this](const PlatformSample& s, bool recording) {
            streamed.push_back(s);
            streamedRecording.push_back(recording);
        };
        hooks.calibrated = [this](const std::array<int32_t, 4>& z) {
            ++calibrations;
            stored = z;
        };
        hooks.lost = [this](bool lost) {
            lostEvents.push_back(lost);
            // As the station does for a script without the hook: the gap stays out of the list.
            if (lost)
                list->SetEnabled(false);
        };
        acq = std::make_unique<TAcquisition>(*link, *list, log, hooks,
                                             [this] { return device->now; });
        EXPECT_TRUE(link->TestPort("sim"));
        EXPECT_TRUE(link->OpenPlatform("sim"));
        EXPECT_TRUE(link->SetMeasuringMode(intervalMs));
    }
    static sim::SimOptions Quiet()
    {
        sim::SimOptions opt;
        opt.emptyMs = 1'000'000; // the person steps on when the test says so
        return opt;
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            device->now += 50;
            acq->Tick();
        }
    }

    sim::TSimulatedSerialDevice* device;
    std::unique_ptr<TPlatformLink> link;
    std::unique_ptr<TDataList> list;
    TLogger log;
    std::unique_ptr<TAcquisition> acq;
    std::vector<PlatformSample> streamed;
    std::vector<bool> streamedRecording;
    int calibrations = 0;
    std::array<int32_t, 4> stored{};
    std::vector<bool> lostEvents;
};

} // namespace

TEST(Acquisition, CalibratesOnceThenEstimatesTheWeight)
{
    sim::SimOptions opt = Station::Quiet();
    opt.weightKg = 75;
    Station st(opt);
    st.Ticks(99);
    EXPECT_TRUE(st.acq->Calibrating());
    EXPECT_EQ(st.acq->WeightEstimate(), 0); // no running sums shown as a weight
    EXPECT_EQ(st.acq->WeightText(), "");
    st.Ticks(1);
    EXPECT_FALSE(st.acq->Calibrating());
    EXPECT_EQ(st.calibrations, 1);
    ASSERT_TRUE(st.link->ZeroValuesValid);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(st.link->ZeroValues[i], opt.zeroCounts[i], 1) << i;
        EXPECT_EQ(st.stored[i], st.link->ZeroValues[i]);
    }
    EXPECT_FALSE(st.acq->PersonOnBoard());

    st.device->Simulator().SetPersonOnBoard(true, st.device->now);
    st.Ticks(10);
    EXPECT_NEAR(st.acq->WeightEstimate(), 75, 0.5);
    EXPECT_EQ(st.acq->WeightText(), "Gewicht: 75 kg");
    EXPECT_TRUE(st.acq->PersonOnBoard());
    st.Ticks(200);
    EXPECT_EQ(st.calibrations, 1); // never again in the same run
}

TEST(Acquisition, StoredZeroValuesSkipTheCalibration)
{
    Station st;
    st.acq->UseStoredZeroValues({3810, 3795, 3822, 3801});
    EXPECT_FALSE(st.acq->Calibrating());
    st.device->Simulator().SetPersonOnBoard(true, st.device->now);
    st.Ticks(5);
    EXPECT_EQ(st.calibrations, 0);
    EXPECT_NEAR(st.acq->WeightEstimate(), 75, 0.5);
}

TEST(Acquisition, NoWeightTextOnDeviceTypeZero)
{
    sim::SimOptions opt = Station::Quiet();
    opt.deviceType = 0;
    opt.zeroCounts = {2700, 2710, 2690, 2705};
    Station st(opt);
    st.acq->UseStoredZeroValues(opt.zeroCounts);
    st.device->Simulator().SetPersonOnBoard(true, st.device->now);
    st.Ticks(5);
    EXPECT_GT(st.acq->WeightEstimate(), 70);
    EXPECT_EQ(st.acq->WeightText(), "");
}

TEST(Acquisition, ATickTakesEveryNewSampleInOrderAndKeepsTheirMean)
{
    Station st(Station::Quiet(), 5); // ten frames per 50 ms tick
    st.acq->UseStoredZeroValues({3810, 3795, 3822, 3801});
    st.device->Simulator().SetPersonOnBoard(true, st.device->now);
    st.Ticks(2);
    st.list->SetEnabled(true);
    st.streamed.clear();
    st.streamedRecording.clear();
    st.Ticks(1);
    ASSERT_EQ(st.streamed.size(), 10u);
    ASSERT_EQ(st.list->Count(), 10);
    int64_t lo = 0;
    double x = 0;
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(st.streamedRecording[i]);
        EXPECT_EQ(st.list->Get(i).Timestamp, st.streamed[i].Timestamp);
        if (i > 0) {
            EXPECT_EQ(st.streamed[i].Timestamp - st.streamed[i - 1].Timestamp, 5);
        }
        lo += st.streamed[i].Sensor_lo;
        x += st.streamed[i].X_mm;
    }
    EXPECT_EQ(st.acq->Current().Sensor_lo, lo / 10);
    EXPECT_NEAR(st.acq->Current().X_mm, x / 10, 1e-9);
    EXPECT_EQ(st.acq->Current().Timestamp, st.streamed.back().Timestamp);
    EXPECT_EQ(st.acq->Current().R_mm, st.streamed.back().R_mm);

    st.list->SetEnabled(false);
    st.streamedRecording.clear();
    st.Ticks(1);
    EXPECT_EQ(st.list->Count(), 10);
    ASSERT_EQ(st.streamedRecording.size(), 10u);
    EXPECT_FALSE(st.streamedRecording[0]);
}

TEST(Acquisition, FallingFarBehindLosesOldSamplesNotTheirOrder)
{
    Station st(Station::Quiet(), 5);
    st.list->SetEnabled(true);
    for (int i = 0; i < 8; ++i) { // four seconds without a tick: 800 frames
        st.device->now += 500;
        while (st.link->Poll() > 0) {
        }
    }
    st.acq->Tick();
    ASSERT_EQ(st.list->Count(), TPlatformLink::kRingSize);
    for (int i = 1; i < st.list->Count(); ++i)
        ASSERT_GT(st.list->Get(i).Timestamp, st.list->Get(i - 1).Timestamp) << i;
}

TEST(Acquisition, PlatformKeysBecomeKeyStrokes)
{
    using KS = TAcquisition::KeyStroke;
    Station st;
    auto press = [&st](int key) {
        st.device->Inject(sim::TPlatformSimulator::KeyMessage(key));
        st.device->Inject(sim::TPlatformSimulator::KeyMessage(0));
        st.link->Poll();
    };
    press(1);
    EXPECT_EQ(st.acq->TakeKeyStroke(false), KS::Escape);
    press(3);
    EXPECT_EQ(st.acq->TakeKeyStroke(false), KS::ShiftTab);
    press(4);
    EXPECT_EQ(st.acq->TakeKeyStroke(false), KS::Tab);
    EXPECT_EQ(st.acq->TakeKeyStroke(false), KS::None);

    // Key 2 on the focused start button presses it once, then not while the lock runs down.
    press(2);
    EXPECT_EQ(st.acq->TakeKeyStroke(true), KS::Space);
    EXPECT_EQ(st.acq->SpaceLock(), 20);
    press(2);
    EXPECT_EQ(st.acq->TakeKeyStroke(true), KS::None);
    EXPECT_EQ(st.acq->SpaceLock(), 19);
    press(2); // elsewhere the focus may move on: Space goes through
    EXPECT_EQ(st.acq->TakeKeyStroke(false), KS::Space);
    for (int i = 0; i < 20; ++i)
        st.acq->TakeKeyStroke(true); // ticks without events
    EXPECT_EQ(st.acq->SpaceLock(), 0);
    press(2);
    EXPECT_EQ(st.acq->TakeKeyStroke(true), KS::Space);
}

// A streaming plate that sends nothing for a second is lost; it is back with its next frame.
TEST(Acquisition, SilentPlatformIsLostAfterASecondAndBackWithItsFrames)
{
    Station st;
    st.list->SetEnabled(true);
    st.Ticks(20);
    ASSERT_GT(st.list->Count(), 0);
    EXPECT_FALSE(st.acq->PlatformLost());

    st.device->silent = true;
    st.Ticks(19); // 950 ms
    EXPECT_FALSE(st.acq->PlatformLost());
    EXPECT_TRUE(st.lostEvents.empty());
    st.Ticks(1);
    EXPECT_TRUE(st.acq->PlatformLost());
    EXPECT_EQ(st.lostEvents, std::vector<bool>{true});
    EXPECT_FALSE(st.list->Enabled());
    st.Ticks(40); // reported once, not every tick
    EXPECT_EQ(st.lostEvents.size(), 1u);

    st.device->silent = false;
    st.Ticks(1);
    EXPECT_FALSE(st.acq->PlatformLost());
    EXPECT_EQ(st.lostEvents, (std::vector<bool>{true, false}));

    // A stopped platform sends nothing on purpose: never lost.
    st.link->StopMeasuring();
    st.Ticks(60);
    EXPECT_EQ(st.lostEvents.size(), 2u);
    // Restarted: watched again from the new stream's start.
    ASSERT_TRUE(st.link->SetMeasuringMode(10));
    st.Ticks(30);
    EXPECT_EQ(st.lostEvents.size(), 2u);
}

// The plate sends nothing for whole seconds: its counter wraps, so the time stamps show a short
// step, but the frames after the pause arrive seconds later than their time stamps say. That is
// a lost platform, reported once, and the frames after it stay out of a recording that ended.
// Frames that arrived on time but were taken late (the station was busy for seconds) are no
// loss: every one of them is recorded, in order, with the time stamps of the platform.
TEST(Acquisition, DropOutsAreJudgedByArrivalNotByTheTicks)
{
    struct Case
    {
        const char* name;
        int64_t ms;
        bool dropOut; // true: the plate sent nothing; false: the station took nothing
    } cases[] = {
        {"pause 1000 ms", 1000, true},  {"pause 1010 ms", 1010, true},
        {"pause 2500 ms", 2500, true},  {"pause 10 s", 10'000, true},
        {"stall 1000 ms", 1000, false}, {"stall 3000 ms", 3000, false},
        {"stall 9000 ms", 9000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station st(Station::Quiet(), 10, true);
        st.list->SetEnabled(true);
        st.Ticks(20);
        const int before = st.list->Count();
        const int32_t lastStamp = st.list->Samples().back().Timestamp;

        // No tick meanwhile; the serial reader takes what comes, every 10 ms.
        st.device->silent = c.dropOut;
        for (int64_t t = 0; t < c.ms; t += 10) {
            st.device->now += 10;
            st.link->SerialPort().Receive();
        }
        st.device->silent = false;
        st.Ticks(4);

        if (c.dropOut) {
            EXPECT_EQ(st.lostEvents, (std::vector<bool>{true, false}));
            EXPECT_EQ(st.list->Count(), before);
            EXPECT_EQ(st.list->Samples().back().Timestamp, lastStamp);
            EXPECT_GE(st.acq->RecordingLostFrames(), c.ms / 1000 * 100);
            // The time stamps alone would have passed the pause off as under a second.
            PlatformSample newest;
            st.link->GetSample(0, newest);
            EXPECT_LT(newest.Timestamp - lastStamp, 1100);
        } else {
            EXPECT_TRUE(st.lostEvents.empty());
            EXPECT_TRUE(st.list->Enabled());
            EXPECT_EQ(st.acq->RecordingLostFrames(), 0);
            ASSERT_GE(st.list->Count(), before + int(c.ms / 10));
            for (int i = before; i < st.list->Count(); ++i)
                ASSERT_EQ(st.list->Get(i).Timestamp - st.list->Get(i - 1).Timestamp, 10) << i;
        }
        // Afterwards the watch goes on from the new level: no second report.
        st.Ticks(60);
        EXPECT_EQ(st.lostEvents.size(), c.dropOut ? 2u : 0u);
    }
}

// --- Calibration only from an empty plate ---------------------------------------------------

namespace {

const char* const kRecordings[] = {"quiet-standing-eyes-open.csv", "quiet-standing-eyes-closed.csv",
                                   "quiet-standing-eyes-open-2.csv", "foam-eyes-closed.csv"};

sim::SimOptions Person(const std::string& recording, double kg, int64_t emptyMs)
{
    sim::SimOptions opt;
    opt.weightKg = kg;
    opt.emptyMs = emptyMs;
    if (!recording.empty())
        opt.course =
            sim::LoadCourse(std::string(OSTIV_SOURCE_DIR) + "/data/recordings/" + recording);
    return opt;
}

void ExpectEmptyPlateZero(const Station& st, const sim::SimOptions& opt)
{
    ASSERT_FALSE(st.acq->Calibrating());
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(st.link->ZeroValues[i], opt.zeroCounts[i], 2) << i;
}

} // namespace

// The person of each real recording (50 to 120 kg) already stands when the station starts:
// whatever the first calibration took, stepping off shows it and the next one is the empty plate.
TEST(AcquisitionCalibration, PersonOnThePlateFromTheStartIsNotTheZero)
{
    for (const char* recording : kRecordings) {
        for (const double kg : {50.0, 75.0, 120.0}) {
            SCOPED_TRACE(std::string(recording) + " " + std::to_string(kg) + " kg");
            const sim::SimOptions opt = Person(recording, kg, 0);
            Station st(opt);
            st.acq->SetExpectedWeight(kg);
            st.Ticks(200); // 10 s standing
            const bool refused = st.acq->Calibrating();
            std::printf("%s %.0f kg: calibration while standing %s\n", recording, kg,
                        refused ? "refused" : "accepted, weight shown near 0");
            if (!refused)
                EXPECT_LT(st.acq->WeightEstimate(), TAcquisition::kPersonKg);
            else
                EXPECT_TRUE(st.acq->PlateLoaded());

            st.device->Simulator().SetPersonOnBoard(false, st.device->now);
            st.Ticks(2 * TAcquisition::kCheckTicks + TAcquisition::kCalibrationTicks + 10);
            ExpectEmptyPlateZero(st, opt);
            st.device->Simulator().SetPersonOnBoard(true, st.device->now);
            st.Ticks(60);
            EXPECT_NEAR(st.acq->WeightEstimate(), kg, 1.0);
        }
    }
}

// The launcher's newcomer: the plate is empty for 3 s, then the person steps on in the middle
// of the calibration window and stays. The station waits instead of taking the loaded plate.
TEST(AcquisitionCalibration, SteppingOnDuringTheWindowWaitsForTheEmptyPlate)
{
    for (const char* recording : kRecordings) {
        for (const double kg : {50.0, 120.0}) {
            SCOPED_TRACE(std::string(recording) + " " + std::to_string(kg) + " kg");
            const sim::SimOptions opt = Person(recording, kg, 3000);
            Station st(opt);
            st.Ticks(400); // 20 s on the plate
            EXPECT_TRUE(st.acq->Calibrating());
            EXPECT_TRUE(st.acq->PlateLoaded());
            EXPECT_STREQ(st.acq->CalibrationLabel(),
                         "Bitte die Platte verlassen – Kalibrierung...");
            EXPECT_EQ(st.calibrations, 0);
            EXPECT_EQ(st.acq->WeightText(), "");
            st.device->Simulator().SetPersonOnBoard(false, st.device->now);
            st.Ticks(TAcquisition::kCalibrationTicks + 5);
            ExpectEmptyPlateZero(st, opt);
            EXPECT_EQ(st.calibrations, 1);
        }
    }
}

// A weight far from the person's stored one is no reason to calibrate (the record may be wrong,
// 84 kg for a person of 64): the weight stays shown, and the question is the operator's at
// saving. A zero taken under part of the load shows when the person steps off (negative load).
TEST(AcquisitionCalibration, AStoredWeightFarFromTheMeasuredOneIsNoReasonToCalibrate)
{
    sim::SimOptions opt = Person("", 75, 1'000'000);
    Station st(opt);
    st.acq->SetExpectedWeight(120);
    sim::SimOptions half = opt;
    half.weightKg = 30;
    st.device->Simulator().SetPersonOnBoard(false, st.device->now);
    const std::array<int, 4> loaded = sim::TPlatformSimulator(half).CountsFor(0, 0, true);
    st.acq->UseStoredZeroValues({loaded[0], loaded[1], loaded[2], loaded[3]});
    st.device->Simulator().SetPersonOnBoard(true, st.device->now);
    st.Ticks(4 * TAcquisition::kCheckTicks); // 45 kg shown for 120 kg stored
    EXPECT_FALSE(st.acq->Calibrating());
    EXPECT_NEAR(st.acq->WeightEstimate(), 45, 1);
    st.device->Simulator().SetPersonOnBoard(false, st.device->now);
    st.Ticks(TAcquisition::kCheckTicks + TAcquisition::kCalibrationTicks + 5);
    ExpectEmptyPlateZero(st, opt);
}

TEST(AcquisitionCalibration, StoredZeroOfALoadedPlateIsReplacedWhenTheLoadTurnsNegative)
{
    const sim::SimOptions opt = Person("", 75, 1'000'000);
    Station st(opt);
    const std::array<int, 4> loaded = st.device->Simulator().CountsFor(0, 0, true);
    st.acq->UseStoredZeroValues({loaded[0], loaded[1], loaded[2], loaded[3]});
    st.Ticks(TAcquisition::kCheckTicks - 2); // -75 kg, not yet held long enough
    EXPECT_FALSE(st.acq->Calibrating());
    st.Ticks(3);
    EXPECT_TRUE(st.acq->Calibrating());
    st.Ticks(TAcquisition::kCalibrationTicks + 2);
    ExpectEmptyPlateZero(st, opt);
}

TEST(AcquisitionCalibration, OperatorOverrideTakesThePlateAsItIs)
{
    const sim::SimOptions opt = Person("", 75, 3000);
    Station st(opt);
    st.Ticks(200);
    ASSERT_TRUE(st.acq->PlateLoaded());
    // With the person still on the plate (seen empty at the start): refused, nothing taken.
    const std::string refused = st.acq->AcceptCalibrationNow();
    EXPECT_NE(refused.find("Auf der Platte liegen noch etwa 75 kg."), std::string::npos) << refused;
    EXPECT_TRUE(st.acq->Calibrating());
    EXPECT_EQ(st.calibrations, 0);
    st.device->Simulator().SetPersonOnBoard(false, st.device->now);
    st.Ticks(3); // not yet a full window
    EXPECT_TRUE(st.acq->Calibrating());
    EXPECT_EQ(st.acq->AcceptCalibrationNow(), "");
    EXPECT_FALSE(st.acq->Calibrating());
    EXPECT_FALSE(st.acq->PlateLoaded());
    EXPECT_EQ(st.calibrations, 1);
    ExpectEmptyPlateZero(st, opt);
}

// While a phase records nothing about the calibration changes: no load (nobody on the plate, or
// a zero taken under the person) and a negative load (the person stepped off a zero taken under
// load) are doubts, told once after the phase; a stepped-off plate calibrates after it.
TEST(AcquisitionCalibration, NothingIsRecalibratedWhileAPhaseRecords)
{
    {
        SCOPED_TRACE("no load");
        const sim::SimOptions opt = Person("", 75, 1'000'000);
        Station st(opt);
        st.Ticks(TAcquisition::kCalibrationTicks + 1);
        ASSERT_EQ(st.calibrations, 1);
        st.list->SetEnabled(true);
        st.Ticks(4 * TAcquisition::kCheckTicks);
        EXPECT_FALSE(st.acq->Calibrating());
        EXPECT_EQ(st.calibrations, 1);
        st.list->SetEnabled(false);
        const std::string doubt = st.acq->TakeCalibrationDoubt();
        EXPECT_NE(doubt.find("weniger als 10 kg"), std::string::npos) << doubt;
        EXPECT_EQ(st.acq->TakeCalibrationDoubt(), "");
        st.Ticks(4 * TAcquisition::kCheckTicks);
        EXPECT_EQ(st.calibrations, 1);
    }
    {
        SCOPED_TRACE("zero under the person, who steps off during the phase");
        const sim::SimOptions opt = Person("", 64, 0);
        Station st(opt);
        const std::array<int, 4> loaded = st.device->Simulator().CountsFor(0, 0, true);
        st.acq->UseStoredZeroValues({loaded[0], loaded[1], loaded[2], loaded[3]});
        st.list->SetEnabled(true);
        st.Ticks(2 * TAcquisition::kCheckTicks);
        st.device->Simulator().SetPersonOnBoard(false, st.device->now);
        st.Ticks(4 * TAcquisition::kCheckTicks);
        EXPECT_FALSE(st.acq->Calibrating());
        EXPECT_FALSE(st.acq->PlateLoaded());
        EXPECT_TRUE(st.list->Enabled());
        st.list->SetEnabled(false);
        const std::string doubt = st.acq->TakeCalibrationDoubt();
        EXPECT_NE(doubt.find("weniger als 10 kg"), std::string::npos) << doubt;
        st.Ticks(TAcquisition::kCheckTicks + TAcquisition::kCalibrationTicks + 5);
        ExpectEmptyPlateZero(st, opt);
    }
}
