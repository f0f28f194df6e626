// The render setup dialog: its controls and their state, and the camera type, render size and
// aspect: flat types with a free size and an optional locked aspect, fixed aspects for the cube
// layouts, aspects that follow the field of view for the spherical ones, and the size
// remembered per type.
#include "src/ui/dialogs/render_setup/render_start_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "src/animation/camera_config.h"
#include "src/preferences/app_props.h"
#include "src/ui/dialogs/message_box.h"
#include "src/ui/dialogs/render_elements/render_elements_dialog.h"
#include "src/ui/dialogs/render_setup/render_setup_ports.h"
#include "src/ui/dialogs/render_setup/render_setup_util.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/resolution_combo_box.h"
#include "src/ui/widgets/separators.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

namespace {

QIcon icon(const char* path) { return QIcon(QString::fromLatin1(path)); }

// Makes a titled box and hands its grid back through the reference; the box owns the grid. The
// fixed width keeps the stacked boxes aligned, and the minimum of column 3 leaves room for the
// second field of a row. The memory box has only two columns and turns that off.
QGroupBox* settingsBox(const QString& title, QWidget* parent, QGridLayout*& grid, bool wideColumn = true) {
    auto* box = new QGroupBox(title, parent);
    grid = new TamiroGroupBoxLayout(box);
    box->setFixedWidth(330);
    if (wideColumn) grid->setColumnMinimumWidth(3, 85);
    return box;
}

QLabel* label(const QString& text, QWidget* parent, const QString& tip = QString()) {
    auto* l = new QLabel(text, parent);
    if (!tip.isEmpty()) l->setToolTip(tip);
    return l;
}

// The parent may be null, since radioSwitch() adopts the buttons it is given. A null icon path
// leaves the button with text only.
QRadioButton* radio(const QString& text, const char* iconPath, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    if (iconPath) {
        r->setIcon(icon(iconPath));
        r->setIconSize(QSize(16, 16));
    }
    return r;
}

// Puts the buttons into one row under a common parent. The shared parent matters: Qt makes
// auto-exclusive radio buttons exclude each other only among siblings, so each switch forms a
// group of its own.
QWidget* radioSwitch(QWidget* parent, std::initializer_list<QRadioButton*> buttons) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("radioSwitch"));
    // Lets the style sheet paint the background of this plain widget.
    w->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(w);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    for (QRadioButton* b : buttons) {
        b->setParent(w);
        row->addWidget(b);
    }
    return w;
}

// A choice of those rows with the tip its label carries too.
template <size_t N>
TamiroComboBox* tippedChoice(const RenderSetupChoice (&rows)[N], const QString& tip, QWidget* parent) {
    auto* box = new TamiroComboBox(parent);
    box->setToolTip(tip);
    // The row's number travels as item data, which outputTypeValue() and cameraTypeValue() read
    // back, so the shown text can be translated freely. The texts are looked up in the dialog's
    // own translation context because this is a free function.
    for (const RenderSetupChoice& row : rows)
        box->addItem(icon(row.icon), QCoreApplication::translate("TamiroRenderStartDialog", row.text),
                     row.value);
    return box;
}

TamiroDoubleSpinBox* tippedNumber(double lowest, double highest, double step, const QString& tip,
                                  QWidget* parent) {
    auto* box = new TamiroDoubleSpinBox(parent);
    box->setRange(lowest, highest);
    box->setSingleStep(step);
    box->setToolTip(tip);
    return box;
}

}  // namespace

// Uses decimal megabytes and drops the remainder: 1999999 bytes read "+1 MB". Only zero and
// positive figures get a sign added here, as a negative number prints its own.
QString memoryFigureText(int64_t bytes) {
    return QStringLiteral("%1%2 MB").arg(bytes >= 0 ? QStringLiteral("+") : QString()).arg(bytes / 1000000);
}

// Green while the total stays under 90 percent of the free memory, yellow up to the free amount,
// red from there on. With 1000 MB free, 100 MB is green, 950 MB yellow and 1200 MB red; a total
// equal to the free memory is red already.
QString memoryTotalStyle(int64_t total, int64_t free) {
    const char* colour = 0.9 * double(free) > double(total) ? "#589800"
                         : total < free                     ? "#ffce4f"
                                                            : "#e74549";
    return QStringLiteral(
               "QWidget {background-color: %1; border-radius: 4px; padding: 4px;} QLabel { color: white; "
               "font: bold;}")
        .arg(QLatin1String(colour));
}

// Gives the name an extension that suits the output type. For an image, "shot.mp4" becomes
// "shot.png" while "shot.EXR" stays; for MKV, "shot" becomes "shot.mkv". An empty name stays
// empty, so no bare extension appears in the field.
QString fileNameForOutputType(const QString& name, int t) {
    if (name.isEmpty()) return name;
    const int dot = name.lastIndexOf('.');
    const QString suffix = dot >= 0 ? name.mid(dot + 1).toLower() : QString();
    // A type with none of the known flags keeps the suffix, and so the whole name.
    QString wanted = suffix;
    if (t & kOutputImage) {
        if (suffix != "exr" && suffix != "jpg" && suffix != "jpeg") wanted = QStringLiteral("png");
    } else if (t & kOutputMp4) {
        wanted = QStringLiteral("mp4");
    } else if (t & kOutputMkv) {
        wanted = QStringLiteral("mkv");
    }
    // The suffix was lowered before the comparison, so "clip.MP4" counts as matching and keeps its
    // spelling.
    if (wanted == suffix) return name;
    return (dot >= 0 ? name.left(dot) : name) + '.' + wanted;
}

// Works on its own copy and swaps each space, and each character that Windows forbids in file
// names, for an underscore: "Cam 1: top" becomes "Cam_1__top". Different names can therefore come
// out equal, such as "a b" and "a_b".
QString sanitisedCameraName(QString name) {
    for (QChar& c : name)
        if (QStringLiteral(" <>:\"/\\|?*").contains(c)) c = '_';
    return name;
}

// The app, the window and the app props may be null; the methods below test them before use.
// Controls are built first and connected last, so the values they receive while being built do not
// run handlers that reach for controls not yet created.
TamiroRenderStartDialog::TamiroRenderStartDialog(RenderSetupApp* app, RenderSetupWindow* window,
                                                 AppProps* appProps, SceneProps* sceneProps, QWidget* parent)
    : TamiroDarkDialog(parent), m_app(app), m_window(window), m_appProps(appProps), m_sceneProps(sceneProps) {
    setWindowTitle(tr("Render setup"));
    for (int t = 0; t < 6; ++t)
        typeSizes[size_t(t)] = QSize(kInitialTypeSizes[t][0], kInitialTypeSizes[t][1]);
    buildControls();
    connectControls();
}

TamiroRenderStartDialog::~TamiroRenderStartDialog() = default;

// The buttons are a combination of the flags kOk, kYes and kNo, and the answer is one of the same
// kind. The unnamed last argument has no effect here.
int TamiroRenderStartDialog::messageBox(const QString& title, const QString& text, int buttons, int type,
                                        bool) {
    return TamiroMessageBox::showModal(this, title, text, buttons, type);
}

