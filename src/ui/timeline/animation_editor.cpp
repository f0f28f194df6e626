// The timeline's model side: construction, the settings the owner drives, the row layout, the
// mapping between time and pixels, the visible range, the ruler and the time texts, and the
// slots that follow the animation objects; and its edits of the animation objects: inserting
// cameras, transitions and pauses, deleting, replacing and splitting items, keeping transitions
// between their cameras, jumping to a time, the item and add menus, and the duration dialog.
// None of the edits is recorded for undo.
#include "src/ui/timeline/animation_editor.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "src/animation/animation.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/ui/timeline/timeline_host.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/resource_icon.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/tool_dialog.h"

namespace kestrix {

using nebx::AnimationGroupSequential;
using nebx::CameraTransitionAnimation;
using nebx::NullAnimation;
using nebx::SceneAnimation;

namespace {

// Pixel values far outside any screen stay integers without overflow.
int toPixel(double v) {
    if (!(v > -1e9)) return v != v ? 0 : -1000000000;
    if (!(v < 1e9)) return 1000000000;
    return int(v);
}

}  // namespace

TamiroAnimationEditor::TamiroAnimationEditor(AnimationGroup* root, QWidget* header, TimelineHost* host)
    : QWidget(nullptr), m_root(root), m_host(host) {
    execMenu = [](QMenu* menu, const QPoint& globalPos) { return menu->exec(globalPos); };
    confirm = [](QWidget* parent, const QString& title, const QString& text) {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::NoButton) == QMessageBox::Yes;
    };
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    setAcceptDrops(true);
    m_addIcon = QIcon(QStringLiteral(":/res/icons/anim_add_element_icon.svg"));
    m_addHoverIcon = QIcon(QStringLiteral(":/res/icons/anim_add_element_hover_icon.svg"));

    if (m_root) {
        connect(m_root, &AnimationGroup::animationAdded, this, &TamiroAnimationEditor::onTrackAdded);
        connect(m_root, &AnimationGroup::animationRemoved, this, &TamiroAnimationEditor::onTrackRemoved);
        connect(m_root, &Animation::timeChanged, this, &TamiroAnimationEditor::onChange);
        connect(m_root, &Animation::spanChanged, this, &TamiroAnimationEditor::onTimeSpanChange);
        // Trims set elsewhere (a loaded scene-changes file) move the markers too.
        connect(m_root, &Animation::offsetsChanged, this, &TamiroAnimationEditor::onChange);
        // The application's tracks exist before the editor: follow them as if just added.
        for (Animation* t : m_root->animations()) onTrackAdded(t);
    }

    m_buttonColumn = new QWidget;
    auto* column = new QVBoxLayout(m_buttonColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (header) column->addWidget(header);
    m_headerSpacer = new QWidget(m_buttonColumn);
    m_headerSpacer->setFixedHeight(6);
    m_headerSpacer->hide();
    column->addWidget(m_headerSpacer);
    struct ButtonSpec {
        const char* text;
        const char* icon;
        const char* offIcon;
        int track;
    };
    static const ButtonSpec specs[] = {
        {QT_TR_NOOP("Toggle imported scene animation"), ":/res/icons/track_scene_icon.svg",
         ":/res/icons/track_scene_disabled_icon.svg", 0},
        {QT_TR_NOOP("Toggle sun animation"), ":/res/icons/track_sun_icon.svg",
         ":/res/icons/track_sun_disabled_icon.svg", 2},
        {QT_TR_NOOP("Toggle cameras animation"), ":/res/icons/track_camera_icon.svg",
         ":/res/icons/track_camera_disabled_icon.svg", 1},
    };
    for (const ButtonSpec& spec : specs) {
        QIcon icon;
        icon.addFile(QString::fromLatin1(spec.icon), QSize(), QIcon::Normal, QIcon::On);
        icon.addFile(QString::fromLatin1(spec.offIcon), QSize(), QIcon::Normal, QIcon::Off);
        auto* action = new QAction(icon, tr(spec.text), this);
        action->setCheckable(true);
        action->setChecked(true);
        connect(action, &QAction::triggered, this, &TamiroAnimationEditor::onTrackToggled);
        auto* button = new QToolButton(m_buttonColumn);
        button->setDefaultAction(action);
        button->setIconSize(QSize(24, 24));
        button->hide();
        if (spec.track == 1)
            button->setStyleSheet(QStringLiteral("QToolButton { padding-top: %1; padding-bottom:%1;}")
                                      .arg((kCameraRowHeight - 24 - 4) / 2));
        column->addWidget(button);
        m_trackActions[spec.track] = action;
        m_trackButtons[spec.track] = button;
    }
    column->addItem(new QSpacerItem(0, 0, QSizePolicy::Ignored, QSizePolicy::Expanding));

    onTimelineChange();
}

TamiroAnimationEditor::~TamiroAnimationEditor() {
    if (m_root) disconnect(m_root, nullptr, this, nullptr);
    for (const QPointer<QObject>& followed : m_followed)
        if (followed) disconnect(followed, nullptr, this, nullptr);
    // Placed by the owner, the column belongs to the owner's widgets; unplaced, to the editor.
    if (m_buttonColumn && !m_buttonColumn->parent()) delete m_buttonColumn.data();
}

// ---- Settings from the owner

void TamiroAnimationEditor::setExpanded(bool expanded) {
    if (!expanded && m_expanded && m_zoomLevel != 1) resetView();
    m_expanded = expanded;
    m_headerSpacer->setVisible(expanded);
    for (QToolButton* button : m_trackButtons) button->setVisible(expanded);
    updateGeometry();
    update();
}

void TamiroAnimationEditor::setShotMode(bool shotMode) {
    m_shotMode = shotMode;
    resetView();
    onChange();
}

void TamiroAnimationEditor::setSnapFrames(int frames) {
    m_snapFrames = frames;
    const double fps = m_root ? m_root->fps() : 0;
    m_snapStep = fps > 0 ? frames / fps : 0;
}

void TamiroAnimationEditor::setTimeDisplayMode(int mode) {
    m_timeDisplay = std::clamp(mode, 0, 2);
    onTimelineChange();
}

void TamiroAnimationEditor::resetView() {
    m_zoomLevel = 1;
    m_viewStart = m_root ? m_root->start() : 0;
    m_viewEnd = m_root ? m_root->end() : 0;
    onTimelineChange();
}

QSize TamiroAnimationEditor::minimumSizeHint() const { return QSize(400, m_expanded ? 196 : 36); }

void TamiroAnimationEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    onTimelineChange();
}

