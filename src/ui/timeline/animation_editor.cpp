// The timeline's model side: construction, the settings the owner drives, the row layout, the
// mapping between time and pixels, the visible range, the ruler and the time texts, and the
// slots that follow the animation objects.
#include "src/ui/timeline/animation_editor.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "src/animation/animation.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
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
    m_zoomLevel = 1;
    m_viewStart = m_root ? m_root->start() : 0;
    m_viewEnd = m_root ? m_root->end() : 0;
    onTimelineChange();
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

}  // namespace kestrix