void TamiroRenderStartDialog::buildControls() {
    auto* layout = new QGridLayout(this);

    // ---- Common settings: a tab with the mode switch in its header and the boxes below.
    commonSettings = new QGroupBox(tr("Common settings"), this);
    commonSettings->setObjectName(QStringLiteral("bgDark"));
    auto* commonGrid = new QGridLayout(commonSettings);
    commonGrid->setContentsMargins(0, 25, 0, 0);
    auto* tab = new TamiroTab(true);
    commonGrid->addWidget(tab, 0, 0);
    stillRadio = radio(tr("Still image"), ":/res/icons/picture_icon.svg", nullptr);
    sequenceRadio = radio(tr("Sequence"), ":/res/icons/animation_editor.svg", nullptr);
    // setSequenceMode() sets both buttons itself. With auto-exclusion on, Qt would refuse to
    // uncheck the button that is currently checked, and the blocked signals there would not change
    // that.
    stillRadio->setAutoExclusive(false);
    sequenceRadio->setAutoExclusive(false);
    tab->headerLayout()->addWidget(radioSwitch(tab, {stillRadio, sequenceRadio}), 0, 0);
    QGridLayout* page = tab->firstPageLayout();
    {
        QMargins m = page->contentsMargins();
        m.setRight(m.right() + 3);
        page->setContentsMargins(m);
    }
    buildCameraBox(page);
    buildResolutionBox(page);
    buildRenderBox(page);
    buildElementsBox(page);
    buildOutputBox(page);
    buildMemoryBox(page);
    // The expanding row below the six boxes takes up spare height, so the boxes stay together at
    // the top instead of spreading out.
    page->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 0);

    buildQueuePanel();

    startButton = new QPushButton(tr("Start"), this);
    startButton->setObjectName(QStringLiteral("primaryButton"));
    // As the default button, Start also answers the Enter key.
    startButton->setDefault(true);
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("secondaryButton"));

    layout->addWidget(queuePanel, 0, 0);
    layout->addWidget(commonSettings, 0, 1, 1, 2);
    layout->addWidget(startButton, 1, 1);
    layout->addWidget(cancelButton, 1, 2);

    // Fills the memory labels and colours the total before any real figures have come in. It needs
    // the labels, so it follows buildMemoryBox().
    setMemoryRequirements(0, 0, 0);
}

// The camera, its enqueue mode and scene state, and the per-type camera settings.
void TamiroRenderStartDialog::buildCameraBox(QGridLayout* page) {
    QGridLayout* g = nullptr;
    QGroupBox* cameraBox = settingsBox(tr("Camera"), page->parentWidget(), g);
    thumbnail = new QLabel(cameraBox);
    thumbnail->setMinimumWidth(144);
    // The same black 144 x 81 picture as blackThumbnail() gives; it stands for the current view
    // and for cameras that have no thumbnail.
    QPixmap black(144, 81);
    black.fill(Qt::black);
    thumbnail->setPixmap(black);
    g->addWidget(thumbnail, 1, 0, 1, 2);
    // Everything that applies to stills only sits in this block, so setSequenceMode() can hide or
    // show it as one.
    enqueueBlock = new QWidget(cameraBox);
    auto* eg = new QGridLayout(enqueueBlock);
    eg->setContentsMargins(0, 0, 0, 0);
    eg->addWidget(label(tr("Camera enqueue mode:"), enqueueBlock), 0, 0, 1, 2);
    enqueueOne = radio(tr("One"), nullptr, nullptr);
    enqueueGroup = radio(tr("Group"), nullptr, nullptr);
    enqueueAll = radio(tr("All"), nullptr, nullptr);
    enqueueAll->setToolTip(tr("Does not include \"current camera\""));
    enqueueOne->setChecked(true);
    eg->addWidget(radioSwitch(enqueueBlock, {enqueueOne, enqueueGroup, enqueueAll}), 1, 0, 1, 2);
    cameraChoice = new TamiroComboBox(enqueueBlock);
    groupChoice = new TamiroComboBox(enqueueBlock);
    // The camera and group lists take turns: the enqueue mode handlers in connectControls() show
    // one and hide the other.
    groupChoice->hide();
    stillStateChoice = new TamiroComboBox(enqueueBlock);
    // Long camera and state names must not widen the box beyond its fixed width.
    for (TamiroComboBox* box : {cameraChoice, groupChoice, stillStateChoice}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(12);
    }
    eg->addWidget(cameraChoice, 2, 0, 1, 2);
    eg->addWidget(groupChoice, 3, 0, 1, 2);
    eg->addWidget(stillStateChoice, 4, 0, 1, 2);
    g->addWidget(enqueueBlock, 1, 2, 1, 2, Qt::AlignBottom);
    sceneStateLabel = label(tr("Scene state"), cameraBox);
    sequenceStateChoice = new TamiroComboBox(cameraBox);
    sequenceStateChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    g->addWidget(sceneStateLabel, 2, 0);
    g->addWidget(sequenceStateChoice, 2, 1, 1, 3);
    const QString typeTip = tr("Specifies the type of the camera to be used when rendering.");
    cameraTypeLabel = label(tr("Camera type"), cameraBox, typeTip);
    cameraType = tippedChoice(kRenderCameraTypes, typeTip, cameraBox);
    g->addWidget(cameraTypeLabel, 3, 0);
    g->addWidget(cameraType, 3, 1, 1, 3);
    orthoLabel = label(tr("Orthographic width"), cameraBox);
    orthoWidth = new TamiroDoubleSpinBox(cameraBox);
    // The lower limit keeps the orthographic width above zero.
    orthoWidth->setRange(0.001, 1000000.0);
    g->addWidget(orthoLabel, 4, 0);
    g->addWidget(orthoWidth, 4, 1, 1, 3);
    const QString fovXTip = tr("Specifies the horizontal field-of-view angle of the spherical camera.");
    fovXLabel = label(tr("FOV X"), cameraBox, fovXTip);
    fovX = tippedNumber(0.1, 360.0, 1.0, fovXTip, cameraBox);
    const QString eyeTip =
        tr("Specifies the eye distance in mm for which the stereoscopic image is rendered.");
    eyeDistLabel = label(tr("Eye dist"), cameraBox, eyeTip);
    eyeDist = new TamiroIntSpinBox(cameraBox);
    eyeDist->setRange(0, 200);
    eyeDist->setSingleStep(1);
    eyeDist->setSuffix(QStringLiteral(" mm"));
    eyeDist->setToolTip(eyeTip);
    g->addWidget(fovXLabel, 5, 0);
    g->addWidget(fovX, 5, 1);
    g->addWidget(eyeDistLabel, 5, 2);
    g->addWidget(eyeDist, 5, 3);
    const QString fovYTip = tr("Specifies the vertical field-of-view angle of the spherical camera.");
    fovYLabel = label(tr("FOV Y"), cameraBox, fovYTip);
    // updateSizeLimits() divides the horizontal angle by this one, so the minimum of 0.1 also
    // rules out a division by zero.
    fovY = tippedNumber(0.1, 180.0, 1.0, fovYTip, cameraBox);
    focusRotation = new QCheckBox(tr("Focus rotation"), cameraBox);
    focusRotation->setToolTip(tr(
        "When enabled, the left and right views are rotated so that their focus points coincide at the distance "
        "\nspecified by the Focus Distance parameter in the Camera tab. \nWhen disabled, the left and right views "
        "directions are parallel."));
    g->addWidget(fovYLabel, 6, 0);
    g->addWidget(fovY, 6, 1);
    g->addWidget(focusRotation, 6, 2, 1, 2);
    // Besides the layout of the two views this decides the aspect of the stereo types; its click
    // handler converts the remembered size to match.
    topBottom = new QCheckBox(tr("Top/Bottom"), cameraBox);
    topBottom->setToolTip(tr(
        "When enabled, the output layout for the views will be Top (for left eye) and Bottom (for right eye). "
        "\nWhen disabled, the output layout will be Left (for left eye) and Right (for right eye)."));
    g->addWidget(topBottom, 7, 2, 1, 2);
    autoExposure = new QCheckBox(tr("Auto-exposure"), cameraBox);
    motionBlur = new QCheckBox(tr("Motion Blur"), cameraBox);
    motionBlur->setToolTip(tr(
        "Enables the rendering of motion blur for the rendered image with the settings set in \nFile > Advance "
        "Scene Settings > Camera > Exposure time."));
    g->addWidget(autoExposure, 8, 0, 1, 2);
    g->addWidget(motionBlur, 8, 2, 1, 2);
    page->addWidget(cameraBox, 0, 0);
}