// ---- Geometry

nebx::AnimationGroup* TamiroAnimationEditor::track(int index) const {
    if (!m_root || index < 0 || index >= m_root->animationCount()) return nullptr;
    return qobject_cast<AnimationGroup*>(m_root->animations()[index]);
}

bool TamiroAnimationEditor::hasThreeTracks() const { return track(0) && track(1) && track(2); }

nebx::AnimationGroup* TamiroAnimationEditor::root() const { return m_root.data(); }
nebx::Animation* TamiroAnimationEditor::selectedItem() const { return m_selectedItem.data(); }
TamiroToolDialog* TamiroAnimationEditor::durationDialog() const { return m_durationDialog.data(); }

nebx::AnimationGroup* TamiroAnimationEditor::dropTrack() const {
    return qobject_cast<AnimationGroup*>(m_dropTrack.data());
}

nebx::AnimationGroup* TamiroAnimationEditor::trackAt(const QPoint& pos) const {
    for (Row r : {kSceneRow, kSunRow, kCameraRow})
        if (m_rows[r].rect.contains(pos)) return m_rows[r].group;
    return nullptr;
}

std::pair<nebx::Animation*, QRect> TamiroAnimationEditor::itemAt(const QPoint& pos) const {
    for (Row r : {kSceneRow, kSunRow, kCameraRow}) {
        const TrackRow& row = m_rows[r];
        if (!row.hitRect.contains(pos)) continue;
        for (const ItemHit& hit : row.items)
            if (hit.item && hit.rect.contains(pos)) return {hit.item, hit.rect};
        return {nullptr, QRect()};
    }
    return {nullptr, QRect()};
}

nebx::AnimationGroup* TamiroAnimationEditor::trackOf(const Animation* item) const {
    if (!m_root || !item) return nullptr;
    for (Animation* child : m_root->animations())
        if (auto* group = qobject_cast<AnimationGroup*>(child))
            if (group->animations().contains(const_cast<Animation*>(item))) return group;
    return nullptr;
}

double TamiroAnimationEditor::itemStartTime(const Animation* item) const {
    AnimationGroup* group = trackOf(item);
    if (!group) return 0;
    double t = group->start();
    for (Animation* child : group->animations()) {
        if (child == item) break;
        t += child->playLength();
    }
    return t;
}

std::optional<std::pair<int, int>> TamiroAnimationEditor::itemPixelRange(const Animation* item) const {
    if (!trackOf(item)) return std::nullopt;
    const double sp = span();
    // Nothing is visible in an empty view or a widget without room.
    if (!(sp > 0) || usableWidth() <= 0) return std::nullopt;
    const double s = itemStartTime(item) - item->startOffset();
    const double p = usableWidth() / sp;
    const double start = (s - m_viewStart) * p + kMargin;
    const double end = kMargin + (item->duration() + s - m_viewStart) * p;
    if (!std::isfinite(start) || !std::isfinite(end)) return std::nullopt;
    return std::make_pair(toPixel(start), toPixel(end));
}

double TamiroAnimationEditor::snapTime(double t) const {
    if (!(m_snapStep > 0)) return t;
    const double k = t / m_snapStep;
    if (!(std::fabs(k) < 2e9)) return t;
    const int whole = int(k);
    return (k - whole > 0.5 ? whole + 1 : whole) * m_snapStep;
}

double TamiroAnimationEditor::pixelToTime(int x) const {
    if (usableWidth() <= 0) return m_viewStart;
    return m_viewStart + (x - kMargin) * span() / usableWidth();
}

bool TamiroAnimationEditor::isTrimmable(const Animation* item) const {
    if (qobject_cast<const SceneAnimation*>(item)) return true;
    auto* camera = qobject_cast<const CameraAnimation*>(item);
    return camera && camera->camera && camera->camera->keyframes.size() >= 2 && camera->frameCount() > 0;
}

QString TamiroAnimationEditor::formatTime(double value, int precision, bool withMinutes) const {
    const double fps = m_root ? m_root->fps() : 24.0;
    const QString frames = QStringLiteral("%1%2").arg(toPixel(fps * value + 0.001)).arg(QLatin1Char('f'));
    auto timeText = [&](int digits) {
        if (!withMinutes) return QStringLiteral("%1%2").arg(value, 0, 'f', digits).arg(QLatin1Char('s'));
        const int minutes = toPixel(value / 60);
        const double seconds = value - 60.0 * minutes;
        const int fieldWidth = digits == 0 ? 2 : digits + 3;
        return QStringLiteral("%1m:%2%3")
            .arg(minutes)
            .arg(seconds, fieldWidth, 'f', digits, QLatin1Char('0'))
            .arg(QLatin1Char('s'));
    };
    switch (m_timeDisplay) {
        case 1:
            return frames;
        case 2:
            return timeText(0) + QStringLiteral("; ") + frames;
        default:
            return timeText(precision);
    }
}

