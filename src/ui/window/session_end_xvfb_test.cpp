// The desktop session's end and save, on a real X server (Xvfb, started by the wrapper script),
// through a session manager of the test's own that speaks the real protocol to the program: a
// logout during a final render goes on and the program's end stops the render as its Abort
// does; a save of the session that goes on leaves the program and its render running; an
// unsaved scene is asked about once, where the session lets the program ask.
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sdkutils/log/log.h"
#include "src/app/task_info.h"
#include "src/editing/undo_stack.h"
#include "src/ui/dialogs/progress/render_progress_dialog.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/window/home_screen_link.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/test_session_manager.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/window_panels.h"

namespace kestrix {
namespace {

// The manager starts before the application object, so that SESSION_MANAGER names it when the
// application connects, as on a desktop.
testing::TestSessionManager& sessionManager() {
    static testing::TestSessionManager manager;
    return manager;
}
std::string& sessionManagerError() {
    static std::string error;
    return error;
}
class SessionManagerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!sessionManager().start(sessionManagerError()) && sessionManagerError().empty())
            sessionManagerError() = "the session manager did not start";
    }
};
[[maybe_unused]] ::testing::Environment* const kSessionManager =
    ::testing::AddGlobalTestEnvironment(new SessionManagerEnvironment);
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    testing::registerXcbApplication("session_end_xvfb_test");

constexpr int kDiscard = 0x800000;

bool has(const std::vector<std::string>& words, const char* word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

class SessionEnd : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        ASSERT_TRUE(sessionManagerError().empty()) << sessionManagerError();
        testing::answerBoxesWith(kButtonCancel);
        m_quitOnClose = QGuiApplication::quitOnLastWindowClosed();
        startApplication();
    }
    void TearDown() override {
        stopLogging();
        QGuiApplication::setQuitOnLastWindowClosed(m_quitOnClose);
        WindowOnCore::TearDown();
    }
    // The application with its window shown and active on the render sample.
    void startApplication() {
        window = nullptr;
        app.reset();
        startWindow();
        ASSERT_FALSE(HasFatalFailure());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->panels().renderSetup->setCore(app->core());
        ASSERT_TRUE(openForRenderJobs("render_sample.tsscene"));
        testing::recordedBoxes().clear();
    }
    // A still started from the render setup, the user's way, rendering its first samples.
    void startStill(const char* file) {
        TamiroRenderStartDialog* dialog = openRenderSetup();
        ASSERT_TRUE(dialog);
        dialog->stillRadio->click();
        dialog->setRenderSize(320, 180);
        dialog->samples->setValue(100000);
        dialog->fileName->setText(QString::fromStdString(home.path(file)));
        dialog->outputAccepted = false;
        dialog->startButton->click();
        ASSERT_TRUE(tickUntilJobSamples());
        ASSERT_TRUE(progressBlocksTheWindow());
    }
    bool stillRuns() const { return app->offlineJobs().currentOfflineJob().isRunning(); }
    // The manager's words until the program's save is done, while the program runs its ticks.
    std::vector<std::string> untilSaveDone() {
        std::vector<std::string> words;
        tickUntil(30, [&] {
            for (std::string& word : sessionManager().takeReports()) words.push_back(std::move(word));
            return has(words, "save-done 1") || has(words, "save-done 0");
        });
        return words;
    }
    // The manager's word to end, with the program's event loop running as in the program: what
    // the loop returns (99 when it did not end), and whether the application said it quits.
    int dieAndRun(bool& aboutToQuit) {
        aboutToQuit = false;
        const QMetaObject::Connection said =
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&aboutToQuit] { aboutToQuit = true; });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(30000);
        sessionManager().die();
        const int code = QCoreApplication::exec();
        QObject::disconnect(said);
        return code;
    }
    void startLogging() {
        m_lines.clear();
        m_previousLog = setLogHandler({[](int, const char* text, void* out) {
                                           static_cast<std::vector<std::string>*>(out)->push_back(text);
                                       },
                                       &m_lines});
        m_logging = true;
    }
    // The application ends as the program's does after its loop; its end puts back the log
    // handler from before it, in place of the test's.
    void endApplication() {
        window = nullptr;
        app.reset();
        m_logging = false;
    }
    // The lines logged since startLogging stay; the handler from before comes back.
    void stopLogging() {
        if (m_logging) setLogHandler(m_previousLog);
        m_logging = false;
    }
    bool logged(const char* text) const {
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

private:
    bool m_quitOnClose = true;
    bool m_logging = false;
    LogHandler m_previousLog;
    std::vector<std::string> m_lines;
};

// A save of the session that is no logout, with or without room for questions, before and
// during a still: nothing is asked of an unchanged scene, the save is done, the window stays
// and the still renders on. Qt's own answer closed every window (the program ended on a mere
// save), or, during the still, failed the save at the progress window's refusal.
TEST_F(SessionEnd, ASaveOfTheSessionLeavesTheProgramAndItsStillRunning) {
    for (const bool still : {false, true}) {
        if (still) startStill("at_the_save.png");
        for (const bool interaction : {true, false}) {
            SCOPED_TRACE(std::string(still ? "during a still" : "without one") +
                         (interaction ? ", questions allowed" : ", no questions"));
            sessionManager().requestSave(interaction);
            const std::vector<std::string> words = untilSaveDone();
            EXPECT_TRUE(has(words, "save-done 1"));
            EXPECT_FALSE(has(words, "interact-request")) << "nothing to ask";
            EXPECT_TRUE(testing::recordedBoxes().empty());
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(stillRuns(), still);
            sessionManager().saveComplete();
            QTest::qWait(50);
        }
    }
    const OfflineRenderTaskInfo& job = app->offlineJobs().currentOfflineJob();
    const int done = job.samples - job.samplesLeft;
    EXPECT_TRUE(tickUntil(30, [&] { return stillRuns() && job.samples - job.samplesLeft > done; }))
        << "the still renders on";
}

