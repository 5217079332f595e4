#pragma once

#include <string>
#include <string_view>

namespace ostiv {

class TLogger;

// What the remote console may do to the station. Everything runs on the UI thread.
class TConsoleHost
{
public:
    virtual ~TConsoleHost() = default;
    virtual bool IsRecording() = 0;
    virtual double WeightEstimate() = 0; // kg
    // Presses the start button on behalf of the console; the click is handled later.
    virtual void PressStartButtonForConsole() = 0;
    virtual int Duration() = 0;
    virtual void SetDuration(int value) = 0;
    virtual bool OpticalFeedback() = 0;
    virtual void SetOpticalFeedback(bool on) = 0;
    virtual int Resolution() = 0;
    virtual void SetResolution(int value) = 0;
    virtual int Zoom() = 0;
    virtual void SetZoom(int value) = 0;
    virtual void CenterBalancePoint() = 0;
    virtual void Quit() = 0;
    // The console connection began or ended (the start button shows who is in control).
    virtual void ConsoleConnected() = 0;
    virtual void ConsoleDisconnected() = 0;
    virtual char DecimalSeparator() = 0;
    // The platform stopped sending while it should stream.
    virtual bool PlatformLost() { return false; }
    // False until the control script runs: a click before that would go nowhere.
    virtual bool ControlScriptRunning() = 0;
};

// One console connection: text lines in, reply lines out (CR LF, three-digit codes, response
// lines ended by "."). Pure: the TCP server feeds it the bytes it reads and writes back what it
// returns. Lines of more than kMaxLine bytes are dropped; control characters never reach a
// reply unescaped.
class TConsoleSession
{
public:
    static constexpr size_t kMaxLine = 64 * 1024;

    TConsoleSession(TConsoleHost& host, const TLogger& log);

    // The connection was accepted: returns the greeting.
    std::string Open();
    // The connection ended, however; safe to call more than once.
    void Close();
    // Bytes received; returns the bytes to send back.
    std::string Receive(std::string_view bytes);
    // After "exit" or "quit": the server closes the connection once the reply is written.
    bool CloseRequested() const { return m_closeRequested; }
    // The client has gone: lines still buffered are not run, as after "exit".
    void RequestClose() { m_closeRequested = true; }
    // Bytes of a line whose end has not arrived yet (also while an over-long line is skipped).
    bool HasPartialLine() const { return !m_buffer.empty() || m_discarding; }
    // Non-empty lines handled so far: the server's measure of a client's activity.
    unsigned long CommandCount() const { return m_commands; }
    // Line ends received so far, empty lines and over-long ones included.
    unsigned long LinesEnded() const { return m_linesEnded; }

    static std::string Reply(int code, std::string_view text);
    static std::string BusyReply();
    // Sent to a client that is cut off for holding the connection without using it.
    static std::string IdleReply();

private:
    std::string Line(const std::string& line);
    std::string Command(const std::string& line);

    TConsoleHost& m_host;
    const TLogger& m_log;
    std::string m_buffer;
    bool m_discarding = false;
    bool m_open = false;
    bool m_closeRequested = false;
    unsigned long m_commands = 0;
    unsigned long m_linesEnded = 0;
};

// "%d %f %f" / "-- %f %f" lines of the value stream, with two decimals and the given separator.
std::string ValueStreamLine(bool recording, int timestamp, double xMm, double yMm, char separator);

} // namespace ostiv