void TamiroAnimationEditor::layoutRows() {
    const int m = kMargin;
    const int w = width();
    const int right = w - m - 1;
    const double sp = span();
    m_cursorX = m_trimStartX = m_trimEndX = 0;
    if (m_root && w - 2 * m > 0 && sp / (w - 2 * m) > 0) {
        auto x = [&](double t) {
            return toPixel(std::floor(m + (t - m_viewStart) * (w - 2 * m) / sp + 0.5));
        };
        m_cursorX = x(m_root->time());
        m_trimStartX = x(m_root->start() + m_root->startOffset());
        m_trimEndX = x(m_root->end() - m_root->endOffset());
        if (m_viewEnd == m_root->end()) {
            m_cursorX = std::min(m_cursorX, right);
            m_trimEndX = std::min(m_trimEndX, right);
        }
    }
    auto band = [&](int top, int bottom) { return QRect(QPoint(m, top), QPoint(right, bottom)); };
    m_rows[kTimeBarRow].rect = band(12, 21);
    m_rows[kRulerRow].rect = band(24, 33);
    m_rows[kSceneRow].rect = band(45, 79);
    m_rows[kSunRow].rect = band(82, 116);
    m_rows[kCameraRow].rect = band(119, 178);
    m_rows[kScrollRow].rect = band(187, 193);
    m_rows[kCursorRow].rect = QRect(QPoint(m_cursorX - 5, 10), QPoint(m_cursorX + 5, 22));
    m_rows[kTrimStartRow].rect = QRect(QPoint(m_trimStartX - 3, 12), QPoint(m_trimStartX + 2, 21));
    m_rows[kTrimEndRow].rect = QRect(QPoint(m_trimEndX - 3, 12), QPoint(m_trimEndX + 2, 21));
    for (TrackRow& row : m_rows) row.hitRect = row.rect;
    m_rows[kSceneRow].group = track(0);
    m_rows[kCameraRow].group = track(1);
    m_rows[kSunRow].group = track(2);
}

// ---- Following the model

void TamiroAnimationEditor::onChange() {
    layoutRows();
    m_shotZoom = 1;
    AnimationGroup* cameras = cameraTrack();
    if (m_shotMode && m_expanded && cameras && usableWidth() > 0) {
        int content = 0;
        for (Animation* item : cameras->animations())
            content += qobject_cast<CameraAnimation*>(item) ? kShotCameraWidth : kShotItemWidth;
        const double ratio = double(content) / usableWidth();
        if (ratio >= 1)
            m_shotZoom = int((ratio + 0.25) * 4) * 0.25;
        else
            m_shotScroll = 0;
    }
    update();
}

void TamiroAnimationEditor::onTimelineChange() {
    const int usable = usableWidth();
    const double sp = span();
    if (!m_root || !(sp > 0) || usable <= 0) {
        // Nothing visible: no ticks at all.
        m_tickCount = 0;
        m_tickLabels.clear();
        onChange();
        return;
    }
    m_tickLabels.clear();
    if (m_timeDisplay == 1) {
        const double f = m_root->fps();
        const double n = sp * f;
        if (!(n > 0)) {
            m_tickCount = 0;
            onChange();
            return;
        }
        const double p = usable / n;
        static const int steps[] = {1, 2, 10, 25, 100, 250, 1000, 2500, 10000, 25000, 100000};
        int step = 0;
        for (int s : steps)
            if (s * p >= 20) {
                step = s;
                break;
            }
        m_labelStep = 5;
        if (step > 0) {
            m_tickSpacing = usable / (n / step);
            m_tickCount = toPixel(n / step + 1);
            if (step == steps[0]) {
                if (m_tickSpacing > 40)
                    m_labelStep = 1;
                else if (m_tickSpacing > 30)
                    m_labelStep = 2;
            }
        } else {
            step = 1;
        }
        const double k0 = std::ceil(m_viewStart * f);
        const int firstFrame = toPixel(k0);
        m_tickOffset = (k0 - m_viewStart * f) * p;
        m_firstLabelTick = (m_labelStep - firstFrame % m_labelStep) % m_labelStep;
        for (int i = m_firstLabelTick; i < m_tickCount; i += m_labelStep)
            m_tickLabels.append(QStringLiteral("%1").arg(qint64(firstFrame) + qint64(i) * step));
    } else {
        m_tickCount = usable / int(40 * (m_timeDisplay == 2 ? 1.25 : 1.0)) + 1;
        const double g = toPixel(40 * sp * 1000 / usable);
        static const int steps[] = {100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000};
        double step = 0;
        for (int s : steps)
            if (s > g) {
                step = s / 1000.0;
                break;
            }
        if (step > 0) {
            m_tickCount = toPixel(sp / step + 1);
            m_tickSpacing = usable / (sp / step);
        } else {
            step = g / 1000.0;
        }
        m_labelStep = 2;
        const double q = m_viewStart / step;
        m_firstLabelTick = toPixel(q + 0.9999) % 2;
        const double d = q - std::floor(q);
        const double l = (d < 0.001 || d > 0.999 || d == 0) ? 0.0 : 1.0 - d;
        m_tickOffset = m_tickSpacing * l;
        for (int i = m_firstLabelTick; i < m_tickCount; i += m_labelStep)
            m_tickLabels.append(formatTime((i + l) * step + m_viewStart, 2, true));
    }
    onChange();
}

