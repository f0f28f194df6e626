// "Render setup": prepares offline renders (a still of a saved camera, or an image or video
// sequence over a frame range or a custom frame list) with their camera type, size, samples,
// denoiser and output files, collects them in a render queue, and hands the queue to the
// application as one batch of task records.
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "src/ui/dialogs/render_setup/render_task_ui_data.h"
#include "src/ui/widgets/dark_dialog.h"
#include "src/ui/widgets/spin_box.h"

class AppProps;
class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QToolButton;
class SceneProps;

namespace kestrix {

class RenderQueueItemWidget;
class TamiroRenderElementsDialog;
class RenderSetupApp;
class RenderSetupWindow;
class TamiroComboBox;
class TamiroResolutionComboBox;

class TamiroRenderStartDialog : public TamiroDarkDialog {
    Q_OBJECT

public:
    TamiroRenderStartDialog(RenderSetupApp* app, RenderSetupWindow* window, AppProps* appProps,
                            SceneProps* sceneProps, QWidget* parent);
    ~TamiroRenderStartDialog() override;

    // ---- Called from outside: each opening, the denoisers, the memory figures, scene end.
    void prepare(const QString& defaultFolder, int firstFrame, int lastFrame, double fps, bool fromExternal);
    void fillDenoiserChoices(bool nvidiaAI, bool intel, bool intelOnCpu);
    void setMemoryRequirements(int64_t pixelBuffers, int64_t denoiser, int64_t lightCache);
    void clearQueueWidgets();
    // The render elements chosen in the elements dialog, and its matte configurations' count.
    void setRenderElements(uint32_t flags, int mattes);

    // ---- Controls
    void setSequenceMode(bool sequence);
    void onFpsChanged(double fps);
    void onDenoiserChanged();
    void onOutputTypeChanged(int index);
    void updatePngAlphaVisibility(bool fromElementToggle);
    void setOutputFileName(const QString& text);
    void requestMemory(std::optional<bool> temporal = std::nullopt);

    // ---- Camera type and size
    void onCameraTypeChanged();
    void updateSizeLimits();
    // Shows the ratio in the aspect box and keeps it whole for a locked aspect.
    void showAspect(double ratio);
    void setRenderSize(int width, int height);
    void onSizeEdited(bool widthEdited, bool heightEdited);
    void selectMatchingPreset(QSize size);
    void onResolutionPresetChanged(int index);
    void onCameraChanged(int index);

    // ---- Output checks
    // The frames are the entry's: its frame range, step, list and one-frame mark, which decide
    // the files it writes (a still its name, a sequence its numbered frames).
    bool validateOutputFile(const RenderTaskUiData* excluded, int outputTypes,
                            const OfflineRenderTaskInfo& frames);
    // Whether a queued entry writes a file the name writes with these frames (a video is checked
    // with a still's); file, when given, takes the file both write.
    bool queueHasOutput(const RenderTaskUiData* excluded, const QString& fileName,
                        const OfflineRenderTaskInfo& frames, QString* file = nullptr) const;
    // Frames first to last at a step of 1, a still when they are equal.
    bool validateOutputFile(const RenderTaskUiData* excluded, int outputTypes, int first, int last) {
        return validateOutputFile(excluded, outputTypes, rangeFrames(first, last));
    }
    bool queueHasOutput(const RenderTaskUiData* excluded, const QString& fileName, int first,
                        int last) const {
        return queueHasOutput(excluded, fileName, rangeFrames(first, last));
    }
    bool checkElementsFormat();
    // The AI denoiser's size limit; false after its alert.
    bool checkDenoiserLimit();

    // ---- Queue
    // Also checks what every entry of the controls shares, the AI denoiser's size limit and the
    // elements' format, before the entry changes; controlsRefused tells a refusal of those,
    // which no other camera's entry would pass either.
    bool buildEntry(RenderTaskUiData& entry, bool createCurrentCamera, bool appendCameraName,
                    bool* controlsRefused = nullptr);
    bool addToQueue(bool fromAddButton = true);
    void appendEntry(const RenderTaskPointer& entry);
    void addQueueItemWidget(const RenderTaskPointer& entry);
    void resolveSceneState(RenderTaskUiData& entry, QComboBox* choice, const QString& firstText,
                           nebx::CameraConfig* camera);
    void loadTask(const RenderTaskPointer& entry);
    void storeTask(const RenderTaskPointer& entry);
    void deleteTask(const RenderTaskPointer& entry);
    void discardQueue();

    // ---- Opening and the batch
    void fillSceneStateChoice(QComboBox* choice, const QString& firstText);
    void fillCameraGroupChoice();
    void fitQueueToAnimation(int first, int last, double fps);
    void onStart();
    void saveDefaults();
    void onCancel();
    // Escape and the window's close button: Cancel, the focus handed back as Cancel hands it.
    void reject() override;

    // ---- State
    QList<RenderTaskPointer> queue, externalQueue;
    QList<RenderTaskPointer>* activeQueue = &queue;
    uint32_t queueItemCount = 0;
    bool initialised = false;
    bool outputAccepted = false;
    bool fromExternalApp = false;
    double currentFps = 24.0;
    double animStartTime = 0.0, animEndTime = 0.0;
    int preparedFirst = 0, preparedLast = 0;  // the animation range the dialog was last opened on
    bool aspectEditing = false;
    // The aspect as a ratio: the box shows it to three decimals only, and a size made from the
    // rounded value is a pixel off (1024 x 768 locked, 1536 high: 2047 wide).
    double aspectRatio = 0.0;
    uint32_t elementFlags = 0;
    int32_t numMattes = 0;
    // The selection the count shows, which the switch brings back when it is turned on again.
    uint32_t chosenElementFlags = 0;
    int32_t chosenMattes = 0;
    bool fetchMattesPending = true;
    // Made by the first "Setup" and kept; the copies of the MultiMattes it handed out last.
    TamiroRenderElementsDialog* renderElementsDialog = nullptr;
    std::vector<MatteConfig> matteConfigs;
    int64_t vramUsage = 0, vramBudget = 0;
    int64_t basePixelBuffers = 0, baseDenoiser = 0, baseLightCache = 0;
    std::array<QSize, 6> typeSizes;

