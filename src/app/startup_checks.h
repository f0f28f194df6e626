// The checks at the end of start-up that adjust preferences to what this machine offers and
// tell the user: denoiser availability, the AMD notice, the graphics driver and whether an
// update check is due.
#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdkutils/log/log.h"
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"

class AppProps;
class QDateTime;
class QWidget;

namespace kestrix {

// A notice of the start-up that must not hold it with a box: logged as a warning, and title and
// text on standard output in console mode or where boxes are suppressed. Returns the line
// "Warning: title. text" for the status area.
QString startupNotice(const QString& title, const QString& text);

// While one lives, the warnings and errors logged are kept, the first whole and the rest counted,
// and every entry still goes on to the handler it replaced: what the start-up found in the
// user's files (a settings file that cannot be read or written, a stored preference of no use, a
// presets cache that cannot be written), or what a scene's load changed or left out, is told once
// on the status line, rather than only in the Debug Log that the user may never open. The start's
// keeps the entries of its own thread alone, and pauses while the renderer starts: it probes the
// machine (a library that is not there, at every start), which the start's own notices tell of
// where it matters. A load keeps those of every thread (its meshes are read in the background).
// What goes to the log alone (LogOnlyScope) is never kept. Scopes nest when they end in the order
// they began.
class KeptWarnings {
public:
    // allThreads: the entries of every thread, else of the one that made it.
    explicit KeptWarnings(bool allThreads = false);
    ~KeptWarnings();
    KeptWarnings(const KeptWarnings&) = delete;
    KeptWarnings& operator=(const KeptWarnings&) = delete;
    // Gives the previous handler back (once); the warnings are final from then on.
    void end();
    // Paused, the entries only go on.
    void setPaused(bool paused) { m_paused = paused; }
    int count() const;
    // The status line of the warnings, "" without any: how many, that the Debug Log holds
    // them, then lead (a notice of the start's own, counted with them) or else the first. The
    // notice alone is the line as it is.
    QString statusLine(const QString& lead = QString()) const;
    // The status line of a scene load's warnings, "" without any: "Loaded with a warning (see
    // the Debug Log): " or "Loaded with 3 warnings (see the Debug Log): " and the first.
    QString loadStatusLine() const;

private:
    static void sink(int level, const char* text, void* userData);
    LogHandler m_previous;
    bool m_ended = false;
    std::atomic<bool> m_paused{false};
    std::thread::id m_thread;  // the only thread kept; none: all of them
    mutable std::mutex m_lock;
    std::string m_first;  // its first line, without the line feed
    int m_count = 0;
};

// A denoiser choice that this machine cannot run falls back to the interactive denoiser, with
// a notice (returned; empty when nothing fell back); the snapshot default moves to a denoiser
// that exists. The interactive Intel denoiser also needs an NVIDIA rendering adapter
// (nvidiaAdapter); final renders do not. A run that denoises nothing (a job with its denoiser
// off that ends the run: choiceAsked false) keeps the choice as it is and hears nothing of it:
// the next start that uses it falls back and tells.
QString applyDenoiserFallbacks(AppProps& props, bool nvidiaAvailable, bool intelAvailable,
                               bool nvidiaAdapter = true, bool choiceAsked = true);

// Whether the first device in use is an NVIDIA one (false when none is in use).
bool renderingAdapterIsNvidia(const std::vector<DeviceInfo>& devices);

// The first compatible, enabled AMD device brings the notice that AMD support is experimental,
// once (the preference remembers it); never in console mode.
void showAmdNotice(AppProps& props, const std::vector<DeviceInfo>& devices, QWidget* parent);

// Compares the installed driver with the maker's drivers document when that has already
// arrived; logs the result and warns about unsupported drivers (not in console mode).
void checkGraphicsDriver(PresentationRenderer& renderer, UpdateChecker* checker, QWidget* parent);

// Whether now is a later local calendar day than the day of lastClickSeconds.
bool versionCheckDue(qint64 lastClickSeconds, const QDateTime& now);

// The System Requirements link appended to fatal and driver messages.
QString systemRequirementsLink();

}  // namespace kestrix
