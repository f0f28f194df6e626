/*
 * Shows the window's bottom strip: a log button, load progress with a Stop button, a message line,
 * and a tag and figures for viewport state, frame rate, memory and devices. Messages pass through
 * showStatusMessage, which remembers a warning meant to last, and the status bar's messageChanged
 * signal brings that warning back once a passing message ends. An event filter takes over the
 * status bar's painting so that long messages end in an ellipsis. showViewportState records the
 * state that updateRenderStatistics reads to leave the frame rate alone during a load.
 * setDeviceNames has to run before the statistics can name the devices.
 */
#include "src/ui/window/status_area.h"

#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>

#include "src/outputs/render_statistics.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/viewport_state.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

// Sets a label's colour only when it changes, so that a refresh does not restyle it.
void setFigureColour(QLabel* label, const QColor& colour) {
    // The label's own style sheet serves as the record of the last colour, so nothing else has to
    // be stored. name() gives the colour as #rrggbb, without its alpha.
    const QString style = QStringLiteral("QLabel {color: %1;}").arg(colour.name());
    if (label->styleSheet() != style) label->setStyleSheet(style);
}

}  // namespace

StatusArea::StatusArea(bool logEnabled, QSize renderResolution, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(2);
    row->setContentsMargins(6, 0, 2, 0);
    row->addSpacing(2);
    // The action is made before its button and has no parent at first; it is handed to the button
    // below and so is deleted with it. Disabling the action also disables the button that shows
    // it.
    auto* openLog = new QAction(resourceIcon("debug_log.svg"), QStringLiteral("Open Debug Log"), nullptr);
    openLog->setEnabled(logEnabled);
    connect(openLog, &QAction::triggered, this, &StatusArea::debugLogRequested);
    auto* logButton = new QToolButton();
    logButton->setDefaultAction(openLog);
    logButton->setIconSize(QSize(24, 24));
    openLog->setParent(logButton);
    logButton->setParent(this);
    logButton->setMaximumSize(18, 18);
    logButton->setStyleSheet(QStringLiteral("padding: 1px"));
    row->addWidget(logButton);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(true);
    // setProgress() takes its values on this scale, so 250 reads as 25%.
    m_progress->setRange(0, 1000);
    m_progress->hide();
    row->addWidget(m_progress);
    m_stopButton = new QPushButton(trw("Stop"), this);
    m_stopButton->setToolTip(trw("Stop loading the scene (Esc)"));
    // Clicking Stop leaves the keyboard focus where it was.
    m_stopButton->setFocusPolicy(Qt::NoFocus);
    m_stopButton->setMaximumHeight(18);
    m_stopButton->hide();
    row->addWidget(m_stopButton);
    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    row->addWidget(m_statusBar, 1);

    // Kept as a member because the message's room and the painting both depend on where this
    // widget lies and whether it is visible.
    auto* permanent = m_permanent = new QWidget(m_statusBar);
    auto* permanentRow = new QHBoxLayout(permanent);
    permanentRow->setSpacing(2);
    permanentRow->setContentsMargins(8, 0, 8, 0);
    // One widget around both labels gives state and resolution a common background, the one that
    // blinks. All three share an object name, so one style rule can reach them together.
    m_stateTag = new QWidget(permanent);
    m_stateTag->setObjectName(QStringLiteral("tag"));
    auto* tagRow = new QHBoxLayout(m_stateTag);
    tagRow->setSpacing(0);
    tagRow->setContentsMargins(4, 0, 4, 0);
    m_stateLabel = new QLabel(m_stateTag);
    m_stateLabel->setObjectName(QStringLiteral("tag"));
    m_resolutionLabel = new QLabel(m_stateTag);
    m_resolutionLabel->setObjectName(QStringLiteral("tag"));
    tagRow->addWidget(m_stateLabel);
    tagRow->addWidget(m_resolutionLabel);
    permanentRow->addWidget(m_stateTag);
    // Makes one figure: an icon and the label returned for its value. The button is disabled
    // because it only carries the icon and its tool tip.
    auto addFigure = [&](const char* iconName, const QString& name, const QString& tip) {
        auto* button = new QPushButton(resourceIcon(iconName), QString(), permanent);
        button->setFixedSize(20, 20);
        button->setEnabled(false);
        button->setToolTip(tip);
        nameIconButton(button, name);
        auto* label = new QLabel(permanent);
        permanentRow->addWidget(button);
        permanentRow->addWidget(label);
        return label;
    };
    m_fpsLabel = addFigure(
        "speed_icon.svg", trw("Frame rate"),
        trw("Speed of the rendered frames per second.\nHover over the value to see additional info for "
            "Render time,\nAccumulated samples and Last post-process in the last frame"));
    m_memoryLabel =
        addFigure("memory_icon.svg", trw("Video memory"),
                  trw("Current amount of video memory used for the scene.\nHover over the value to see "
                      "additional info for Primary device total memory,\nPrimary device available memory and "
                      "Number of BLASes"));
    m_deviceLabel =
        addFigure("render_device_icon.svg", trw("Render device"), trw("Current render GPU device"));
    // Room for the widest expected figure, measured in the label's font at this moment. It is kept
    // in m_figureWidth because showViewportState gives the frame rate's share away during a load
    // and updateRenderStatistics puts it back.
    const int figureWidth = m_memoryLabel->fontMetrics().horizontalAdvance(QStringLiteral("999.99GB"));
    m_figureWidth = figureWidth;
    for (QLabel* l : {m_fpsLabel, m_memoryLabel}) {
        l->setMinimumWidth(figureWidth);
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    m_progress->setMinimumWidth(figureWidth * 2);
    m_progress->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    m_statusBar->addPermanentWidget(permanent);
    m_statusBar->installEventFilter(this);
    connect(m_statusBar, &QStatusBar::messageChanged, this, [this](const QString& text) {
        // A busy bar stays until its load ends: its step's message may time out first.
        const bool busy = m_progress->maximum() == 0;
        // A finished bar goes away with the last message. It is finished when full, at 1000, or
        // when reset, which leaves the value at -1; one standing at 400 stays.
        if (text.isEmpty() && !busy &&
            (m_progress->value() < 0 || m_progress->value() == m_progress->maximum()))
            m_progress->hide();
        // Showing the lasting warning below makes the bar send this signal again, now with text,
        // and that nested call ends here.
        if (!text.isEmpty()) return;
        // A passing message has gone: the lasting warning it covered comes back. A warning of
        // its own time leaves no colour behind for the next text shown without this class.
        if (!m_lastingWarning.isEmpty())
            showMessage(m_lastingWarning, 0);
        else if (!m_statusBar->styleSheet().isEmpty())
            m_statusBar->setStyleSheet(QString());
    });
    m_resolutionLabel->setText(
        QStringLiteral(" at %1x%2px").arg(renderResolution.width()).arg(renderResolution.height()));
}

// A plain QWidget subclass does not draw a style sheet's background by itself; drawing PE_Widget
// does it.
void StatusArea::paintEvent(QPaintEvent*) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void StatusArea::showStatusMessage(const QString& text, int timeoutMs) {
    const bool warning = !statusStyleFor(text).isEmpty();
    // A warning or error that lasts outranks a passing plain message (a camera switched, a key
    // set): that one shows for its time and the warning then comes back, so that a message of
    // what the user just did does not take away what they have not read yet. Any other
    // message, or an empty one, takes its place for good.
    const bool passing = timeoutMs > 0 && !text.isEmpty() && !warning;
    // A warning with timeout 0 is remembered, and a plain message of 3000 ms leaves it so. A timed
    // warning, a plain message without a timeout or an empty text forgets it. This has to come
    // before showMessage(): an empty text sends messageChanged at once, and the old warning would
    // come straight back.
    if (!passing) m_lastingWarning = warning && timeoutMs <= 0 ? text : QString();
    showMessage(text, timeoutMs);
}

// Leaves m_lastingWarning alone, which lets the messageChanged handler use it to bring a warning
// back.
void StatusArea::showMessage(const QString& text, int timeoutMs) {
    const QString style = statusStyleFor(text);
    // The style sheet is touched only to set a colour or to remove one, so plain messages in a row
    // cause no restyling.
    if (!style.isEmpty() || !m_statusBar->styleSheet().isEmpty()) m_statusBar->setStyleSheet(style);
    m_statusBar->showMessage(text, timeoutMs);
}

// The full text, even when the bar shows it shortened; empty once a message has timed out.
QString StatusArea::statusMessage() const { return m_statusBar->currentMessage(); }

// Where the status bar itself puts its message: from 6 px to 2 px before the tag and figures.
QRect StatusArea::statusMessageRect() const {
    // In a bar 500 px wide with the figures starting at 300, right is min(488, 298) = 298 and the
    // message gets 292 px. With the figures hidden it gets 482.
    int right = m_statusBar->width() - 12;
    if (m_permanent->isVisible()) right = std::min(right, m_permanent->x() - 2);
    // When the figures leave no room at all the width becomes 0, not negative.
    return QRect(6, 0, std::max(right - 6, 0), m_statusBar->height());
}

int StatusArea::statusMessageRoom() const { return statusMessageRect().width(); }

QString StatusArea::shownStatusMessage() const {
    // Painting and the tool tip test both use this text, so the tip appears exactly when the
    // painted message was shortened.
    return m_statusBar->fontMetrics().elidedText(m_statusBar->currentMessage(), Qt::ElideRight,
                                                 statusMessageRoom(), Qt::TextSingleLine);
}

// The status bar's own painting, but for the message: the bar clips a long one mid-letter,
// where this one ends it with "…".
void StatusArea::paintStatusBar() {
    // Painting on another widget works here only because the event filter calls this while the
    // status bar handles its own paint event. Do not call it from elsewhere; call update() on the
    // bar.
    QPainter painter(m_statusBar);
    QStyleOption option;
    option.initFrom(m_statusBar);
    QStyle* style = m_statusBar->style();
    style->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, m_statusBar);
    if (m_permanent->isVisible()) {
        QStyleOption item(0);
        item.rect = m_permanent->geometry().adjusted(-2, -1, 2, 1);
        item.palette = m_statusBar->palette();
        item.state = QStyle::State_None;
        style->drawPrimitive(QStyle::PE_FrameStatusBarItem, &item, &painter, m_permanent);
    }
    const QString shown = shownStatusMessage();
    if (shown.isEmpty()) return;
    // Qt puts a style sheet's text colour into the widget's palette, so a colour set by
    // showMessage() reaches this text.
    painter.setPen(m_statusBar->palette().windowText().color());
    painter.drawText(statusMessageRect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

bool StatusArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_statusBar) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Paint) {
        paintStatusBar();
        // Stops the event here; otherwise the bar would paint its own clipped message over this
        // one.
        return true;
    }
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = m_statusBar->currentMessage();
        const QRect room = statusMessageRect();
        // A message that fits needs no tip, and the event goes on to the bar. Given the room's
        // rectangle, the tip disappears when the pointer leaves the message.
        if (room.contains(help->pos()) && shownStatusMessage() != text) {
            QToolTip::showText(help->globalPos(), text, m_statusBar, room);
            return true;
        }
    }
    return false;
}

