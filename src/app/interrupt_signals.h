// SIGINT, SIGTERM and SIGHUP while the program runs: a job still ends by that signal, as
// before, but the GUI thread first removes what an interrupted job leaves half written; the
// window may end in order instead. The
// handler only writes the signal's number into a pipe; a socket notifier on the GUI thread
// reads it. The same sender signalling again ends the program at once (a GUI thread busy
// with a long frame cannot delay it), but for the parent's death signal (the console wrapper
// killed outright), which tells of the parent's end and asks nothing. A hangup ignored from the start (nohup) stays ignored.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace kestrix {

// The name the log gives a signal's number ("SIGHUP"), or "a signal" for one not handled here.
const char* signalName(int sig);

class InterruptSignals : public QObject {
public:
    // cleanup runs on the GUI thread with the signal's number, before the program ends by it;
    // when it answers true, the program ends its own way instead (the window's ordered end).
    explicit InterruptSignals(std::function<bool(int)> cleanup);
    // Puts back the signals' earlier handling; after cleanup answered true, the handler stays
    // for the rest of the process, which is ending (its teardown still ahead).
    ~InterruptSignals() override;
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;
    // Whether the handlers are in place (a pipe could be made).
    bool installed() const { return m_notifier != nullptr; }

private:
    void onSignal();

    std::function<bool(int)> m_cleanup;
    QSocketNotifier* m_notifier = nullptr;
    bool m_endingOwnWay = false;  // cleanup answered true
};

}  // namespace kestrix
