/*
 * Shows the application's in-memory log as HTML in a dialog that can be undocked into its own
 * window. A timer calls refresh, which copies the text added since the last pass under the log's
 * read lock and inserts it into the view after releasing the lock; when the log asks for a replay,
 * the whole view is rebuilt instead. The search field and the level menu do not filter the view:
 * they change settings in the shared log. How much of the HTML is already shown is kept as a
 * property of the view.
 */
#include "src/ui/debug_log_window.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVariant>
#include <mutex>
#include <shared_mutex>

#include "sdkutils/log/application_log.h"
#include "sdkutils/log/log.h"
#include "src/ui/widgets/dark_title_bar.h"
#include "src/ui/widgets/resource_icon.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

namespace {

// Each level is handed to setLogLevelMask as a bit. The order here is the order of the menu
// entries and of m_levels.
constexpr struct {
    int level;
    const char* label;
} kLevels[4] = {{kLogDev, "Dev Info"}, {kLogInfo, "Info"}, {kLogWarning, "Warning"}, {kLogError, "Error"}};

constexpr int kRefreshMs = 1000;
// Names of dynamic properties: the first, on the view, counts the UTF-8 bytes of HTML already
// inserted; the second, on the wrap button, holds the current wrap state.
const char* const kShownLength = "len";
const char* const kWrapped = "Wrapped lines";

// The button takes its icon and tooltip from the action and follows later changes to them, which
// is how toggleWrap updates the button through the action alone.
QToolButton* actionButton(QAction* action, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setIconSize(QSize(20, 20));
    return button;
}

}  // namespace

// Replaceable, so that a folder can be "opened" without starting a file manager. An empty function
// makes openLogDirectory do nothing.
std::function<bool(const QUrl&)> DebugLogWindow::openFolderUrl = [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
};

// The log is kept by reference and must outlive the window.
DebugLogWindow::DebugLogWindow(ApplicationLogSink& log, QWidget* parent, Qt::WindowFlags flags)
    : TamiroDarkDialog(parent, flags), m_log(log) {
    setProperty("detached", false);
    setWindowTitle(QStringLiteral("Debug Log"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(5);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("searchFilter"));
    auto* row = new QGridLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(bar, 0, 0, 1, 9);

    m_search = new QLineEdit(bar);
    m_search->addAction(resourceIcon("search.svg"), QLineEdit::LeadingPosition);
    QAction* clearSearch = m_search->addAction(resourceIcon("clear.svg"), QLineEdit::TrailingPosition);
    connect(clearSearch, &QAction::triggered, m_search, &QLineEdit::clear);
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { setLogFilter(m_log, text.toUtf8().toStdString()); });
    // The log exists independently of this window and may hold an earlier filter, so the empty
    // field is applied once by hand; textChanged fires only on later edits.
    setLogFilter(m_log, m_search->text().toUtf8().toStdString());
    row->addWidget(m_search, 0, 0);

    m_filterButton = new QToolButton(bar);
    m_filterButton->setIcon(resourceIcon("filter.svg"));
    m_filterButton->setPopupMode(QToolButton::InstantPopup);
    auto* levels = new QMenu(m_filterButton);
    for (int i = 0; i < 4; ++i) {
        QAction* entry = levels->addAction(QString::fromLatin1(kLevels[i].label));
        entry->setCheckable(true);
        entry->setChecked(true);
        const unsigned bit = unsigned(kLevels[i].level);
        // Switched on explicitly for the same reason: the log's mask must agree with the checked
        // entry. The entry is checked before the connection is made, so that alone would not reach
        // the log.
        setLogLevelMask(m_log, bit, true);
        connect(entry, &QAction::toggled, this, [this, bit](bool on) { setLogLevelMask(m_log, bit, on); });
        m_levels[i] = entry;
    }
    m_filterButton->setMenu(levels);
    row->addWidget(m_filterButton, 0, 1);

    m_wrapAction = new QAction(resourceIcon("no_wrap_icon.svg"), QStringLiteral("Wrap Lines"), this);
    m_wrapAction->setCheckable(true);
    m_wrapButton = actionButton(m_wrapAction, bar);
    connect(m_wrapAction, &QAction::triggered, this, &DebugLogWindow::toggleWrap);
    row->addWidget(m_wrapButton, 0, 2);

    m_clear = new TamiroDeleteToolButton(bar);
    m_clear->setToolTip(QStringLiteral("Clear Debug Log"));
    m_clear->setIconSize(QSize(20, 20));
    m_clear->setStyleSheet(QStringLiteral("padding: 3"));
    connect(m_clear, &TamiroDeleteToolButton::deleteTriggered, this, &DebugLogWindow::clearLog);
    row->addWidget(m_clear, 0, 3);

    auto* openFolder =
        new QAction(resourceIcon("browse.svg"), QStringLiteral("Open Debug Log Directory"), this);
    m_openFolder = actionButton(openFolder, bar);
    connect(openFolder, &QAction::triggered, this, &DebugLogWindow::openLogDirectory);
    row->addWidget(m_openFolder, 0, 4);

    row->addWidget(new QLabel(QStringLiteral("Font size:"), bar), 0, 5);
    m_fontSize = new QSpinBox(bar);
    m_fontSize->setRange(8, 18);
    m_fontSize->setValue(8);
    row->addWidget(m_fontSize, 0, 6);

    m_undock = new QPushButton(bar);
    m_undock->setIcon(resourceIcon("undock.svg"));
    m_undock->setIconSize(QSize(20, 20));
    m_undock->setFixedSize(30, 30);
    m_undock->setToolTip(QStringLiteral("Undock"));
    connect(m_undock, &QPushButton::clicked, this, &DebugLogWindow::undock);
    row->addWidget(m_undock, 0, 7);

    m_view = new QTextBrowser(this);
    m_view->setReadOnly(true);
    m_view->setFocusPolicy(Qt::WheelFocus);
    m_view->setLineWrapMode(QTextEdit::NoWrap);
    // Has no visible effect until toggleWrap turns line wrapping on; it then breaks lines between
    // words.
    m_view->setWordWrapMode(QTextOption::WordWrap);
    // Text can be selected and copied, but links do not react. This comes after setReadOnly, which
    // picks interaction flags of its own.
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setOpenLinks(false);
    m_view->setFont(QFont(QStringLiteral("Courier New"), m_fontSize->value()));
    connect(m_fontSize, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int size) { m_view->setFont(QFont(QStringLiteral("Courier New"), size)); });
    grid->addWidget(m_view, 1, 0, 1, 9);

    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &DebugLogWindow::refresh);
    // Runs for the window's whole life; refresh returns at once while the window is hidden.
    m_timer->start();
    setMinimumSize(200, 80);
    resize(1060, 800);
}

