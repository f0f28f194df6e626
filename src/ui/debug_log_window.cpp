#include "src/ui/debug_log_window.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <mutex>
#include <shared_mutex>

#include "sdkutils/log/application_log.h"
#include "sdkutils/log/log.h"

namespace kestrix {

namespace {

constexpr struct {
    int level;
    const char* label;
} kLevels[4] = {{kLogDev, "Developer"}, {kLogInfo, "Info"}, {kLogWarning, "Warning"}, {kLogError, "Error"}};

// How often a shown window looks for new entries.
constexpr int kRefreshMs = 250;

}  // namespace

DebugLogWindow::DebugLogWindow(ApplicationLogSink& log, QWidget* parent) : QWidget(parent), m_log(log) {
    setWindowTitle("Debug Log");
    resize(900, 500);
    m_view = new QTextEdit(this);
    m_view->setReadOnly(true);
    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText("Filter");
    auto* top = new QHBoxLayout;
    uint16_t mask;
    {
        std::shared_lock<std::shared_mutex> lock(m_log.lock);
        mask = m_log.state.levelMask;
        m_filter->setText(QString::fromStdString(m_log.state.filter));
    }
    for (int i = 0; i < 4; ++i) {
        m_levels[i] = new QCheckBox(kLevels[i].label, this);
        m_levels[i]->setChecked((mask & kLevels[i].level) != 0);
        const int level = kLevels[i].level;
        connect(m_levels[i], &QCheckBox::toggled, this, [this, level](bool on) {
            setLogLevelMask(m_log, unsigned(level), on);
            refresh();
        });
        top->addWidget(m_levels[i]);
    }
    top->addWidget(m_filter, 1);
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        setLogFilter(m_log, text.toStdString());
        refresh();
    });
    auto* clear = new QPushButton("Clear Debug Log", this);
    connect(clear, &QPushButton::clicked, this, &DebugLogWindow::clearLog);
    auto* open = new QPushButton("Open Debug Log Directory", this);
    connect(open, &QPushButton::clicked, this, &DebugLogWindow::openLogDirectory);
    top->addWidget(clear);
    top->addWidget(open);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_view, 1);
    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &DebugLogWindow::refresh);
}

void DebugLogWindow::refresh() {
    QString insert;
    bool replaced = false;
    {
        std::shared_lock<std::shared_mutex> lock(m_log.lock);
        ApplicationLog& state = m_log.state;
        // Only this window rewrites the HTML under the read lock; the writers hold it for
        // writing. HTML shorter than what is shown was emptied: show it afresh as well.
        const bool replay = state.needsReplay;
        if (replay) replayLogToDebugWindow(state);
        replaced = replay || state.html.size() < m_shown || m_shown == 0;
        const size_t from = replaced ? 0 : m_shown;
        insert = QString::fromUtf8(state.html.data() + from, int(state.html.size() - from));
        m_shown = state.html.size();
    }
    if (replaced) m_view->clear();
    if (insert.isEmpty()) return;
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(insert);
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum());
}

void DebugLogWindow::clearLog() {
    kestrix::clearLog(m_log);
    refresh();
}

void DebugLogWindow::openLogDirectory() {
    std::string path;
    {
        std::shared_lock<std::shared_mutex> lock(m_log.lock);
        path = m_log.file.path();
    }
    if (path.empty()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absolutePath()));
}

void DebugLogWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    m_timer->start();
}

void DebugLogWindow::hideEvent(QHideEvent* event) {
    m_timer->stop();
    QWidget::hideEvent(event);
}

}  // namespace kestrix