    // ---- Controls, public for the owner's wiring and the tests.
    QRadioButton *stillRadio, *sequenceRadio;
    QLabel* thumbnail;
    QWidget* enqueueBlock;
    QRadioButton *enqueueOne, *enqueueGroup, *enqueueAll;
    TamiroComboBox *cameraChoice, *groupChoice, *stillStateChoice, *sequenceStateChoice;
    QLabel* sceneStateLabel;
    QLabel* cameraTypeLabel;
    TamiroComboBox* cameraType;
    QLabel* orthoLabel;
    TamiroDoubleSpinBox* orthoWidth;
    QLabel *fovXLabel, *fovYLabel, *eyeDistLabel;
    TamiroDoubleSpinBox *fovX, *fovY;
    TamiroIntSpinBox* eyeDist;
    QCheckBox *focusRotation, *topBottom, *autoExposure, *motionBlur;
    TamiroIntSpinBox *widthField, *heightField;
    TamiroResolutionComboBox* preset;
    TamiroDoubleSpinBox* aspect;
    QAction* lockAspect;
    QToolButton* lockButton;
    TamiroIntSpinBox* samples;
    TamiroComboBox* quality;
    QCheckBox *lightCache, *denoiser, *onlyFinalPass, *reduceFlickering;
    TamiroComboBox* denoiserChoice;
    QCheckBox* renderElements;
    QLabel* elementsCount;
    QPushButton* setupElements;
    QCheckBox* separateFiles;
    QWidget* framesSwitch;
    QRadioButton *frameRange, *customFrames;
    QLineEdit* customList;
    QLabel *firstLabel, *lastLabel, *intervalLabel, *fpsLabel;
    TamiroIntSpinBox *firstFrame, *lastFrame, *interval;
    TamiroDoubleSpinBox* fps;
    QLabel* outputTypeLabel;
    TamiroComboBox* outputType;
    QLabel* videoQualityLabel;
    TamiroComboBox* videoQuality;
    QCheckBox* pngAlpha;
    QLineEdit* fileName;
    QAction* browseAction;
    QLabel *pixelMemory, *denoiserMemory, *lightCacheMemory, *totalMemory;
    QWidget* queuePanel;
    QGroupBox* queueBox;
    QPushButton *addButton, *trashButton;
    QScrollArea* queueScroll;
    QGridLayout* queueGrid;
    QGroupBox* commonSettings;
    QPushButton *startButton, *cancelButton;

Q_SIGNALS:
    void requestMemoryRequirements(int width, int height, bool useDenoiser, bool useLightCache, bool temporal,
                                   uint elementFlags, int numMattes);
    void cancelled();
    void startedBatchSize(int batchSize);
    void fetchMatteLists();

private:
    // Hides the dialog and gives the focus back to the window below when the dialog held it:
    // where no window manager does so, the application would stay inactive, and the viewport in
    // its lost-focus pause, after the dialog is gone.
    void hideGivingFocusBack();
    void buildControls();
    // The boxes of the common settings page, top to bottom, each added at its row of page.
    void buildCameraBox(QGridLayout* page);
    void buildResolutionBox(QGridLayout* page);
    void buildRenderBox(QGridLayout* page);
    void buildElementsBox(QGridLayout* page);
    void buildOutputBox(QGridLayout* page);
    void buildMemoryBox(QGridLayout* page);
    void buildQueuePanel();
    void connectControls();
    // The first and last frame, the interval and the frame rate with their labels: shown for a
    // frame range, hidden for custom frames.
    void setFrameRangeFieldsVisible(bool visible);
    void onSetupRenderElements();
    void onRenderElementsToggled(bool on);
    void onBrowse();
    int outputTypeValue() const;
    int cameraTypeValue() const;
    int denoiserValue() const;
    bool temporalShownAndChecked() const;
    void sizeWindow();
    void fitSettingsWidth();
    int messageBox(const QString& title, const QString& text, int buttons, int type, bool alertIcon = false);
    // The refusal of an output the queue already writes; file names the clashing file where it
    // is a video, a camera's own name or a queued still named like a frame of the sequence,
    // which the name in the field does not show.
    void sayOutputQueued(bool framesOverlap, const QString& file = QString());
    static OfflineRenderTaskInfo rangeFrames(int first, int last) {
        OfflineRenderTaskInfo frames;
        frames.startFrame = first;
        frames.endFrame = last;
        return frames;
    }
    // False, after saying which, when an enabled entry names a scene state the scene no longer has.
    bool queuedSceneStatesExist();

    RenderSetupApp* m_app;
    RenderSetupWindow* m_window;
    AppProps* m_appProps;
    SceneProps* m_sceneProps;
};

// "%1%2 MB": a plus sign for 0 and more, whole decimal megabytes (a negative value keeps its
// own minus sign).
QString memoryFigureText(int64_t bytes);
// The total label's style sheet for the additional memory T against the free memory F.
QString memoryTotalStyle(int64_t total, int64_t free);
// The output file name with the suffix an output type wants (empty stays empty).
QString fileNameForOutputType(const QString& name, int outputTypes);
// The name with every character a file name may not hold replaced by "_".
QString sanitisedCameraName(QString name);

}  // namespace kestrix