// An unset property reads as 0, so the first refresh inserts the log from its beginning.
size_t DebugLogWindow::shownLength() const { return size_t(m_view->property(kShownLength).toULongLong()); }

bool DebugLogWindow::detached() const { return property("detached").toBool(); }

// Brings the view up to date with the log. With 1200 bytes shown and 1500 in the log, bytes 1200
// to 1499 are appended and 1500 is stored as the new count. A replay ignores the old count and
// replaces everything.
void DebugLogWindow::refresh() {
    if (!isVisible()) return;
    const size_t shown = shownLength();
    QString insert;
    bool rebuilt = false;
    size_t length = 0;
    {
        // Text and length are taken under the same lock, so they match. The text is converted into
        // its own QString here, because the HTML buffer may change as soon as the lock is
        // released.
        std::shared_lock<std::shared_mutex> lock(m_log.lock);
        ApplicationLog& state = m_log.state;
        // Only this window rewrites the HTML under the read lock; writers hold it for writing.
        rebuilt = state.needsReplay;
        if (rebuilt) replayLogToDebugWindow(state);
        length = state.html.size();
        if (rebuilt)
            insert = QString::fromUtf8(state.html.data(), int(length));
        else if (shown < length)
            insert = QString::fromUtf8(state.html.data() + shown, int(length - shown));
    }
    // The lock is released by now, so laying out a long insertion does not hold up threads that
    // want to write to the log.
    QScrollBar* bar = m_view->verticalScrollBar();
    if (rebuilt) {
        m_view->clear();
        QTextCursor cursor(m_view->document());
        cursor.insertHtml(insert);
        // After a rebuild the old scroll position no longer refers to the same text, so the view
        // goes to the end.
        bar->setValue(bar->maximum());
    } else if (!insert.isEmpty()) {
        // Read before the insertion, which raises the maximum. At 400 of 400 the view moves to the
        // new end; at 250 of 400 it stays at 250.
        const int value = bar->value();
        const bool atBottom = value >= bar->maximum();
        // A cursor of its own, not the view's, so that text the user has selected is not replaced
        // by the insertion.
        QTextCursor cursor(m_view->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertHtml(insert);
        // The view follows the log only while the user has not scrolled up.
        bar->setValue(atBottom ? bar->maximum() : value);
    }
    // Stores the length seen under the lock, not the current one: lines logged in the meantime are
    // picked up by the next pass.
    m_view->setProperty(kShownLength, qulonglong(length));
}

// The call needs its namespace, because inside the class the member hides the free function of the
// same name. The view itself is not touched here.
void DebugLogWindow::clearLog() {
    // The in-memory log only: the log file keeps everything.
    kestrix::clearLog(m_log);
}

// Copies the path under the lock and opens the folder after releasing it. Without a log file path
// nothing happens; "/tmp/logs/run.log" opens "/tmp/logs/".
void DebugLogWindow::openLogDirectory() {
    std::string path;
    {
        std::shared_lock<std::shared_mutex> lock(m_log.lock);
        path = m_log.file.path();
    }
    if (path.empty()) return;
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    if (openFolderUrl) openFolderUrl(QUrl::fromLocalFile(folder + QLatin1Char('/')));
}

void DebugLogWindow::toggleWrap() {
    // The state before the click. Unset reads as false, so the first click turns wrapping on, and
    // the tooltip and icon then describe the new state.
    const bool wrapped = m_wrapButton->property(kWrapped).toBool();
    m_wrapButton->setProperty(kWrapped, !wrapped);
    m_wrapAction->setToolTip(wrapped ? QStringLiteral("Wrap Lines OFF") : QStringLiteral("Wrap Lines ON"));
    m_wrapAction->setIcon(resourceIcon(wrapped ? "no_wrap_icon.svg" : "wrap_icon.svg"));
    m_view->setLineWrapMode(wrapped ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
}

void DebugLogWindow::undock() {
    m_undock->hide();
    // Passes the current flags on, since setParent without them would drop the window type.
    // Changing the parent also hides the widget, so show() has to follow.
    setParent(nullptr, windowFlags());
    setDarkTitleBar(this);
    show();
    // Set last, so detached() is still false while show() runs showEvent and its refresh.
    setProperty("detached", true);
}

void DebugLogWindow::showEvent(QShowEvent* event) {
    TamiroDarkDialog::showEvent(event);
    // Catches up at once on what was logged while the window was hidden, instead of waiting up to
    // a second for the timer.
    refresh();
}

}  // namespace kestrix
