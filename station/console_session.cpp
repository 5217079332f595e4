#include "station/console_session.h"

#include "store/decimal_text.h"
#include "store/logger.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <vector>

namespace ostiv {

namespace {

constexpr const char* kCrLf = "\r\n";

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Text echoed back must not smuggle line ends or terminal controls into the reply.
std::string Printable(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = '?';
    }
    return out;
}

bool ParseInt(const std::string& text, int& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end && begin != end;
}

std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= line.size()) {
        const size_t space = std::min(line.find(' ', start), line.size());
        words.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    return words;
}

std::string ResponseBlock(int code, std::string_view text, const std::vector<std::string>& lines)
{
    std::string out = TConsoleSession::Reply(code, text);
    for (const std::string& l : lines)
        out += (l == "." ? std::string("..") : l) + kCrLf;
    out += std::string(".") + kCrLf;
    return out;
}

struct CommandError
{
    int code;
    const char* text;
};

} // namespace

std::string ValueStreamLine(bool recording, int timestamp, double xMm, double yMm, char separator)
{
    std::string line = recording ? std::to_string(timestamp) : std::string("--");
    line += ' ' + FormatFixedHalfEven(xMm, 2, separator) + ' ' +
            FormatFixedHalfEven(yMm, 2, separator) + '\n';
    return line;
}

TConsoleSession::TConsoleSession(TConsoleHost& host, const TLogger& log) : m_host(host), m_log(log)
{
}

std::string TConsoleSession::Reply(int code, std::string_view text)
{
    std::string out = std::to_string(code);
    if (!text.empty())
        out += ' ' + std::string(text);
    return out + kCrLf;
}

std::string TConsoleSession::BusyReply()
{
    return Reply(300, "Es besteht bereits eine Verbindung zur Steuerkosole.");
}

std::string TConsoleSession::IdleReply()
{
    return Reply(597, "Die Verbindung wurde wegen Untätigkeit beendet.");
}

std::string TConsoleSession::Open()
{
    m_open = true;
    m_log.LogString("Ostiv Konsole: Verbindung hergestellt.");
    m_host.ConsoleConnected();
    return Reply(200, "Willkommen bei der Ostiv Steuerkonsole");
}

void TConsoleSession::Close()
{
    if (!m_open)
        return;
    m_open = false;
    m_log.LogString("Ostiv Konsole: exit");
    m_host.ConsoleDisconnected();
}

std::string TConsoleSession::Receive(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        if (m_closeRequested)
            break; // nothing after exit or quit is read
        if (c == '\n') {
            ++m_linesEnded;
            if (!m_discarding) {
                if (!m_buffer.empty() && m_buffer.back() == '\r')
                    m_buffer.pop_back();
                out += Line(m_buffer);
            }
            m_buffer.clear();
            m_discarding = false;
            continue;
        }
        if (m_discarding)
            continue;
        if (m_buffer.size() >= kMaxLine) {
            m_log.LogWarning("Ostiv Konsole: überlange Zeile verworfen");
            m_buffer.clear();
            m_discarding = true;
            continue;
        }
        m_buffer.push_back(c);
    }
    return out;
}

std::string TConsoleSession::Line(const std::string& line)
{
    if (line.empty())
        return {};
    ++m_commands;
    try {
        return Command(line);
    } catch (const std::exception& e) {
        m_log.LogError(e.what());
        return Reply(500, "Unbekannter Fehler");
    }
}