// Width, height, the preset and the locked aspect.
void TamiroRenderStartDialog::buildResolutionBox(QGridLayout* page) {
    QGridLayout* g = nullptr;
    QGroupBox* resolutionBox = settingsBox(tr("Resolution"), page->parentWidget(), g);
    widthField = new TamiroIntSpinBox(resolutionBox);
    heightField = new TamiroIntSpinBox(resolutionBox);
    for (TamiroIntSpinBox* b : {widthField, heightField}) {
        // The outer limits for any camera type. updateSizeLimits() and setRenderSize() narrow them
        // to suit the ratio.
        b->setRange(128, 16384);
        b->setSingleStep(8);
    }
    widthField->setToolTip(tr("Sets the width of the render in pixels."));
    heightField->setToolTip(tr("Sets the height of the render in pixels."));
    preset = new TamiroResolutionComboBox(resolutionBox);
    preset->setFixedWidth(85);
    preset->setPlaceholderText(tr("<none>"));
    // The size of 1 x 1 in the first two entries is a filler: onResolutionPresetChanged() resolves
    // them by index. With the separator at 2, the entries with real sizes start at 3, where
    // selectMatchingPreset() begins its search. Inserting another entry up here means changing
    // both methods.
    preset->insertItem(0, tr("<from camera>"), QSize(1, 1));
    preset->insertItem(1, tr("<current resolution>"), QSize(1, 1));
    preset->insertSeparator(2);
    preset->setToolTip(tr("Resolution preset"));
    fitComboBoxPopupWidth(preset);
    g->addWidget(label(tr("Width"), resolutionBox), 1, 0);
    g->addWidget(widthField, 1, 1);
    g->addWidget(label(tr("Preset"), resolutionBox), 1, 2);
    g->addWidget(preset, 1, 3);
    g->addWidget(label(tr("Height"), resolutionBox), 2, 0);
    g->addWidget(heightField, 2, 1);
    auto* aspectBlock = new QWidget(resolutionBox);
    auto* ab = new QHBoxLayout(aspectBlock);
    ab->setContentsMargins(0, 0, 0, 0);
    ab->setSpacing(6);
    ab->addWidget(label(tr("Aspect"), aspectBlock));
    aspect = new TamiroDoubleSpinBox(aspectBlock);
    // The bounds are the most extreme ratios the size fields allow: 128 / 16384 = 0.0078125 and
    // 16384 / 128 = 128.
    aspect->setRange(0.0078125, 128.0);
    aspect->setSingleStep(0.001);
    aspect->setSuffix(QStringLiteral(":1"));
    // Matches the lock, which starts out checked: a locked aspect cannot be typed in.
    aspect->setEnabled(false);
    ab->addWidget(aspect);
    lockAspect = new QAction(icon(":/res/icons/lock.svg"), tr("Lock aspect"), this);
    lockAspect->setCheckable(true);
    lockAspect->setChecked(true);
    lockButton = new QToolButton(aspectBlock);
    lockButton->setDefaultAction(lockAspect);
    lockButton->setAutoRaise(true);
    lockButton->setFixedSize(24, 24);
    ab->addWidget(lockButton);
    g->addWidget(aspectBlock, 2, 2, 1, 2);
    page->addWidget(resolutionBox, 1, 0);
}

// Samples, the quality preset, light cache and the denoiser.
void TamiroRenderStartDialog::buildRenderBox(QGridLayout* page) {
    QGridLayout* g = nullptr;
    QGroupBox* renderBox = settingsBox(tr("Render"), page->parentWidget(), g);
    samples = new TamiroIntSpinBox(renderBox);
    samples->setRange(1, 100000);
    samples->setToolTip(tr("Specifies the samples per pixel for refining the image."));
    quality = new TamiroComboBox(renderBox);
    quality->setMinimumWidth(85);
    quality->setToolTip(tr("Sets the quality preset for the render."));
    const QStringList presetNames = m_window ? m_window->qualityPresetNames() : QStringList();
    // value() gives an empty string for an index beyond the list, so without a window the five
    // entries still appear, with icons and no names.
    for (int i = 0; i < 5; ++i) quality->addItem(icon(kQualityPresetIcons[i]), presetNames.value(i));
    fitComboBoxPopupWidth(quality);
    // Set before the signals are connected, so showing the window's present preset does not apply
    // it a second time.
    if (m_window) quality->setCurrentIndex(m_window->qualityPreset());
    g->addWidget(label(tr("Samples"), renderBox), 1, 0);
    g->addWidget(samples, 1, 1);
    g->addWidget(label(tr("Quality"), renderBox), 1, 2);
    g->addWidget(quality, 1, 3);
    lightCache = new QCheckBox(tr("Light Cache"), renderBox);
    lightCache->setToolTip(tr("Enables Light Cache when rendering."));
    g->addWidget(lightCache, 2, 0, 1, 2);
    denoiser = new QCheckBox(tr("Denoiser"), renderBox);
    denoiserChoice = new TamiroComboBox(renderBox);
    // Filled later: its width follows the names it is given.
    denoiserChoice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    g->addWidget(denoiser, 3, 0, 1, 2);
    g->addWidget(denoiserChoice, 3, 2, 1, 2);
    // The narrow empty first column indents the two options below the denoiser's check box.
    auto* sub = new QGridLayout;
    sub->setColumnMinimumWidth(0, 19);
    onlyFinalPass = new QCheckBox(tr("Only final pass"), renderBox);
    onlyFinalPass->setToolTip(
        tr("When this is turned on, denoising will only be performed after the last sampling "
           "pass, reducing render time significantly."));
    reduceFlickering = new QCheckBox(tr("Reduce flickering"), renderBox);
    reduceFlickering->setToolTip(
        tr("Enables Temporal mode of the NVIDIA AI denoiser.\nResults and details may be "
           "blurry when enabled.\nDisabling it may increase image sharpness."));
    sub->addWidget(onlyFinalPass, 0, 1);
    sub->addWidget(reduceFlickering, 0, 2);
    g->addLayout(sub, 4, 0, 1, 4);
    page->addWidget(renderBox, 2, 0);
}

// Render elements: the switch, their count, their setup and separate files.
void TamiroRenderStartDialog::buildElementsBox(QGridLayout* page) {
    QGridLayout* g = nullptr;
    QGroupBox* elementsBox = settingsBox(tr("Render elements"), page->parentWidget(), g);
    renderElements = new QCheckBox(tr("Render Elements"), elementsBox);
    elementsCount = label(QStringLiteral("(0)"), elementsBox);
    setupElements = new QPushButton(icon(":/res/icons/render_elements_icon.svg"), tr("Setup"), elementsBox);
    setupElements->setObjectName(QStringLiteral("interfaceButton"));
    g->addWidget(renderElements, 1, 0);
    g->addWidget(elementsCount, 1, 1);
    g->addWidget(setupElements, 1, 2, 1, 2);
    // Whether this box is shown doubles as the sign that render elements are in use:
    // updatePngAlphaVisibility() reads it.
    separateFiles = new QCheckBox(tr("Separate files"), elementsBox);
    separateFiles->setToolTip(
        tr("If this is disabled and the format is EXR, all render elements are stored in the same file"));
    auto* indent = new QHBoxLayout;
    indent->addSpacing(19);
    indent->addWidget(separateFiles);
    g->addLayout(indent, 2, 0, 1, 4);
    page->addWidget(elementsBox, 3, 0);
}

