#include "src/app/app_message_box.h"

#include <QString>
#include <atomic>
#include <cstdio>

#include "sdkutils/log/process_flags.h"
#include "src/ui/dialogs/message_box.h"

namespace kestrix {

namespace {

// The application's styled box; its kinds are the box's types. Where boxes are suppressed (a
// headless job, which nobody watches) the message goes to standard output, as a console run
// prints its own, and is answered as a box closed without a click.
int styledMessageBox(QWidget* parent, const QString& title, const QString& text, int buttons,
                     AppMessageKind kind) {
    if (suppressMessageBoxes) {
        std::printf("%s\n%s\n", title.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stdout);
        return TamiroMessageBox::kCancelAnswer;
    }
    return TamiroMessageBox::showModal(parent, title, text, buttons, int(kind));
}

std::atomic<AppMessageBoxHandler> g_handler{styledMessageBox};

}  // namespace

int showAppMessageBox(QWidget* parent, const QString& title, const QString& text, int buttons,
                      AppMessageKind kind) {
    return g_handler.load()(parent, title, text, buttons, kind);
}

AppMessageBoxHandler setAppMessageBoxHandler(AppMessageBoxHandler handler) {
    return g_handler.exchange(handler ? handler : styledMessageBox);
}

}  // namespace kestrix