void StatusArea::clearMessage() {
    // Has to come first: clearing the bar sends messageChanged, whose handler would otherwise show
    // the warning again.
    m_lastingWarning.clear();
    m_statusBar->clearMessage();
}

// Takes back one text and nothing newer. If a passing message covers the warning being withdrawn,
// that message stays and the warning no longer follows it. If text is itself a passing message,
// clearing it brings back a lasting warning underneath.
void StatusArea::withdrawStatusMessage(const QString& text) {
    if (text.isEmpty()) return;
    if (m_lastingWarning == text) m_lastingWarning.clear();
    if (m_statusBar->currentMessage() == text) m_statusBar->clearMessage();
}

// Does not touch what the bar shows now; it only keeps the warning from returning after the
// current message.
void StatusArea::dropLastingWarning() { m_lastingWarning.clear(); }

void StatusArea::showStatusTip(const QString& tip) {
    if (!tip.isEmpty()) {
        m_statusTip = tip;
        // A plain tip counts as a passing message, so hovering over a menu does not lose a lasting
        // warning.
        showStatusMessage(tip, 10000);
        return;
    }
    // A menu sends an empty tip for each entry without one, and as the pointer leaves: that
    // ends the tip shown, not what else the bar tells (a lasting warning comes back).
    if (!m_statusTip.isEmpty() && m_statusBar->currentMessage() == m_statusTip) m_statusBar->clearMessage();
    // Forgotten even if another message has replaced the tip, so that a later empty tip cannot
    // clear a message that happens to have the same text.
    m_statusTip.clear();
}

