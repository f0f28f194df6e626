/*
 * Presents one queued render as a checkable box and keeps that box in step with a record it shares
 * with the rest of the program. User actions leave as signals that carry the shared record, so the
 * receivers do the loading, storing and deleting. updateSummary() is the refresh path: it re-reads
 * the record, sets the title, follows the record's camera and rebuilds the picture, the summary
 * and the tool tip. A new camera picture comes back through the same path. The title and the
 * summary keep their whole text apart from what they show, so a resize can shorten it or bring it
 * back.
 */
#include "src/ui/dialogs/render_setup/render_queue_item.h"

#include <QAction>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QToolButton>
#include <algorithm>

#include "src/ui/ui_text_constants.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

namespace {

QString text(const TsUtils::CharString& path) { return QString::fromUtf8(path.c_str()); }

// The entry's scene state as the render setup names it: the internal "NONE" and "CURRENT"
// are no names a user gave.
QString sceneStateText(const QString& state) {
    if (state == kNoSceneState) return RenderQueueItemWidget::tr("<none>");
    if (state == kCurrentSceneState) return RenderQueueItemWidget::tr(kCurrentSceneStateText);
    return state;
}

// The summary: it asks for the room of its whole lines, but a long line (a scene state's name, a
// custom frame list) gives way to the queue panel's width instead of widening the entry, which
// would push its buttons out of view; the lines that do not fit are elided at their end, and the
// entry's tool tip holds them whole. Its text is the whole summary until a layout sizes it.
class SummaryLabel : public QLabel {
public:
    // An explicit minimum takes the place of the label's own minimum hint, which would hold the
    // layout to the width of the longest line.
    explicit SummaryLabel(QWidget* parent) : QLabel(parent) { setMinimumWidth(40); }
    void setSummary(const QString& summary) {
        m_summary = summary;
        setText(summary);
        // The hint has to be measured while the label holds the whole text. Taken after
        // showFitting() it would describe the elided text, and the label would stop asking for its
        // full width.
        m_hint = QLabel::sizeHint();
        updateGeometry();
        showFitting();
    }
    // Before the first setSummary() the stored hint is an invalid QSize, so the base class
    // answers.
    QSize sizeHint() const override { return m_hint.isValid() ? m_hint : QLabel::sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        m_laidOut = true;
        showFitting();
    }

private:
    void showFitting() {
        QString shown = m_summary;
        if (m_laidOut && width() < m_hint.width()) {
            QStringList lines = m_summary.split('\n');
            // Each line is elided by itself, since the whole text measured as one line would lose
            // its later lines first.
            for (QString& line : lines) line = fontMetrics().elidedText(line, Qt::ElideRight, width());
            shown = lines.join('\n');
        }
        // setText() can ask for a new layout, so unchanged text is left alone while a resize is
        // being handled. text() is the label's own getter here, not the path helper above.
        if (text() != shown) setText(shown);
    }

    QString m_summary;
    QSize m_hint;
    bool m_laidOut = false;  // a layout has given the label its width
};

}  // namespace

QString RenderQueueItemWidget::cameraTypeName(int type) {
    static const char* const names[] = {QT_TR_NOOP("Perspective"),      QT_TR_NOOP("Cube 6x1"),
                                        QT_TR_NOOP("Stereo Cube 6x1"),  QT_TR_NOOP("Spherical"),
                                        QT_TR_NOOP("Stereo Spherical"), QT_TR_NOOP("Orthographic")};
    // The bound must grow with the table. The literals are only marked for translation there and
    // are translated here, at the time of the call.
    return type >= 0 && type < 6 ? tr(names[type]) : QString();
}

QString RenderQueueItemWidget::onOffText(const QVariant& value) {
    if (!value.isValid()) return QStringLiteral("N/A");
    return value.toBool() ? tr("On") : tr("Off");
}

