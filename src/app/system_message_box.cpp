#include "src/app/system_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef KESTRIX_ENTRY_HOLDS_X_DISPLAY
#include <xcb/xcb.h>
#endif

#include "sdkutils/log/process_flags.h"

namespace kestrix {

bool canShowWindows() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

namespace {

int firstButton(MessageBoxButtons buttons) {
    return buttons == MessageBoxButtons::YesNo ? kAnswerYes : kAnswerOk;
}

#ifdef KESTRIX_ENTRY_HOLDS_X_DISPLAY
// An X server with no other client (Xvfb without a window manager) resets once the box's own
// application closes its connection, and refuses the connections that come during the reset:
// the application made next, at once, could not open the display. A connection of ours holds
// the server from the box's end until the next application has its own.
xcb_connection_t* g_heldDisplay = nullptr;

void releaseHeldDisplay() {
    if (!g_heldDisplay) return;
    xcb_disconnect(g_heldDisplay);
    g_heldDisplay = nullptr;
}

// With the box's application still connected, so that the server has a client throughout.
void holdDisplay() {
    if (g_heldDisplay || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    // Qt calls these as each later application starts, once its platform has its display.
    static const bool released = (qAddPreRoutine(releaseHeldDisplay), true);
    (void)released;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    g_heldDisplay = connection;
}
#else
void holdDisplay() {}
#endif

int qtMessageBox(const char* title, const char* text, MessageBoxIcon icon, MessageBoxButtons buttons) {
    QCoreApplication* existing = QCoreApplication::instance();
    if (suppressMessageBoxes || (!existing && !canShowWindows()) ||
        (existing && !qobject_cast<QApplication*>(existing))) {
        std::printf("%s\n%s\n", title, text);
        return firstButton(buttons);
    }
    // The box needs an application; made only for it, it is gone again before any other.
    static int argc = 1;
    static char name[] = "app";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> own;
    if (!existing) own = std::make_unique<QApplication>(argc, argv);

    const QMessageBox::Icon qtIcon = icon == MessageBoxIcon::Error     ? QMessageBox::Critical
                                     : icon == MessageBoxIcon::Warning ? QMessageBox::Warning
                                                                       : QMessageBox::Information;
    const QMessageBox::StandardButtons qtButtons =
        buttons == MessageBoxButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
    QMessageBox box(qtIcon, QString::fromUtf8(title), QString::fromUtf8(text), qtButtons);
    const int answer = box.exec();
    if (own) holdDisplay();
    if (buttons == MessageBoxButtons::Ok) return kAnswerOk;
    return answer == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
}

std::atomic<MessageBoxHandler> g_handler{qtMessageBox};

}  // namespace

int showSystemMessageBox(const char* title, const char* text, MessageBoxIcon icon,
                         MessageBoxButtons buttons) {
    return g_handler.load()(title ? title : "", text ? text : "", icon, buttons);
}

MessageBoxHandler setSystemMessageBoxHandler(MessageBoxHandler handler) {
    return g_handler.exchange(handler ? handler : qtMessageBox);
}

}  // namespace kestrix