void TamiroAnimationEditor::onTimeSpanChange() {
    if (!m_root) return;
    const double d = m_root->duration();
    m_viewStart = std::min(m_viewStart, d);
    m_viewEnd = std::min(m_viewEnd, d);
    if (!(d > 0)) {
        m_zoomLevel = 1;
        m_viewStart = m_viewEnd = 0;
    } else if (m_viewStart == m_viewEnd || m_zoomLevel == 1) {
        m_zoomLevel = 1;
        m_viewStart = m_root->start();
        m_viewEnd = m_root->end();
    } else if (m_zoomLevel > 1) {
        const double s = m_viewEnd - m_viewStart;
        if (m_viewEnd > m_root->end()) {
            m_viewEnd = m_root->end();
            m_viewStart = std::max(m_root->start(), m_viewEnd - s);
        } else if (m_root->start() > m_viewStart) {
            m_viewStart = m_root->start();
            m_viewEnd = std::min(m_root->end(), m_viewStart + s);
        }
        if (m_viewEnd > m_viewStart) m_zoomLevel = d / (m_viewEnd - m_viewStart);
    }
    onTimelineChange();
}

void TamiroAnimationEditor::follow(QObject* object) { m_followed.insert(object, QPointer<QObject>(object)); }

void TamiroAnimationEditor::unfollow(const QObject* object) {
    const auto it = m_followed.find(object);
    if (it == m_followed.end()) return;
    // A destroyed object's connections are gone with it; its address is not used.
    if (QObject* alive = it->data()) disconnect(alive, nullptr, this, nullptr);
    m_followed.erase(it);
}

void TamiroAnimationEditor::onTrackAdded(Animation* animTrack) {
    if (!animTrack) return;
    follow(animTrack);
    connect(animTrack, &QObject::objectNameChanged, this, &TamiroAnimationEditor::onChange);
    connect(animTrack, &Animation::spanChanged, this, &TamiroAnimationEditor::onChange);
    if (auto* group = qobject_cast<AnimationGroup*>(animTrack)) {
        connect(group, &AnimationGroup::animationAdded, this,
                &TamiroAnimationEditor::onTrackSubSequenceAdded);
        connect(group, &AnimationGroup::animationRemoved, this,
                &TamiroAnimationEditor::onTrackSubSequenceRemoved);
        for (Animation* item : group->animations()) onTrackSubSequenceAdded(item);
    }
    onChange();
}

void TamiroAnimationEditor::onTrackRemoved(Animation* animTrack) {
    const auto it = m_followed.constFind(animTrack);
    QObject* alive = it != m_followed.constEnd() ? it->data() : nullptr;
    unfollow(animTrack);
    if (alive && alive->parent() == this) alive->deleteLater();
    onChange();
}

void TamiroAnimationEditor::onTrackSubSequenceAdded(Animation* anim) {
    if (!anim) return;
    follow(anim);
    connect(anim, &QObject::objectNameChanged, this, &TamiroAnimationEditor::onChange);
    connect(anim, &Animation::spanChanged, this, &TamiroAnimationEditor::onChange);
    onChange();
}

void TamiroAnimationEditor::onTrackSubSequenceRemoved(Animation* anim) {
    unfollow(anim);
    onChange();
}

void TamiroAnimationEditor::onTrackToggled(bool) {
    int index = -1;
    for (int i = 0; i < 3; ++i)
        if (sender() && sender() == m_trackActions[i]) index = i;
    AnimationGroup* t = track(index);
    if (!t) return;
    const bool enable = !t->isNotifying();
    t->setNotifying(enable);
    if (enable) t->setTime(t->time(), true);
    update();
}

using nebx::CameraTransitionAnimation;
using nebx::NullAnimation;
using nebx::SceneAnimation;
using nebx::SunAnimation;

namespace {

nebx::Animation* itemAtIndex(const nebx::AnimationGroup* track, int index) {
    if (!track || index < 0 || index >= track->animationCount()) return nullptr;
    return track->animations()[index];
}

nebx::CameraAnimation* cameraAtIndex(const nebx::AnimationGroup* track, int index) {
    return qobject_cast<nebx::CameraAnimation*>(itemAtIndex(track, index));
}

}  // namespace

// ---- Slots

void TamiroAnimationEditor::onAddCamera(AnimationGroup* track, int position, CameraConfig* cam) {
    if (addCamera(track, position, cam)) announceEdit();
}

nebx::CameraAnimation* TamiroAnimationEditor::addCamera(AnimationGroup* track, int position,
                                                        CameraConfig* cam) {
    if (!track || !cam || !m_host) return nullptr;
    CameraAnimation* anim = m_host->createCameraAnimation(cam);
    if (!anim) return nullptr;
    anim->setParent(this);
    track->insertAnimation(anim, position);
    fixTransitions(track);
    // Where the new camera stands now: the fix may have taken stray transitions out before it.
    const int at = track->animations().indexOf(anim);
    if (m_autoTransition && at >= 0) {
        if (CameraAnimation* next = cameraAtIndex(track, at + 1)) addTransition(track, anim, next);
        if (CameraAnimation* prev = cameraAtIndex(track, at - 1)) addTransition(track, prev, anim);
    }
    return anim;
}

void TamiroAnimationEditor::onAddTransition(AnimationGroup* track, CameraAnimation* before,
                                            CameraAnimation* after) {
    if (addTransition(track, before, after)) announceEdit();
}

