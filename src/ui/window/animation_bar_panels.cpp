/*
 * Builds the controls of two settings panels and keeps the forced render size consistent. The
 * editor settings are plain controls whose signals AnimationBar connects to the timeline editor;
 * the getters and setters only read and set those controls. In the playback settings an edit of
 * width or height passes through followSide, which adjusts either the other side or the aspect and
 * then announces the pair through forcedSizeChanged. An edited aspect takes the same path by
 * changing the width. Signal blockers keep these linked boxes from answering one another, and both
 * callbacks may be empty.
 */
#include "src/ui/window/animation_bar_panels.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

// Adding 0.5 before the cut to int rounds a positive side to the nearest pixel: 1280 / 1.778 is
// 719.9 and gives 720, 1000 / 1.778 is 562.4 and gives 562. The aspect must not be 0, which the
// aspect box's range from 0.1 ensures.
int lockedHeight(int width, double aspect) { return int(double(width) / aspect + 0.5); }
int lockedWidth(int height, double aspect) { return int(double(height) * aspect + 0.5); }

EditorSettingsPanel::EditorSettingsPanel(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setSpacing(4);
    grid->setContentsMargins(2, 0, 2, 2);
    auto* group = new QGroupBox(trw("Editor settings"), this);
    grid->addWidget(group, 0, 2);
    // The box's title sits inside its frame: the box's own layout leaves it its room.
    auto* inner = new TamiroGroupBoxLayout(group);

    auto* modeSwitch = new QWidget(group);
    QHBoxLayout* modeRow = radioSwitchRow(modeSwitch);
    // Both buttons share modeSwitch as parent, which makes them exclusive: checking one unchecks
    // the other.
    m_time = new QRadioButton(trw("Time", "editor mode"), modeSwitch);
    m_time->setIcon(QIcon(QStringLiteral(":/res/icons/time_icon.svg")));
    m_time->setIconSize(QSize(16, 16));
    m_time->setToolTip(trw("Time editor mode"));
    m_time->setChecked(true);
    m_shot = new QRadioButton(trw("Shot", "editor mode"), modeSwitch);
    m_shot->setIcon(QIcon(QStringLiteral(":/res/icons/shot_icon.svg")));
    m_shot->setIconSize(QSize(16, 16));
    m_shot->setToolTip(trw("Shot editor mode"));
    modeRow->addWidget(m_time);
    modeRow->addWidget(m_shot);
    inner->addWidget(modeSwitch, 0, 0, 1, 2);

    inner->addWidget(new QLabel(trw("Time display"), group), 1, 0);
    m_display = new QComboBox(group);
    // The number beside each text is the mode AnimationBar hands to the editor, while
    // timeDisplayIndex and setTimeDisplayIndex work with the position in the list. A reordered
    // list would change what a stored position means.
    m_display->addItem(trw("Time"), 0);
    m_display->addItem(trw("Frames"), 1);
    m_display->addItem(trw("Combined"), 2);
    m_display->setCurrentIndex(0);
    m_display->setMinimumContentsLength(9);
    inner->addWidget(m_display, 1, 1);

    inner->addWidget(new QLabel(trw("Snap at"), group), 2, 0);
    m_snap = new QSpinBox(group);
    // The range also sets the starting value: a new spin box holds 0, which is raised to 1 here.
    m_snap->setRange(1, 999);
    m_snap->setSuffix(QStringLiteral(" fr"));
    inner->addWidget(m_snap, 2, 1);

    m_autoTransition = new QCheckBox(trw("Auto transition"), group);
    m_autoTransition->setChecked(true);
    inner->addWidget(m_autoTransition, 3, 0, 1, 2);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding), 4, 2);
}

bool EditorSettingsPanel::isShotModeOn() const { return m_shot->isChecked(); }
// Shot mode is left by checking the Time button, since Qt ignores an attempt to uncheck the
// checked button of an exclusive group.
void EditorSettingsPanel::setShotModeOn(bool on) { (on ? m_shot : m_time)->setChecked(true); }
int EditorSettingsPanel::timeDisplayIndex() const { return m_display->currentIndex(); }
void EditorSettingsPanel::setTimeDisplayIndex(int index) {
    // Without the test, an index such as 3 or -1 would leave the combo box with nothing selected.
    if (index >= 0 && index < m_display->count()) m_display->setCurrentIndex(index);
}
int EditorSettingsPanel::snapFramesValue() const { return m_snap->value(); }
void EditorSettingsPanel::setSnapFramesValue(int frames) { m_snap->setValue(frames); }
bool EditorSettingsPanel::isAutoTransitionOn() const { return m_autoTransition->isChecked(); }
void EditorSettingsPanel::setAutoTransitionOn(bool on) { m_autoTransition->setChecked(on); }

