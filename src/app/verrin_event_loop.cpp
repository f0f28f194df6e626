#include "src/app/verrin_event_loop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "src/app/verrin_ui_adapters.h"

namespace kestrix {

VerrinEventLoop::VerrinEventLoop() : m_adapters(std::make_unique<VerrinUiAdapters>()) {
    // Before the first start-up: the library fixes its font scale at its first use.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        Verrin::setScreenLogicalDpi(screen->logicalDotsPerInchY());
    // The first start-up makes this thread the owner of the executor's window; the scatter
    // core's own, later and perhaps elsewhere, only counts.
    Verrin::Lib::startup();
    // Readable while the thread's queue holds messages.
    const int fd = Verrin::Detail::messageQueueFd(Verrin::getThreadId());
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated,
                     [] { Verrin::Lib::processPendingEvents(); });
}

VerrinEventLoop::~VerrinEventLoop() {
    m_notifier.reset();
    Verrin::Lib::shutdown();
    m_adapters.reset();
}

}  // namespace kestrix
