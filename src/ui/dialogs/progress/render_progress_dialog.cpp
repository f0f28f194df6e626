#include "src/ui/dialogs/progress/render_progress_dialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "platform/os/status_line.h"
#include "sdkutils/base/timers_locks.h"
#include "src/preferences/app_props.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

namespace {

constexpr int kBarSteps = 10000;  // 0.01 percent a step
constexpr int64_t kRefreshMs = 500;
// Often enough that, with the refresh above, Elapsed shows each second.
constexpr int kClockMs = 250;

}  // namespace

QString renderDurationText(int64_t ms) {
    const int64_t seconds = ms > 0 ? ms / 1000 : 0;
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                             static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

TamiroRenderProgressDialog::TamiroRenderProgressDialog(const AppProps* props, RenderProgressActions actions,
                                                       QWidget* parent)
    : TamiroDarkDialog(parent),
      writeConsole(&kxos::writeConsoleText),
      consoleStatus(props && props->consoleStatusEnabled()),
      m_actions(std::move(actions)),
      m_timer(std::make_unique<TsUtils::HighResTimer>()) {
    // The job ends through its buttons, never by closing the window.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    const QPalette& palette = appPalette();
    setStyleSheet(
        QStringLiteral("QDialog { background-color: %1; }").arg(palette.color(QPalette::Button).name()));

    abortButton = new QPushButton(tr("Abort"));
    abortButton->setObjectName(QStringLiteral("primaryRedButton"));
    pauseButton = new QPushButton(tr("Pause"));
    pauseButton->setObjectName(QStringLiteral("secondaryButton"));
    stopAndSaveButton = new QPushButton(tr("Stop and save"));
    stopAndSaveButton->setObjectName(QStringLiteral("secondaryButton"));

    const QColor frame = palette.color(QPalette::Active, QPalette::Button);
    frameBar = new TamiroProgressBar(frame);
    totalBar = new TamiroProgressBar(frame);
    for (TamiroProgressBar* bar : {frameBar, totalBar}) {
        bar->setRange(0, kBarSteps);
        bar->setTextVisible(true);
    }
    frameLabel = new QLabel;
    totalLabel = new QLabel(tr("Total"));
    elapsedLabel = new QLabel;
    remainingLabel = new QLabel;
    elapsedLabel->setMinimumWidth(150);
    remainingLabel->setMinimumWidth(150);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->addWidget(elapsedLabel, 1, 0);
    grid->addWidget(remainingLabel, 1, 1);
    grid->addWidget(frameLabel, 2, 0);
    grid->addWidget(frameBar, 2, 1);
    grid->addWidget(totalLabel, 3, 0);
    grid->addWidget(totalBar, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pauseButton);
    buttons->addWidget(stopAndSaveButton);
    buttons->addWidget(abortButton);
    grid->addLayout(buttons, 4, 0, 1, 2);

    // The dialog hides first, then the application ends the job.
    connect(abortButton, &QPushButton::clicked, this, [this] {
        rejectGivingFocusBack();
        if (m_actions.abortSnapshot) m_actions.abortSnapshot();
    });
    connect(stopAndSaveButton, &QPushButton::clicked, this, [this] {
        rejectGivingFocusBack();
        if (m_actions.abortSnapshotAndSave) m_actions.abortSnapshotAndSave();
    });
    connect(pauseButton, &QPushButton::clicked, this, &TamiroRenderProgressDialog::onPause);

    clock = new QTimer(this);
    clock->setInterval(kClockMs);
    connect(clock, &QTimer::timeout, this, &TamiroRenderProgressDialog::refreshTimes);
    connect(this, &QDialog::finished, clock, &QTimer::stop);
}

TamiroRenderProgressDialog::~TamiroRenderProgressDialog() = default;

void TamiroRenderProgressDialog::start(int numFrames, int queueJob, int queueJobs) {
    frameCount = numFrames > 0 ? numFrames : 1;
    currentFrame = 1;
    lastPrintedPercent = 0.0f;
    const bool still = frameCount == 1;
    // The jobs of a queue would otherwise look alike, one after another.
    const bool queued = queueJobs > 1 && queueJob >= 1 && queueJob <= queueJobs;
    if (still) {
        frameLabel->setText(tr("HQ snapshot"));
        setWindowTitle(queued ? tr("Rendering HQ snapshot, job %1 of %2").arg(queueJob).arg(queueJobs)
                              : tr("Rendering HQ snapshot"));
    } else {
        frameLabel->setText(tr("HQ sequence frame 1 of %1").arg(frameCount));
        setWindowTitle(queued ? tr("Rendering HQ sequence, job %1 of %2").arg(queueJob).arg(queueJobs)
                              : tr("Rendering HQ sequence"));
    }
    stopAndSaveButton->setVisible(still);
    totalLabel->setVisible(!still);
    totalBar->setVisible(!still);
    frameBar->setValue(0);
    totalBar->setValue(0);
    m_paused = false;
    pauseButton->setText(tr("Pause"));
    // A queue's next job reuses the dialog: until its own first refresh, the times shown would
    // be the last job's.
    elapsedLabel->clear();
    remainingLabel->clear();
    // A headless job has no window to show the dialog over; its console lines still come.
    if (!parentWidget() || parentWidget()->isVisible()) open();
    elapsedUs = 0;
    lastShownMs = 0;
    progressMs = 0;
    m_timer->restart(1);
    // A headless job's hidden dialog has no times to show.
    if (isVisible()) clock->start();
}

void TamiroRenderProgressDialog::updateProgress(int frame, int samples, int maxSamples) {
    // A report without a sample target moves nothing.
    if (maxSamples <= 0) {
        refreshTimes();
        return;
    }
    // A frame under way when the pause came may still report: the pause is not its time.
    if (!m_paused) takeLap();

    const float frameMax = float(frameBar->maximum());
    const int frameTarget = int(frameMax * (float(samples) / float(maxSamples)));
    if (frameTarget > frameBar->value()) frameBar->setValue(frameTarget);
    const float frames = float(frameCount);
    const int totalTarget =
        int(float(totalBar->maximum()) *
            (float(frame - 1) / frames + (1.0f / frames) * (float(frameTarget) / frameMax)));
    const float percent = float(totalTarget) * 0.01f;
    if (totalTarget > totalBar->value()) {
        totalBar->setValue(totalTarget);
        progressMs = elapsedMs();
        if (consoleStatus && (percent >= 100.0f || percent - lastPrintedPercent >= 1.0f)) {
            lastPrintedPercent = percent;
            const QByteArray line = QString::asprintf("Job %.2f%% done...\n", double(percent)).toLatin1();
            if (writeConsole) writeConsole(line.constData());
        }
    }
    if (frame > currentFrame) {
        frameBar->setValue(frameTarget);
        currentFrame = frame;
        // The save of the frame before counts into the pace of the frames to come.
        progressMs = elapsedMs();
        frameLabel->setText(tr("HQ sequence frame %1 of %2").arg(frame).arg(frameCount));
    }
    refreshTimes();
}

void TamiroRenderProgressDialog::takeLap() {
    // In microseconds: laps of whole milliseconds lost what each left over, and reports that
    // come quicker than one a millisecond stopped the clock.
    elapsedUs += m_timer->lap(2);
}

void TamiroRenderProgressDialog::refreshTimes() {
    // Paused, the clock stands still: the pause never counts as rendering time.
    if (!m_paused) takeLap();
    if (elapsedMs() <= lastShownMs + kRefreshMs) return;
    lastShownMs = elapsedMs();
    const double done = double(totalBar->value()) / double(totalBar->maximum());
    // The pace up to the last progress, less the time spent since on what comes next.
    const double atProgress = done > 0.0 ? double(progressMs) * (1.0 - done) / done : 0.0;
    const int64_t remainingMs = std::max<int64_t>(0, std::llround(atProgress) - (elapsedMs() - progressMs));
    elapsedLabel->setText(tr("Elapsed: ") + renderDurationText(elapsedMs()));
    remainingLabel->setText(tr("Remaining: ") + renderDurationText(remainingMs));
}

void TamiroRenderProgressDialog::rejectGivingFocusBack() {
    // The dialog goes away under the user's click. Where no window manager gives the focus back
    // to the window below, the application would stay inactive, and the viewport in its
    // lost-focus pause, after the job.
    const bool focused = isActiveWindow();
    reject();
    if (focused && parentWidget()) parentWidget()->window()->activateWindow();
}

void TamiroRenderProgressDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    TamiroDarkDialog::keyPressEvent(event);
}

void TamiroRenderProgressDialog::closeEvent(QCloseEvent* event) {
    // The job's end closes the dialog with accept, the buttons with reject: a close asked for
    // while it is shown comes from the window system.
    event->ignore();
}

void TamiroRenderProgressDialog::onPause() {
    const bool pause = !m_paused;
    showPaused(pause);
    // The window's pause comes back through showPaused, which then changes nothing.
    if (m_actions.pauseRendering) m_actions.pauseRendering(pause);
}

void TamiroRenderProgressDialog::showPaused(bool paused) {
    if (paused == m_paused) return;
    // The paused interval never counts as rendering time.
    if (paused)
        takeLap();
    else
        m_timer->restart(1);
    m_paused = paused;
    pauseButton->setText(paused ? tr("Resume") : tr("Pause"));
}

}  // namespace kestrix