// The record must not be null, as its name is read at once. Building the widget also switches the
// record on, whatever its flag was before.
RenderQueueItemWidget::RenderQueueItemWidget(std::shared_ptr<RenderTaskUiData> task)
    : QGroupBox(nullptr), m_task(std::move(task)) {
    setTitleElided(m_task->name);
    setCheckable(true);
    // toggled is connected further down, so this sends no taskToggled and the record's flag is
    // written by hand.
    setChecked(true);
    setObjectName(QStringLiteral("thumbnail"));
    m_task->enabled = true;
    m_thumbnail = new QLabel(this);
    m_summary = new SummaryLabel(this);
    m_edit = new QToolButton(this);
    m_edit->setDefaultAction(new QAction(QIcon(QStringLiteral(":/res/icons/preferences_icon.svg")),
                                         tr("Edit settings in dialog"), this));
    m_update = new QToolButton(this);
    m_update->setDefaultAction(new QAction(QIcon(QStringLiteral(":/res/icons/update_icon.svg")),
                                           tr("Update settings from dialog"), this));
    m_delete = new TamiroDeleteToolButton(this);
    m_delete->setToolTip(tr("Delete from the queue."));
    for (QToolButton* b : {m_edit, m_update, static_cast<QToolButton*>(m_delete)})
        b->setStyleSheet(QStringLiteral("padding: 2"));
    auto* grid = new QGridLayout(this);
    // The expanding spacer shares the edit button's cell, so the button column takes up the spare
    // width.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Ignored), 0, 2);
    grid->addWidget(m_thumbnail, 0, 0, 3, 1);
    grid->addWidget(m_summary, 0, 1, 3, 1);
    grid->addWidget(m_edit, 0, 2);
    grid->addWidget(m_update, 1, 2);
    grid->addWidget(m_delete, 2, 2);
    grid->setContentsMargins(10, 35, 10, 10);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(0);
    updateSummary();

    // The handlers hold their own reference, so the record stays alive while they run, even if a
    // receiver of deleteTask drops it from the queue.
    const std::shared_ptr<RenderTaskUiData> entry = m_task;
    connect(this, &QGroupBox::toggled, this, [this, entry](bool on) {
        entry->enabled = on;
        Q_EMIT taskToggled(entry, on);
        // An unchecked group box disables its children before it emits toggled. Enabling the
        // buttons again lets a switched-off entry still be edited, updated or deleted.
        for (QWidget* b : {static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_update),
                           static_cast<QWidget*>(m_delete)})
            b->setEnabled(true);
    });
    connect(m_edit->defaultAction(), &QAction::triggered, this, [this, entry] { Q_EMIT loadTask(entry); });
    connect(m_update->defaultAction(), &QAction::triggered, this, [this, entry] {
        Q_EMIT storeTask(entry);
        // Directly connected receivers have written the record by now, so the refresh shows the
        // stored settings.
        updateSummary();
    });
    connect(m_delete, &TamiroDeleteToolButton::deleteTriggered, this, [this, entry] {
        Q_EMIT deleteTask(entry);
        // The delete button is a child and is still emitting its signal, so the widget may go only
        // once control is back in the event loop.
        deleteLater();
    });
}

// A camera saved for the entry from the current view has no picture yet: the viewport
// captures it a few frames later. The entry shows the camera's picture once it comes, and
// again whenever the camera's picture is taken anew.
void RenderQueueItemWidget::followCamera() {
    if (m_followed == m_task->camera && m_thumbnailConnection) return;
    // The handler below does not look at which camera sent the picture. Without this, the previous
    // camera's pictures would land in the entry.
    disconnect(m_thumbnailConnection);
    m_followed = m_task->camera;
    if (!m_followed) return;
    m_thumbnailConnection =
        connect(m_followed, &nebx::CameraConfig::thumbnailUpdated, this, [this](const QPixmap& pixmap) {
            // Checked when the picture arrives, because the record may have become a sequence or
            // changed its camera since the connection was made. A record without a task counts as
            // a still.
            const bool still = !m_task->task || !m_task->task->isSequence();
            if (!still || m_task->camera != m_followed || pixmap.isNull()) return;
            m_task->thumbnail = pixmap;
            updateSummary();
        });
}

void RenderQueueItemWidget::setTitleElided(const QString& title) {
    m_name = title;
    fitTitle();
}

int RenderQueueItemWidget::titleRoom() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect box =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, this);
    // The check box, the space after it and the frame's margins on both sides.
    return width() - box.right() - 2 * style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this) -
           16;
}

void RenderQueueItemWidget::fitTitle() {
    const int room = m_laidOut ? std::max(int(kTitleWidth), titleRoom()) : int(kTitleWidth);
    const QString shown = fontMetrics().elidedText(m_name, Qt::ElideMiddle, room);
    if (title() != shown) setTitle(shown);
}

void RenderQueueItemWidget::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    // Set before fitTitle(), so that the first resize already uses the real width.
    m_laidOut = true;
    fitTitle();
}