// Frames, frame rate, the output type and file name.
void TamiroRenderStartDialog::buildOutputBox(QGridLayout* page) {
    QGridLayout* g = nullptr;
    QGroupBox* outputBox = settingsBox(tr("Output"), page->parentWidget(), g);
    frameRange = radio(tr("Frame range"), ":/res/icons/ranges_icon.svg", nullptr);
    customFrames = radio(tr("Custom frames"), ":/res/icons/frames_icon.svg", nullptr);
    frameRange->setChecked(true);
    framesSwitch = radioSwitch(outputBox, {frameRange, customFrames});
    g->addWidget(framesSwitch, 1, 0, 1, 4);
    customList = new QLineEdit(outputBox);
    customList->setObjectName(QStringLiteral("field"));
    customList->setPlaceholderText(tr("... Specify custom frame list and/or frame ranges ..."));
    customList->setToolTip(
        tr("Specify custom frames and/or frame ranges to render. \nExample: 1, 5, 7-25, 50-100"));
    // Agrees with the frame range being checked above; the toggled handlers that swap the two are
    // connected only later.
    customList->hide();
    g->addWidget(customList, 2, 0, 1, 4);
    firstLabel = label(tr("First frame"), outputBox);
    lastLabel = label(tr("Last frame"), outputBox);
    firstFrame = new TamiroIntSpinBox(outputBox);
    lastFrame = new TamiroIntSpinBox(outputBox);
    g->addWidget(firstLabel, 3, 0);
    g->addWidget(firstFrame, 3, 1);
    g->addWidget(lastLabel, 3, 2);
    g->addWidget(lastFrame, 3, 3);
    const QString intervalTip =
        tr("Specifies the frame output at regular intervals. \n1 renders every frame of the "
           "animation while \nfor example 5 renders every 5th frame. ");
    intervalLabel = label(tr("Interval"), outputBox, intervalTip);
    interval = new TamiroIntSpinBox(outputBox);
    // The lower limit of 1 rules out an interval of zero frames.
    interval->setRange(1, 100);
    interval->setSuffix(QStringLiteral(" fr"));
    interval->resetValue = 1;
    interval->setToolTip(intervalTip);
    const QString fpsTip = tr("Specifies the amount of frames per second for the animation.");
    fpsLabel = label(tr("FPS"), outputBox, fpsTip);
    fps = tippedNumber(0.1, 1000.0, 0.01, fpsTip, outputBox);
    {
        const QSignalBlocker b(fps);
        // The box must start at currentFps, because onFpsChanged() converts the frame numbers from
        // that rate to the new one.
        fps->setValue(currentFps);
    }
    g->addWidget(intervalLabel, 4, 0);
    g->addWidget(interval, 4, 1);
    g->addWidget(fpsLabel, 4, 2);
    g->addWidget(fps, 4, 3);
    const QString typeOutTip = tr("Specifies the file type for the rendered sequence.");
    outputTypeLabel = label(tr("Output file type"), outputBox, typeOutTip);
    outputType = tippedChoice(kRenderOutputTypes, typeOutTip, outputBox);
    g->addWidget(outputTypeLabel, 5, 0, 1, 2);
    g->addWidget(outputType, 5, 2, 1, 2);
    const QString videoTip = tr("Specifies the video quality for the rendered sequence.");
    videoQualityLabel = label(tr("Video Quality"), outputBox, videoTip);
    videoQuality = tippedChoice(kRenderVideoQualities, videoTip, outputBox);
    g->addWidget(videoQualityLabel, 6, 0, 1, 2);
    g->addWidget(videoQuality, 6, 2, 1, 2);
    // Hidden until onOutputTypeChanged() sees one of the two video types.
    videoQualityLabel->hide();
    videoQuality->hide();
    pngAlpha = new QCheckBox(tr("Save PNG alpha"), outputBox);
    pngAlpha->setToolTip(tr("When enabled, stores the environment in the alpha channel of the image file."));
    g->addWidget(pngAlpha, 7, 0, 1, 4);
    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(2);
    fileName = new QLineEdit(outputBox);
    fileName->setObjectName(QStringLiteral("field"));
    fileName->setPlaceholderText(tr("... Output file name ..."));
    browseAction = new QAction(icon(":/res/icons/browse.svg"), tr("Browse..."), this);
    auto* browse = new QToolButton(outputBox);
    browse->setDefaultAction(browseAction);
    fileRow->addWidget(fileName);
    fileRow->addWidget(browse);
    g->addLayout(fileRow, 8, 0, 1, 4);
    page->addWidget(outputBox, 4, 0);
}

// The memory the render settings add, per part and in total.
void TamiroRenderStartDialog::buildMemoryBox(QGridLayout* page) {
    QGridLayout* g = nullptr;
    QGroupBox* memoryBox = settingsBox(tr("Memory requirements"), page->parentWidget(), g, false);
    // Adds one row, a caption on the left and a right-aligned figure with the tip, and returns the
    // figure's label so that setMemoryRequirements() can fill it.
    auto memoryRow = [&](int row, const QString& text, const QString& tip) {
        g->addWidget(label(text, memoryBox), row, 0);
        auto* value = new QLabel(memoryBox);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setToolTip(tip);
        g->addWidget(value, row, 1);
        return value;
    };
    pixelMemory =
        memoryRow(1, tr("Pixel buffers:"),
                  tr("The amount of additional memory required for \nthe currently set render resolution."));
    denoiserMemory =
        memoryRow(2, tr("Denoiser:"),
                  tr("The amount of additional memory required for \nthe denoiser for the currently set "
                     "render resolution."));
    lightCacheMemory =
        memoryRow(3, tr("Light cache:"),
                  tr("The amount of additional memory required for \nLight Cache for the currently set "
                     "render resolution."));
    g->addWidget(new TamiroHSeparator, 4, 0, 1, 2);
    g->addWidget(label(tr("Approx. GPU memory needed:"), memoryBox), 5, 0);
    totalMemory = new QLabel(memoryBox);
    totalMemory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totalMemory->setToolTip(
        tr("Displays an approximation of the additionally needed GPU memory for \nthe currently "
           "set render resolution and settings."));
    g->addWidget(totalMemory, 5, 1);
    page->addWidget(memoryBox, 5, 0);
}

// The render queue: add and discard buttons over a scrolling list of entries.
void TamiroRenderStartDialog::buildQueuePanel() {
    queuePanel = new QWidget(this);
    queuePanel->setFixedWidth(340);
    auto* panelLayout = new QGridLayout(queuePanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    queueBox = new QGroupBox(tr("Render queue"), queuePanel);
    queueBox->setObjectName(QStringLiteral("bgDark"));
    queueBox->setMinimumWidth(340);
    panelLayout->addWidget(queueBox, 0, 0);
    auto* qg = new TamiroGroupBoxLayout(queueBox);
    addButton = new QPushButton(icon(":/res/icons/add_queue_icon.svg"), QString(), queueBox);
    trashButton = new QPushButton(icon(":/res/icons/trash_icon.svg"), QString(), queueBox);
    addButton->setToolTip(tr("Add to the render queue"));
    trashButton->setToolTip(tr("Discard the render queue"));
    for (QPushButton* b : {addButton, trashButton}) b->setProperty("tighter", true);
    qg->addWidget(addButton, 0, 0);
    // The stretch in the middle column pushes the discard button to the right edge.
    qg->setColumnStretch(1, 1);
    qg->addWidget(trashButton, 0, 2);
    qg->addWidget(new TamiroHSeparator, 1, 0, 1, 3);
    queueScroll = new QScrollArea(queueBox);
    queueScroll->setObjectName(QStringLiteral("sideTab"));
    // The content takes the width of the viewport. As the horizontal bar is off, an entry that
    // needs more width than that would be cut off with no way to scroll to it.
    queueScroll->setWidgetResizable(true);
    queueScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    queueScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    queueScroll->verticalScrollBar()->setProperty("tight", true);
    // The entries stack at the top: the grid with a stretch below it (a stretch on a far row of
    // the grid itself would make every layout pass walk that many rows).
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 2, 0);
    stack->setSpacing(0);
    queueGrid = new QGridLayout;
    queueGrid->setContentsMargins(0, 0, 0, 0);
    queueGrid->setSpacing(5);
    stack->addLayout(queueGrid);
    stack->addStretch(1);
    // The content gets its layouts before it is handed over, as QScrollArea requires, and belongs
    // to the scroll area from here on.
    queueScroll->setWidget(content);
    qg->addWidget(queueScroll, 2, 0, 1, 3);
}

