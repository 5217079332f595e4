#pragma once

// A message box for tests: keeps what each box would have shown and answers questions with
// `answer` ("Nein" unless a test says otherwise).

#include "store/message_box.h"

#include <functional>
#include <string>
#include <vector>

namespace ostiv::test {

struct TShownBox
{
    std::string kind; // "information", "error" or "question"
    std::string caption;
    std::string text;
};

class TRecordingMessageBox final : public IMessageBox
{
public:
    void Information(const std::string& caption, const std::string& text) override
    {
        shown.push_back({"information", caption, text});
    }
    void Error(const std::string& caption, const std::string& text) override
    {
        shown.push_back({"error", caption, text});
    }
    bool Question(const std::string& caption, const std::string& text) override
    {
        shown.push_back({"question", caption, text});
        return onQuestion ? onQuestion(shown.back()) : answer;
    }
    std::vector<TShownBox> shown;
    bool answer = false;
    // When set, answers instead of `answer` (and may act as the person would meanwhile).
    std::function<bool(const TShownBox&)> onQuestion;
};

} // namespace ostiv::test