CameraTransitionAnimation* TamiroAnimationEditor::addTransition(AnimationGroup* track,
                                                                CameraAnimation* before,
                                                                CameraAnimation* after) {
    if (!track || !m_host) return nullptr;
    CameraTransitionAnimation* transition = m_host->createCameraTransition(before, after);
    if (!transition) return nullptr;
    transition->setParent(this);
    transition->easingType = m_defaultEasing;
    const int at = track->animations().indexOf(before);
    track->insertAnimation(transition, at >= 0 ? at + 1 : 0);
    return transition;
}

void TamiroAnimationEditor::onAddPause(AnimationGroup* track, Animation* before, Animation* after) {
    (void)after;
    if (!track || !m_host) return;
    NullAnimation* pause = m_host->createPauseAnimation();
    if (!pause) return;
    pause->setParent(this);
    const int at = before ? track->animations().indexOf(before) : -1;
    track->insertAnimation(pause, at >= 0 ? at + 1 : 0);
    announceEdit();
}

void TamiroAnimationEditor::onDelete(AnimationGroup* track, Animation* anim) {
    (void)track;
    if (!anim) return;
    anim->deleteLater();
    announceEdit();
}

void TamiroAnimationEditor::onDeleteAll(AnimationGroup* track) {
    if (!track) return;
    if (!confirm(this, tr("Confirm deletion"),
                 tr("This will delete all items in this animation track.\n\nDelete them all now?")))
        return;
    const QList<Animation*> items = track->animations();
    track->clear();
    // Items the editor made belong to nothing else once out of the track.
    for (Animation* item : items)
        if (item->parent() == this) item->deleteLater();
    if (!items.isEmpty()) announceEdit();
}

void TamiroAnimationEditor::onMakeTransient(CameraAnimation* anim) {
    if (!anim) return;
    anim->setRange(0, 0);
    announceEdit();
}

void TamiroAnimationEditor::onMakeNonTransient(CameraAnimation* anim) {
    if (!anim) return;
    const CameraConfig* cam = anim->camera;
    if (!cam || cam->keyframes.size() < 2)
        anim->setRange(0, std::max(1.0, m_host ? m_host->camTransitionTime() : 1.0));
    else
        anim->setRange(0, cam->keyframes.back().time / 1000.0);
    announceEdit();
}

void TamiroAnimationEditor::onGoToTime(double timeSeconds) {
    if (!m_root) return;
    m_root->setTime(timeSeconds);
    const double sp = span();
    if (timeSeconds < m_viewStart) {
        m_viewStart = std::max(m_root->start(), timeSeconds - sp / 2);
        m_viewEnd = m_viewStart + sp;
        onTimelineChange();
    } else if (timeSeconds > m_viewEnd) {
        m_viewEnd = std::min(m_root->end(), timeSeconds + sp / 2);
        m_viewStart = m_viewEnd - sp;
        onTimelineChange();
    }
}

// ---- Operations

void TamiroAnimationEditor::fixTransitions(AnimationGroup* track) {
    if (!track) return;
    int i = 0;
    while (i < track->animationCount()) {
        auto* transition = qobject_cast<CameraTransitionAnimation*>(track->animations()[i]);
        if (!transition) {
            ++i;
            continue;
        }
        CameraAnimation* before = cameraAtIndex(track, i - 1);
        CameraAnimation* after = cameraAtIndex(track, i + 1);
        if (before && after) {
            if (transition->from() != before) transition->setFrom(before);
            if (transition->to() != after) transition->setTo(after);
            ++i;
            continue;
        }
        track->removeAnimation(transition, i);
        if (transition->parent() == this) transition->deleteLater();
    }
}

nebx::CameraAnimation* TamiroAnimationEditor::putCameraInPlace(AnimationGroup* track, Animation* item,
                                                               int index, CameraConfig* cam) {
    CameraAnimation* anim = m_host->createCameraAnimation(cam);
    if (!anim) return nullptr;
    anim->setParent(this);
    track->removeAnimation(item, index);
    track->insertAnimation(anim, index);
    item->deleteLater();
    return anim;
}

bool TamiroAnimationEditor::splitTransition(CameraTransitionAnimation* transition) {
    AnimationGroup* cameras = cameraTrack();
    if (!transition || !cameras || !m_host) return false;
    const int c = cameras->animations().indexOf(transition);
    if (c < 0) return false;
    const double a = transition->playLength();
    const double b = std::clamp(transition->time(), 0.0, a);
    m_defaultEasing = transition->easingType;
    CameraConfig* cam = m_host->createCameraConfig(QString(), -1);
    if (!cam) return false;  // the application's camera limit; it has told the user
    CameraAnimation* anim = putCameraInPlace(cameras, transition, c, cam);
    if (!anim) return false;
    // A transition left at either end of the track (a camera deleted next to it) has a camera
    // on one side only: only the halves with a camera neighbour are made.
    if (CameraAnimation* prev = cameraAtIndex(cameras, c - 1))
        if (CameraTransitionAnimation* first = addTransition(cameras, prev, anim)) first->setRange(0, b);
    const int at = cameras->animations().indexOf(anim);
    if (CameraAnimation* next = cameraAtIndex(cameras, at + 1))
        if (CameraTransitionAnimation* second = addTransition(cameras, anim, next))
            second->setRange(0, a - b);
    return true;
}

void TamiroAnimationEditor::replaceCamera(CameraAnimation* item, const QString& cameraName) {
    AnimationGroup* cameras = cameraTrack();
    if (!item || !cameras || !m_host) return;
    // The camera may have been renamed or deleted while the menu was open.
    CameraConfig* cam = m_host->findCameraConfig(cameraName);
    if (!cam) return;
    const int c = cameras->animations().indexOf(item);
    if (c < 0) return;
    if (!putCameraInPlace(cameras, item, c, cam)) return;
    fixTransitions(cameras);
    announceEdit();
}

