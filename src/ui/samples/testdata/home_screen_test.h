// What the tests of the home screen's parts share: the log kept while a test runs, a scratch
// folder of the test's own with an empty fixtures folder in it, and no sample manager or
// server address left behind.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QString>

#include "sdkutils/log/log.h"
#include "src/ui/samples/home_log_capture_test.h"
#include "src/ui/samples/sample_scene_manager.h"

namespace kestrix::testing {

class HomeScreenTest : public ::testing::Test {
protected:
    explicit HomeScreenTest(const char* scratchName) : m_scratchName(scratchName) {}
    void SetUp() override {
        m_previous = setLogHandler({collectLog, nullptr});
        logLines.clear();
        scratch = QString::fromStdString(::testing::TempDir()) + QLatin1String(m_scratchName);
        QDir(scratch).removeRecursively();
        QDir().mkpath(scratch + "/fixtures");
    }
    void TearDown() override {
        if (TamiroSampleSceneManager::exists()) delete TamiroSampleSceneManager::instance();
        setLogHandler(m_previous);
        qunsetenv("KESTRIX_CONFIG_SERVER");
    }

    QString scratch;

private:
    const char* m_scratchName;
    LogHandler m_previous;
};

}  // namespace kestrix::testing
