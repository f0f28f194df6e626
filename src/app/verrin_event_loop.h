// VerrinLib on the GUI thread: while it lives the library is started, the GUI thread owns its
// main-thread executor, the Qt event loop drains the executor's queue whenever functions are
// posted to it, and the library's menus, folder picker, key state and error box are Qt's.
#pragma once

#include <memory>

class QSocketNotifier;

namespace kestrix {

class VerrinUiAdapters;

class VerrinEventLoop {
public:
    // On the GUI thread, after the QApplication exists.
    VerrinEventLoop();
    ~VerrinEventLoop();
    VerrinEventLoop(const VerrinEventLoop&) = delete;
    VerrinEventLoop& operator=(const VerrinEventLoop&) = delete;

private:
    std::unique_ptr<VerrinUiAdapters> m_adapters;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace kestrix
