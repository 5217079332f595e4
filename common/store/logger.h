#pragma once

#include <string>
#include <string_view>

namespace ostiv {

// The diagnostic log sink of every program. Each line goes as one datagram to the log viewer's
// socket ("Logger Window" in the user's runtime folder); without a viewer it is dropped. Warnings
// and errors also go to standard error as one line with time, program and level, so that the
// desktop session's journal keeps them when no viewer runs. Never fails, may be called from any
// thread: the only state is written by the constructor.
class TLogger
{
public:
    enum class Level
    {
        Information,
        Warning,
        Error
    };

    TLogger();
    ~TLogger();
    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;

    void LogString(std::string_view text) const { Send(Level::Information, text); }
    void LogWarning(std::string_view text) const { Send(Level::Warning, text); }
    void LogError(std::string_view text) const { Send(Level::Error, text); }
    void Send(Level level, std::string_view text) const;

    // The name each level travels under; the viewer recognises the level by it.
    static const char* MessageName(Level level);
    // Where the viewer listens: $XDG_RUNTIME_DIR/ostiv/Logger Window, or a private folder under
    // /tmp named after the user id when there is no runtime folder.
    static std::string SocketPath();
    // Creates the folder of SocketPath() with mode 0700 if missing; used by the viewer. False
    // when the folder is not private (see SocketFolderIsPrivate).
    static bool EnsureSocketFolder();
    // Whether the folder of SocketPath() is a folder of this user that no one else may write to.
    // Lines are sent only then; otherwise they are dropped as when no viewer runs.
    static bool SocketFolderIsPrivate();

    // Whether warnings and errors are also written to standard error (on by default). The
    // command-line tools that print every failure there themselves switch it off.
    static void SetStandardErrorLines(bool on);
    // The line for standard error: "2026-12-13 08:00:00 Vivivaro Warnung: text" with every
    // control character of the text (a line break) shown as a space.
    static std::string StandardErrorLine(Level level, std::string_view program,
                                         std::string_view text);

private:
    int m_fd = -1;
};

// The process-wide logger for modules that have no owner to give them one.
const TLogger& ModuleLogger();

// The tag every line of the station, its platform search and the launcher starts with, so that
// the viewer's filter and people reading a log tell them from the workbench's lines.
inline constexpr std::string_view kOstivLogTag = "Ostiv4 : ";

// A logger that puts one tag before every line it passes on to its sink.
class TTaggedLogger
{
public:
    explicit TTaggedLogger(const TLogger& sink, std::string_view tag = kOstivLogTag)
        : m_sink(sink), m_tag(tag)
    {
    }

    void LogString(std::string_view text) const { Send(TLogger::Level::Information, text); }
    void LogWarning(std::string_view text) const { Send(TLogger::Level::Warning, text); }
    void LogError(std::string_view text) const { Send(TLogger::Level::Error, text); }
    void Send(TLogger::Level level, std::string_view text) const;

    const TLogger& Sink() const { return m_sink; }

private:
    const TLogger& m_sink;
    std::string m_tag;
};

} // namespace ostiv