// Links the controls to their handlers. Where a handler writes to other controls it either mutes
// them or relies on clicked and textEdited, which Qt sends for user actions and not for
// setChecked() or setText(). Choosing toggled or valueChanged instead can therefore start a loop.
void TamiroRenderStartDialog::connectControls() {
    connect(stillRadio, &QRadioButton::clicked, this, [this] { setSequenceMode(false); });
    connect(sequenceRadio, &QRadioButton::clicked, this, [this] { setSequenceMode(true); });
    // A switch toggles two buttons, the one turned on and the one turned off; the latter returns
    // at once, so the fields change over only once.
    connect(frameRange, &QRadioButton::toggled, this, [this](bool on) {
        if (!on) return;
        customList->hide();
        setFrameRangeFieldsVisible(true);
    });
    connect(customFrames, &QRadioButton::toggled, this, [this](bool on) {
        if (!on) return;
        customList->show();
        setFrameRangeFieldsVisible(false);
    });
    // This handler and the next keep the first frame below the last: each value moves the other
    // box's limit. With a last frame of 100 the first can go up to 99.
    connect(lastFrame, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int v) { firstFrame->setMaximum(v - 1); });
    connect(firstFrame, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        lastFrame->setMinimum(v + 1);
        if (m_appProps) m_appProps->setSnapshotFirstFrame(v);
    });
    connect(fps, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &TamiroRenderStartDialog::onFpsChanged);
    connect(enqueueOne, &QRadioButton::toggled, this, [this](bool on) {
        if (!on) return;
        cameraChoice->show();
        cameraChoice->setEnabled(true);
        groupChoice->hide();
        thumbnail->setEnabled(true);
    });
    connect(enqueueGroup, &QRadioButton::toggled, this, [this](bool on) {
        if (!on) return;
        cameraChoice->hide();
        groupChoice->show();
        groupChoice->setEnabled(true);
        thumbnail->setEnabled(false);
    });
    connect(enqueueAll, &QRadioButton::toggled, this, [this](bool on) {
        if (!on) return;
        // Whichever list is visible stays in place but is greyed out, since neither choice matters
        // when all cameras are queued.
        cameraChoice->setEnabled(false);
        groupChoice->setEnabled(false);
        thumbnail->setEnabled(false);
        // Each camera then brings its own scene state, so the choice is put back to that entry
        // without signalling.
        const QSignalBlocker b(stillStateChoice);
        stillStateChoice->setCurrentIndex(
            stillStateChoice->findText(QString::fromLatin1(kCameraSceneStateText)));
    });
    connect(denoiserChoice, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { onDenoiserChanged(); });
    connect(denoiser, &QCheckBox::clicked, this, [this] { onDenoiserChanged(); });
    connect(lightCache, &QCheckBox::clicked, this, [this] { requestMemory(); });
    connect(reduceFlickering, &QCheckBox::clicked, this, [this] { requestMemory(); });
    // Works both ways with the connection below: a new default moves the box, and the box applies
    // the preset. The exchange ends there, as setting an index that is already current sends no
    // signal.
    connect(quality, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (m_window && index >= 0) m_window->applyQualityPreset(index);
    });
    if (m_appProps)
        connect(m_appProps, &AppProps::qualityPresetRenderDialogDefaultChanged, this,
                [this](int value) { quality->setCurrentIndex(value); });
    connect(renderElements, &QCheckBox::toggled, this, &TamiroRenderStartDialog::onRenderElementsToggled);
    connect(setupElements, &QPushButton::clicked, this, &TamiroRenderStartDialog::onSetupRenderElements);
    connect(outputType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TamiroRenderStartDialog::onOutputTypeChanged);
    connect(separateFiles, &QCheckBox::toggled, this, [this] { updatePngAlphaVisibility(false); });
    // Typing withdraws the acceptance that onBrowse() gave a chosen path. A name set by the
    // program does not arrive here, because setText() does not send textEdited.
    connect(fileName, &QLineEdit::textEdited, this, [this] {
        outputAccepted = false;
        requestMemory();
    });
    connect(browseAction, &QAction::triggered, this, &TamiroRenderStartDialog::onBrowse);

    // Camera type and size.
    connect(cameraType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { onCameraTypeChanged(); });
    connect(widthField, qOverload<int>(&QSpinBox::valueChanged), this, [this](int w) {
        // During an aspect edit the width is the derived side; recomputing the height from it
        // would undo what the user is doing.
        if (!aspectEditing) onSizeEdited(true, false);
        // The height is read after onSizeEdited(), which may just have changed it, so the preset
        // is matched and the size remembered with the adjusted pair.
        selectMatchingPreset(QSize(w, heightField->value()));
    });
    connect(heightField, qOverload<int>(&QSpinBox::valueChanged), this, [this](int h) {
        onSizeEdited(false, true);
        selectMatchingPreset(QSize(widthField->value(), h));
    });
    connect(aspect, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double x) {
        // The flag covers the whole handler: it stops the width's handler from deriving a height
        // and stops updateSizeLimits() from writing the ratio back into the box being edited.
        aspectEditing = true;
        aspectRatio = x;
        // The fields are opened to the full range first, as limits made for the old ratio could
        // clamp the new width.
        widthField->setRange(128, 16384);
        heightField->setRange(128, 16384);
        // The height stays and the width follows: 720 at 1.5 gives 1080. The signal is left on so
        // that the width's handler matches the preset and remembers the size.
        widthField->setValue(int(heightField->value() * x));
        updateSizeLimits();
        aspectEditing = false;
    });
    connect(lockAspect, &QAction::triggered, this, [this](bool c) {
        aspect->setEnabled(!c);
        // Unlocking frees both fields to the full range, while locking binds the limits to the
        // present ratio.
        updateSizeLimits();
    });
    for (QDoubleSpinBox* f : {fovX, fovY})
        connect(f, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] {
            // The limits come first: this call stores the new ratio and widens the range, and only
            // then can the width be derived from the height without being clamped to the old
            // limits.
            updateSizeLimits();
            onSizeEdited(false, false);
        });
    connect(topBottom, &QCheckBox::clicked, this, [this](bool c) {
        QSize& s = typeSizes[size_t(std::clamp(cameraTypeValue(), 0, 5))];
        // The remembered size is converted before onCameraTypeChanged() loads it back into the
        // fields. Stacking turns 4000 x 1000 into 2000 x 2000 and unstacking reverses it, so each
        // eye keeps its resolution.
        s = c ? QSize(s.width() / 2, s.height() * 2) : QSize(s.width() * 2, s.height() / 2);
        onCameraTypeChanged();
    });
    connect(preset, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TamiroRenderStartDialog::onResolutionPresetChanged);
    connect(cameraChoice, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TamiroRenderStartDialog::onCameraChanged);

    // Queue and batch.
    connect(addButton, &QPushButton::clicked, this, [this] { addToQueue(true); });
    connect(trashButton, &QPushButton::clicked, this, &TamiroRenderStartDialog::discardQueue);
    connect(startButton, &QPushButton::clicked, this, &TamiroRenderStartDialog::onStart);
    connect(cancelButton, &QPushButton::clicked, this, &TamiroRenderStartDialog::onCancel);
    // Escape and closing the window arrive as rejected, so they end the dialog the same way as the
    // Cancel button.
    connect(this, &QDialog::rejected, this, &TamiroRenderStartDialog::onCancel);
}

void TamiroRenderStartDialog::setFrameRangeFieldsVisible(bool visible) {
    for (QWidget* w : std::initializer_list<QWidget*>{firstLabel, firstFrame, lastLabel, lastFrame,
                                                      intervalLabel, interval, fpsLabel, fps})
        w->setVisible(visible);
}

// Reads the flags stored with the entry, not its position. With nothing selected the data is empty
// and the result is 0.
int TamiroRenderStartDialog::outputTypeValue() const { return outputType->currentData().toInt(); }
int TamiroRenderStartDialog::cameraTypeValue() const { return cameraType->currentData().toInt(); }
// An empty choice must answer -1, because the empty data would convert to 0, and 0 is the value of
// a real denoiser entry.
int TamiroRenderStartDialog::denoiserValue() const {
    return denoiserChoice->currentIndex() >= 0 ? denoiserChoice->currentData().toInt() : -1;
}
// shown() asks whether the box itself was hidden, not whether it is on screen, so the answer is
// also right before the dialog has been opened.
bool TamiroRenderStartDialog::temporalShownAndChecked() const {
    return shown(reduceFlickering) && reduceFlickering->isChecked();
}