void StatusArea::setProgress(int value) {
    m_progress->show();
    if (value < 0) {
        // An empty range makes the bar a busy indicator. The messageChanged handler recognises
        // this by the maximum of 0 and keeps the bar.
        m_progress->setRange(0, 0);
        return;
    }
    // Leaves the busy state before the value is set: after a negative value, 400 restores the
    // range and shows 40%. The bar ignores a value above 1000.
    if (m_progress->maximum() != 1000) m_progress->setRange(0, 1000);
    m_progress->setValue(value);
}

void StatusArea::hideProgress() {
    m_progress->hide();
    // Without the range put back, the maximum of 0 would still read as busy. reset() then drops
    // the old value, so the next load does not begin at the last one's figure.
    m_progress->setRange(0, 1000);
    m_progress->reset();
}

void StatusArea::showRenderResolution(int width, int height) {
    // The leading space separates this from the state's text beside it in the tag, as in " at
    // 1920x1080px".
    m_resolutionLabel->setText(QStringLiteral(" at %1x%2px").arg(width).arg(height));
    m_resolutionLabel->setToolTip(trw("Current render resolution"));
}

void StatusArea::showViewportState(int state) {
    m_blinkTimer.stop();
    // Each call with a state other than 0 connects the timer again. Without this, blinkStep()
    // would run several times per tick after a few changes of state.
    m_blinkTimer.disconnect();
    const ViewportStateLook look = viewportStateLook(state);
    // updateRenderStatistics() looks here to tell whether a load is running.
    m_viewportState = state;
    if (state & kViewportLoading) {
        // The dash stays after the load until updateRenderStatistics() first runs without the
        // loading bit.
        m_fpsLabel->setText(QStringLiteral("-"));
        // The figure keeps the room of its widest rate, so that its neighbours hold still as
        // it changes; its dash leaves that room to the load's step.
        m_fpsLabel->setMinimumWidth(0);
        m_fpsLabel->setToolTip(trw("The scene is loading"));
        setFigureColour(m_fpsLabel, appPalette().color(QPalette::PlaceholderText));
    }
    m_resolutionLabel->setVisible(look.showResolution);
    // The text and unblinked colour are stored on the label so that each blink step starts from
    // them and not from the last step's shade.
    m_stateLabel->setProperty("blinky_text", look.text);
    m_stateLabel->setProperty("blinky_color", look.color.name());
    m_stateTag->setProperty("blinky_color", look.color.name());
    m_stateLabel->setText(look.text);
    m_stateTag->setStyleSheet(QStringLiteral("background-color: %1").arg(look.color.name()));
    // State 0 keeps a steady tag, with the timer left stopped.
    if (state != 0) {
        // Where in the 5 second cycle this state began: a clock of 12345 ms gives 2345.
        m_blinkPhase = QDateTime::currentMSecsSinceEpoch() % 5000;
        connect(&m_blinkTimer, &QTimer::timeout, this, &StatusArea::blinkStep);
        m_blinkTimer.start(150);
    }
}

