/*
 * Collects what goes wrong during start-up or a scene load and turns it into status lines, and
 * fits preferences to the hardware found. KeptWarnings puts itself into the log as a handler,
 * counts warnings and errors in its sink and passes every entry on to the handler before it. The
 * denoiser, AMD and driver checks are free functions that share no state with one another: they
 * read devices, versions and preferences, then log, show a box or change a preference. Console
 * mode keeps the message boxes away.
 */
#include "src/app/startup_checks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/app_util.h"
#include "src/preferences/app_props.h"
#include "src/ui/samples/maker_services.h"

namespace kestrix {

namespace {

// These numbers are compared directly with what denoiserChoice and snapshotDenoiserTypeDefault
// return, so renumbering them would change what a preference selects.
enum DenoiserChoice { kNvidia = 0, kInteractive = 1, kNvidiaCombined = 2, kIntel = 3, kIntelCombined = 4 };

}  // namespace

// A default-constructed thread id belongs to no thread and serves as the mark for keeping the
// entries of all threads.
KeptWarnings::KeptWarnings(bool allThreads)
    : m_thread(allThreads ? std::thread::id() : std::this_thread::get_id()) {
    LogHandler own;
    own.callback = &KeptWarnings::sink;
    // The log holds this object's address until end() runs, so the object has to stay where it is
    // for that long.
    own.userData = this;
    m_previous = setLogHandler(own);
}

KeptWarnings::~KeptWarnings() { end(); }

void KeptWarnings::end() {
    // An early end() is followed by the destructor's. Without this check the second call would put
    // m_previous back over a handler installed in between.
    if (m_ended) return;
    m_ended = true;
    setLogHandler(m_previous);
}

// Runs on whichever thread logs. The filters decide only whether an entry is kept; the forwarding
// at the end stands outside them, so paused, foreign-thread and purely informative entries still
// reach the previous handler.
void KeptWarnings::sink(int level, const char* text, void* userData) {
    auto* self = static_cast<KeptWarnings*>(userData);
    // What goes to the log alone (the maker's server not answering) is no finding of the start's.
    if ((level == kLogWarning || level == kLogError) && text && *text && !self->m_paused &&
        !LogOnlyScope::active() &&
        (self->m_thread == std::thread::id() || std::this_thread::get_id() == self->m_thread)) {
        // Held for the count and the first text only, and released before the previous handler is
        // called, so that handler never runs under this lock.
        const std::lock_guard<std::mutex> hold(self->m_lock);
        // Only the entry that finds the count at 0 stores its text, cut at the first line break:
        // "a\nb" is kept as "a".
        if (self->m_count++ == 0) self->m_first.assign(text, std::strcspn(text, "\r\n"));
    }
    if (self->m_previous.callback) self->m_previous.callback(level, text, self->m_previous.userData);
}

int KeptWarnings::count() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_count;
}

namespace {

// A kept warning as a status line shows it: the word leads the line, which shows in the warning
// colour for it, so the text loses its own; the count and the Debug Log come before the text,
// which a narrow window cuts at its end.
QString withoutWarningWord(QString text) {
    static const QRegularExpression word(QStringLiteral("^\\s*warning\\s*:\\s*"),
                                         QRegularExpression::CaseInsensitiveOption);
    // "Warning: disk full" becomes "disk full"; a text without the word at its start is only
    // trimmed.
    text.remove(word);
    return text.trimmed();
}

}  // namespace

// A lead takes the place of the first kept warning as the text shown, and the kept ones then
// appear only in the number.
QString KeptWarnings::statusLine(const QString& lead) const {
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_count == 0 && lead.isEmpty()) return QString();
    // A notice of the start's own, alone, is whole as it is.
    if (m_count == 0) return lead;
    const QString text = withoutWarningWord(lead.isEmpty() ? QString::fromUtf8(m_first.c_str()) : lead);
    // Two kept warnings and a lead give "3 warnings at start"; one kept warning without a lead
    // gives the singular line.
    const int count = m_count + (lead.isEmpty() ? 0 : 1);
    if (count == 1) return trApp("Warning (see the Debug Log): %1").arg(text);
    // The number is filled in first and the text last, so a "%1" inside the warning itself is not
    // taken for a place to fill.
    return trApp("%1 warnings at start (see the Debug Log): %2").arg(count).arg(text);
}

QString KeptWarnings::loadStatusLine() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_count == 0) return QString();
    const QString text = withoutWarningWord(QString::fromUtf8(m_first.c_str()));
    if (m_count == 1) return trApp("Loaded with a warning (see the Debug Log): %1").arg(text);
    return trApp("Loaded with %1 warnings (see the Debug Log): %2").arg(m_count).arg(text);
}

QString systemRequirementsLink() {
    // The address is escaped for HTML after its URL encoding, because an ampersand or quote in it
    // would otherwise be read as markup inside the attribute.
    return QStringLiteral("<a style=\"color: white;\" href=\"%1\">System Requirements</a>")
        .arg(makerPageUrl(MakerPage::SystemRequirements).toString(QUrl::FullyEncoded).toHtmlEscaped());
}

QString startupNotice(const QString& title, const QString& text) {
    const QString line = title + QStringLiteral(". ") + text;
    // The line goes through "%s" so that a percent sign in it is not read as a format.
    logWarning("%s", line.toUtf8().constData());
    // Nobody watches the window of a console run or a headless job: standard output tells.
    if (consoleMode || suppressMessageBoxes) {
        std::printf("%s\n%s\n", title.toUtf8().constData(), text.toUtf8().constData());
        // Redirected standard output is usually buffered; the flush brings the notice out at once.
        std::fflush(stdout);
    }
    return trApp("Warning: %1").arg(line);
}

