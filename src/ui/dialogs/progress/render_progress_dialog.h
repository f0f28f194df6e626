// The window that follows a high-quality still or sequence while it renders: the frame's bar,
// the whole job's bar for sequences, elapsed and remaining time, Pause/Resume, Abort and, for a
// still, Stop and save. With console status on it also prints the job's progress on standard
// output, at most once per whole percent. The times run on between reports: a sample of a
// print-size still takes many seconds.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "src/ui/widgets/dark_dialog.h"

class AppProps;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTimer;
namespace TsUtils {
struct HighResTimer;
}

namespace kestrix {

class TamiroProgressBar;

// What the dialog's buttons ask of the application and the main window. Unset entries do
// nothing.
struct RenderProgressActions {
    // Ends the running job without saving, or saving what was rendered so far.
    std::function<void()> abortSnapshot;
    std::function<void()> abortSnapshotAndSave;
    // The main window's Pause Rendering action and its pause of viewport rendering.
    std::function<void(bool paused)> pauseRendering;
};

// A duration as hours, minutes and seconds, two digits each ("01:02:03"); a day or more keeps
// counting hours ("27:00:05"), where a clock time would have none. Below 0 reads as 0.
QString renderDurationText(int64_t ms);

class TamiroRenderProgressDialog : public TamiroDarkDialog {
    Q_OBJECT

public:
    // Reads consoleStatusEnabled once, now (props may be null: no console lines).
    TamiroRenderProgressDialog(const AppProps* props, RenderProgressActions actions, QWidget* parent);
    ~TamiroRenderProgressDialog() override;

    // Prepares the dialog for a job of numFrames frames (1: a still), job queueJob of a render
    // queue's queueJobs (0 of 0: no queue's), and opens it.
    void start(int numFrames, int queueJob = 0, int queueJobs = 0);
    // frame: 1-based frame being rendered; samples of maxSamples done (traced) in it.
    void updateProgress(int frame, int samples, int maxSamples);
    // Elapsed and Remaining as of now, at most every half second of rendering time; a timer
    // calls it while the dialog is shown. Remaining comes from the rendering time at the last
    // sample done (or frame begun), less the time since: within a long sample it falls.
    void refreshTimes();
    // Rendering paused or resumed by any road (this dialog's button, the window's Pause
    // Rendering action or its key): the button and the clock follow. Asks nothing of the window.
    void showPaused(bool paused);
    bool paused() const { return m_paused; }

    // Where the console lines go (by default standard output, flushed at once, around a job's
    // progress line on the same terminal).
    std::function<void(const char* line)> writeConsole;

    int frameCount = 1;
    int currentFrame = 1;
    QLabel* frameLabel = nullptr;
    QLabel* totalLabel = nullptr;
    QLabel* elapsedLabel = nullptr;
    QLabel* remainingLabel = nullptr;
    TamiroProgressBar* frameBar = nullptr;
    TamiroProgressBar* totalBar = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* stopAndSaveButton = nullptr;
    QPushButton* abortButton = nullptr;
    const bool consoleStatus;
    float lastPrintedPercent = 0.0f;
    // The rendering time so far, in whole milliseconds.
    int64_t elapsedMs() const { return elapsedUs / 1000; }
    int64_t elapsedUs = 0;
    int64_t lastShownMs = 0;
    // The rendering time at which the job's bar last moved on, or a frame began.
    int64_t progressMs = 0;
    // Refreshes the times while the dialog is shown.
    QTimer* clock = nullptr;

protected:
    // Escape would reject the dialog and hide it while the job goes on, leaving no Abort or Pause.
    void keyPressEvent(QKeyEvent* event) override;
    // So would the title bar's close button: the dialog stays while the job renders.
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void onPause();

private:
    // Abort and Stop and save: the dialog closes before the application ends the job.
    void rejectGivingFocusBack();
    // Adds the time since the last lap to the elapsed rendering time.
    void takeLap();

    RenderProgressActions m_actions;
    std::unique_ptr<TsUtils::HighResTimer> m_timer;
    bool m_paused = false;
};

}  // namespace kestrix