void StatusArea::blinkStep() {
    QColor colour(m_stateLabel->property("blinky_color").toString());
    // Both times lie within 0 to 4999, so the current one can be the smaller: 200 ms after a start
    // at 4900 it is 100.
    const float value = viewportBlinkValue(QDateTime::currentMSecsSinceEpoch() % 5000, m_blinkPhase);
    // Hue and saturation stay those of the state's colour and only the brightness changes.
    colour.setHsvF(colour.hsvHueF(), colour.hsvSaturationF(), value, 1.0);
    m_stateLabel->setText(m_stateLabel->property("blinky_text").toString());
    m_stateTag->setStyleSheet(QStringLiteral("background-color: %1").arg(colour.name()));
}

// Equal names are joined with their count, in order of first appearance: A, B, A becomes "2 x A,
// B". An empty list leaves the label empty.
void StatusArea::setDeviceNames(const QStringList& names) {
    m_deviceSummary.clear();
    QStringList counted;
    for (const QString& name : names) {
        if (counted.contains(name)) continue;
        counted << name;
        const int count = int(names.count(name));
        if (!m_deviceSummary.isEmpty()) m_deviceSummary += QStringLiteral(", ");
        if (count > 1) m_deviceSummary += QStringLiteral("%1 x ").arg(count);
        m_deviceSummary += name;
    }
    m_deviceLabel->setText(m_deviceSummary);
}