// Switches the dialog between a still and a sequence: it sets the two buttons, shows the controls
// of that mode, then applies the size again and asks for new memory figures.
void TamiroRenderStartDialog::setSequenceMode(bool sequence) {
    {
        const QSignalBlocker a(stillRadio), b(sequenceRadio);
        stillRadio->setChecked(!sequence);
        sequenceRadio->setChecked(sequence);
    }
    // Until the dialog is visible the check box does not count yet, and the stored default is used
    // in its place.
    bool temporal = isVisible() ? reduceFlickering->isChecked()
                                : (m_appProps ? m_appProps->snapshotTemporalDefault() : false);
    if (sequence) {
        framesSwitch->show();
        frameRange->show();
        customFrames->show();
        setFrameRangeFieldsVisible(frameRange->isChecked());
        customList->setVisible(customFrames->isChecked());
        // Reduced flickering is offered only for a sequence with the denoiser of value 0;
        // otherwise the option is hidden and left out of the memory request below.
        if (denoiser->isChecked() && denoiserValue() == 0) {
            reduceFlickering->show();
        } else {
            reduceFlickering->hide();
            temporal = false;
        }
        outputTypeLabel->show();
        outputType->show();
        enqueueBlock->hide();
        thumbnail->hide();
        stillStateChoice->hide();
        sceneStateLabel->show();
        sequenceStateChoice->show();
        preset->setItemText(0, tr("<from editor>"));
    } else {
        // Has to be read before the type is reset, since it decides whether onOutputTypeChanged()
        // must run afterwards.
        const bool wasImage = outputType->currentIndex() == 0;
        {
            // Muted so that the handler does not run while the mode is half switched; it is called
            // further down, once the controls are in place.
            const QSignalBlocker b(outputType);
            outputType->setCurrentIndex(0);
        }
        for (QWidget* w : std::initializer_list<QWidget*>{framesSwitch, firstLabel, firstFrame, lastLabel,
                                                          lastFrame, customList, intervalLabel, interval,
                                                          fpsLabel, fps, reduceFlickering, outputTypeLabel,
                                                          outputType, sceneStateLabel, sequenceStateChoice})
            w->hide();
        stillStateChoice->show();
        enqueueBlock->show();
        thumbnail->show();
        // A still is an image: a video's name and its quality choice would follow it into the
        // queue, and the image saved under a video's extension is refused when the render ends.
        if (!wasImage) onOutputTypeChanged(0);
        preset->setItemText(0, tr("<from camera>"));
        temporal = false;
    }
    // The first entry means the timeline's resolution in a sequence and the camera's in a still,
    // so its size has to be looked up again after a switch.
    if (preset->currentIndex() == 0) onResolutionPresetChanged(0);
    // Sent directly instead of through requestMemory(), because the temporal value worked out
    // above can differ from what the check box shows.
    Q_EMIT requestMemoryRequirements(widthField->value(), heightField->value(), denoiser->isChecked(),
                                     lightCache->isChecked(), temporal, elementFlags, numMattes);
}

// Keeps the chosen frames at the same moments of the animation when the rate changes. From 25 to
// 50 fps, a range of 10 to 100 becomes 20 to 200.
void TamiroRenderStartDialog::onFpsChanged(double f) {
    // Adding 0.99 rounds a fraction up, so the first frame does not fall before the start; the end
    // is rounded down. The maximum keeps at least one frame between the two limits even for an
    // animation of no length.
    const int lower = int(f * animStartTime + 0.99);
    const int upper = std::max(lower + 1, int(f * animEndTime));
    // Avoids a division by zero when no valid rate has been set.
    const double old = currentFps > 0.0 ? currentFps : 1.0;
    {
        // Without the blockers the two boxes would move each other's limits between these steps,
        // and the first frame would be stored as if the user had edited it.
        const QSignalBlocker a(firstFrame), b(lastFrame);
        const int first = int(f * (firstFrame->value() / old) + 0.99);
        const int last = std::max(first + 1, int(f * (lastFrame->value() / old)));
        // The range is set before the value, which would otherwise be clamped to the limits of the
        // old rate.
        firstFrame->setRange(lower, upper - 1);
        firstFrame->setValue(first);
        lastFrame->setRange(lower + 1, upper);
        lastFrame->setValue(last);
    }
    // Updated last, as the conversion above still needs the old rate.
    currentFps = f;
}

// Fills the list once; later calls leave it and the user's choice alone. The numbers stored with
// the entries are the ones onDenoiserChanged() branches on.
void TamiroRenderStartDialog::fillDenoiserChoices(bool nvidiaAI, bool intel, bool intelOnCpu) {
    if (denoiserChoice->count() > 0) return;
    // Adding the first entry to an empty box makes it current, and that signal would store a
    // denoiser the user did not pick.
    const QSignalBlocker b(denoiserChoice);
    if (nvidiaAI) denoiserChoice->addItem(tr("NVIDIA AI"), 0);
    if (intel) {
        denoiserChoice->addItem(
            intelOnCpu ? tr("Intel Open Image Denoise (CPU)") : tr("Intel Open Image Denoise"), 3);
        // Remembered on the check box itself; onDenoiserChanged() reads it to hold the option on
        // for this denoiser.
        if (intelOnCpu) onlyFinalPass->setProperty("forced", true);
    }
    // The list is never left empty: when neither denoiser is available, the fallback becomes the
    // only entry.
    if (denoiserChoice->count() == 0) denoiserChoice->addItem(tr("Kestrix (fallback)"), 1);
    denoiserChoice->setCurrentIndex(0);
}

// Stores the chosen denoiser and shows the options that apply to it. Value 0 has both options, 3
// has only the final pass, anything else has neither.
void TamiroRenderStartDialog::onDenoiserChanged() {
    const int v = denoiserValue();
    // An empty list answers -1, which must not replace the stored preference.
    if (m_appProps && v >= 0) m_appProps->setSnapshotDenoiserType(v);
    if (v == 0) {
        onlyFinalPass->setEnabled(true);
        onlyFinalPass->setVisible(denoiser->isChecked());
        reduceFlickering->setVisible(sequenceRadio->isChecked());
    } else if (v == 3) {
        // A property that was not set reads as false, so the option is fixed only when
        // fillDenoiserChoices() marked it.
        if (onlyFinalPass->property("forced").toBool()) {
            onlyFinalPass->show();
            // The tick is forced, not chosen, so it is made without a signal.
            const QSignalBlocker b(onlyFinalPass);
            onlyFinalPass->setChecked(true);
            onlyFinalPass->setEnabled(false);
        } else {
            onlyFinalPass->setEnabled(true);
            onlyFinalPass->setVisible(denoiser->isChecked());
        }
        reduceFlickering->hide();
    } else {
        onlyFinalPass->hide();
        reduceFlickering->hide();
    }
    requestMemory();
}

void TamiroRenderStartDialog::onRenderElementsToggled(bool on) {
    elementsCount->setEnabled(on);
    separateFiles->setVisible(on);
    setupElements->setVisible(on);
    // Comes after the visibility of the separate files box has been set, because that visibility
    // is what it reads.
    updatePngAlphaVisibility(false);
    // The chosen values outlive the switch: turning the elements off zeroes only the values in
    // force, and turning them on again brings the selection back.
    elementFlags = on ? chosenElementFlags : 0;
    numMattes = on ? chosenMattes : 0;
    // The render elements dialog sends its selection again once it exists.
    if (on && renderElementsDialog) renderElementsDialog->emitChanged();
}

void TamiroRenderStartDialog::onSetupRenderElements() {
    // Created on first use and connected only then, so that reopening it does not add a second set
    // of connections.
    if (!renderElementsDialog) {
        renderElementsDialog = new TamiroRenderElementsDialog(this);
        connect(renderElementsDialog, &TamiroRenderElementsDialog::changed, this,
                [this](uint flags, int mattes) { setRenderElements(flags, mattes); });
        // The pointers last only until the dialog changes its mattes: copies are kept.
        connect(renderElementsDialog, &TamiroRenderElementsDialog::saveMatteConfigs, this,
                [this](const QVector<MatteConfig*>& configs) {
                    matteConfigs.clear();
                    for (const MatteConfig* c : configs) matteConfigs.push_back(*c);
                });
    }
    // Already open: its rows are newer than the copies kept here, so it is only raised.
    if (renderElementsDialog->isVisible()) {
        renderElementsDialog->raise();
        renderElementsDialog->activateWindow();
        return;
    }
    // The matte lists are asked for once, before restoreState() reads the copies kept in
    // matteConfigs.
    if (fetchMattesPending) {
        Q_EMIT fetchMatteLists();
        fetchMattesPending = false;
    }
    renderElementsDialog->restoreState(elementFlags, matteConfigs);
    renderElementsDialog->show();
    renderElementsDialog->raise();
}

