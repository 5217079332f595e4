#pragma once

#include <memory>
#include <string>

namespace ostiv {

// Every message box of the system goes through this interface, so the core needs no widgets and
// tests can read what would have been shown. UI thread only.
class IMessageBox
{
public:
    virtual ~IMessageBox() = default;
    virtual void Information(const std::string& caption, const std::string& text) = 0;
    virtual void Error(const std::string& caption, const std::string& text) = 0;
    // Yes/No; true for "Ja".
    virtual bool Question(const std::string& caption, const std::string& text) = 0;
};

// Nobody can answer: writes "caption: text" as one line to standard error and returns the
// default answer (OK, "Nein" for questions). Used when OSTIV_UNATTENDED=1 and wherever no
// interactive implementation has been installed.
class TStderrMessageBox final : public IMessageBox
{
public:
    void Information(const std::string& caption, const std::string& text) override;
    void Error(const std::string& caption, const std::string& text) override;
    bool Question(const std::string& caption, const std::string& text) override;
};

// The caption of every box that reports a failure, and of questions.
inline constexpr const char* kErrorCaption = "Fehler";
inline constexpr const char* kQuestionCaption = "Frage";

// What the station and the launcher show when their platform search found none; both end then.
inline constexpr const char* kNoPlatformMessage =
    "Es wurde kein Ostiv gefunden. Das Programm wird beendet.";

// The installed implementation; a TStderrMessageBox until something else is installed.
IMessageBox& MessageBoxes();
// Installs an implementation (null restores the standard-error one) and returns the previous.
std::unique_ptr<IMessageBox> InstallMessageBoxes(std::unique_ptr<IMessageBox> boxes);
// True when OSTIV_UNATTENDED is set to 1.
bool Unattended();

// The time a person spends in a modal wait (a message box, a dialog) is theirs, not the time of
// the work that opened it: whoever limits how long work may run (the script host's hook watch)
// installs a watch that hears of every such wait. UI thread only.
class IModalWaitWatch
{
public:
    virtual ~IModalWaitWatch() = default;
    // Returns the token EndModalWait gets back for the same wait.
    virtual int BeginModalWait() = 0;
    virtual void EndModalWait(int token) = 0;
};

// Installs the watch (null: none) and returns the previous one; the installer keeps it alive.
IModalWaitWatch* InstallModalWaitWatch(IModalWaitWatch* watch);

// One modal wait, as a scope around the event loop of a message box or a dialog.
class TModalWait
{
public:
    TModalWait();
    ~TModalWait();
    TModalWait(const TModalWait&) = delete;
    TModalWait& operator=(const TModalWait&) = delete;

private:
    IModalWaitWatch* m_watch;
    int m_token = 0;
};

} // namespace ostiv
