#include "sdkutils/base/progress_callback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "sdkutils/base/error_code.h"

namespace TsUtils {
namespace {

using Lines = std::vector<std::pair<int, std::string>>;

std::string formatV(const char* format, va_list args) {
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

class RecordingCallback : public MessageTextCallback {
public:
    void setProgress(int current) override { progress = current; }
    int getProgress() override { return progress; }
    void onMessage(int level, const char* text) override { lines.emplace_back(level, text); }
    void onStage(const char* stage, int total, int current) override {
        calls.push_back(std::string("stage ") + stage + " " + std::to_string(total) + " " +
                        std::to_string(current) + " total before " + std::to_string(getTotal()));
    }
    void onStageStarted() override { calls.push_back("started progress " + std::to_string(progress)); }

    int progress = 0;
    Lines lines;
    std::vector<std::string> calls;
};

TEST(ProgressCallbackTest, SetTotalStoresAtLeastOneAndReturnsThePrevious) {
    RecordingCallback cb;
    EXPECT_EQ(cb.getTotal(), 0);
    EXPECT_EQ(cb.setTotal(0), 0);
    EXPECT_EQ(cb.getTotal(), 1);
    cb.setTotal(-5);
    EXPECT_EQ(cb.getTotal(), 1);
    EXPECT_EQ(cb.setTotal(7), 1);
    EXPECT_EQ(cb.getTotal(), 7);
    cb.addTotal(3);
    EXPECT_EQ(cb.getTotal(), 10);
    EXPECT_EQ(cb.resetProgress(), 1);
    EXPECT_EQ(cb.getTotal(), 0);
}

TEST(ProgressCallbackTest, MessagesReachTheSinkAtTheirLevels) {
    RecordingCallback cb;
    cb.info("i%d", 1);
    cb.warning("w%s", "x");
    cb.error("e");
    cb.summary("%d plugin(s) loaded successfully", 2);
    cb.report(30000, "Setting up %i thread(s)\n", 4);
    EXPECT_EQ(cb.lines, (Lines{{39998, "i1"},
                               {19998, "wx"},
                               {9998, "e"},
                               {20000, "2 plugin(s) loaded successfully"},
                               {30000, "Setting up 4 thread(s)\n"}}));
}

TEST(ProgressCallbackTest, DebugServerTextsAndErrorReportsReachTheSink) {
    RecordingCallback cb;
    cb.debug("Received %s from %s", "TM_PING", "10.0.0.2");
    cb.message(kProgressServerText, "Server %s:%d: %s", "10.0.0.2", 20204, "Render completed");
    ErrorCode error;
    cb.report(error);
    EXPECT_EQ(cb.lines, (Lines{{49998, "Received TM_PING from 10.0.0.2"},
                               {29000, "Server 10.0.0.2:20204: Render completed"},
                               {0, "No error"}}));
}

TEST(ProgressCallbackTest, StateStartsRunningAndKeepsWhatWasSet) {
    RecordingCallback cb;
    EXPECT_EQ(cb.getState(), kProgressRun);
    for (int32_t state : {kProgressStop, kProgressState4, kProgressRestartPass, kProgressRun}) {
        cb.setState(state);
        EXPECT_EQ(cb.getState(), state);
    }
}

TEST(ProgressCallbackTest, StartStageTellsTheStageThenSetsTotalAndProgress) {
    RecordingCallback cb;
    cb.startStage("Parsing", 0, 4);
    EXPECT_EQ(cb.calls, (std::vector<std::string>{"stage Parsing 0 4 total before 0", "started progress 4"}));
    EXPECT_EQ(cb.getTotal(), 1);
}

TEST(ProgressCallbackTest, PrintErrorIndentsCausesByTwoSpaces) {
    RecordingCallback cb;
    cb.printError(ErrorCode());
    EXPECT_EQ(cb.lines, (Lines{{0, "No error"}}));

    cb.lines.clear();
    ErrorCode cause = makeError(nullptr, 5);
    ErrorCode inner = wrapError(cause, "PFileStream::Open", 2, "(2) No such file");
    ErrorCode outer = wrapError(inner, "loadScene", -1, "Cannot read %s", "a.tsscene");
    cb.printError(outer);
    EXPECT_EQ(cb.lines, (Lines{{0, "[loadScene] -1: Cannot read a.tsscene"},
                               {0, "  [PFileStream::Open] 2: (2) No such file"},
                               {0, "  5"}}));
}

class Extension : public ProgressMessageExtension {
public:
    explicit Extension(PluginBase* owner) : m_owner(owner) {}
    PluginBase* getPlugin() override { return m_owner; }
    void message(int level, const char* format, va_list args, void* reserved) override {
        lines.emplace_back(level, formatV(format, args));
        EXPECT_EQ(reserved, nullptr);
    }
    Lines lines;

private:
    PluginBase* m_owner;
};

TEST(ProgressCallbackTest, ExtensionReceivesMessagesOnlyWhileEnabled) {
    RecordingCallback cb;
    Extension ext(&cb);
    cb.info("before %d", 0);
    cb.addInterface(&ext, 0);
    cb.info("disabled %d", 1);
    ext.enabled = 1;
    cb.warning("enabled %d", 2);
    cb.report(7, "%s|%s", "a", "b");
    EXPECT_EQ(ext.lines, (Lines{{19998, "enabled 2"}, {7, "a|b"}}));
    EXPECT_EQ(cb.lines.size(), 4u);
    EXPECT_EQ(cb.lines.back(), (std::pair<int, std::string>{7, "a|b"}));
    cb.removeInterface(&ext);
}

TEST(ProgressCallbackTest, OncePairsAreRememberedAcrossResets) {
    RecordingCallback cb;
    EXPECT_EQ(cb.newInterface(kProgressCallbackOnceID), nullptr);
    cb.resetProgress();
    auto* once = static_cast<ProgressCallbackOnce*>(cb.newInterface(kProgressCallbackOnceID));
    ASSERT_NE(once, nullptr);
    EXPECT_STREQ(once->getInterfaceName(), "EXT_PROGRESS_CALLBACK_ONCE");
    EXPECT_EQ(once->getPlugin(), &cb);
    int key = 0;
    EXPECT_TRUE(once->isNew(&key, 3));
    EXPECT_TRUE(once->isNew(&key, 3));  // asking changes nothing
    EXPECT_TRUE(once->once(&key, 3));
    EXPECT_FALSE(once->once(&key, 3));
    EXPECT_FALSE(once->isNew(&key, 3));
    EXPECT_TRUE(once->once(&key, 4));
    EXPECT_TRUE(once->once(nullptr, 3));
    cb.resetProgress();  // keeps the same set
    EXPECT_EQ(cb.newInterface(kProgressCallbackOnceID), once);
    EXPECT_FALSE(once->once(&key, 3));
    EXPECT_TRUE(once->remove(&key, 3));
    EXPECT_FALSE(once->remove(&key, 3));
    EXPECT_TRUE(once->once(&key, 3));
    once->clearPairs();
    EXPECT_TRUE(once->isNew(&key, 4));
    EXPECT_TRUE(once->once(&key, 4));
}

class Listener : public ProgressListener {
public:
    Listener(std::vector<std::string>* log, const char* name) : m_log(log), m_name(name) {}
    void onProgressNotify(int value) override { m_log->push_back(m_name + std::to_string(value)); }

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

TEST(ProgressCallbackTest, ListenersAreToldInTableOrder) {
    RecordingCallback cb;
    std::vector<std::string> log;
    Listener a(&log, "a"), b(&log, "b"), c(&log, "c");
    EXPECT_EQ(cb.addListener(&a), 1);
    EXPECT_EQ(cb.addListener(&a), 0);
    EXPECT_EQ(cb.addListener(&b), 1);
    EXPECT_EQ(cb.addListener(&c), 1);
    EXPECT_EQ(cb.hasListener(&b), 1);
    cb.notifyListeners(1);
    EXPECT_EQ(cb.removeListener(&a), 1);  // c takes a's place
    EXPECT_EQ(cb.removeListener(&a), 0);
    EXPECT_EQ(cb.hasListener(&a), 0);
    cb.notifyListeners(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "c1", "c2", "b2"}));
}

}  // namespace
}  // namespace TsUtils
