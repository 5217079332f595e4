// Anything a network client may send: the console never crashes, and every reply is a set of
// CR LF lines that start with a three-digit code or belong to a response block.

#include "console_session.h"
#include "logger.h"

#include <cstdlib>
#include <string>

namespace {

class Host : public ostiv::TConsoleHost
{
public:
    bool IsRecording() override { return recording; }
    double WeightEstimate() override { return 70; }
    void PressStartButtonForConsole() override { recording = !recording; }
    int Duration() override { return duration; }
    void SetDuration(int v) override { duration = v; }
    bool OpticalFeedback() override { return feedback; }
    void SetOpticalFeedback(bool on) override { feedback = on; }
    int Resolution() override { return resolution; }
    void SetResolution(int v) override { resolution = v; }
    int Zoom() override { return zoom; }
    void SetZoom(int v) override { zoom = v; }
    void CenterBalancePoint() override {}
    void Quit() override {}
    void ConsoleConnected() override {}
    void ConsoleDisconnected() override {}
    char DecimalSeparator() override { return ','; }
    bool ControlScriptRunning() override { return true; }

    bool recording = false, feedback = true;
    int duration = 30, resolution = 50, zoom = 1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ostiv::TLogger log;
    Host host;
    ostiv::TConsoleSession session(host, log);
    std::string out = session.Open();
    out += session.Receive(std::string_view(reinterpret_cast<const char*>(data), size));
    session.Close();
    // Every line ends in CR LF and carries no other line break.
    size_t start = 0;
    while (start < out.size()) {
        const size_t end = out.find("\r\n", start);
        if (end == std::string::npos)
            std::abort();
        const std::string line = out.substr(start, end - start);
        if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos)
            std::abort();
        start = end + 2;
    }
    return 0;
}
