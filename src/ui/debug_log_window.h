// The Debug Log window: the application log's entries of the chosen levels that contain the
// search text, in colour, refreshed once a second from the in-memory log while it is shown. It
// starts as a child window of the main window and can be undocked into a window of its own.
#pragma once

#include <QUrl>
#include <functional>

#include "src/ui/widgets/dark_dialog.h"

class QAction;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTextBrowser;
class QTimer;
class QToolButton;

namespace kestrix {

struct ApplicationLogSink;
class TamiroDeleteToolButton;

class DebugLogWindow : public TamiroDarkDialog {
    Q_OBJECT
public:
    explicit DebugLogWindow(ApplicationLogSink& log, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);

    // The number of characters of the log's HTML already in the view (the view's "len").
    size_t shownLength() const;
    QTextBrowser* view() const { return m_view; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* filterButton() const { return m_filterButton; }
    // The level entries of the filter menu: 0 "Dev Info", 1 "Info", 2 "Warning", 3 "Error".
    QAction* levelAction(int index) const { return index >= 0 && index < 4 ? m_levels[index] : nullptr; }
    QToolButton* wrapButton() const { return m_wrapButton; }
    TamiroDeleteToolButton* clearButton() const { return m_clear; }
    QToolButton* openFolderButton() const { return m_openFolder; }
    QSpinBox* fontSizeBox() const { return m_fontSize; }
    QPushButton* undockButton() const { return m_undock; }
    QTimer* refreshTimer() const { return m_timer; }
    // True once undocked into a window of its own.
    bool detached() const;

    // Opens the log's folder; tests replace it (the default hands it to the desktop).
    static std::function<bool(const QUrl& folder)> openFolderUrl;

public Q_SLOTS:
    // Replays when the log asks for it, else appends what was added since the last refresh;
    // nothing while the window is hidden.
    void refresh();
    void clearLog();
    void openLogDirectory();
    void toggleWrap();
    void undock();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ApplicationLogSink& m_log;
    QTextBrowser* m_view = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_filterButton = nullptr;
    QAction* m_levels[4] = {};
    QToolButton* m_wrapButton = nullptr;
    QAction* m_wrapAction = nullptr;
    TamiroDeleteToolButton* m_clear = nullptr;
    QToolButton* m_openFolder = nullptr;
    QSpinBox* m_fontSize = nullptr;
    QPushButton* m_undock = nullptr;
    QTimer* m_timer = nullptr;
};

}  // namespace kestrix
