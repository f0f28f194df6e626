// "Viewport Video Capture": the capture resolution, how to stop, the quality preset, the frame
// rate and the microphone, stored as preferences when the user starts the recording.
#pragma once

#include <QString>

#include "src/ui/dialogs/dialog_base.h"
#include "src/ui/widgets/spin_box.h"

class AppProps;
class QCheckBox;
class QLabel;
class QPushButton;

namespace kestrix {

class TamiroComboBox;

class TamiroVideoStartDialog : public TamiroDarkDialog {
    Q_OBJECT

public:
    TamiroVideoStartDialog(AppProps* props, QWidget* mainWindow);

    // Fills the dialog before it opens: whether a capture device answers, the viewport's size
    // and the text of the key that stops a recording.
    void prepare(bool audioAvailable, unsigned width, unsigned height, const QString& stopShortcutText);
    // Start, Cancel and Escape: the dialog goes, and the window it came from is active again.
    void done(int result) override;

    QLabel* resolutionLabel;
    TamiroComboBox* qualityCombo;
    TamiroIntSpinBox* frameRateSpin;
    QCheckBox* microphoneCheck;
    QLabel* descriptionLabel;
    QPushButton* startButton;
    QPushButton* cancelButton;

Q_SIGNALS:
    void startRecording();

private Q_SLOTS:
    void onStart();

private:
    AppProps* m_props;
};

}  // namespace kestrix
