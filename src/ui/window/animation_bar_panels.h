// The two settings panels under the animation bar: the editor's settings (mode, time display,
// snap step, auto transition) and the playback settings (frame rate and the forced render
// size with its aspect lock).
#pragma once

#include <QWidget>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace kestrix {

// The other side of a locked aspect: the integer part of value x aspect (or / aspect) + 0.5.
int lockedHeight(int width, double aspect);
int lockedWidth(int height, double aspect);

class EditorSettingsPanel : public QWidget {
    Q_OBJECT

public:
    explicit EditorSettingsPanel(QWidget* parent = nullptr);

    // The controls the scene-changes file saves and sets again after a load.
    bool isShotModeOn() const;
    void setShotModeOn(bool on);
    int timeDisplayIndex() const;
    // An index the choice does not have leaves it as it is.
    void setTimeDisplayIndex(int index);
    int snapFramesValue() const;
    // Clamped to the snap field's range.
    void setSnapFramesValue(int frames);
    bool isAutoTransitionOn() const;
    void setAutoTransitionOn(bool on);

    QRadioButton* timeMode() const { return m_time; }
    QRadioButton* shotMode() const { return m_shot; }
    QComboBox* timeDisplay() const { return m_display; }
    QSpinBox* snapFrames() const { return m_snap; }
    QCheckBox* autoTransition() const { return m_autoTransition; }

private:
    QRadioButton* m_time;
    QRadioButton* m_shot;
    QComboBox* m_display;
    QSpinBox* m_snap;
    QCheckBox* m_autoTransition;
};

class PlaybackSettingsPanel : public QWidget {
    Q_OBJECT

public:
    PlaybackSettingsPanel(double framesPerSecond, QWidget* parent = nullptr);

    // The application's forced render size after every change (0 x 0: none), and the frame rate.
    std::function<void(int width, int height)> forcedSizeChanged;
    std::function<void(double framesPerSecond)> framesPerSecondChanged;

    // A forced size from a scene-changes file (0 x 0: none) shown without announcing it.
    void showForcedSize(int width, int height);
    // The frame rate and the aspect shown become what a right click on their boxes restores.
    void takeResetValues();

    QDoubleSpinBox* framesPerSecond() const { return m_fps; }
    QCheckBox* forceResolution() const { return m_force; }
    QSpinBox* widthBox() const { return m_width; }
    QSpinBox* heightBox() const { return m_height; }
    QDoubleSpinBox* aspectBox() const { return m_aspect; }
    QAction* lockAction() const { return m_lock; }
    QToolButton* lockButton() const { return m_lockButton; }

private:
    void onForceToggled(bool on);
    void onWidth(int width);
    void onHeight(int height);
    // One side edited: with the aspect locked the other side follows it, else the aspect does.
    void followSide(QSpinBox* other, int lockedValue, double unlockedAspect);
    void onAspect(double aspect);
    void applySize();

    QDoubleSpinBox* m_fps;
    QCheckBox* m_force;
    QSpinBox* m_width;
    QSpinBox* m_height;
    QDoubleSpinBox* m_aspect;
    QAction* m_lock;
    QToolButton* m_lockButton;
};

}  // namespace kestrix
