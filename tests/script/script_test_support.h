#pragma once

// Shared by the script host's tests: one interpreter for the whole executable (Ruby allows one
// per process), a recording message box, and a reader of the log lines the classes write.

#include "script/html_pane.h"
#include "script/ruby_host.h"
#include "store/message_box.h"
#include "tests/support/recording_message_box.h"

#include <string>
#include <vector>

namespace ostiv::test {

// The boxes of the running test; cleared before each test by TScriptTest.
TRecordingMessageBox& Boxes();

// Receives the datagrams that TLogger sends (the log viewer's socket in a private folder).
class TLogCapture
{
public:
    TLogCapture();
    ~TLogCapture();
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;
    // Lines received since the last call, as "LogCharMsg\ttext" without the line feed.
    std::vector<std::string> Take();

private:
    int m_fd = -1;
};

class TFakeHtmlPane final : public IHtmlPane
{
public:
    void Navigate(const std::string& url) override { navigations.push_back(url); }
    bool Busy() const override { return false; }
    std::string Title() const override { return {}; }
    void Print() override {}
    void SaveAs() override {}
    std::vector<std::string> navigations;
};

// A fresh empty folder below the build's temporary area.
std::string MakeTempFolder(const std::string& name);
std::string FixturePath(const std::string& name);
std::string ReadFile(const std::string& path);

// The program error's message of an evaluation, or "" when it succeeded.
std::string EvalError(const std::string& text);
std::string EvalText(const std::string& text); // the value's to_s
long EvalInt(const std::string& text);

} // namespace ostiv::test
