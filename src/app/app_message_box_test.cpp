/*
 * Checks the three ways a message box gets answered: by the styled dialog, by a replacement
 * handler, or at once when nobody can answer. The handler and the unattended counter are
 * process-wide, so the tests install the handler they need first and put one back at the end.
 * Boxes reach the dialog only while suppressMessageBoxes and consoleMode are off.
 */
#include "src/app/app_message_box.h"

#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "src/ui/dialogs/testdata/modal_answers.h"

namespace kestrix {
namespace {

int g_asked = 0;
// Ignores the buttons offered, so a No from a box with OK alone can only have come from here.
int answerNo(QWidget*, const QString&, const QString&, int, AppMessageKind) {
    ++g_asked;
    return kButtonNo;
}

TEST(AppMessageBox, TheApplicationsBoxIsTheStyledOneWithItsKindAsType) {
    const AppMessageBoxHandler previous = setAppMessageBoxHandler(nullptr);  // other tests leave theirs
    testing::ModalAnswers answers({"No"});
    EXPECT_EQ(showAppMessageBox(nullptr, "Overwrite?", "It exists.", kButtonYes | kButtonNo,
                                AppMessageKind::Question),
              int(kButtonNo));
    ASSERT_EQ(answers.seen().size(), 1u);
    // The kind is passed on as its number: Question is 4.
    EXPECT_EQ(answers.seen()[0].type, 4);
    EXPECT_EQ(answers.seen()[0].buttons, (QStringList{"Yes", "No"}));
    EXPECT_EQ(answers.seen()[0].objectNames, (QStringList{"primaryButton", "secondaryButton"}));
    setAppMessageBoxHandler(previous);
}

TEST(AppMessageBox, AHandlerAnswersInsteadOfTheBoxAndNullPutsTheBoxBack) {
    setAppMessageBoxHandler(nullptr);
    // The handler returned here is the styled box, installed by the line before.
    const AppMessageBoxHandler previous = setAppMessageBoxHandler(answerNo);
    g_asked = 0;
    EXPECT_EQ(showAppMessageBox(nullptr, "t", "x", kButtonOk, AppMessageKind::Warning), int(kButtonNo));
    EXPECT_EQ(g_asked, 1);
    setAppMessageBoxHandler(nullptr);
    testing::ModalAnswers answers({""});
    EXPECT_EQ(showAppMessageBox(nullptr, "t", "x", kButtonOk, AppMessageKind::Warning), int(kButtonCancel))
        << "closed without a click";
    EXPECT_EQ(answers.seen().size(), 1u);
    // Still 1: the second box did not go through answerNo.
    EXPECT_EQ(g_asked, 1);
    setAppMessageBoxHandler(previous);
}

// A box nobody can answer (the program without a screen, a host's task) is told on standard
// error and answered as closed without a click at once; outside the scope the box is shown.
TEST(AppMessageBox, AnUnattendedBoxIsToldOnStandardErrorAndAnsweredWithoutWaiting) {
    const AppMessageBoxHandler previous = setAppMessageBoxHandler(nullptr);
    {
        const UnattendedBoxes unattended;
        EXPECT_TRUE(nobodyAnswersBoxes());
        // Were the box shown, Yes would come back instead of Cancel.
        testing::ModalAnswers answers({"Yes"});
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(showAppMessageBox(nullptr, "Error loading scene", "Press OK.", kButtonYes | kButtonNo,
                                    AppMessageKind::Alert),
                  int(kButtonCancel));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Error loading scene\nPress OK.\n"), std::string::npos) << err;
        EXPECT_TRUE(answers.seen().empty());
    }
    // An inactive scope holds no counter, so the count stays at the 0 the block above returned it
    // to.
    const UnattendedBoxes inactive(false);
    EXPECT_FALSE(nobodyAnswersBoxes());
    testing::ModalAnswers answers({"Yes"});
    EXPECT_EQ(showAppMessageBox(nullptr, "Open?", "Sure?", kButtonYes | kButtonNo, AppMessageKind::Question),
              int(kButtonYes));
    EXPECT_EQ(answers.seen().size(), 1u);
    setAppMessageBoxHandler(previous);
}

}  // namespace
}  // namespace kestrix
