#include "tests/script/script_test_support.h"

#include "script/ruby_logger.h"
#include "script/ruby_webbrowser.h"
#include "store/logger.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The interpreter lives until the process ends and is never finalised, so its heap, and whatever
// its live objects own (the pane handles that CreateWebBrowser puts into them), is still
// allocated at exit; Ruby maps its object pages outside malloc, where the leak checker does not
// look for references. Leaks of the bindings show as objects that are never collected instead;
// the tests count those (HostTest.CarriedErrorsAreCollected).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libruby-3.1.so\nleak:ostiv::CreateWebBrowser\n";
}

namespace ostiv::test {

namespace {

TRecordingMessageBox* g_boxes = nullptr;

// Starts the one interpreter before any test and routes message boxes and log lines to places
// the tests can read.
class TScriptEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const std::string runtime = MakeTempFolder("runtime");
        ::chmod(runtime.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // Text drawing needs fonts, hence a GUI application (on the offscreen platform).
        static int argc = 1;
        static char arg0[] = "script_test";
        static char* argv[] = {arg0, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
        TLogger::EnsureSocketFolder();
        auto boxes = std::make_unique<TRecordingMessageBox>();
        g_boxes = boxes.get();
        InstallMessageBoxes(std::move(boxes));
        RubyStart("ostiv_script_test");
        DefineRubyLoggerClass();
        DefineWebBrowserClass();
    }
    // Before the exit handlers, which Qt's own statics do not survive in the other order.
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QGuiApplication> m_app;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new TScriptEnvironment);

} // namespace

TRecordingMessageBox& Boxes()
{
    return *g_boxes;
}

TLogCapture::TLogCapture()
{
    const std::string path = TLogger::SocketPath();
    ::unlink(path.c_str());
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        ADD_FAILURE() << "cannot bind the log socket " << path;
}

TLogCapture::~TLogCapture()
{
    ::close(m_fd);
    ::unlink(TLogger::SocketPath().c_str());
}

std::vector<std::string> TLogCapture::Take()
{
    std::vector<std::string> lines;
    char buf[65536];
    while (true) {
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            break;
        std::string line(buf, static_cast<size_t>(n));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string MakeTempFolder(const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path base =
        fs::temp_directory_path() / ("ostiv_script_test_" + std::to_string(::getpid()));
    const fs::path dir = base / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::string FixturePath(const std::string& name)
{
    return std::string(OSTIV_SOURCE_DIR) + "/tests/script/fixtures/" + name;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string EvalError(const std::string& text)
{
    try {
        RubyEval(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::string EvalText(const std::string& text)
{
    const VALUE v = RubyEval("(" + text + "\n).to_s");
    return std::string(RSTRING_PTR(v), static_cast<size_t>(RSTRING_LEN(v)));
}

long EvalInt(const std::string& text)
{
    return NUM2LONG(RubyEval(text));
}

} // namespace ostiv::test