std::string TConsoleSession::Command(const std::string& line)
{
    const std::vector<std::string> words = SplitWords(line);
    const std::string word = Lower(words[0]);
    auto param = [&words](size_t i) { return i < words.size() ? words[i] : std::string(); };

    // The error reply of a command, with the message of an unexpected error as a second line.
    auto guarded = [&](int errorCode, const char* errorText, auto&& action) -> std::string {
        try {
            return action();
        } catch (const CommandError& e) {
            return Reply(e.code, e.text);
        } catch (const std::exception& e) {
            m_log.LogError(e.what());
            return std::to_string(errorCode) + "-" + errorText + kCrLf +
                   Reply(errorCode, Printable(e.what()));
        }
        (void)errorText;
    };

    if (word == "start") {
        m_log.LogString("Ostiv Konsole: start");
        constexpr const char* kError = "Die Messung konnte nicht gestartet werden.";
        return guarded(501, kError, [&] {
            // During start-up the click would reach no script and be lost.
            if (!m_host.ControlScriptRunning() || m_host.IsRecording())
                return Reply(501, kError);
            m_host.PressStartButtonForConsole();
            return Reply(201, "");
        });
    }
    if (word == "stop") {
        m_log.LogString("Ostiv Konsole: stop");
        constexpr const char* kError = "Die Messung kann nicht beendet werden.";
        return guarded(502, kError, [&] {
            if (!m_host.IsRecording())
                return Reply(502, kError);
            m_host.PressStartButtonForConsole();
            return Reply(202, "Messung wurde beendet.");
        });
    }
    if (word == "status") {
        m_log.LogString("Ostiv Konsole: status");
        return guarded(503, "Die Abfrage des Status war nicht erfolgreich.", [&] {
            const char sep = m_host.DecimalSeparator();
            std::vector<std::string> lines = {
                std::string("measuring ") + (m_host.IsRecording() ? "True" : "False"),
                "mass " + FormatFixedHalfEven(m_host.WeightEstimate() / 1000.0, 2, sep)};
            // Only while it lies: a client that knows two lines still reads them unchanged.
            if (m_host.PlatformLost())
                lines.push_back("platform lost");
            return ResponseBlock(203, "Statusmeldungen folgen.", lines);
        });
    }
    if (word == "setparam") {
        m_log.LogString("Ostiv Konsole: setparam");
        constexpr const char* kError = "Der Parameter konnte nicht gesetzt werden.";
        return guarded(504, kError, [&] {
            const std::string name = Lower(param(1));
            const std::string value = param(2);
            int number = 0;
            const bool isInt = ParseInt(value, number);
            if (name == "optical_feedback" && !value.empty())
                m_host.SetOpticalFeedback(Lower(value) == "true");
            else if (name == "duration" && isInt)
                m_host.SetDuration(number);
            else if (name == "resolution" && isInt) {
                m_host.SetResolution(0);
                m_host.SetResolution(number);
            } else if (name == "zoom" && isInt)
                m_host.SetZoom(number);
            else
                return Reply(504, kError);
            return Reply(204, "Der Parameter wurde erfolgreich gesetzt.");
        });
    }
    if (word == "getparam") {
        m_log.LogString("Ostiv Konsole: getparam");
        constexpr const char* kError = "Der Wert des Parameters konnte nicht ermittelt werden.";
        return guarded(505, kError, [&] {
            const std::string name = Lower(param(1));
            std::string value;
            if (name == "duration")
                value = std::to_string(m_host.Duration());
            else if (name == "optical_feedback")
                value = m_host.OpticalFeedback() ? "True" : "False";
            else if (name == "resolution")
                value = std::to_string(m_host.Resolution());
            else if (name == "zoom")
                value = std::to_string(m_host.Zoom());
            else
                return Reply(505, kError);
            return ResponseBlock(205, "Parameter folgt.", {value});
        });
    }
    if (word == "center") {
        m_log.LogString("Ostiv Konsole: center");
        return guarded(506, "Der COP konnte nicht zentriert werden.", [&] {
            m_host.CenterBalancePoint();
            return Reply(206, "Das Kommando wurde erfolgreich ausgeführt.");
        });
    }
    if (word == "exit") {
        return guarded(598, "Die Verbindung konnte nicht beendet werden.", [&] {
            m_closeRequested = true;
            return Reply(298, "Auf Wiedersehen.");
        });
    }
    if (word == "quit") {
        m_log.LogString("Ostiv Konsole: quit");
        return guarded(599, "Das Programm konnte nicht beendet werden.", [&] {
            m_host.Quit();
            m_closeRequested = true;
            return Reply(299, "Auf Wiedersehen.");
        });
    }
    return std::string("400-Unbekanntes Kommando.") + kCrLf + Reply(400, Printable(line));
}

} // namespace ostiv
