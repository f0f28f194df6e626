/*
 * Asks for the settings of a viewport recording and announces its start. The constructor builds
 * the controls, and prepare() must run before each opening to load the preferences and the current
 * viewport size into them. Edits stay in the controls until Start, whose handler stores them,
 * closes the dialog and then emits startRecording; Cancel discards them. Closing passes through
 * done(), which gives the focus back to the parent's window.
 */
#include "src/ui/dialogs/misc/video_start_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "src/preferences/app_props.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

// props may be null: loading and storing are then skipped, and the dialog still opens and emits
// its signal.
TamiroVideoStartDialog::TamiroVideoStartDialog(AppProps* props, QWidget* mainWindow)
    : TamiroDarkDialog(mainWindow), m_props(props) {
    setWindowTitle(tr("Viewport Video Capture"));
    auto* group = new QGroupBox(tr("Capture settings"), this);
    auto* groupGrid = new TamiroGroupBoxLayout(group);
    resolutionLabel = new QLabel(group);
    groupGrid->addWidget(resolutionLabel, 0, 0, 1, 2);
    groupGrid->addWidget(new QLabel(tr("Quality Preset"), group), 1, 0);
    qualityCombo = new TamiroComboBox(group);
    qualityCombo->setMinimumWidth(60);
    // An item's position is the stored preset, since prepare() and onStart() work with
    // currentIndex: High is 0, Medium 1, Low 2. Reordering the items would change the meaning of
    // saved preferences.
    qualityCombo->addItem(QIcon(QStringLiteral(":/res/icons/quality_high_icon.svg")), tr("High"),
                          QVariant(0));
    qualityCombo->addItem(QIcon(QStringLiteral(":/res/icons/quality_medium_icon.svg")), tr("Medium"),
                          QVariant(1));
    qualityCombo->addItem(QIcon(QStringLiteral(":/res/icons/quality_low_icon.svg")), tr("Low"), QVariant(2));
    groupGrid->addWidget(qualityCombo, 1, 1);
    groupGrid->addWidget(new QLabel(tr("Frame Rate"), group), 2, 0);
    frameRateSpin = new TamiroIntSpinBox(group);
    frameRateSpin->setMinimumWidth(60);
    // The spin box clamps to this range, so a stored rate of 500 is shown as 120, and Start then
    // stores 120.
    frameRateSpin->setRange(1, 120);
    frameRateSpin->setSingleStep(1);
    groupGrid->addWidget(frameRateSpin, 2, 1);
    microphoneCheck = new QCheckBox(tr("Capture Microphone"), group);
    groupGrid->addWidget(microphoneCheck, 4, 0, 1, 2);

    descriptionLabel = new QLabel(this);
    descriptionLabel->setObjectName(QStringLiteral("descriptionText"));
    descriptionLabel->setWordWrap(true);
    startButton = new QPushButton(tr("Start"), this);
    startButton->setObjectName(QStringLiteral("primaryButton"));
    startButton->setDefault(true);
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("secondaryButton"));

    auto* grid = new QGridLayout(this);
    grid->setSpacing(10);
    // Two spacers without height let both columns expand, so the buttons below share the width.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Ignored), 0, 0);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Ignored), 0, 1);
    grid->addWidget(descriptionLabel, 1, 0, 1, 2);
    grid->addWidget(group, 2, 0, 1, 2);
    grid->addWidget(startButton, 3, 0);
    grid->addWidget(cancelButton, 3, 1);

    connect(startButton, &QPushButton::clicked, this, &TamiroVideoStartDialog::onStart);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TamiroVideoStartDialog::prepare(bool audioAvailable, unsigned width, unsigned height,
                                     const QString& stopShortcutText) {
    resolutionLabel->setText(tr("Capture resolution is ") + QStringLiteral("%1x%2").arg(width).arg(height));
    descriptionLabel->setText(tr("You can stop recording from the Tools menu or by pressing ") +
                              stopShortcutText);
    if (m_props) {
        // Each control is changed only where it differs, with its signals blocked, so that loading
        // a preference does not look like a user's edit to anything connected to the control.
        if (qualityCombo->currentIndex() != m_props->captureVideoPreset()) {
            const QSignalBlocker block(qualityCombo);
            qualityCombo->setCurrentIndex(m_props->captureVideoPreset());
        }
        if (frameRateSpin->value() != m_props->captureVideoFramerate()) {
            const QSignalBlocker block(frameRateSpin);
            frameRateSpin->setValue(m_props->captureVideoFramerate());
        }
        if (microphoneCheck->isChecked() != m_props->captureAudio()) {
            const QSignalBlocker block(microphoneCheck);
            microphoneCheck->setChecked(m_props->captureAudio());
        }
    }
    // Comes after the preference is loaded, so a missing device overrides a stored "on". The
    // enabled state is also what onStart() tests before it stores the microphone choice.
    microphoneCheck->setEnabled(audioAvailable);
    if (!audioAvailable) microphoneCheck->setChecked(false);
}

// The order matters to receivers of startRecording: by then the preferences hold the chosen
// values, the dialog is closed and the focus has been handed back.
void TamiroVideoStartDialog::onStart() {
    if (m_props) {
        // A stored preset outside the list leaves no item current; the default preset is stored.
        m_props->setCaptureVideoPreset(qualityCombo->currentIndex() >= 0 ? qualityCombo->currentIndex() : 1);
        m_props->setCaptureVideoFramerate(frameRateSpin->value());
        // Without a capture device the box shows off and cannot be changed: the user's choice
        // stays for a later recording with one.
        if (microphoneCheck->isEnabled()) m_props->setCaptureAudio(microphoneCheck->isChecked());
    }
    accept();
    Q_EMIT startRecording();
}

void TamiroVideoStartDialog::done(int result) {
    // Where no window manager hands the focus back to the window below, the application would
    // stay inactive and the viewport in its lost-focus pause: a recording started here would
    // record nothing until the user clicked the viewport.
    const bool focused = isActiveWindow();
    TamiroDarkDialog::done(result);
    if (focused && parentWidget()) parentWidget()->window()->activateWindow();
}

}  // namespace kestrix
