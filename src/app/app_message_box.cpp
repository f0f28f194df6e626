#include "src/app/app_message_box.h"

#include <QString>
#include <atomic>

#include "src/ui/dialogs/message_box.h"

namespace kestrix {

namespace {

// The application's styled box; its kinds are the box's types.
int styledMessageBox(QWidget* parent, const QString& title, const QString& text, int buttons,
                     AppMessageKind kind) {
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
