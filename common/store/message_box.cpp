#include "store/message_box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ostiv {

namespace {

void WriteLine(const std::string& caption, const std::string& text)
{
    std::string line = caption + ": " + text;
    // One line per box, so a log reader can tell the boxes apart.
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

IModalWaitWatch* g_modalWaitWatch = nullptr;

std::unique_ptr<IMessageBox>& Installed()
{
    static std::unique_ptr<IMessageBox> boxes = std::make_unique<TStderrMessageBox>();
    return boxes;
}

} // namespace

void TStderrMessageBox::Information(const std::string& caption, const std::string& text)
{
    WriteLine(caption, text);
}

void TStderrMessageBox::Error(const std::string& caption, const std::string& text)
{
    WriteLine(caption, text);
}

bool TStderrMessageBox::Question(const std::string& caption, const std::string& text)
{
    WriteLine(caption, text);
    return false;
}

IMessageBox& MessageBoxes()
{
    return *Installed();
}

std::unique_ptr<IMessageBox> InstallMessageBoxes(std::unique_ptr<IMessageBox> boxes)
{
    if (!boxes)
        boxes = std::make_unique<TStderrMessageBox>();
    Installed().swap(boxes);
    return boxes;
}

bool Unattended()
{
    const char* v = std::getenv("OSTIV_UNATTENDED");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

IModalWaitWatch* InstallModalWaitWatch(IModalWaitWatch* watch)
{
    IModalWaitWatch* previous = g_modalWaitWatch;
    g_modalWaitWatch = watch;
    return previous;
}

TModalWait::TModalWait() : m_watch(g_modalWaitWatch)
{
    if (m_watch)
        m_token = m_watch->BeginModalWait();
}

TModalWait::~TModalWait()
{
    // The watch that heard of the beginning hears of the end, even if another came meanwhile.
    if (m_watch)
        m_watch->EndModalWait(m_token);
}

} // namespace ostiv