bool renderingAdapterIsNvidia(const std::vector<DeviceInfo>& devices) {
    for (const DeviceInfo& d : devices)
        if (d.used) return d.vendor == kVendorNvidia;
    return false;
}

QString applyDenoiserFallbacks(AppProps& props, bool nvidia, bool intel, bool nvidiaAdapter,
                               bool choiceAsked) {
    const int choice = props.denoiserChoice();
    QString notice;
    // Holds the untranslated source text, which QT_TRANSLATE_NOOP only marks; trApp translates it
    // when the notice is made.
    const char* missing = nullptr;
    if ((choice == kNvidia || choice == kNvidiaCombined) && !nvidia)
        missing = QT_TRANSLATE_NOOP("TamiroApp", "NVIDIA AI denoiser not available");
    else if ((choice == kIntel || choice == kIntelCombined) && !(intel && nvidiaAdapter))
        missing = QT_TRANSLATE_NOOP("TamiroApp", "Intel Open Image Denoise denoiser not available");
    // With Intel available but another maker's adapter rendering, choice 3 becomes 1 here, while a
    // snapshot default of 3 stays, as the checks below do not ask for the adapter.
    if (missing && choiceAsked) {
        props.setDenoiserChoice(kInteractive);
        notice = startupNotice(trApp(missing), trApp("Falling back to Kestrix interactive denoiser."));
    }
    // This runs whatever choiceAsked says, and without a notice. The two steps cannot undo each
    // other: the first moves to Intel only if it is available, and then the second does not apply.
    // With neither available, both 0 and 3 end at 1.
    if (props.snapshotDenoiserTypeDefault() == kNvidia && !nvidia)
        props.setSnapshotDenoiserTypeDefault(intel ? kIntel : kInteractive);
    if (props.snapshotDenoiserTypeDefault() == kIntel && !intel)
        props.setSnapshotDenoiserTypeDefault(nvidia ? kNvidia : kInteractive);
    return notice;
}

void showAmdNotice(AppProps& props, const std::vector<DeviceInfo>& devices, QWidget* parent) {
    for (const DeviceInfo& d : devices) {
        if (!d.compatible || !d.used || d.vendor != kVendorAmd) continue;
        if (!consoleMode && !props.amdExperimentalWarned()) {
            showAppMessageBox(parent, trApp("Warning"), trApp("Support for AMD GPUs is experimental."),
                              kButtonOk, AppMessageKind::Warning);
            // Set only after the box was shown, so a console run leaves the notice for the next
            // start with a window.
            props.setAmdExperimentalWarned(true);
        }
        return;
    }
}

void checkGraphicsDriver(PresentationRenderer& renderer, UpdateChecker* checker, QWidget* parent) {
    const QString nvidia = renderer.nvidiaDriverVersion();
    const QString amd = renderer.amdDriverVersion();
    if ((nvidia.isEmpty() && amd.isEmpty()) || !checker) return;

    // Start-up does not wait for the document: only one that has already arrived counts.
    TsUtils::HighResTimer wait;
    // Looks again after each sleep of a millisecond and gives up once elapsed(2) reaches 1000; the
    // check then ends with nothing logged or shown.
    while (!checker->driversDocumentReceived()) {
        if (wait.elapsed(2) >= 1000) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    QString recommended, latestTested;
    // With only an AMD version present checkDriver is not called and the result is OK. The two
    // strings are filled by checkDriver alone.
    const int result = nvidia.isEmpty()
                           ? UpdateChecker::kDriverOk
                           : checker->checkDriver("nvidia-win", nvidia, recommended, latestTested);
    const char* problem = nullptr;
    switch (result) {
        case UpdateChecker::kDriverOk:
            logInfo("Driver check: OK");
            break;
        case UpdateChecker::kBelowMinimum:
            logError("Driver check: Below Minimum");
            problem =
                "<p>Your video driver version %1 is below the minimum required version!<br/>The recommended "
                "version is %2.</p>";
            break;
        case UpdateChecker::kNotSupported:
            logError("Driver check: Not supported");
            problem =
                "<p>Your video driver version %1 is not supported!<br/>The recommended version is %2.</p>";
            break;
        case UpdateChecker::kNewerThanTested:
            // A newer driver is only logged: problem stays null, so no box follows.
            if (!latestTested.isEmpty())
                logWarning(
                    "Driver check warning: Driver %s is newer than the latest tested version which is %s",
                    nvidia.toUtf8().constData(), latestTested.toUtf8().constData());
            break;
        default:
            logWarning("Driver check: Internal error");
            break;
    }
    if (problem && !consoleMode)
        showAppMessageBox(parent, trApp("Unsupported driver"),
                          trApp(problem).arg(nvidia, recommended) + systemRequirementsLink(), kButtonOk,
                          AppMessageKind::Warning);
}

bool versionCheckDue(qint64 lastClickSeconds, const QDateTime& now) {
    // Both dates are taken in the time zone of now. A click at 23:50 makes a check due at 00:10,
    // twenty minutes later, while 00:10 to 23:50 on one day does not; a click dated after now is
    // not due either.
    const QDate last = QDateTime::fromSecsSinceEpoch(lastClickSeconds).toTimeZone(now.timeZone()).date();
    return now.date() > last;
}

}  // namespace kestrix