namespace {

// At least 138 wide, and as wide as its title and rows need: a minimum width set on the box
// would win over what its rows need and cut "Force resolution" at the window's first size.
class PlaybackGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;
    QSize minimumSizeHint() const override {
        QSize size = QGroupBox::minimumSizeHint();
        // The base hint is only ever widened: 120 becomes 138, 170 stays.
        size.setWidth(std::max(size.width(), 138));
        return size;
    }
};

}  // namespace

PlaybackSettingsPanel::PlaybackSettingsPanel(double framesPerSecond, QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setSpacing(5);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnMinimumWidth(0, 50);
    auto* group = new PlaybackGroupBox(trw("Playback settings"), this);
    grid->addWidget(group, 0, 0, 1, 2);
    auto* inner = new TamiroGroupBoxLayout(group);

    inner->addWidget(new QLabel(trw("FPS"), group), 0, 0);
    // The window's own number box: a decimal point whatever the user's locale, and a comma
    // typed is one too (Qt's box took "2.5" for 25 under a German locale).
    auto* fps = new TamiroDoubleSpinBox(group);
    m_fps = fps;
    m_fps->setMinimumWidth(50);
    m_fps->setDecimals(2);
    m_fps->setRange(0.01, 1000);
    m_fps->setValue(framesPerSecond);
    fps->resetValue = framesPerSecond;
    inner->addWidget(m_fps, 0, 1);

    m_force = new QCheckBox(trw("Force resolution"), group);
    m_force->setChecked(true);
    inner->addWidget(m_force, 1, 0, 1, 2);

    auto sizeBox = [group](int value) {
        auto* box = new QSpinBox(group);
        box->setMinimumWidth(50);
        // The lower limit keeps the divisions by a side away from zero. The step of 8 applies to
        // the arrows only, so a typed 1001 stays 1001.
        box->setRange(128, 4096);
        box->setSingleStep(8);
        box->setValue(value);
        box->hide();
        return box;
    };
    m_width = sizeBox(1280);
    m_height = sizeBox(720);
    inner->addWidget(m_width, 2, 0);
    inner->addWidget(m_height, 2, 1);

    auto* aspectRow = new QHBoxLayout();
    aspectRow->setSpacing(2);
    auto* aspect = new TamiroDoubleSpinBox(group);
    m_aspect = aspect;
    m_aspect->setMinimumWidth(50);
    m_aspect->setToolTip(trw("Aspect ratio"));
    m_aspect->setRange(0.1, 10);
    m_aspect->setSingleStep(0.001);
    // Three decimals are needed for the sides to agree: 1280 x 720 is kept as 1.778, which leads
    // back to 720, while 1.78 would give 719. They are set before the value, which the box rounds
    // to them.
    m_aspect->setDecimals(3);
    m_aspect->setSuffix(QStringLiteral(":1"));
    m_aspect->setEnabled(false);
    m_aspect->setValue(double(m_width->value()) / double(m_height->value()));
    aspect->resetValue = m_aspect->value();
    m_aspect->hide();
    m_lock = new QAction(QIcon(QStringLiteral(":/res/icons/lock.svg")), trw("Lock aspect"), this);
    m_lock->setCheckable(true);
    m_lock->setChecked(true);
    m_lockButton = new QToolButton(group);
    m_lockButton->setDefaultAction(m_lock);
    m_lockButton->setAutoRaise(true);
    m_lockButton->setFixedSize(24, 24);
    m_lockButton->hide();
    aspectRow->addWidget(m_aspect);
    aspectRow->addWidget(m_lockButton);
    inner->addLayout(aspectRow, 3, 0, 1, 2);
    inner->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding), 5, 2);

    // The signals are connected after the starting values are in place, so building the panel runs
    // none of the handlers.
    connect(m_fps, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double fps) {
        if (framesPerSecondChanged) framesPerSecondChanged(fps);
    });
    connect(m_force, &QCheckBox::toggled, this, &PlaybackSettingsPanel::onForceToggled);
    // Listens to triggered, not toggled, so setChecked on the action does not come here. Unlocking
    // changes no number; it only opens the aspect box for editing.
    connect(m_lock, &QAction::triggered, this, [this](bool locked) {
        if (m_force->isChecked()) m_aspect->setEnabled(!locked);
    });
    connect(m_width, qOverload<int>(&QSpinBox::valueChanged), this, &PlaybackSettingsPanel::onWidth);
    connect(m_height, qOverload<int>(&QSpinBox::valueChanged), this, &PlaybackSettingsPanel::onHeight);
    connect(m_aspect, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &PlaybackSettingsPanel::onAspect);
}

