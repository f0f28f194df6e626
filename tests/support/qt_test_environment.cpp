// Every test of the program runs inside one QApplication, on the offscreen platform unless the
// program names another (an Xvfb program: xcb), which is chosen before the application exists.
// kestrix_tests and kestrix_xvfb_tests build this file into the programs that ask for it
// (QT_APPLICATION <program name>); with APPLICATION_NAMES the application's names are set as
// the entry sets them, with WEBENGINE WebEngine's needs are met first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <memory>

#ifdef KESTRIX_QT_TEST_WEBENGINE
#include <unistd.h>
#endif

#ifndef KESTRIX_QT_TEST_PROGRAM
#error "KESTRIX_QT_TEST_PROGRAM names the test program (QT_APPLICATION of kestrix_tests)"
#endif
#ifndef KESTRIX_QT_TEST_PLATFORM
#define KESTRIX_QT_TEST_PLATFORM "offscreen"
#endif

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", KESTRIX_QT_TEST_PLATFORM);
#ifdef KESTRIX_QT_TEST_WEBENGINE
        // Shared GL contexts, no GPU on the virtual display, and no sandbox when running as root
        // (Chromium refuses it there).
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
#ifdef KESTRIX_QT_TEST_APPLICATION_NAMES
        QCoreApplication::setApplicationName("Kestrix");
        QCoreApplication::setOrganizationName("Morvek Group");
#endif
    }
    void TearDown() override { m_app.reset(); }

private:
    char m_name[sizeof(KESTRIX_QT_TEST_PROGRAM)] = KESTRIX_QT_TEST_PROGRAM;
    char* m_argv[2] = {m_name, nullptr};
    int m_argc = 1;
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