// Takes a new selection as both the chosen and the active one, so it takes effect at once and also
// survives the elements being switched off.
void TamiroRenderStartDialog::setRenderElements(uint32_t flags, int mattes) {
    elementFlags = chosenElementFlags = flags;
    numMattes = chosenMattes = mattes;
    // Counts the elements as the set bits among the lowest 15 and adds the mattes: flags of binary
    // 1011 with two mattes show "(5)".
    int bits = 0;
    for (int i = 0; i < 15; ++i) bits += (flags >> i) & 1u;
    elementsCount->setText(QStringLiteral("(%1)").arg(mattes + bits));
    Q_EMIT requestMemoryRequirements(widthField->value(), heightField->value(), denoiser->isChecked(),
                                     lightCache->isChecked(), temporalShownAndChecked(), flags, mattes);
}

void TamiroRenderStartDialog::onOutputTypeChanged(int index) {
    // Uses the index passed in, as setSequenceMode() calls this directly after changing the type
    // with signals muted.
    const int t = outputType->itemData(index).toInt();
    const bool video = (t & kOutputMp4) || (t & kOutputMkv);
    videoQualityLabel->setVisible(video);
    videoQuality->setVisible(video);
    // Separate files make sense only for images with at least one element in force. This must
    // precede the next call, which reads the box's visibility.
    separateFiles->setVisible((t & kOutputImage) && elementFlags != 0);
    updatePngAlphaVisibility(false);
    const QString name = fileName->text();
    if (!name.isEmpty()) setOutputFileName(fileNameForOutputType(name, t));
}

// The alpha option is offered for image output unless the render elements go to separate files.
// With a false argument the visibility of the separate files box stands for the elements being on,
// so callers must bring it up to date first; with true, the elements check box is asked instead.
void TamiroRenderStartDialog::updatePngAlphaVisibility(bool fromElementToggle) {
    const bool e = fromElementToggle ? renderElements->isChecked() : shown(separateFiles);
    pngAlpha->setVisible((stillRadio->isChecked() || (outputTypeValue() & kOutputImage)) &&
                         !(e && separateFiles->isChecked()));
}

void TamiroRenderStartDialog::onBrowse() {
    const int t = outputTypeValue();
    if (!m_window) return;
    const QString path =
        (t & kOutputImage) ? m_window->chooseImageSavePath() : m_window->chooseVideoSavePath(t);
    // An empty path means nothing was chosen; the present name and its acceptance stay as they
    // are.
    if (path.isEmpty()) return;
    outputAccepted = true;
    setOutputFileName(path);
}

// setText() does not trigger the handler for typed text, so the memory request is made here and an
// accepted path stays accepted.
void TamiroRenderStartDialog::setOutputFileName(const QString& text) {
    fileName->setText(text);
    requestMemory();
}

// Sends the present size, switches and elements as a signal. A caller may pass the temporal
// setting; without one, the check box counts only if it is shown.
void TamiroRenderStartDialog::requestMemory(std::optional<bool> temporal) {
    Q_EMIT requestMemoryRequirements(
        widthField->value(), heightField->value(), denoiser->isChecked(), lightCache->isChecked(),
        temporal ? *temporal : temporalShownAndChecked(), elementFlags, numMattes);
}

void TamiroRenderStartDialog::setMemoryRequirements(int64_t p, int64_t d, int64_t l) {
    // What the open viewport holds already is taken off; a render that needs less than it (a
    // smaller size, the denoiser or light cache off) needs nothing more, never less than nothing.
    const int64_t dp = std::max<int64_t>(p - basePixelBuffers, 0),
                  dd = std::max<int64_t>(d - baseDenoiser, 0), dl = std::max<int64_t>(l - baseLightCache, 0);
    pixelMemory->setText(memoryFigureText(dp));
    denoiserMemory->setText(memoryFigureText(dd));
    lightCacheMemory->setText(memoryFigureText(dl));
    // Each part was limited to zero by itself, so a saving in one does not hide a need in another:
    // 200 MB more pixels and 200 MB less denoiser still add up to 200 MB.
    const int64_t total = dp + dd + dl;
    // Becomes negative when more is in use than the budget allows; memoryTotalStyle() then gives
    // red for any total.
    const int64_t free = vramBudget - vramUsage;
    totalMemory->setText(QStringLiteral("%1%2 / %3 MB")
                             .arg(total >= 0 ? QStringLiteral("+") : QString())
                             .arg(total / 1000000)
                             .arg(free / 1000000));
    totalMemory->setStyleSheet(memoryTotalStyle(total, free));
}

namespace {

// The integer part of a product, the smallest 32-bit integer when it does not fit.
int truncated(double v) {
    // Written as a negation so that NaN, for which both comparisons are false, also takes the
    // early return rather than an undefined conversion.
    if (!(v >= double(INT_MIN) && v <= double(INT_MAX))) return INT_MIN;
    return int(v);
}

// Narrowing the range may change the value as well. That happens without a signal, so neither the
// other field nor the preset follows by itself.
void setRangeBlocked(QSpinBox* box, int low, int high) {
    const QSignalBlocker b(box);
    box->setRange(low, high);
}

QPixmap blackThumbnail() {
    QPixmap p(144, 81);
    p.fill(Qt::black);
    return p;
}

}  // namespace

// Brings the aspect and the limits of both fields in line with the camera type. The limits are
// chosen so that when one side is edited, the other, derived through the ratio, still fits between
// 128 and 16384. Call it whenever the type, the field of view, the view layout or the lock
// changes.
void TamiroRenderStartDialog::updateSizeLimits() {
    const int t = cameraTypeValue();
    if (t == 1) {
        showAspect(6.0);
        // Six times the smallest height gives 768, and 16384 / 6 cut to whole pixels gives 2730.
        setRangeBlocked(widthField, 768, 16384);
        setRangeBlocked(heightField, 128, 2730);
        return;
    }
    if (t == 2) {
        // Two 6:1 layouts side by side make 12:1, one above the other 3:1.
        const double b = topBottom->isChecked() ? 3.0 : 12.0;
        showAspect(b);
        setRangeBlocked(widthField, int(b * 128), 16384);
        setRangeBlocked(heightField, 128, int(16384 / b));
        return;
    }
    double r;
    if (t == 3 || t == 4) {
        r = fovX->value() / fovY->value();
        // One view at 360 by 180 degrees is 2:1; a stereo pair is 4:1 side by side and 1:1 when
        // stacked.
        if (t == 4) r = topBottom->isChecked() ? r / 2 : r * 2;
        showAspect(r);
    } else {
        r = double(widthField->value()) / double(heightField->value());
        if (!aspectEditing) showAspect(r);
        // Without the lock the sides are independent, and a ratio of 1 gives both fields the full
        // range from 128 to 16384.
        if (!lockAspect->isChecked()) r = 1.0;
    }
    if (r < 1.0) {
        setRangeBlocked(widthField, 128, truncated(r * 16384));
        setRangeBlocked(heightField, truncated(128 / r), 16384);
    } else {
        // For r = 2 the width starts at 256 and the height ends at 8192, so the derived side
        // cannot leave its range.
        setRangeBlocked(widthField, truncated(r * 128), 16384);
        setRangeBlocked(heightField, 128, truncated(16384 / r));
    }
}

// Shows a ratio without signalling and keeps it unrounded in aspectRatio, because a double spin
// box rounds to its decimals. Sizes derived from the rounded figure would drift: 4500 x 1.778 is
// 8001, while 16:9 gives 8000.
void TamiroRenderStartDialog::showAspect(double ratio) {
    // Clamped to the box's own limits, so the stored ratio and the shown one do not part at the
    // extremes.
    aspectRatio = std::clamp(ratio, aspect->minimum(), aspect->maximum());
    setBlocked(aspect, ratio);
}

// Applies a complete size at once. All three controls are muted, because the size handlers would
// otherwise derive one side from the other halfway through. Callers remember the size and ask for
// memory figures themselves.
void TamiroRenderStartDialog::setRenderSize(int w, int h) {
    const QSignalBlocker a(aspect), bw(widthField), bh(heightField);
    // The maximum guards the division against a height of zero.
    const double x = double(w) / double(std::max(h, 1));
    aspect->setValue(x);
    aspectRatio = std::clamp(x, aspect->minimum(), aspect->maximum());
    // Set before the values, which would be clamped to the previous limits. For 640 x 360 the
    // width may run from 227 to 16384 and the height from 128 to 9216.
    if (x >= 1.0) {
        widthField->setRange(truncated(x * 128), 16384);
        heightField->setRange(128, truncated(16384 / x));
    } else {
        widthField->setRange(128, truncated(x * 16384));
        heightField->setRange(truncated(128 / x), 16384);
    }
    widthField->setValue(w);
    heightField->setValue(h);
}

