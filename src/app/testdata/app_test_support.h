// Tests: an application object on the recording stand-ins inside a fresh per-user home, with
// message boxes recorded instead of shown and the process flags restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QString>
#include <QStringList>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scoped_env_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/app_message_box.h"
#include "src/app/native_paths.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/fake_app_services.h"
#include "src/app/testdata/file_text.h"

namespace kestrix::testing {

struct RecordedBox {
    QString title, text;
    int buttons;
    AppMessageKind kind;
};

inline std::vector<RecordedBox>& recordedBoxes() {
    static std::vector<RecordedBox> boxes;
    return boxes;
}

inline int recordingBox(QWidget*, const QString& title, const QString& text, int buttons,
                        AppMessageKind kind) {
    recordedBoxes().push_back({title, text, buttons, kind});
    return kButtonOk;
}

// The button answeringBox gives every box until a test sets another.
inline int& boxAnswer() {
    static int answer = kButtonOk;
    return answer;
}
inline int answeringBox(QWidget*, const QString& title, const QString& text, int buttons,
                        AppMessageKind kind) {
    recordedBoxes().push_back({title, text, buttons, kind});
    return boxAnswer();
}
// Boxes recorded and answered with that button from here on (AppTest restores the handler).
inline void answerBoxesWith(int answer) {
    boxAnswer() = answer;
    setAppMessageBoxHandler(answeringBox);
}

// The warnings logged while the step runs.
inline std::vector<std::string> warningsOf(const std::function<void()>& step) {
    std::vector<std::string> warnings;
    const LogHandler previous =
        setLogHandler({[](int level, const char* text, void* out) {
                           if (level == kLogWarning)
                               static_cast<std::vector<std::string>*>(out)->push_back(text);
                       },
                       &warnings});
    step();
    setLogHandler(previous);
    return warnings;
}

// The environment of an offline job run as a child process: the offscreen platform and the
// render-job options, none of the test's own console or software-GPU settings, and the job's
// data, settings, runtime and temporary folders under dir; then the extra entries.
inline kxos::ChildProcess::EnvChanges offlineJobEnvironment(
    const std::string& dir, const kxos::ChildProcess::EnvChanges& extra = {}) {
    kxos::ChildProcess::EnvChanges env = {{"QT_QPA_PLATFORM", "offscreen"},
                                          {"NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1"},
                                          {"KESTRIX_CONSOLE_CHILD", std::nullopt},
                                          {"NEBX_SOFTGPU_DEVICES", std::nullopt},
                                          {"NEBX_SOFTGPU_CONFIG", std::nullopt},
                                          {"XDG_DATA_HOME", dir + "/data"},
                                          {"XDG_CONFIG_HOME", dir + "/config"},
                                          {"XDG_RUNTIME_DIR", dir + "/run"},
                                          {"TMPDIR", dir + "/tmp"},
                                          // An ephemeral command-server port: runs never meet.
                                          {"KESTRIX_COMMAND_SERVER_PORT", "0"},
                                          // Nor on the live-link servers' fixed ports.
                                          {"KESTRIX_LIVE_LINK_PORT", "0"}};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

using kxos::ScopedEnv;

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_console = consoleMode;
        m_suppress = suppressMessageBoxes;
        recordedBoxes().clear();
        m_previousBox = setAppMessageBoxHandler(recordingBox);
    }
    void TearDown() override {
        app.reset();
        consoleMode = m_console;
        suppressMessageBoxes = m_suppress;
        setAppMessageBoxHandler(m_previousBox);
    }

    // One made before ends first (see AppLoopTest::startOn).
    TamiroApp& makeApp() {
        app.reset();
        app = std::make_unique<TamiroApp>(fakeAppServices(machine));
        return *app;
    }
    // Parses the arguments as the entry hands them over: the program's path first and the
    // arguments joined by blanks.
    CommandLineResult parse(const QStringList& args) {
        if (!app) makeApp();
        app->setProcessArguments(QStringList{"kestrix"} + args);
        return app->parseCommandLine(pathToBytes(args.join(' ')).constData());
    }
    std::string configPath() const { return home.path("config") + "/Kestrix/kestrix.ini"; }
    std::string logPath() const { return home.path("data") + "/Kestrix/debug_log.txt"; }

    kxos::ScratchHome home;
    FakeMachine machine;
    std::unique_ptr<TamiroApp> app;

private:
    bool m_console = false;
    bool m_suppress = false;
    AppMessageBoxHandler m_previousBox = nullptr;
};

}  // namespace kestrix::testing
