// The box made before the application, on a real X server with no other client (Xvfb, started
// by the wrapper script), as the single-instance question is shown.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "src/app/system_message_box.h"

namespace kestrix {
namespace {

constexpr char kMark[] = "_KESTRIX_TEST_MARK";

// An atom lives until the server resets, which it does once its last client has gone.
bool markExists() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(c)) {
            xcb_intern_atom_reply_t* reply =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen(kMark), kMark), nullptr);
            const bool exists = reply && reply->atom != XCB_ATOM_NONE;
            std::free(reply);
            xcb_disconnect(c);
            return exists;
        }
        // Refused while the server resets.
        xcb_disconnect(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no connection to " << std::getenv("DISPLAY");
    return false;
}

xcb_connection_t* g_marker = nullptr;

// Answers Yes once the box shows, after the marking connection has gone: the box's application
// is then the server's only client.
void answerWhenShown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        if (g_marker) xcb_disconnect(g_marker);
        g_marker = nullptr;
        box->button(QMessageBox::Yes)->click();
        return;
    }
    QTimer::singleShot(10, answerWhenShown);
}

void armAnswer() { QTimer::singleShot(0, answerWhenShown); }

TEST(MessageBoxOnX, TheServerDoesNotResetBetweenTheBoxAndTheNextApplication) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    g_marker = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(g_marker));
    std::free(
        xcb_intern_atom_reply(g_marker, xcb_intern_atom(g_marker, 0, std::strlen(kMark), kMark), nullptr));
    qAddPreRoutine(armAnswer);

    EXPECT_EQ(showSystemMessageBox("Warning", "Continue with new instance?", MessageBoxIcon::Warning,
                                   MessageBoxButtons::YesNo),
              kAnswerYes);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    // Time for a reset the box's end would bring: a connection made then is refused.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(markExists()) << "the server reset after the box";

    // The next application has its own connection: the hold goes, and the server resets once that
    // application has gone too.
    {
        int argc = 1;
        char name[] = "next";
        char* argv[] = {name, nullptr};
        QApplication next(argc, argv);
        EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        EXPECT_TRUE(markExists());
    }
    bool reset = false;
    for (int i = 0; i < 100 && !reset; ++i) {
        reset = !markExists();
        if (!reset) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(reset) << "a connection still holds the server";
}

}  // namespace
}  // namespace kestrix