void TamiroAnimationEditor::showMenu(QMenu* menu, const QPoint& globalPos) {
    // A chosen action announces its own edit: "Go To Start" and "Go To End" only move the cursor.
    execMenu(menu, globalPos);
    menu->deleteLater();
}

QMenu* TamiroAnimationEditor::buildItemMenu(const QPoint& globalPos, AnimationGroup* track, Animation* item) {
    auto* menu = new QMenu(this);
    if (!item) return menu;
    const QPointer<AnimationGroup> trackRef(track);
    const QPointer<Animation> itemRef(item);
    const int c = track ? track->animations().indexOf(item) : -1;
    Animation* prev = itemAtIndex(track, c - 1);
    Animation* next = itemAtIndex(track, c + 1);
    auto* camera = qobject_cast<CameraAnimation*>(item);
    auto* transition = qobject_cast<CameraTransitionAnimation*>(item);
    auto* scene = qobject_cast<SceneAnimation*>(item);
    const bool sun = qobject_cast<SunAnimation*>(item) != nullptr;
    const bool pause = qobject_cast<NullAnimation*>(item) != nullptr;
    // A checkable entry of the menu: its text, icon and the value it stands for.
    struct Choice {
        const char* text;
        const char* icon;
        int value;
    };

    // 1. What the item is.
    if (camera) {
        QMenu* cameras = menu->addMenu(item->objectName());
        const QString playing = camera->camera ? camera->camera->objectName() : QString();
        const QPointer<CameraAnimation> cameraRef(camera);
        for (const QString& name : m_host ? m_host->cameraConfigNames() : QStringList()) {
            QAction* a = cameras->addAction(name);
            if (camera->camera && name == playing) {
                a->setCheckable(true);
                a->setChecked(true);
                a->setEnabled(false);
            } else {
                connect(a, &QAction::triggered, this,
                        [this, cameraRef, name] { replaceCamera(cameraRef, name); });
            }
        }
        menu->addSeparator();
    } else {
        QString text = item->objectName();
        if (text.isEmpty()) text = pause ? tr("Pause") : transition ? tr("Transition") : QString();
        if (!text.isEmpty()) {
            QAction* label = menu->addAction(text);
            label->setObjectName(QStringLiteral("propertyLabel"));
            label->setEnabled(false);
            menu->addSeparator();
        }
    }

    // 2. What the scene animation plays.
    if (scene) {
        static const Choice parts[] = {
            {QT_TR_NOOP("Camera"), "camera_settings.svg", nebx::kAnimateCamera},
            {QT_TR_NOOP("Lights"), "lights.svg", nebx::kAnimateLights},
            {QT_TR_NOOP("Objects"), "objects.svg", nebx::kAnimateObjects},
            {QT_TR_NOOP("Materials and Textures"), "materials_settings.svg", nebx::kAnimateMaterials},
            {QT_TR_NOOP("Frame Interpolation"), "interpolate_easeinout_icon.svg",
             nebx::kAnimateFrameInterpolation},
        };
        const QPointer<SceneAnimation> sceneRef(scene);
        for (const Choice& part : parts) {
            QAction* a = menu->addAction(resourceIcon(part.icon), tr(part.text));
            a->setCheckable(true);
            a->setChecked((scene->useFlags & part.value) != 0);
            const int flag = part.value;
            connect(a, &QAction::toggled, this, [this, sceneRef, flag](bool on) {
                if (!sceneRef) return;
                sceneRef->useFlags = on ? (sceneRef->useFlags | flag) : (sceneRef->useFlags & ~flag);
                announceEdit();
            });
        }
        menu->addSeparator();
        if (scene->names.size() > 1) {
            QMenu* active = menu->addMenu(resourceIcon("camera_settings.svg"), tr("Active Camera"));
            for (int i = 0; i < scene->names.size(); ++i) {
                QAction* a = active->addAction(scene->names[i]);
                a->setCheckable(true);
                a->setChecked(i == scene->camIndex());
                connect(a, &QAction::triggered, this, [this, sceneRef, i] {
                    if (!sceneRef || sceneRef->camIndex() == i) return;
                    sceneRef->setCamIndex(i);
                    announceEdit();
                });
            }
            menu->addSeparator();
        }
    }

    // 3. and 4. Pauses and transitions around the item.
    if (scene || sun) {
        QAction* a = menu->addAction(resourceIcon("add_pause_icon.svg"), tr("Add Pause Before"));
        a->setEnabled(c == 0);
        const QPointer<Animation> prevRef(prev);
        connect(a, &QAction::triggered, this,
                [this, trackRef, prevRef, itemRef] { onAddPause(trackRef, prevRef, itemRef); });
    }
    if (camera) {
        auto* prevCamera = qobject_cast<CameraAnimation*>(prev);
        auto* nextCamera = qobject_cast<CameraAnimation*>(next);
        const QPointer<CameraAnimation> cameraRef(camera), prevRef(prevCamera), nextRef(nextCamera);
        const QPointer<Animation> prevItem(prev), nextItem(next);
        QAction* transitionBefore =
            menu->addAction(resourceIcon("add_transition_icon.svg"), tr("Add Transition Before"));
        QAction* transitionAfter =
            menu->addAction(resourceIcon("add_transition_icon.svg"), tr("Add Transition After"));
        QAction* pauseBefore = menu->addAction(resourceIcon("add_pause_icon.svg"), tr("Add Pause Before"));
        QAction* pauseAfter = menu->addAction(resourceIcon("add_pause_icon.svg"), tr("Add Pause After"));
        if (prevCamera) {
            connect(transitionBefore, &QAction::triggered, this, [this, trackRef, prevRef, cameraRef] {
                if (prevRef && cameraRef) onAddTransition(trackRef, prevRef, cameraRef);
            });
        } else {
            transitionBefore->setEnabled(false);
            pauseBefore->setEnabled(c == 0);
        }
        if (pauseBefore->isEnabled())
            connect(pauseBefore, &QAction::triggered, this,
                    [this, trackRef, prevItem, itemRef] { onAddPause(trackRef, prevItem, itemRef); });
        if (nextCamera) {
            connect(transitionAfter, &QAction::triggered, this, [this, trackRef, cameraRef, nextRef] {
                if (cameraRef && nextRef) onAddTransition(trackRef, cameraRef, nextRef);
            });
            connect(pauseAfter, &QAction::triggered, this, [this, trackRef, itemRef, nextItem] {
                if (itemRef) onAddPause(trackRef, itemRef, nextItem);
            });
        } else {
            transitionAfter->setEnabled(false);
            pauseAfter->setEnabled(false);
        }
    }

    // 5. Easing of a transition.
    if (transition) {
        static const Choice easings[] = {
            {QT_TR_NOOP("Linear"), "interpolate_linear_icon.svg", 0},
            {QT_TR_NOOP("In/Out Quad"), "interpolate_easeinout_icon.svg", 3},
            {QT_TR_NOOP("In Quad"), "interpolate_easein_icon.svg", 1},
            {QT_TR_NOOP("Out Quad"), "interpolate_easeout_icon.svg", 2},
        };
        const QPointer<CameraTransitionAnimation> transitionRef(transition);
        for (const Choice& easing : easings) {
            QAction* a = menu->addAction(resourceIcon(easing.icon), tr(easing.text));
            if (easing.value == transition->easingType) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            const int type = easing.value;
            connect(a, &QAction::triggered, this, [this, transitionRef, type] {
                if (!transitionRef) return;
                const bool changed = transitionRef->easingType != type;
                transitionRef->easingType = type;
                m_defaultEasing = type;
                update();
                if (changed) announceEdit();
            });
        }
    }

    // 6. Duration.
    if (transition || pause || sun) {
        menu->addSeparator();
        QAction* a = menu->addAction(resourceIcon("duration_icon.svg"), tr("Set Duration"));
        connect(a, &QAction::triggered, this, [this, globalPos, itemRef] {
            if (itemRef) onDurationDialog(globalPos, itemRef);
        });
    }

    // 7. Going to the item.
    menu->addSeparator();
    QAction* toStart = menu->addAction(resourceIcon("play_start_icon.svg"), tr("Go To Start"));
    connect(toStart, &QAction::triggered, this, [this, itemRef] {
        if (itemRef) onGoToTime(itemStartTime(itemRef));
    });
    QAction* toEnd = menu->addAction(resourceIcon("play_end_icon.svg"), tr("Go To End"));
    connect(toEnd, &QAction::triggered, this, [this, itemRef] {
        if (itemRef) onGoToTime(itemStartTime(itemRef) + itemRef->playLength());
    });

    // 8. Deleting.
    menu->addSeparator();
    QAction* remove = menu->addAction(resourceIcon("trash_icon.svg"), tr("Delete"));
    QAction* removeAll = nullptr;
    if (track && track->animationCount() >= 2)
        removeAll = menu->addAction(resourceIcon("trash_icon.svg"), tr("Delete ALL"));
    if (scene || sun) {
        remove->setEnabled(false);
        if (removeAll) removeAll->setEnabled(false);
    } else {
        connect(remove, &QAction::triggered, this,
                [this, trackRef, itemRef] { onDelete(trackRef, itemRef); });
        if (removeAll)
            connect(removeAll, &QAction::triggered, this, [this, trackRef] { onDeleteAll(trackRef); });
    }
    return menu;
}

