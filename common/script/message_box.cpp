#include "message_box.h"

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

} // namespace ostiv