void StatusArea::updateRenderStatistics(const nebx::RenderStatistics& stats) {
    // Device label: the count stands for a list of several kinds.
    const bool countOnly = stats.deviceCount >= 3 && m_deviceSummary.contains(QLatin1Char(','));
    // A comma in the summary means different kinds of device. Three devices as "2 x A, B" show
    // "3", while "3 x A" stays as it is; the full list is then in the tool tip.
    m_deviceLabel->setText(countOnly ? QString::number(stats.deviceCount) : m_deviceSummary);
    if (stats.deviceCount > 1) {
        // Rows are joined with colons, so 600 and 480 read "600:480". The loop ends at the device
        // count, at the array's size or at the first device without rows, whichever comes first.
        QString tip = QStringLiteral("%1\nDevice balance %2").arg(m_deviceSummary).arg(stats.deviceRows[0]);
        for (int i = 1; i < stats.deviceCount && i < nebx::kStatisticsDevices && stats.deviceRows[i] != 0;
             ++i)
            tip += QStringLiteral(":%1").arg(stats.deviceRows[i]);
        m_deviceLabel->setToolTip(tip);
    }
    m_deviceLabel->setStyleSheet(
        QStringLiteral("QLabel {color: %1;}").arg(appPalette().color(QPalette::PlaceholderText).name()));

    // The memory figures follow a load; the rate is the last frame's until a frame renders.
    const bool loading = m_viewportState & kViewportLoading;
    if (!loading) {
        m_fpsLabel->setText(QStringLiteral("%1").arg(double(stats.samplesPerSecond), 6, 'f', 2));
        // Gives back the width that showViewportState() took away for the load.
        m_fpsLabel->setMinimumWidth(m_figureWidth);
        m_fpsLabel->setToolTip(trw("Render time: %1 s\nSamples accumulated: %2\nLast post-process: %3 ms")
                                   .arg(double(stats.renderTime), 0, 'f', 2)
                                   .arg(stats.samples)
                                   .arg(double(stats.postProcessTime), 0, 'f', 2));
        const float rate = stats.samplesPerSecond;
        // The lower bound belongs to the better step: 9.9 gives 0, 10 gives 1, 16 gives 2 and 25
        // gives 3.
        setFigureColour(m_fpsLabel, figureColor(rate < 10 ? 0 : rate < 16 ? 1 : rate < 25 ? 2 : 3));
    }
    // Turns bytes into units of 2^30, so 3221225472 bytes show as 3.00GB.
    const float gib = 1.0f / 1073741824.0f;
    const float used = float(stats.memoryUsage) * gib;
    // Each figure becomes a float before the subtraction, so use above the budget gives a negative
    // number and cannot wrap round. The tool tip shows that case as 0.00.
    const float available = (float(stats.memoryBudget) - float(stats.memoryUsage)) * gib;
    m_memoryLabel->setText(QStringLiteral("%1GB").arg(double(used), 6, 'f', 2));
    m_memoryLabel->setToolTip(
        trw("Primary device total memory: %1 GB\nPrimary device available memory: %2 GB\nNumber of BLASes: %3")
            .arg(double(float(stats.totalMemory) * gib), 0, 'f', 2)
            .arg(available > 0.0f ? double(available) : 0.0, 0, 'f', 2)
            .arg(stats.blasCount));

    // Without a known total there is no share: the label stays green.
    const float share =
        stats.totalMemory ? float(stats.memoryUsage) / float(stats.totalMemory) * 100.0f : 0.0f;
    // The limits themselves belong to the milder step: 9 of 12 GB is 75% and gives 2, exactly 90%
    // gives 1, and anything above it gives 0.
    setFigureColour(m_memoryLabel, figureColor(share > 90 ? 0 : share > 80 ? 1 : share > 70 ? 2 : 3));
}

}  // namespace kestrix