QSize RenderQueueItemWidget::minimumSizeHint() const {
    const QSize hint = QGroupBox::minimumSizeHint();
    const QFontMetrics metrics = fontMetrics();
    const int now = metrics.horizontalAdvance(title());
    const int least = metrics.horizontalAdvance(metrics.elidedText(m_name, Qt::ElideMiddle, kTitleWidth));
    const int contents = layout() ? layout()->totalMinimumSize().width() : 0;
    // The base hint includes the title as now shown, so its width is swapped for that of the name
    // elided to kTitleWidth. A hint of 280 with a 200 wide title and a 118 wide short form gives
    // 198. Without the swap, an entry once widened could not shrink again.
    return QSize(std::max(contents, hint.width() - now + least), hint.height());
}

void RenderQueueItemWidget::updateSummary() {
    const RenderTaskUiData& e = *m_task;
    // Stands in for a missing task, so the code below needs no null checks. It is static because r
    // refers to it.
    static const OfflineRenderTaskInfo none;
    const OfflineRenderTaskInfo& r = e.task ? *e.task : none;
    const bool still = !r.isSequence();
    setTitleElided(e.name);

    followCamera();
    // The placeholder is drawn into this local copy. The record's thumbnail stays null until a
    // real picture comes.
    QPixmap picture = e.thumbnail;
    if (picture.isNull()) {
        picture = QPixmap(144, 81);
        if (still) {
            picture.fill(Qt::black);
        } else {
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            const QPixmap film = QIcon(QStringLiteral(":/res/icons/animation_editor.svg"))
                                     .pixmap(QSize(81, 81), QIcon::Normal, QIcon::Off);
            // 144 * 0.21875 is 31.5, half of what an 81 pixel square leaves free, so the icon sits
            // in the middle.
            painter.drawPixmap(QRect(int(144 * 0.21875), 0, 81, 81), film);
            painter.setPen(appPalette().color(QPalette::Dark));
            painter.setBrush(Qt::NoBrush);
            // A one pixel outline reaches one pixel past the rectangle's size, so 143 by 80 puts
            // it on the picture's last column and row.
            painter.drawRect(0, 0, 143, 80);
        }
    }
    m_thumbnail->setPixmap(picture);

    const QString type = cameraTypeName(e.cameraType);
    const QString resolution = QStringLiteral("%1x%2").arg(r.width.toInt()).arg(r.height.toInt());
    // Six digits hide the float's rounding error: 29.97 stays "29.97".
    const QString fpsText = QString::number(double(e.fps), 'g', 6);
    // Stays empty for a still. A sequence from 0 to 100 at 24 gives "0-100" and, on a line of its
    // own, "@ 24 fps".
    QString frames;
    if (!still)
        frames = r.frameList.isEmpty()
                     ? QStringLiteral("%1-%2\n@ %3 fps").arg(r.startFrame).arg(r.endFrame).arg(fpsText)
                     : tr("Custom frame list");
    // The cast holds because the constructor puts a SummaryLabel there; the header knows it only
    // as a QLabel.
    static_cast<SummaryLabel*>(m_summary)->setSummary(type + '\n' + resolution + '\n' +
                                                      sceneStateText(e.sceneState) + '\n' + frames);

    QStringList tip;
    // The empty string leaves a blank line under the heading.
    tip << e.name + (still ? tr(" [Still image]") : tr(" [Sequence]")) << QString();
    if (still) {
        tip << tr("Camera: ") + (e.camera ? e.camera->objectName() : QString());
    } else {
        if (!r.frameList.isEmpty())
            tip << tr("Custom frame list ") + QStringLiteral("(%1 %2)").arg(r.frameCount).arg(tr("frames"));
        else
            tip << tr("Frames: ") + QStringLiteral("%1-%2 (%3 %4)")
                                        .arg(r.startFrame)
                                        .arg(r.endFrame)
                                        .arg(r.frameCount)
                                        .arg(tr("total"));
        tip << tr("FPS: ") + fpsText;
    }
    tip << tr("Resolution: ") + resolution << tr("Scene State: ") + sceneStateText(e.sceneState)
        << tr("Samples: ") + QString::number(r.samples) << tr("Camera type: ") + type
        << tr("Output file: ") + text(r.outputFile);
    if (!r.videoFile.empty()) tip << tr("Video file: ") + text(r.videoFile);
    tip << tr("Denoiser: ") + onOffText(r.denoise) << tr("Denoiser anti-flicker: ") + onOffText(r.temporal)
        << tr("Light cache: ") + onOffText(r.lightCache);
    if (!still) tip << tr("Motion blur: ") + onOffText(r.motionBlur);
    setToolTip(tip.join('\n'));
}

}  // namespace kestrix
