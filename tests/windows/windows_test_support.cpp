/*
 * Shared helpers for the window tests, plus their entry point. main creates one QApplication and
 * one Ruby interpreter for the whole run, installs a recording message box reachable through
 * Boxes(), then runs every test. WaitFor pumps events until a condition holds or time runs out,
 * and TModalWatch answers a modal dialog from a timer while the code that opened it blocks. The
 * folder helpers give a per-process temporary folder and a screenshot folder.
 */
#include "tests/windows/windows_test_support.h"

#include "script/ruby_host.h"
#include "script/ruby_logger.h"
#include "script/ruby_webbrowser.h"
#include "store/logger.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// The interpreter is never finalised: its heap and what its live objects own stay allocated.
extern "C" const char* __lsan_default_suppressions()
{
    // These are leak-sanitizer suppressions for the Ruby library and for what CreateWebBrowser
    // allocates.
    return "leak:libruby-3.1.so\nleak:ostiv::CreateWebBrowser\n";
}

namespace ostiv::test {

TRecordingMessageBox* g_boxes = nullptr;

TRecordingMessageBox& Boxes()
{
    // g_boxes is set in main before any test runs; the object itself was handed over to
    // InstallMessageBoxes.
    return *g_boxes;
}

bool WaitFor(const std::function<bool()>& done, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    // The condition is checked before the deadline, so one that holds at the limit still counts.
    // Each round runs events for up to 50 ms.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

TModalWatch::TModalWatch(std::function<bool(QWidget*)> answer, int limitMs)
    : m_answer(std::move(answer)), m_timer(new QTimer)
{
    auto deadline = std::make_shared<QDeadlineTimer>(limitMs);
    // The timer polls every 20 ms for a modal widget and stops once the answer accepts it. The
    // deadline is shared with the lambda, so it lives as long as the connection.
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this, deadline] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && !m_answered && m_answer(modal)) {
            m_answered = true;
            m_timer->stop();
            return;
        }
        // On time-out the test is marked failed without aborting, and the dialog is closed so
        // whatever runs it can return.
        if (deadline->hasExpired()) {
            ADD_FAILURE() << "the expected dialog was not answered";
            m_timer->stop();
            if (modal != nullptr)
                modal->close();
        }
    });
    m_timer->start(20);
}

TModalWatch::~TModalWatch()
{
    // Deleting the timer also ends its connection, so the lambda that captures this cannot run
    // after destruction.
    delete m_timer;
}

std::string MakeTempFolder(const std::string& name)
{
    namespace fs = std::filesystem;
    // The folder name holds the process id, so parallel runs get separate folders, and remove_all
    // clears what an earlier run left behind.
    const fs::path dir =
        fs::temp_directory_path() / ("ostiv_windows_test_" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::string ScreenshotFolder()
{
    const std::string dir = std::string(OSTIV_RUN_DIR) + "/../screenshots";
    std::filesystem::create_directories(dir);
    return dir;
}

void SaveScreenshot(QWidget& w, const std::string& name)
{
    w.grab().save(QString::fromStdString(ScreenshotFolder() + "/" + name + ".png"));
}

} // namespace ostiv::test

// One application and one interpreter for the whole executable; message boxes recorded.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Qt expects a private XDG_RUNTIME_DIR, hence mode 0700 on a freshly made folder.
    const std::string runtime = ostiv::test::MakeTempFolder("runtime");
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Qt requires this attribute to be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int result = 0;
    {
        // The inner scope makes sure the application is destroyed before main returns the result.
        QApplication app(argc, argv);
        ostiv::TLogger::EnsureSocketFolder();
        auto boxes = std::make_unique<ostiv::test::TRecordingMessageBox>();
        ostiv::test::g_boxes = boxes.get();
        ostiv::InstallMessageBoxes(std::move(boxes));
        ostiv::RubyStart("ostiv_windows_test");
        ostiv::DefineRubyLoggerClass();
        ostiv::DefineWebBrowserClass();
        result = RUN_ALL_TESTS();
    }
    return result;
}
