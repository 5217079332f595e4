// Anything a network client may send: the console never crashes, and every reply is a set of
// CR LF lines that start with a three-digit code or belong to a response block. The first byte
// picks the station operation during which the client goes away (as the server reports a
// disconnect that arrives while a command waits for the platform): from then on no further
// line of that client may reach the station.

#include "station/console_session.h"
#include "store/logger.h"

#include <cstdlib>
#include <string>

namespace {

class Host : public ostiv::TConsoleHost
{
public:
    bool IsRecording() override { return Op(), recording; }
    double WeightEstimate() override { return Op(), 70; }
    void PressStartButtonForConsole() override
    {
        Op();
        recording = !recording;
    }
    int Duration() override { return Op(), duration; }
    void SetDuration(int v) override
    {
        Op();
        duration = v;
    }
    bool OpticalFeedback() override { return Op(), feedback; }
    void SetOpticalFeedback(bool on) override
    {
        Op();
        feedback = on;
    }
    int Resolution() override { return Op(), resolution; }
    void SetResolution(int v) override
    {
        Op();
        resolution = v;
    }
    int Zoom() override { return Op(), zoom; }
    void SetZoom(int v) override
    {
        Op();
        zoom = v;
    }
    void CenterBalancePoint() override { Op(); }
    void Quit() override { Op(); }
    void ConsoleConnected() override {}
    void ConsoleDisconnected() override {}
    char DecimalSeparator() override { return ','; }
    bool ControlScriptRunning() override { return Op(), true; }

    ostiv::TConsoleSession* session = nullptr;
    int leaveAt = -1; // the operation during which the client goes; -1: it stays
    bool recording = false, feedback = true;
    int duration = 30, resolution = 50, zoom = 1;

private:
    void Op()
    {
        if (m_gone && m_lineOfLeave != session->CommandCount())
            std::abort(); // a line that arrived after the client had gone was run
        if (m_ops++ == leaveAt) {
            session->RequestClose();
            m_gone = true;
            m_lineOfLeave = session->CommandCount();
        }
    }
    int m_ops = 0;
    bool m_gone = false;
    unsigned long m_lineOfLeave = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ostiv::TLogger log;
    Host host;
    ostiv::TConsoleSession session(host, log);
    host.session = &session;
    if (size > 0) {
        host.leaveAt = data[0] < 32 ? data[0] : -1;
        ++data;
        --size;
    }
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
