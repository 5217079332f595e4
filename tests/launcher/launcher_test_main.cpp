// The launcher's widgets on the offscreen platform, against the platform simulator on a
// pseudo-terminal. Settings and log socket live in private temporary folders.

#include "tests/launcher/launcher_support.h"
#include "tests/support/sim_process.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ostiv::launcher::test {

void SetBoxes(TRecordingMessageBox* boxes);

namespace {
std::string g_port;
} // namespace

const std::string& SimulatorPort()
{
    return g_port;
}

namespace {

class TBoxReset : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override { Boxes().shown.clear(); }
};

} // namespace

} // namespace ostiv::launcher::test

int main(int argc, char** argv)
{
    using namespace ostiv::launcher::test;
    testing::InitGoogleTest(&argc, argv);
    const fs::path folders = UsePrivateUserFolders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    SimProcess simulator({"--serial", std::to_string(kSerial)});
    g_port = simulator.Port();
    if (g_port.empty()) {
        std::fprintf(stderr, "Der Plattformsimulator ist nicht gestartet.\n");
        return 1;
    }
    ::setenv("OSTIV_SERIAL_PORTS", g_port.c_str(), 1);

    int result = 0;
    {
        QApplication app(argc, argv);
        // Windows that close themselves must not end the test program.
        QApplication::setQuitOnLastWindowClosed(false);
        auto boxes = std::make_unique<TRecordingMessageBox>();
        SetBoxes(boxes.get());
        ostiv::InstallMessageBoxes(std::move(boxes));
        testing::UnitTest::GetInstance()->listeners().Append(new TBoxReset);
        result = RUN_ALL_TESTS();
        ostiv::InstallMessageBoxes(nullptr);
    }
    std::error_code ec;
    fs::remove_all(folders, ec);
    return result;
}