QMenu* TamiroAnimationEditor::buildAddMenu(const AddButton& button) {
    auto* menu = new QMenu(this);
    AnimationGroup* cameras = cameraTrack();
    const QPointer<AnimationGroup> trackRef(cameras);
    const int b = cameras && button.item ? cameras->animations().indexOf(button.item) : -1;
    Animation* prev = itemAtIndex(cameras, b - 1);
    Animation* next = b >= 0 ? itemAtIndex(cameras, b + 1) : nullptr;
    auto* camera = qobject_cast<CameraAnimation*>(button.item);
    const QPointer<Animation> itemRef(button.item), prevRef(prev), nextRef(next);
    const int kind = button.kind;

    QMenu* insert =
        menu->addMenu(QIcon(QStringLiteral(":/res/icons/create_camera.svg")), tr("Insert Camera"));
    const int position = kind == 1 ? b : b + 1;
    for (const QString& name : m_host ? m_host->cameraConfigNames() : QStringList()) {
        QAction* a = insert->addAction(name);
        connect(a, &QAction::triggered, this, [this, trackRef, position, name] {
            // Looked up when chosen: the camera may be gone or renamed since the menu opened.
            if (CameraConfig* cam = m_host->findCameraConfig(name)) onAddCamera(trackRef, position, cam);
        });
    }

    menu->addSeparator();
    QAction* transition =
        menu->addAction(QIcon(QStringLiteral(":/res/icons/add_transition_icon.svg")), tr("Add Transition"));
    auto* prevCamera = qobject_cast<CameraAnimation*>(prev);
    auto* nextCamera = qobject_cast<CameraAnimation*>(next);
    const QPointer<CameraAnimation> cameraRef(camera), prevCameraRef(prevCamera), nextCameraRef(nextCamera);
    if (kind == 1 && camera && prevCamera) {
        connect(transition, &QAction::triggered, this, [this, trackRef, prevCameraRef, cameraRef] {
            if (prevCameraRef && cameraRef) onAddTransition(trackRef, prevCameraRef, cameraRef);
        });
    } else if (kind == 2 && camera && nextCamera) {
        connect(transition, &QAction::triggered, this, [this, trackRef, cameraRef, nextCameraRef] {
            if (cameraRef && nextCameraRef) onAddTransition(trackRef, cameraRef, nextCameraRef);
        });
    } else {
        transition->setEnabled(false);
    }

    menu->addSeparator();
    QAction* pause =
        menu->addAction(QIcon(QStringLiteral(":/res/icons/add_pause_icon.svg")), tr("Add Pause"));
    if (camera) {
        if (kind == 1)
            connect(pause, &QAction::triggered, this, [this, trackRef, prevRef, itemRef] {
                if (itemRef) onAddPause(trackRef, prevRef, itemRef);
            });
        else
            connect(pause, &QAction::triggered, this, [this, trackRef, itemRef, nextRef] {
                if (itemRef) onAddPause(trackRef, itemRef, nextRef);
            });
    } else {
        pause->setEnabled(false);
    }
    return menu;
}