void PlaybackSettingsPanel::onForceToggled(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(m_width), static_cast<QWidget*>(m_height),
                       static_cast<QWidget*>(m_aspect), static_cast<QWidget*>(m_lockButton)})
        w->setVisible(on);
    m_aspect->setEnabled(on && !m_lock->isChecked());
    // Ticking the box announces the size still held in the fields, unticking it announces 0 x 0;
    // the fields keep their numbers while hidden.
    if (forcedSizeChanged)
        on ? forcedSizeChanged(m_width->value(), m_height->value()) : forcedSizeChanged(0, 0);
}

void PlaybackSettingsPanel::onWidth(int width) {
    // Both outcomes are worked out here and followSide uses one. With 1280 x 720 at 1.778, a width
    // of 1000 gives height 562 when locked, or aspect 1.389 when unlocked.
    followSide(m_height, lockedHeight(width, m_aspect->value()), double(width) / double(m_height->value()));
}

void PlaybackSettingsPanel::onHeight(int height) {
    followSide(m_width, lockedWidth(height, m_aspect->value()), double(m_width->value()) / double(height));
}

void PlaybackSettingsPanel::followSide(QSpinBox* other, int lockedValue, double unlockedAspect) {
    // The follower changes quietly, so that it does not run its own side's step.
    if (m_lock->isChecked()) {
        // If the follower did answer, rounding could alter the side just edited: width 1000 sets
        // height 562, which would set the width to 999. A follower beyond 128 to 4096 is held at
        // that limit.
        const QSignalBlocker block(other);
        other->setValue(lockedValue);
    } else {
        // The aspect box is silenced for the same reason: 1001 x 4096 shows 0.244, and onAspect
        // would turn that into width 999.
        const QSignalBlocker block(m_aspect);
        m_aspect->setValue(unlockedAspect);
    }
    // Comes after either branch, so the callback gets the finished pair, once for each edit.
    applySize();
}

// The width step then writes the aspect actually reached back into its box: at 1280 x 720 an
// aspect of 10 asks for 7200, the width stops at 4096, and the aspect becomes 5.689.
void PlaybackSettingsPanel::onAspect(double aspect) {
    // Only while unlocked: the width follows, and its change runs the width step.
    m_width->setValue(lockedWidth(m_height->value(), aspect));
}

void PlaybackSettingsPanel::showForcedSize(int width, int height) {
    const bool on = width > 0 && height > 0;
    // The callback is taken out for the duration, because the Force resolution box cannot simply
    // be blocked: its toggled signal has to run onForceToggled, which shows or hides the fields
    // and would announce the size.
    const std::function<void(int, int)> told = std::exchange(forcedSizeChanged, nullptr);
    {
        const QSignalBlocker blockWidth(m_width), blockHeight(m_height), blockAspect(m_aspect);
        // For 0 x 0 the fields keep their last size, and the division by height is not reached.
        if (on) {
            m_width->setValue(width);
            m_height->setValue(height);
            m_aspect->setValue(double(width) / double(height));
        }
    }
    if (m_force->isChecked() != on) m_force->setChecked(on);  // the fields show or hide with it
    forcedSizeChanged = told;
}

void PlaybackSettingsPanel::takeResetValues() {
    // The casts hold because the constructor makes both boxes as TamiroDoubleSpinBox; the members
    // have Qt's type, which has no resetValue. A box of another class here would make them
    // undefined behaviour.
    static_cast<TamiroDoubleSpinBox*>(m_fps)->resetValue = m_fps->value();
    static_cast<TamiroDoubleSpinBox*>(m_aspect)->resetValue = m_aspect->value();
}

void PlaybackSettingsPanel::applySize() {
    if (forcedSizeChanged) forcedSizeChanged(m_width->value(), m_height->value());
}

}  // namespace kestrix