// Brings the rest of the size in line after an edit. With a bound ratio the other side is derived
// from the edited one; with a free flat size the aspect is updated to show the result.
void TamiroRenderStartDialog::onSizeEdited(bool widthEdited, bool heightEdited) {
    const int t = cameraTypeValue();
    const int w = widthField->value(), h = heightField->value();
    // Prefers the unrounded ratio; the box's figure serves only until one has been stored.
    const double a = aspectRatio > 0.0 ? aspectRatio : aspect->value();
    if (!isFlatCameraType(t) || lockAspect->isChecked()) {
        // With neither flag set the ratio itself has changed, and the height is kept as for a
        // height edit. Results are rounded to the nearest pixel: at 1.7778 a width of 1300 gives
        // 731.25 and so 731.
        if (heightEdited)
            setBlocked(widthField, int(a * h + 0.5));
        else if (widthEdited)
            setBlocked(heightField, int(w / a + 0.5));
        else
            setBlocked(widthField, int(a * h + 0.5));
        requestMemory();
    } else {
        showAspect(double(w) / double(h));
    }
    // This is the pair as read at the start. After an edit in a size field its handler goes on to
    // selectMatchingPreset(), which stores the adjusted pair.
    typeSizes[size_t(std::clamp(t, 0, 5))] = QSize(w, h);
}

// Makes the preset list reflect a size that came from elsewhere and remembers that size for the
// camera type. A preset with exactly this size wins, then the first entry if the size is that of
// its source, otherwise nothing is selected.
void TamiroRenderStartDialog::selectMatchingPreset(QSize s) {
    const QSignalBlocker b(preset);
    int found = -1;
    // Skips the two entries resolved by index and the separator; of several equal sizes the first
    // is taken.
    for (int i = 3; i < preset->count(); ++i)
        if (preset->itemData(i).toSize() == s) {
            found = i;
            break;
        }
    if (found < 0) {
        const bool currentCamera = cameraChoice->currentIndex() == 0;
        nebx::CameraConfig* camera = cameraChoice->currentIndex() > 0 && m_app
                                         ? m_app->findCameraConfig(cameraChoice->currentText())
                                         : nullptr;
        // The first entry fits if the size is the timeline's, the current view's while the current
        // camera is chosen, or the chosen camera's own.
        if ((m_app && s == m_app->timelineResolution()) ||
            (currentCamera && m_app && s == m_app->renderResolution()) ||
            (camera && s == QSize(int(camera->renderWidth), int(camera->renderHeight))))
            found = 0;
    }
    // An index of -1 clears the choice and brings up the placeholder text.
    preset->setCurrentIndex(found);
    typeSizes[size_t(std::clamp(cameraTypeValue(), 0, 5))] = s;
}

void TamiroRenderStartDialog::onResolutionPresetChanged(int i) {
    // Clearing the choice signals -1; the size then stays as it is.
    if (i < 0) return;
    QSize s = m_app ? m_app->requestedResolution() : QSize(1280, 720);
    if (i == 0) {
        if (sequenceRadio->isChecked()) {
            const QSize timeline = m_app ? m_app->timelineResolution() : QSize();
            // A timeline without a usable resolution leaves the requested one in place.
            if (timeline.width() > 0 && timeline.height() > 0) s = timeline;
        } else if (cameraChoice->currentIndex() > 0 && m_app) {
            if (nebx::CameraConfig* camera = m_app->findCameraConfig(cameraChoice->currentText()))
                s = QSize(int(camera->renderWidth), int(camera->renderHeight));
        }
    } else if (i == 1) {
        if (m_app) s = m_app->renderResolution();
    } else {
        s = preset->itemData(i).toSize();
    }
    // An entry that carries no size yields an invalid one with negative sides, and nothing
    // changes.
    if (s.width() <= 0 || s.height() <= 0) return;
    setRenderSize(s.width(), s.height());
    typeSizes[size_t(std::clamp(cameraTypeValue(), 0, 5))] = s;
    requestMemory();
}

void TamiroRenderStartDialog::onCameraChanged(int k) {
    QSize s = m_app ? m_app->requestedResolution() : QSize(1280, 720);
    // Index 0 is the current view, higher ones are cameras found by their name.
    if (k > 0) {
        nebx::CameraConfig* camera = m_app ? m_app->findCameraConfig(cameraChoice->itemText(k)) : nullptr;
        if (!camera) return;
        thumbnail->setPixmap(camera->thumbnail().isNull() ? blackThumbnail() : camera->thumbnail());
        const QStringList states = m_app->sceneStateNames();
        const QSignalBlocker b(stillStateChoice);
        const int linked = camera->linkedSceneState;
        // An index that is negative or beyond the present list of states falls back to the entry
        // for the camera's own state.
        if (linked >= 0 && linked < states.size())
            stillStateChoice->setCurrentIndex(stillStateChoice->findText(states[linked]));
        else
            stillStateChoice->setCurrentIndex(
                stillStateChoice->findText(QString::fromLatin1(kCameraSceneStateText)));
        s = QSize(int(camera->renderWidth), int(camera->renderHeight));
    } else if (k == 0) {
        thumbnail->setPixmap(blackThumbnail());
        const QSignalBlocker b(stillStateChoice);
        stillStateChoice->setCurrentIndex(
            stillStateChoice->findText(QString::fromLatin1(kCameraSceneStateText)));
    }
    // With any other preset the camera changes but the size stays as the user set it.
    if (preset->currentIndex() == 0 && s.width() > 0 && s.height() > 0) {
        setRenderSize(s.width(), s.height());
        typeSizes[size_t(std::clamp(cameraTypeValue(), 0, 5))] = s;
        requestMemory();
    }
}

// Loads the size remembered for the new type, fits it to that type's ratio and shows the controls
// the type uses. The order is fixed: open the ranges, write the size, then narrow the limits.
void TamiroRenderStartDialog::onCameraTypeChanged() {
    // Clamped because the number serves as an index into the six remembered sizes.
    const int t = std::clamp(cameraTypeValue(), 0, 5);
    setRangeBlocked(widthField, 128, 16384);
    setRangeBlocked(heightField, 128, 16384);
    setBlocked(widthField, typeSizes[size_t(t)].width());
    setBlocked(heightField, typeSizes[size_t(t)].height());
    updateSizeLimits();
    // A remembered size can disagree with the stereo ratio now in force, for instance after a
    // change of the field of view. The height is kept and the width recomputed without a signal.
    if (isStereoCameraType(t) && widthField->value() != int(aspect->value() * heightField->value()))
        setBlocked(widthField, int(aspect->value() * heightField->value()));
    const bool spherical = isSphericalCameraType(t), stereo = isStereoCameraType(t),
               flat = isFlatCameraType(t);
    for (QWidget* w : std::initializer_list<QWidget*>{fovXLabel, fovX, fovYLabel, fovY})
        w->setVisible(spherical);
    orthoLabel->setVisible(t == 5);
    orthoWidth->setVisible(t == 5);
    for (QWidget* w : std::initializer_list<QWidget*>{eyeDistLabel, eyeDist, focusRotation, topBottom})
        w->setVisible(stereo);
    // For the other types the ratio is given, so only the height stays editable and the width
    // follows it.
    widthField->setEnabled(flat);
    lockButton->setEnabled(flat);
    lockAspect->setEnabled(flat);
    preset->setEnabled(flat);
    if (flat) {
        motionBlur->show();
        motionBlur->setToolTip(QString());
        aspect->setEnabled(!lockAspect->isChecked());
    } else {
        motionBlur->setToolTip(tr("Only supported for Perspective cameras"));
        motionBlur->hide();
        motionBlur->setChecked(false);
        aspect->setEnabled(false);
        // Other types are limited to the first output type. The signal is left on, so
        // onOutputTypeChanged() hides the video quality and corrects the file name's extension.
        if (outputType->currentIndex() != 0) outputType->setCurrentIndex(0);
    }
    outputType->setEnabled(flat);
    requestMemory();
}

}  // namespace kestrix
