// Which message boxes the programs get: dialogs for a person, standard error when unattended.

#include "script/ui/qt_message_box.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace ostiv {
namespace {

TEST(ProgramMessageBoxes, UnattendedWritesToStandardErrorAndAnswersNo)
{
    ::setenv("OSTIV_UNATTENDED", "1", 1);
    InstallProgramMessageBoxes();
    EXPECT_NE(dynamic_cast<TStderrMessageBox*>(&MessageBoxes()), nullptr);
    ::testing::internal::CaptureStderr();
    MessageBoxes().Error(kErrorCaption, "Die Datei fehlt.");
    const bool yes = MessageBoxes().Question(kQuestionCaption, "Messung speichern?");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Fehler: Die Datei fehlt.\nFrage: Messung speichern?\n");
    EXPECT_FALSE(yes);
}

TEST(ProgramMessageBoxes, WithAPersonThereAreDialogs)
{
    for (const char* value : {"0", ""}) {
        ::setenv("OSTIV_UNATTENDED", value, 1);
        InstallProgramMessageBoxes();
        EXPECT_NE(dynamic_cast<TQtMessageBox*>(&MessageBoxes()), nullptr) << value;
    }
    ::unsetenv("OSTIV_UNATTENDED");
    InstallProgramMessageBoxes();
    EXPECT_NE(dynamic_cast<TQtMessageBox*>(&MessageBoxes()), nullptr);
    InstallMessageBoxes(nullptr);
    EXPECT_NE(dynamic_cast<TStderrMessageBox*>(&MessageBoxes()), nullptr);
}

} // namespace
} // namespace ostiv
