// Every test of the program runs inside one QApplication on the offscreen platform, so that no
// display is needed; the platform is chosen before the application exists. kestrix_tests builds
// this file into the programs that ask for it (QT_APPLICATION <program name>); with
// APPLICATION_NAMES the application's names are set as the entry sets them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <memory>

#ifndef KESTRIX_QT_TEST_PROGRAM
#error "KESTRIX_QT_TEST_PROGRAM names the test program (kestrix_tests QT_APPLICATION)"
#endif

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