// A logout during a still with an unchanged scene: nothing is asked, the logout goes on, and at
// the manager's word to end the event loop ends (the application says it quits); the program's
// end then stops the still as its Abort does, with its line in the log. Before, the progress
// window's refusal of Qt's close cancelled the logout without a word.
TEST_F(SessionEnd, ALogoutDuringAStillGoesOnAndTheEndStopsItAsItsAbortDoes) {
    startStill("at_the_logout.png");
    sessionManager().requestLogout(true);
    const std::vector<std::string> words = untilSaveDone();
    EXPECT_TRUE(has(words, "save-done 1"));
    EXPECT_FALSE(has(words, "interact-done 1")) << "the logout is not cancelled";
    EXPECT_TRUE(testing::recordedBoxes().empty());
    EXPECT_TRUE(stillRuns()) << "the save stops nothing";

    bool aboutToQuit = false;
    EXPECT_EQ(dieAndRun(aboutToQuit), 0);
    EXPECT_TRUE(aboutToQuit);
    EXPECT_TRUE(testing::recordedBoxes().empty()) << "the end asks nothing either";
    startLogging();
    endApplication();
    EXPECT_TRUE(logged("The program ended during a final render (the desktop session ended)"));
    EXPECT_TRUE(logged("Snapshot render aborted")) << "ended as its Abort ends it";
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(home.path("at_the_logout.png"))));
}

// A logout with unsaved scene changes. Where the session lets the program ask, the window's
// question comes once: Discard, and the end that follows asks nothing again (it asked a second
// time); Cancel cancels the logout and the program runs on. Where the session allows no
// question, none comes, at the save or at the end (the end's close asked), and the log names
// the scene whose changes were not saved.
TEST_F(SessionEnd, UnsavedChangesAreAskedAboutOnceAtALogout) {
    const struct {
        bool interaction;
        int answer;
        bool goesOn;
        const char* name;
    } cases[] = {
        {true, kDiscard, true, "asked, Discard: the logout goes on"},
        {true, kButtonCancel, false, "asked, Cancel: the logout is cancelled"},
        {false, kButtonCancel, true, "no room to ask"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!app) startApplication();
        ASSERT_FALSE(HasFatalFailure());
        app->editing().sceneUndoStack().forgetSavedState();
        ASSERT_TRUE(app->editing().sceneUndoStack().isModified());
        testing::recordedBoxes().clear();
        testing::boxAnswer() = c.answer;
        sessionManager().requestLogout(c.interaction);
        const std::vector<std::string> words = untilSaveDone();
        EXPECT_EQ(has(words, "interact-request"), c.interaction);
        EXPECT_EQ(has(words, "interact-done 1"), !c.goesOn) << "the logout is cancelled";
        EXPECT_TRUE(has(words, c.goesOn ? "save-done 1" : "save-done 0"));
        ASSERT_EQ(testing::recordedBoxes().size(), c.interaction ? 1u : 0u);
        if (c.interaction)
            EXPECT_TRUE(testing::recordedBoxes()[0].text.startsWith("The scene has been modified."));
        EXPECT_TRUE(window->isVisible()) << "the save closes nothing";
        if (!c.goesOn) {
            // The manager tells the program, which runs on.
            sessionManager().cancelShutdown();
            QTest::qWait(50);
            EXPECT_TRUE(window->isVisible());
            continue;
        }
        startLogging();
        bool aboutToQuit = false;
        EXPECT_EQ(dieAndRun(aboutToQuit), 0) << "the end is not refused";
        stopLogging();
        EXPECT_TRUE(aboutToQuit);
        EXPECT_EQ(testing::recordedBoxes().size(), c.interaction ? 1u : 0u) << "asked once at most";
        EXPECT_TRUE(
            logged("The desktop session ended: the unsaved changes to the scene render_sample.tsscene "
                   "were not saved."));
        endApplication();
    }
}

// The window's own close ends the program through the quit that Qt posts at the last window's
// close, the event the session manager's word to end comes as too: it is no session end, also
// with the home window over the window, which the close closes first. The scene's question
// comes once, and the log says nothing of a desktop session.
TEST_F(SessionEnd, TheWindowsOwnCloseIsNoSessionEnd) {
    QGuiApplication::setQuitOnLastWindowClosed(true);
    for (const bool home : {false, true}) {
        SCOPED_TRACE(home ? "the home window over the window" : "the window alone");
        if (!app) startApplication();
        ASSERT_FALSE(HasFatalFailure());
        if (home) {
            window->homeLink().showHomeWindow(false);
            ASSERT_TRUE(window->homeLink().homeWindow() && window->homeLink().homeWindow()->isVisible());
        }
        app->editing().sceneUndoStack().forgetSavedState();
        testing::recordedBoxes().clear();
        testing::boxAnswer() = kDiscard;
        startLogging();
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(30000);
        // As the title bar's close reaches the window.
        QCoreApplication::postEvent(window->windowHandle(), new QCloseEvent);
        EXPECT_EQ(QCoreApplication::exec(), 0) << "the close ends the program";
        stopLogging();
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        EXPECT_EQ(testing::recordedBoxes().size(), 1u);
        EXPECT_FALSE(logged("desktop session"));
        endApplication();
    }
}

}  // namespace
}  // namespace kestrix
