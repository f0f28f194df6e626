#include "src/app/system_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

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
