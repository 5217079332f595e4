#include "store/command_line.h"

#include <cstdio>
#include <cstdlib>

namespace ostiv {

std::string VersionLine(std::string_view program)
{
    return std::string(program) + " " + OSTIV_PROGRAM_VERSION;
}

std::optional<int> AnswerStandardOption(int argc, char** argv, std::string_view program,
                                        std::string_view help)
{
    if (argc < 2)
        return std::nullopt;
    const std::string_view first = argv[1];
    std::string text;
    if (first == "--version")
        text = VersionLine(program) + "\n";
    else if ((first == "--help" || first == "-h") && !help.empty())
        text = std::string(help);
    else
        return std::nullopt;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written ? kExitDone : kExitFailure;
}

int UsageFailure(std::string_view program, std::string_view message)
{
    std::fprintf(stderr, "%.*s: %.*s\nAufruf: %.*s --help\n", static_cast<int>(program.size()),
                 program.data(), static_cast<int>(message.size()), message.data(),
                 static_cast<int>(program.size()), program.data());
    return kExitUsage;
}

std::string TakeStartNotice()
{
    const char* notice = std::getenv("OSTIV_START_NOTICE");
    std::string text = notice != nullptr ? notice : "";
    ::unsetenv("OSTIV_START_NOTICE");
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace ostiv
