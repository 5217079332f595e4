#pragma once

// Shared by the station windows' tests: the application on the offscreen platform, the one Ruby
// interpreter, message boxes the tests can read, and waiting for the event loop.

#include "store/message_box.h"
#include "tests/support/recording_message_box.h"

#include <functional>
#include <string>
#include <vector>

class QTimer;
class QWidget;

namespace ostiv::test {

TRecordingMessageBox& Boxes();

// Runs the event loop until done() holds; false when it did not within the limit (a broken
// program must fail the test, not hang it).
bool WaitFor(const std::function<bool()>& done, int limitMs = 30000);

// Answers the next modal dialog of type T (the print or save dialog) once it is open, as a
// person would, with answer(dialog). A dialog still open after the limit is rejected and the test
// fails, so a missing answer cannot hang the run.
class TModalWatch
{
public:
    TModalWatch(std::function<bool(QWidget*)> answer, int limitMs = 30000);
    ~TModalWatch();
    TModalWatch(const TModalWatch&) = delete;
    TModalWatch& operator=(const TModalWatch&) = delete;
    bool Answered() const { return m_answered; }

private:
    std::function<bool(QWidget*)> m_answer;
    QTimer* m_timer;
    bool m_answered = false;
};

// A fresh empty folder for this test run.
std::string MakeTempFolder(const std::string& name);
// The folder for the windows' screenshots: <build>/screenshots.
std::string ScreenshotFolder();
void SaveScreenshot(QWidget& w, const std::string& name);

} // namespace ostiv::test
