// The row under the window: the Debug Log button, the progress bar with the button that stops
// a scene load (shown by whoever runs the load), the status bar with its messages, the viewport
// state tag with the render resolution, and the speed, memory and device figures. It keeps the
// viewport state bits the tag shows.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace nebx {
struct RenderStatistics;
}

namespace kestrix {

class StatusArea : public QWidget {
    Q_OBJECT

public:
    // logEnabled: the Debug Log button works (there is an application to show the log of);
    // the tag starts with the render resolution.
    StatusArea(bool logEnabled, QSize renderResolution, QWidget* parent);

    // 0 keeps the message until the next one; a lasting warning or error comes back after a
    // plain message with a time-out that took its place.
    void showStatusMessage(const QString& text, int timeoutMs);
    QString statusMessage() const;
    // The message as the bar shows it: whole, or cut at its end with "…" while its room (left
    // of the tag and the figures) is narrower; the whole text is then its tool tip.
    QString shownStatusMessage() const;
    int statusMessageRoom() const;
    void clearMessage();
    // The message no longer holds (what it told has changed): it leaves the bar if shown, and
    // comes back after a passing message no more.
    void withdrawStatusMessage(const QString& text);
    // The lasting warning shown stays until the next message, which takes its place for good
    // (a new scene's steps, all passing).
    void dropLastingWarning();
    // A menu entry's or a widget's status tip: a passing message; an empty one ends the tip.
    void showStatusTip(const QString& tip);
    // 0 to 1000, or below 0 for a busy bar (a step that tells no count).
    void setProgress(int value);
    // Hides the bar and makes it a plain one again.
    void hideProgress();
    // The device summary: each name once in first-seen order, "N x " before repeated ones.
    void setDeviceNames(const QStringList& names);
    const QString& deviceSummary() const { return m_deviceSummary; }
    // The device, frame-rate and memory figures with their colours and tooltips.
    void updateRenderStatistics(const nebx::RenderStatistics& stats);
    // The tag's " at WxHpx".
    void showRenderResolution(int width, int height);
    // The viewport's state bits on the tag, blinking while any bit is set. While a scene loads
    // the speed figure shows no rate: the last frame's would be stale.
    void showViewportState(int state);

    QLabel* frameRateLabel() const { return m_fpsLabel; }
    QLabel* memoryLabel() const { return m_memoryLabel; }
    QLabel* deviceLabel() const { return m_deviceLabel; }
    QLabel* stateLabel() const { return m_stateLabel; }
    QLabel* resolutionLabel() const { return m_resolutionLabel; }
    QWidget* stateTag() const { return m_stateTag; }
    QProgressBar* progressBar() const { return m_progress; }
    // Hidden; a scene load shows it while it can be stopped.
    QPushButton* loadStopButton() const { return m_stopButton; }
    QTimer& blinkTimer() { return m_blinkTimer; }

Q_SIGNALS:
    void debugLogRequested();

protected:
    // Draws the style sheet's background as a plain widget would.
    void paintEvent(QPaintEvent* event) override;
    // The status bar's message, painted shortened rather than clipped, and its tool tip.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void blinkStep();
    void showMessage(const QString& text, int timeoutMs);
    QRect statusMessageRect() const;
    void paintStatusBar();

    QStatusBar* m_statusBar = nullptr;
    QWidget* m_permanent = nullptr;
    int m_figureWidth = 0;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_stopButton = nullptr;
    QWidget* m_stateTag = nullptr;
    QLabel* m_stateLabel = nullptr;
    QLabel* m_resolutionLabel = nullptr;
    QLabel* m_fpsLabel = nullptr;
    QLabel* m_memoryLabel = nullptr;
    QLabel* m_deviceLabel = nullptr;
    QString m_deviceSummary;
    QString m_lastingWarning;  // shown again when a passing message over it ends
    QString m_statusTip;       // the tip shown, which an empty tip ends
    int64_t m_blinkPhase = 0;
    int m_viewportState = 0;
    QTimer m_blinkTimer;
};

}  // namespace kestrix
