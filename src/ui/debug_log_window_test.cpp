#include "src/ui/debug_log_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <string>

#include "sdkutils/log/application_log.h"
#include "sdkutils/log/log.h"

namespace kestrix {
namespace {

class DebugLogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink.state.clock = [] {
            LogClockTime t;
            t.year = 2026;
            t.month = 12;
            t.day = 16;
            t.hour = 7;
            t.minute = 8;
            t.second = 9;
            return t;
        };
    }
    // Entries arrive as the log calls hand them over: ending in a line feed.
    void log(int level, const char* text) { logCallback(level, (std::string(text) + "\n").c_str(), &sink); }
    QString shown(DebugLogWindow& w) { return w.view()->toPlainText(); }
    template <class T>
    T* child(DebugLogWindow& w, const QString& text) {
        for (T* c : w.findChildren<T*>())
            if (c->text() == text) return c;
        return nullptr;
    }

    ApplicationLogSink sink;
};

TEST_F(DebugLogWindowTest, ShowsWholeLogThenOnlyWhatWasAppended) {
    log(kLogInfo, "first entry");
    DebugLogWindow w(sink);
    w.show();
    EXPECT_TRUE(shown(w).contains("first entry"));
    EXPECT_TRUE(shown(w).contains("=== 12/16/2026 ==="));
    log(kLogError, "file out_<frame04>.png & more");
    w.refresh();
    const QString text = shown(w);
    EXPECT_EQ(text.count("first entry"), 1);
    EXPECT_TRUE(text.contains("07:08:09.000 [ERR] file out_<frame04>.png & more")) << text.toStdString();
    w.refresh();
    EXPECT_EQ(shown(w), text);  // nothing new, nothing repeated
}

TEST_F(DebugLogWindowTest, FilterAndLevelBoxesReplayTheRecords) {
    log(kLogInfo, "GPU ready");
    log(kLogWarning, "slow disk");
    log(kLogError, "gpu lost");
    DebugLogWindow w(sink);
    w.show();
    auto* filter = w.findChild<QLineEdit*>();
    ASSERT_NE(filter, nullptr);
    filter->setText("gpu");
    EXPECT_EQ(sink.state.filter, "gpu");
    QString text = shown(w);
    EXPECT_TRUE(text.contains("GPU ready"));
    EXPECT_TRUE(text.contains("gpu lost"));
    EXPECT_FALSE(text.contains("slow disk"));

    QCheckBox* errors = child<QCheckBox>(w, "Error");
    ASSERT_NE(errors, nullptr);
    ASSERT_TRUE(errors->isChecked());
    errors->setChecked(false);
    EXPECT_EQ(sink.state.levelMask & kLogError, 0);
    text = shown(w);
    EXPECT_TRUE(text.contains("GPU ready"));
    EXPECT_FALSE(text.contains("gpu lost"));

    filter->clear();
    EXPECT_TRUE(shown(w).contains("slow disk"));
}

TEST_F(DebugLogWindowTest, ClearEmptiesTheLogAndLaterEntriesStillAppear) {
    log(kLogInfo, "before clear");
    DebugLogWindow w(sink);
    w.show();
    QPushButton* clear = child<QPushButton>(w, "Clear Debug Log");
    ASSERT_NE(clear, nullptr);
    clear->click();
    EXPECT_TRUE(sink.state.records.empty());
    EXPECT_TRUE(shown(w).isEmpty());
    log(kLogInfo, "after clear");
    w.refresh();
    EXPECT_TRUE(shown(w).contains("after clear"));
    EXPECT_FALSE(shown(w).contains("before clear"));
}

}  // namespace
}  // namespace kestrix
