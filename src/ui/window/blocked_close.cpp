#include "src/ui/window/blocked_close.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <utility>

#ifdef KESTRIX_WINDOW_X_CLOSES
#include <xcb/xcb.h>
#include <cstdlib>
#endif

namespace kestrix {

namespace {

#ifdef KESTRIX_WINDOW_X_CLOSES
// The atoms of the window manager's close request. Atoms are the server's, so a connection of
// our own finds the values that Qt's connection receives.
struct CloseAtoms {
    uint32_t protocols = 0;
    uint32_t deleteWindow = 0;
    bool valid() const { return protocols != 0 && deleteWindow != 0; }
};

CloseAtoms internCloseAtoms() {
    CloseAtoms atoms;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return atoms;
    }
    const auto intern = [connection](const char* name) -> uint32_t {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const uint32_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    };
    atoms.protocols = intern("WM_PROTOCOLS");
    atoms.deleteWindow = intern("WM_DELETE_WINDOW");
    xcb_disconnect(connection);
    return atoms;
}

class BlockedCloseFilter : public QObject, public QAbstractNativeEventFilter {
public:
    BlockedCloseFilter(QWidget& window, CloseAtoms atoms, std::function<bool()> blocked,
                       std::function<void()> onClose)
        : QObject(&window),
          m_window(&window),
          m_atoms(atoms),
          m_blocked(std::move(blocked)),
          m_onClose(std::move(onClose)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~BlockedCloseFilter() override {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override {
        if (eventType != "xcb_generic_event_t" || !m_window) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* request = static_cast<const xcb_client_message_event_t*>(message);
        // internalWinId: a window that has no native one yet gets none made here.
        if (request->format != 32 || request->type != m_atoms.protocols ||
            request->data.data32[0] != m_atoms.deleteWindow || request->window == 0 ||
            request->window != uint32_t(m_window->internalWinId()))
            return false;
        // Qt still handles the event (and drops the close); the window's close may ask the user,
        // which cannot be done inside the window system's dispatch. One close at a time: the two
        // requests of a double click, read in one go, would ask again once the first question
        // is answered.
        if (!m_pending && m_blocked && m_blocked()) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                // The close may take the window, and this filter with it.
                const QPointer<BlockedCloseFilter> self(this);
                const std::function<void()> onClose = m_onClose;
                if (m_window && onClose) onClose();
                if (self) m_pending = false;
            });
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    CloseAtoms m_atoms;
    std::function<bool()> m_blocked;
    std::function<void()> m_onClose;
    bool m_pending = false;
};
#endif

}  // namespace

void forwardBlockedCloses(QWidget& window, std::function<bool()> blocked, std::function<void()> onClose) {
#ifdef KESTRIX_WINDOW_X_CLOSES
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const CloseAtoms atoms = internCloseAtoms();
    if (!atoms.valid()) return;
    new BlockedCloseFilter(window, atoms, std::move(blocked), std::move(onClose));
#else
    (void)window;
    (void)blocked;
    (void)onClose;
#endif
}

}  // namespace kestrix
