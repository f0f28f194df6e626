// The Camera tab's "Current camera options": eight sections over the scene's camera values,
// with the field of view and the focal length kept consistent through the lens model.
#include "src/ui/window/camera_options_panel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "src/app/app_window_host.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/cameras/camera_panel_host.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/resolution_controls.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_util.h"
#include "src/ui/window/viewport_frame.h"

namespace kestrix {

// Only the film gate and the focal length are lengths in millimetres, so only they go through the
// render scale into scene units. Zoom, focus distance, tilts and shifts are passed on as stored,
// narrowed to float. Converting just one of the two lengths would change their ratio, and with it
// the angle of view.
PhysicalCameraSetup physicalCameraSetupFromSceneProps(const SceneProps& p) {
    PhysicalCameraSetup s;
    const double scale = p.renderMetersScale();
    s.filmGate = lensMmToSceneUnits(p.camFilmGateMM(), scale);
    s.focalLength = lensMmToSceneUnits(p.camFocalLengthMM(), scale);
    s.zoom = float(p.camZoomFactor());
    s.focusDistance = float(p.camFocusDistance());
    s.vertTilt = float(p.camVertTilt());
    s.horTilt = float(p.camHorTilt());
    s.horShift = float(p.camHorShift());
    s.vertShift = float(p.camVertShift());
    return s;
}

namespace {

// Builds a parentless spin box; it gets its parent when a layout that belongs to a widget takes it
// in.
TamiroDoubleSpinBox* doubleBox(double lo, double hi, double step, const QString& prefix,
                               const QString& suffix) {
    auto* box = new TamiroDoubleSpinBox();
    // The C locale keeps the decimal point a dot, whatever the user's system setting is.
    box->setLocale(QLocale::c());
    // Qt rounds a box's limits and value to its decimals. With the default of two, the 0.001
    // minimum and the 0.001 steps used in kCameraNumbers would round away.
    box->setDecimals(3);
    box->setAlignment(Qt::AlignRight);
    // Without keyboard tracking the value changes on Return, on a step or on loss of focus, not on
    // each typed digit. Typing 135 therefore does not pass through 1 and 13.
    box->setKeyboardTracking(false);
    box->setRange(lo, hi);
    box->setSingleStep(step);
    box->setPrefix(prefix);
    box->setSuffix(suffix);
    return box;
}

TamiroIntSpinBox* intBox(int lo, int hi, const QString& suffix) {
    auto* box = new TamiroIntSpinBox();
    box->setLocale(QLocale::c());
    box->setAlignment(Qt::AlignRight);
    box->setKeyboardTracking(false);
    box->setRange(lo, hi);
    box->setSuffix(suffix);
    return box;
}

// A fresh grid for a group box, its old one (and nothing of its widgets) gone.
QGridLayout* renewGroupLayout(QWidget* box) {
    // A widget accepts a new layout only once its old one is gone, so the delete has to come
    // first. Deleting a layout leaves the widgets as children of the box, ready to be added again,
    // while nested grids such as an indented row's go with it.
    delete box->layout();
    auto* layout = new TamiroGroupBoxLayout(box);
    // The 35 at the top leaves room for the group's title. placeGroup overrides these margins
    // afterwards, depending on whether the box sits in a pop-up or in the panel.
    layout->setContentsMargins(10, 35, 10, 10);
    return layout;
}

// A mode box as narrow as the panel needs: its longest item does not widen the column.
TamiroComboBox* modeBox() {
    auto* box = new TamiroComboBox(nullptr);
    // As wide as its longest entry with its icon, so that "Field of view" is not cut at either font.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

using CW = CameraOptionWidgets;

// Indexed by group id in makeGroup, as is kButtonNames, so both must keep the order of the ids.
// The doubled ampersand is how Qt writes a literal one in a group box title, where a single one
// would mark a shortcut letter.
const char* const kGroupTitles[kCameraGroupCount] = {"Resolution",     "Sensor && Lens",     "Exposure",
                                                     "Depth of Field", "Motion Blur (Post)", "Tilt && Shift",
                                                     "Clipping"};
const char* const kButtonNames[kCameraGroupCount] = {"Resolution",     "Sensor & Lens", "Exposure",
                                                     "Depth of Field", "Motion Blur",   "Tilt & Shift",
                                                     "Clipping planes"};

// ---- The widgets, made once

struct CameraLabelSpec {
    // A pointer to member names a field without needing an instance, so a constant table can say
    // which field of CameraOptionWidgets each entry fills, and one loop in makeWidgets does the
    // work.
    QLabel* CW::*label;
    const char* text;
};
const CameraLabelSpec kCameraLabels[] = {
    {&CW::presetLabel, "Resolution preset"},
    {&CW::cameraTypeLabel, "Camera type"},
    {&CW::lensModeLabel, "Lens mode"},
    {&CW::exposureModeLabel, "Exposure mode"},
    {&CW::whiteBalanceLabel, "White balance"},
    {&CW::verticalTitle, "Vertical"},
    {&CW::horizontalTitle, "Horizontal"},
    {&CW::tiltLabel, "Tilt"},
    {&CW::shiftLabel, "Shift"},
};

// A number field with its label (none for the tilt and shift fields, which the titles name).
struct CameraNumberSpec {
    TamiroDoubleSpinBox* CW::*box;
    // Null when the field has no label of its own. makeWidgets then skips both the label and the
    // naming by it, so such a field needs its accessible name set separately, as the aperture,
    // tilt and shift fields do.
    QLabel* CW::*label;
    const char* text;
    double lo, hi, step;
    const char* prefix;
    const char* suffix;  // kCameraDegrees: the degree sign
};
// Compared by address in makeWidgets, not by its text. An entry has to use this very array to get
// the degree sign; a literal "deg" written in the table would be shown as it stands.
constexpr char kCameraDegrees[] = "deg";
// Each entry holds the field, its label and text, then lowest value, highest value, step, prefix
// and suffix. The prefix and suffix belong to the display alone: a shutter value of 60 reads
// "1/60" while the box's value stays 60.
const CameraNumberSpec kCameraNumbers[] = {
    {&CW::orthWidth, &CW::orthWidthLabel, "Orth. width", 0.001, 1000000, 1, "", ""},
    {&CW::fov, &CW::fovLabel, "Field of view", 0.001, 140, 0.1, "", kCameraDegrees},
    {&CW::focalLength, &CW::focalLengthLabel, "Focal length", 0.001, 9999, 0.1, "", " mm"},
    {&CW::filmGate, &CW::filmGateLabel, "Film gate", 0.001, 1000000, double(0.05f), "", " mm"},
    {&CW::zoom, &CW::zoomLabel, "Zoom factor", 0.001, 1000000, 0.01, "", "x"},
    {&CW::iso, &CW::isoLabel, "Film speed (ISO)", 1, 1000000, 1, "", ""},
    {&CW::fNumber, &CW::fNumberLabel, "F-Number", 0.001, 1000000, 0.025, "f ", ""},
    {&CW::shutter, &CW::shutterLabel, "Shutter speed", 0.001, 1000000, 1, "1/", ""},
    {&CW::exposureValue, &CW::exposureValueLabel, "Exposure value", -1000, 1000, 0.025, "", ""},
    {&CW::exposureTime, &CW::exposureTimeLabel, "Exposure time", 0.001, 0.1, 1, "", " s"},
    {&CW::focusDistance, &CW::focusDistanceLabel, "Focus distance", 0, 10000, 1, "", ""},
    {&CW::aperture, nullptr, nullptr, 0, 200, 0.2, "", " mm"},
    {&CW::centerBias, &CW::centerBiasLabel, "Center bias", -1, 1, 0.001, "", ""},
    {&CW::anisotropy, &CW::anisotropyLabel, "Anisotropy", -0.9, 0.9, 0.001, "", ""},
    {&CW::rotation, &CW::rotationLabel, "Rotation", 0, 360, 0.5, "", kCameraDegrees},
    {&CW::vertTilt, nullptr, nullptr, -1000, 1000, 0.01, "", ""},
    {&CW::horTilt, nullptr, nullptr, -1000, 1000, 0.01, "", ""},
    {&CW::vertShift, nullptr, nullptr, -1000, 1000, 0.01, "", ""},
    {&CW::horShift, nullptr, nullptr, -1000, 1000, 0.01, "", ""},
    {&CW::clipNear, &CW::clipNearLabel, "Near", 0, 999999995904.0, 1, "", ""},
    {&CW::clipFar, &CW::clipFarLabel, "Far", 0, 999999995904.0, 1, "", ""},
};

struct CameraCheckSpec {
    QCheckBox* CW::*box;
    const char* text;
};
const CameraCheckSpec kCameraChecks[] = {
    {&CW::motionBlur, "Motion blur (Post)"},
    {&CW::depthOfField, "Depth of field"},
    {&CW::apertureOverride, "Aperture size"},
    {&CW::blades, "Blades"},
    {&CW::tiltCorrection, "Automatic vertical tilt correction"},
    {&CW::clipping, "Camera clipping"},
};

struct CameraModeItem {
    const char* icon;
    const char* text;
    // Stored as the item's data. orthographic() reads the camera type this way, and the exposure
    // mode is selected by it.
    int data;
};
struct CameraModeSpec {
    TamiroComboBox* CW::*box;
    std::vector<CameraModeItem> items;
};
// For lens mode and exposure mode the item's position must equal its data: cameraSections reads
// the current index, while makeWidgets selects the exposure mode by data. A new item put in the
// middle would make the two disagree.
const CameraModeSpec kCameraModes[] = {
    {&CW::cameraType,
     {{"camera_perspective_icon.svg", "Perspective", kPerspectiveCamera},
      {"objects.svg", "Orthographic", kOrthographicCamera}}},
    {&CW::lensMode, {{"focal_length_icon.svg", "Focal length", 0}, {"fov_icon.svg", "Field of view", 1}}},
    {&CW::exposureMode,
     {{"none_icon.svg", "None", 0},
      {"exposure_physical_icon.svg", "Physical ", 1},
      {"exposure_icon.svg", "Value", 2}}},
};

// Makes a section's group box, pop-up and advanced-settings button.
void makeGroup(CameraGroup& g, int id, QWidget* window) {
    // The box and the button start without a parent and get one when rebuild places them. The
    // pop-up belongs to the window from the start, so it can outlive the panel's button.
    g.box = new TamiroGroupBox(QCoreApplication::translate("TamiroQMainWindow", kGroupTitles[id]));
    g.box->savedTitle = g.box->title();
    g.popup = new TamiroToolDialog(true, true, window);
    g.popup->setObjectName(QStringLiteral("cameraGroupPopup%1").arg(id));
    g.button = new TamiroAdvSettingButton(QCoreApplication::translate("TamiroQMainWindow", kButtonNames[id]),
                                          nullptr);
}

// ---- The sections, laid out on every rebuild

// How a row of the panel's grid places its two widgets; the first row of a section with a group
// has the group's button in the last column.
enum CameraRowShape {
    kCameraBesideButton,  // first | second | the group's button
    kCameraAcross,        // first | second over both other columns
    kCameraRight,         // first | - | second, right-aligned
    kCameraAlone,         // first | - | the group's button
    kCameraAloneWide,     // first over two columns | the group's button
};

// second may be null only for the two "alone" shapes; placeCameraRow hands it to the grid
// unchecked for the others.
struct CameraPanelRow {
    QWidget* first;
    QWidget* second = nullptr;
    CameraRowShape shape = kCameraAcross;
};

// A row of a group box's grid: up to three widgets in its columns (a null leaves the cell
// empty), or the first two in a grid of their own, indented.
struct CameraBoxRow {
    QWidget* cells[3] = {};
    bool indented = false;
};

// cameraSections fills this by position, so a field added or moved here shifts the meaning of the
// initialisers there. A section marked perspectiveOnly must also have a group, because rebuild
// uses the group without a check in that case.
struct CameraSection {
    int group = -1;                     // CameraGroupId; -1: rows only
    bool perspectiveOnly = false;       // left out for an orthographic camera
    std::vector<CameraPanelRow> head;   // the rows above the group's box
    std::vector<CameraBoxRow> box;      // the box's rows
    bool boxEachTime = false;           // the box's rows follow the modes; else laid out once
    bool evenColumns = false;           // the box's two value columns share its width
    std::vector<CameraPanelRow> after;  // the rows below the box
};

bool orthographic(const CameraOptionWidgets& w) {
    // Asks the combo box, not the scene, so the layout follows what the panel currently shows.
    return w.cameraType->currentData().toInt() == kOrthographicCamera;
}

// The sections in panel order for the current lens and exposure modes: the mode's own value
// shows in the panel, the other in the group.
std::vector<CameraSection> cameraSections(CameraOptionWidgets& w, QWidget* resolutionPresets,
                                          QWidget* resolution) {
    // The two flags serve as array indexes below. With field of view chosen, useFov is 1:
    // lensLabels[1], the field of view, goes to the panel and lensLabels[0], the focal length, to
    // the group's box. Both pairs have to be placed somewhere, since a widget with no parent would
    // open as a window of its own when shown.
    const bool useFov = w.lensMode->currentIndex() == 1;
    const bool physical = w.exposureMode->currentIndex() == 1;
    QWidget* lensLabels[2] = {w.focalLengthLabel, w.fovLabel};
    QWidget* lensValues[2] = {w.focalLength, w.fov};
    QWidget* exposureLabels[2] = {w.exposureValueLabel, w.isoLabel};
    QWidget* exposureValues[2] = {w.exposureValue, w.iso};
    // The lens and exposure sections set boxEachTime because one pair in their box swaps with the
    // mode. The empty first row in the tilt and shift box is deliberate in the grid's numbering:
    // it makes the column titles start at row 1.
    return {
        {kResolutionGroup,
         false,
         {{w.presetLabel, resolutionPresets, kCameraBesideButton}},
         {{{resolution}}}},
        {-1, false, {{w.cameraTypeLabel, w.cameraType}, {w.orthWidthLabel, w.orthWidth}}},
        {kLensGroup,
         true,
         {{w.lensModeLabel, w.lensMode, kCameraBesideButton}, {lensLabels[useFov], lensValues[useFov]}},
         {{{lensLabels[!useFov], lensValues[!useFov]}},
          {{w.filmGateLabel, w.filmGate}},
          {{w.zoomLabel, w.zoom}}},
         true},
        {kExposureGroup,
         false,
         {{w.exposureModeLabel, w.exposureMode, kCameraBesideButton},
          {exposureLabels[physical], exposureValues[physical]}},
         {{{exposureLabels[!physical], exposureValues[!physical]}},
          {{w.fNumberLabel, w.fNumber}},
          {{w.shutterLabel, w.shutter}}},
         true,
         false,
         {{w.whiteBalanceLabel, w.whiteBalance, kCameraRight}}},
        {kMotionBlurGroup,
         false,
         {{w.motionBlur, nullptr, kCameraAlone}},
         {{{w.exposureTimeLabel, w.exposureTime}}}},
        {kDepthOfFieldGroup,
         true,
         {{w.depthOfField, nullptr, kCameraAlone}},
         {{{w.focusDistanceLabel, w.focusDistance}},
          {{w.apertureOverride, w.aperture}},
          {{w.centerBiasLabel, w.centerBias}},
          {{w.anisotropyLabel, w.anisotropy}},
          {{w.blades, w.sides}},
          {{w.rotationLabel, w.rotation}, true}}},
        {kTiltShiftGroup,
         true,
         {{w.tiltCorrection, nullptr, kCameraAloneWide}},
         {{},
          {{nullptr, w.verticalTitle, w.horizontalTitle}},
          {{w.tiltLabel, w.vertTilt, w.horTilt}},
          {{w.shiftLabel, w.vertShift, w.horShift}}},
         false,
         true},
        {kClippingGroup,
         false,
         {{w.clipping, nullptr, kCameraAloneWide}},
         {{{w.clipNearLabel, w.clipNear}}, {{w.clipFarLabel, w.clipFar}}}},
    };
}

// Row r of the section becomes row r of the grid, and empty cells are skipped but keep their
// column. The tilt titles, with a null first cell, thus stand in columns 1 and 2 above their
// fields.
void layOutCameraBox(QWidget* box, const CameraSection& s) {
    QGridLayout* grid = renewGroupLayout(box);
    for (int r = 0; r < int(s.box.size()); ++r) {
        const CameraBoxRow& row = s.box[size_t(r)];
        QGridLayout* into = grid;
        int at = r;
        // An indented row gets its own grid so that its left margin moves this row alone. Inside
        // that grid it is row 0; the grid as a whole then takes row r over two columns of the box,
        // so only the first two cells fit the scheme.
        if (row.indented) {
            into = new QGridLayout();
            into->setContentsMargins(19, 0, 0, 0);
            at = 0;
        }
        for (int c = 0; c < 3; ++c)
            if (row.cells[c]) into->addWidget(row.cells[c], at, c);
        if (row.indented) grid->addLayout(into, r, 0, 1, 2);
    }
    // Equal stretch splits the spare width between the two value columns, while the title column
    // keeps the width it needs.
    if (s.evenColumns) {
        grid->setColumnStretch(1, 50);
        grid->setColumnStretch(2, 50);
    }
}

void placeCameraRow(QGridLayout* grid, int row, const CameraPanelRow& r, QWidget* button) {
    switch (r.shape) {
        case kCameraBesideButton:
            grid->addWidget(r.first, row, 0);
            grid->addWidget(r.second, row, 1);
            break;
        case kCameraAcross:
            grid->addWidget(r.first, row, 0);
            grid->addWidget(r.second, row, 1, 1, 2);
            break;
        case kCameraRight:
            grid->addWidget(r.first, row, 0);
            grid->addWidget(r.second, row, 2, Qt::AlignRight);
            break;
        case kCameraAlone:
            grid->addWidget(r.first, row, 0);
            break;
        case kCameraAloneWide:
            grid->addWidget(r.first, row, 0, 1, 2);
            break;
    }
    // The button always takes column 2. The two shapes left out already use that column, so the
    // first row of a section with a group must have one of the other three, or its button would
    // not be placed.
    if (button && r.shape != kCameraAcross && r.shape != kCameraRight) grid->addWidget(button, row, 2);
}

}  // namespace

// Creates no widgets. They come with the first rebuild(false), which has to run before any method
// that reaches into m_widgets.
CameraOptionsPanel::CameraOptionsPanel(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps,
                                       SceneProps* sceneProps)
    : m_window(window), m_app(app), m_appProps(appProps), m_sceneProps(sceneProps) {
    setObjectName(QStringLiteral("cameraOptions"));
}

CameraOptionsPanel::~CameraOptionsPanel() = default;

// Makes each widget once; later rebuilds only move them about. The order matters: labels and check
// boxes must exist before controls are named by them, and the modes must be set before the first
// layout reads them.
void CameraOptionsPanel::makeWidgets() {
    CameraOptionWidgets& w = m_widgets;
    for (int id = 0; id < kCameraGroupCount; ++id) makeGroup(w.groups[id], id, &m_window);
    for (const CameraLabelSpec& l : kCameraLabels) w.*l.label = new QLabel(trw(l.text));
    w.verticalTitle->setAlignment(Qt::AlignCenter);
    w.horizontalTitle->setAlignment(Qt::AlignCenter);
    for (const CameraNumberSpec& n : kCameraNumbers) {
        if (n.label) w.*n.label = new QLabel(trw(n.text));
        const QString suffix = n.suffix == kCameraDegrees ? kDegrees : QString::fromUtf8(n.suffix);
        w.*n.box = doubleBox(n.lo, n.hi, n.step, QString::fromUtf8(n.prefix), suffix);
        if (n.label) nameByText(w.*n.box, w.*n.label);
    }
    for (const CameraCheckSpec& c : kCameraChecks) w.*c.box = new QCheckBox(trw(c.text));
    for (const CameraModeSpec& m : kCameraModes) {
        TamiroComboBox* box = w.*m.box = modeBox();
        for (const CameraModeItem& item : m.items)
            box->addItem(resourceIcon(item.icon), trw(item.text), item.data);
    }
    w.whiteBalance = new TamiroColorButton(nullptr);
    w.sides = intBox(3, 12, QStringLiteral(" sides"));
    // What a screen reader names each control by: the text beside it, and for the tilt and
    // shift fields their row's and column's titles together.
    const std::pair<QWidget*, QWidget*> named[] = {
        {w.cameraType, w.cameraTypeLabel},
        {w.lensMode, w.lensModeLabel},
        {w.exposureMode, w.exposureModeLabel},
        {w.whiteBalance, w.whiteBalanceLabel},
        {w.aperture, w.apertureOverride},
        {w.sides, w.blades},
        {m_window.viewport().resolutionPresetBox(), w.presetLabel}};
    for (const auto& [control, text] : named) nameByText(control, text);
    w.vertTilt->setAccessibleName(trw("Vertical tilt"));
    w.horTilt->setAccessibleName(trw("Horizontal tilt"));
    w.vertShift->setAccessibleName(trw("Vertical shift"));
    w.horShift->setAccessibleName(trw("Horizontal shift"));

    w.cameraType->setCurrentIndex(0);
    // Without scene properties the combo boxes stay on their first items: focal length and no
    // exposure mode.
    if (m_sceneProps) w.lensMode->setCurrentIndex(m_sceneProps->camUseFov() ? 1 : 0);
    if (m_sceneProps) selectData(w.exposureMode, m_sceneProps->camExposureMode());
    for (QWidget* x : {static_cast<QWidget*>(w.focusDistanceLabel), static_cast<QWidget*>(w.focusDistance)})
        x->setToolTip(trw(
            "Ctrl+Alt+left drag in the viewport moves it; the Pick Focus tool (T) focuses on the surface clicked."));
    w.anisotropy->setValue(0);
    w.blades->setChecked(false);
    // Shown once their check boxes are on.
    for (QWidget* x : {static_cast<QWidget*>(w.aperture), static_cast<QWidget*>(w.sides),
                       static_cast<QWidget*>(w.rotationLabel), static_cast<QWidget*>(w.rotation),
                       static_cast<QWidget*>(w.groups[kMotionBlurGroup].button),
                       static_cast<QWidget*>(w.groups[kClippingGroup].button)})
        x->hide();

    // Lays out the boxes whose rows do not depend on a mode; rebuild does the others. The preset
    // box can be null here because only the box rows are used, and the presets stand in the head
    // rows.
    for (const CameraSection& s : cameraSections(w, nullptr, m_window.viewport().resolutionWidget()))
        if (s.group >= 0 && !s.boxEachTime) layOutCameraBox(w.groups[s.group].box, s);

    for (int id = 0; id < kCameraGroupCount; ++id) {
        CameraGroup& each = w.groups[id];
        connect(each.button, &QPushButton::clicked, this, [this, id] { onGroupButton(id); });
        // A pop-up closed by itself (Escape, focus) leaves its group closed. The pop-ups are
        // the window's: the button may be gone when the window's teardown hides them.
        connect(each.popup, &TamiroToolDialog::tamiroToolDialogHidden, this,
                [props = m_appProps, button = QPointer<TamiroAdvSettingButton>(each.button)] {
                    // Acts only when pop-ups are in use, since with inline groups a checked button
                    // means an open box, and the pop-up being hidden says nothing about it. When
                    // the user closes the group by its button, the button is already unchecked and
                    // nothing is left to do.
                    if (button && props && props->advCamParamsDialogs() && button->isChecked()) {
                        // setChecked does not emit clicked, so onGroupButton would not run in any
                        // case; the blocker keeps toggled silent as well.
                        const QSignalBlocker block(button.data());
                        button->setChecked(false);
                    }
                });
    }
    if (m_appProps)
        connect(m_appProps, &AppProps::advCamParamsDialogsChanged, this,
                &CameraOptionsPanel::onAdvCamParamsDialogs);
}

// Pass false exactly once, for the first build, as it creates the widgets. Later calls pass true
// and rearrange the same widgets, which keep their values and signal connections.
void CameraOptionsPanel::rebuild(bool widgetsExist) {
    if (!widgetsExist) makeWidgets();
    // The old layout goes before the new one is installed; its widgets remain children of the
    // panel and keep their hidden or shown state.
    delete layout();
    auto* grid = new QGridLayout(this);
    grid->setSpacing(8);
    grid->setHorizontalSpacing(2);
    grid->setContentsMargins(10, 0, 10, 10);
    CameraOptionWidgets& w = m_widgets;
    const bool ortho = orthographic(w);
    // Rows are counted by incrementing before use, so the first lands in row 0. placeGroup takes
    // the counter by reference and advances it only when the box needs a row of its own.
    int row = -1;
    for (const CameraSection& s : cameraSections(w, m_window.viewport().resolutionPresetBox(),
                                                 m_window.viewport().resolutionWidget())) {
        CameraGroup* g = s.group >= 0 ? &w.groups[s.group] : nullptr;
        if (s.perspectiveOnly) {
            for (const CameraPanelRow& r : s.head)
                for (QWidget* x : {r.first, r.second})
                    if (x) x->setVisible(!ortho);
            g->button->setVisible(!ortho);
            // For an orthographic camera the section takes no grid rows. Its box and pop-up must
            // be hidden explicitly, because an open one would otherwise stay on screen without its
            // button.
            if (ortho) {
                g->box->hide();
                g->popup->hide();
                continue;
            }
        }
        for (size_t r = 0; r < s.head.size(); ++r)
            placeCameraRow(grid, ++row, s.head[r], r == 0 && g ? g->button : nullptr);
        if (g) {
            // Must come before placeGroup, which sets margins on the box's layout and so needs the
            // new one in place.
            if (s.boxEachTime) layOutCameraBox(g->box, s);
            placeGroup(grid, row, g->popup, g->box, g->button);
        }
        for (const CameraPanelRow& r : s.after) placeCameraRow(grid, ++row, r, nullptr);
    }
    w.orthWidthLabel->setVisible(ortho);
    w.orthWidth->setVisible(ortho);
    // Skipped for an orthographic camera, as it would show one of the lens values that were just
    // hidden.
    if (!ortho) onUseFoV(w.lensMode->currentIndex() == 1);
    // Needed only on the first build: a widget hidden explicitly stays hidden when it is placed
    // again.
    if (!widgetsExist) onExposureModeUpdate(m_sceneProps ? m_sceneProps->camExposureMode() : 0);
}

// Adding the box to a layout also moves it to that layout's widget, so this one method carries it
// from panel to pop-up and back when the setting changes.
void CameraOptionsPanel::placeGroup(QGridLayout* grid, int& row, TamiroToolDialog* popup, QWidget* group,
                                    QPushButton* button) {
    auto* box = static_cast<TamiroGroupBox*>(group);
    if (m_appProps && m_appProps->advCamParamsDialogs()) {
        delete popup->layout();
        auto* layout = new QVBoxLayout(popup);
        layout->addWidget(box);
        // Inside a pop-up the box is always shown, and opening or closing is left to the pop-up
        // itself.
        box->show();
        box->setTitleVisible(true);
        box->layout()->setContentsMargins(10, 35, 10, 10);
    } else {
        ++row;
        grid->addWidget(box, row, 0, 1, 3);
        box->setVisible(button->isChecked());
        box->setTitleVisible(false);
        // With the title hidden no space is needed at the top; the 19 on the left indents the rows
        // beneath their section.
        box->layout()->setContentsMargins(19, 0, 0, 0);
    }
    // Also finishes what closeGroupPopups starts: once a button is unchecked, its pop-up ends up
    // hidden here, whichever branch onGroupButton took.
    if (!button->isChecked()) popup->hide();
}

void CameraOptionsPanel::onUseFoV(bool use) {
    CameraOptionWidgets& w = m_widgets;
    w.fovLabel->setVisible(use);
    w.fov->setVisible(use);
    w.focalLengthLabel->setVisible(!use);
    w.focalLength->setVisible(!use);
}

// Mode 2 shows the exposure value, mode 1 the ISO and shutter fields, and both show the white
// balance. Mode 0 hides all of these. The f-number is not touched here.
void CameraOptionsPanel::onExposureModeUpdate(int mode) {
    CameraOptionWidgets& w = m_widgets;
    w.exposureValueLabel->setVisible(mode == 2);
    w.exposureValue->setVisible(mode == 2);
    for (QWidget* x : {static_cast<QWidget*>(w.isoLabel), static_cast<QWidget*>(w.iso),
                       static_cast<QWidget*>(w.shutterLabel), static_cast<QWidget*>(w.shutter)})
        x->setVisible(mode == 1);
    w.whiteBalanceLabel->setVisible(mode != 0);
    w.whiteBalance->setVisible(mode != 0);
}

void CameraOptionsPanel::onGroupButton(int id) {
    CameraGroup& g = m_widgets.groups[id];
    if (m_appProps && m_appProps->advCamParamsDialogs()) {
        // The pop-up's own state decides, not the button's, so a click flips whatever is on
        // screen.
        if (g.popup->isHidden()) {
            g.box->show();
            g.popup->show();
            g.popup->activateWindow();
            const QPoint corner = g.button->mapToGlobal(QPoint(g.button->width() + 4, 0));
            // Placed four pixels right of the button, level with its top. This comes after show()
            // because stackPopup compares frame geometries, which include the window frame only
            // once the window is shown.
            g.popup->move(corner);
            stackPopup(g.popup);
        } else {
            g.popup->hide();
        }
        return;
    }
    // isHidden tells whether the box itself was hidden, even while the whole panel is off screen;
    // isVisible would be false then and the toggle would go wrong.
    g.box->setVisible(g.box->isHidden());
}

// Moves the given pop-up below the visible ones it overlaps; the others stay where they are.
void CameraOptionsPanel::stackPopup(TamiroToolDialog* popup) {
    const CameraOptionWidgets& w = m_widgets;
    const TamiroToolDialog* candidates[] = {
        w.groups[kResolutionGroup].popup,   w.groups[kLensGroup].popup,      w.groups[kExposureGroup].popup,
        w.groups[kDepthOfFieldGroup].popup, w.groups[kTiltShiftGroup].popup, w.groups[kClippingGroup].popup};
    // Each move goes strictly down, so the walk ends; the bound guards against a pathological
    // arrangement all the same.
    for (int pass = 0; pass < 64; ++pass) {
        bool moved = false;
        for (const TamiroToolDialog* other : candidates) {
            if (other == popup || !other->isVisible()) continue;
            if (!other->frameGeometry().intersects(popup->frameGeometry())) continue;
            // The left edge is kept. QRect's bottom is the last row inside: a frame at top 100
            // with height 200 has bottom 299, so this pop-up goes to 305 and five rows stay free
            // between them.
            popup->move(popup->frameGeometry().left(), other->frameGeometry().bottom() + 6);
            moved = true;
            // Starts over from the first candidate, since the new place may overlap one that was
            // clear before.
            break;
        }
        if (!moved) return;
    }
}

void CameraOptionsPanel::closeGroupPopups() {
    for (CameraGroup& g : m_widgets.groups)
        if (g.button->isChecked()) g.button->click();
}

void CameraOptionsPanel::onAdvCamParamsDialogs() {
    // Groups are closed first so that rebuild finds the buttons unchecked and each box starts out
    // closed in its new place.
    closeGroupPopups();
    rebuild(true);
}

}  // namespace kestrix
