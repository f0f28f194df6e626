// The Debug Log window: the application log's entries of the chosen levels that contain the
// filter text, in colour, refreshed from the in-memory log while the window is shown.
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QTextEdit;
class QTimer;

namespace kestrix {

struct ApplicationLogSink;

class DebugLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit DebugLogWindow(ApplicationLogSink& log, QWidget* parent = nullptr);

    // The number of characters of the log's HTML already in the view.
    size_t shownLength() const { return m_shown; }
    QTextEdit* view() const { return m_view; }

public slots:
    // Replays when the log asks for it, else appends what was added since the last refresh.
    void refresh();
    void clearLog();
    void openLogDirectory();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ApplicationLogSink& m_log;
    QTextEdit* m_view = nullptr;
    QLineEdit* m_filter = nullptr;
    QCheckBox* m_levels[4] = {};
    QTimer* m_timer = nullptr;
    size_t m_shown = 0;
};

}  // namespace kestrix