// ---- Duration dialog

void TamiroAnimationEditor::onDurationDialog(QPoint globalPos, Animation* anim) {
    if (!anim) return;
    auto* dialog = new TamiroToolDialog(false, false, this);
    m_durationDialog = dialog;
    auto* grid = new QGridLayout(dialog);
    grid->setSpacing(5);
    auto* box = new QGroupBox(tr("Duration"), dialog);
    box->setObjectName(QStringLiteral("toolBox"));
    auto* boxLayout = new TamiroGroupBoxLayout(box);
    boxLayout->setContentsMargins(10, 35, 10, 10);
    grid->addWidget(box, 0, 0);

    const double fps = m_root && m_root->fps() > 0 ? m_root->fps() : 24.0;
    const double start = anim->start();
    const int startFrame = anim->startFrame();
    const double duration = anim->duration();

    auto* durationBox = new TamiroSpinBoxT<double, QDoubleSpinBox>(box);
    durationBox->setDecimals(3);
    durationBox->setSuffix(QStringLiteral(" s"));
    durationBox->setSingleStep(0.1);
    durationBox->setRange(1.0 / fps, 9999);
    durationBox->setValue(duration);
    auto* framesBox = new TamiroSpinBoxT<int, QSpinBox>(box);
    framesBox->setRange(1, 999999);
    framesBox->setValue(int(duration * fps));

    auto* cancel = new QPushButton(tr("Cancel"), box);
    cancel->setObjectName(QStringLiteral("secondaryButton"));
    auto* ok = new QPushButton(tr("OK"), box);
    ok->setObjectName(QStringLiteral("primaryButton"));
    ok->setDefault(true);

    boxLayout->addWidget(new QLabel(tr("Duration"), box), 0, 0);
    boxLayout->addWidget(durationBox, 0, 1);
    boxLayout->addWidget(new QLabel(tr("Frames"), box), 1, 0);
    boxLayout->addWidget(framesBox, 1, 1);
    boxLayout->addWidget(new QLabel(tr("Framerate"), box), 2, 0);
    auto* rate = new QLabel(QStringLiteral("%1 fps").arg(QString::number(fps, 'g', 15)), box);
    rate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    boxLayout->addWidget(rate, 2, 1);
    boxLayout->addWidget(cancel, 3, 0);
    boxLayout->addWidget(ok, 3, 1);

    // The item may go while the dialog is open (a deleted camera takes its item along, a track
    // is cleared): the dialog then closes and no edit reaches it.
    const QPointer<Animation> item(anim);
    connect(anim, &QObject::destroyed, dialog, &QDialog::reject);
    connect(durationBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), dialog,
            [this, item, framesBox, fps, start, startFrame](double v) {
                if (!item) return;
                const int frames = int(v * fps);
                if (m_timeDisplay == 1)
                    item->setFrameRange(startFrame, frames);
                else
                    item->setRange(start, v);
                const QSignalBlocker blocker(framesBox);
                framesBox->setValue(frames);
            });
    connect(framesBox, QOverload<int>::of(&QSpinBox::valueChanged), dialog,
            [this, item, durationBox, fps, start, startFrame](int n) {
                if (!item) return;
                if (m_timeDisplay == 1)
                    item->setFrameRange(startFrame, n);
                else
                    item->setRange(start, n / fps);
                const QSignalBlocker blocker(durationBox);
                durationBox->setValue(n / fps);
            });
    // The item shows each value the boxes take; the dialog's edit is the value it closes with,
    // one edit when that differs from the one it opened with (OK, Enter or the focus leaving
    // it), none after Cancel.
    connect(cancel, &QPushButton::clicked, dialog, [item, dialog, durationBox, framesBox, start, duration] {
        // A box losing the focus as the dialog hides gives its typed value once more.
        QObject::disconnect(durationBox, nullptr, dialog, nullptr);
        QObject::disconnect(framesBox, nullptr, dialog, nullptr);
        if (item) item->setRange(start, duration);
        dialog->reject();
    });
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(dialog, &QDialog::finished, this, [this, item, start, duration](int result) {
        if (result == QDialog::Accepted && item && (item->start() != start || item->duration() != duration))
            announceEdit();
    });
    dialog->move(globalPos.x(), globalPos.y() - 100);
    dialog->show();
    dialog->activateWindow();
}

}  // namespace kestrix
