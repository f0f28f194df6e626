// The widgets of the settings pop-ups, the option panels, the light lister and the object tree
// that the main window keeps once it has built them, and the small rules they follow that do
// not need a window. Builders and tests reach the widgets through these records.
#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "src/ui/editors/light_editor.h"

class QAction;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QItemSelection;
class QLabel;
class QMenu;
class QModelIndex;
class QRadioButton;
class QToolBar;
class QToolButton;
class QTreeWidgetItem;
class QWidget;

namespace nebx {
class LightEx;
class SceneObjectTree;
class Property;
class PropertyList;
}  // namespace nebx

namespace kestrix {

class PropertyUILinkGroup;
struct PropertyUILink;
class TamiroAdvSettingButton;
class TamiroComboBox;
class TamiroGroupBox;
class TamiroLightWidget;
class TamiroRenderQualitySlider;
class TamiroToolDialog;
class AppWindowHost;

// ---- Settings pop-ups

// Eye height shown for an avatar height and the avatar height written for an eye height: the
// eye sits at 17/18 of the avatar's height.
double eyeHeightForAvatar(double avatarHeight);
double avatarHeightForEye(double eyeHeight);
// The step ratio stored for a shown step height: the shown value plus the tolerance, at most 0.8.
double stepRatioForShownStep(double shownStep, double tolerance);
// The navigation controller's mouse factor for the precision button's state.
float mousePrecisionFactor(bool precise);

// The icon and text (also the tooltip) of render-resolution filter 0 to 5.
const char* resolutionFilterIcon(int filter);
QString resolutionFilterText(int filter);

struct SettingsPopups {
    TamiroToolDialog* camera = nullptr;
    TamiroToolDialog* navigation = nullptr;
    TamiroToolDialog* render = nullptr;
    QGroupBox* cameraBox = nullptr;
    QGroupBox* navigationBox = nullptr;
    QGroupBox* renderBox = nullptr;
    QToolBar* cameraBar = nullptr;
    QToolBar* navigationBar = nullptr;
    QToolBar* renderBar = nullptr;

    // Camera pop-up.
    QAction* autoExposure = nullptr;
    QAction* pickFocus = nullptr;
    QAction* gridOverlay = nullptr;
    QToolButton* gridOverlayButton = nullptr;
    QWidget* exposureBias = nullptr;   // TamiroDoubleSliderSpinner
    QWidget* exposureClamp = nullptr;  // TamiroDoubleSliderSpinner

    // Navigation pop-up.
    QAction* freeLook = nullptr;
    QAction* collision = nullptr;
    QAction* pivotActions[3] = {};
    QToolButton* pivotButton = nullptr;
    QAction* mousePrecision = nullptr;
    QLabel* moveSpeedLabel = nullptr;
    QWidget* moveSpeed = nullptr;  // TamiroDoubleSpinBox
    QLabel* eyeHeightLabel = nullptr;
    QWidget* eyeHeight = nullptr;  // TamiroDoubleSpinBox
    TamiroGroupBox* collisionsGroup = nullptr;
    QWidget* stepHeight = nullptr;       // TamiroDoubleSpinBox
    QWidget* heightTolerance = nullptr;  // TamiroDoubleSpinBox
    QWidget* gravity = nullptr;          // TamiroDoubleSpinBox
    TamiroAdvSettingButton* collisionsButton = nullptr;

    // Render settings pop-up.
    QAction* opacity = nullptr;
    QAction* denoiser = nullptr;
    QAction* colorCorrections = nullptr;
    QAction* hdr = nullptr;
    QAction* hdrEntry = nullptr;  // the tool-bar entry holding the HDR button
    QAction* upscale = nullptr;
    QAction* resolutionActions[6] = {};
    QToolButton* resolutionButton = nullptr;
    TamiroRenderQualitySlider* qualitySlider = nullptr;
    QWidget* denoiserAmount = nullptr;  // TamiroDoubleSliderSpinner
};

// ---- Option panels

// The four colour-balance ranges of the range switch: 0 all, 1 highlights, 2 midtones, 3 shadows.
// Which of the twelve kept rows (shadows, midtones, highlights, all; red, green, blue each) a
// range shows; no rows for a range outside 0 to 3.
std::vector<int> colorBalanceRowsOfRange(int range);

struct OptionPanelWidgets {
    // Colour corrections: the page with the checkable groups, the range switch and the twelve
    // colour-balance rows in the order shadows, midtones, highlights, all (red, green, blue).
    QWidget* colorPage = nullptr;
    QWidget* colorBalanceSwitch = nullptr;
    QRadioButton* colorBalanceRanges[4] = {};  // All, Highlights, Midtones, Shadows
    QWidget* colorBalanceLabels[12] = {};
    QWidget* colorBalanceEditors[12] = {};
    // Render settings: the two pages' reservoir notes (null where none was made).
    QLabel* reservoirNotes[2] = {};
    // Environment.
    TamiroComboBox* environmentMode = nullptr;
    QGridLayout* skyLayout = nullptr;
    QGridLayout* sunLayout = nullptr;
    QToolButton* environmentSections[6] = {};  // Sky, Sun, Clouds, Fog, Ambient settings, Background
    // The light creation menu of the Objects tab.
    QMenu* lightCreationMenu = nullptr;
    // The sun's sky properties in the Sky section, re-pointed at each new sun.
    PropertyUILinkGroup* skyGroup = nullptr;
    nebx::PropertyList* skyGroupList = nullptr;
    // Every link made by the builder, for the tests' look at rows and options.
    QList<PropertyUILink*> links;
    bool built = false;
};

// ---- Object tree and light lister

// An object list that takes objects picked in the object tree (the scene object list widgets).
class ObjectPickTarget {
public:
    virtual ~ObjectPickTarget() = default;
    // Adds the object to the list, or removes it (Ctrl held).
    virtual void addObject(int id, bool remove) = 0;
    // Makes the object's entry current; whether the list can take the object.
    virtual bool selectObject(int id) = 0;
    // Picking ends (the tree no longer picks for the list).
    virtual void pickingEnded() {}
};

// The scene's sun: the light the environment made, or one of the sun type (10).
bool isSunLight(const nebx::LightEx* light);

// The light panels' way to the application: its links and the sun's keys.
class WindowLightEditorHost : public LightEditorHost {
public:
    explicit WindowLightEditorHost(AppWindowHost& app) : m_app(app) {}
    PropertyUILinksManager& linksManager() override;
    void onSunGeoAnimationToggled(int32_t sunUid, bool enabled) override;
    void onSunGeoAnimationUpdated(int32_t sunUid, bool startKeyframe) override;

private:
    AppWindowHost& m_app;
};

// How the object tree shows one object: as a light (its yellow text) and shown or hidden.
struct ObjectItemTraits {
    std::function<bool(int id)> isLight;
    std::function<bool(int id)> shown;
};
// The item of the object and its subtree (children in the tree's order), each registered in items.
QTreeWidgetItem* buildObjectItems(const nebx::SceneObjectTree& tree, int rootId, QMap<int, QTreeWidgetItem*>& items,
                                  const ObjectItemTraits& traits);

// The object-tree selection handed over as ranges: (parent key, row) pairs in tree order, each
// run of consecutive rows under one parent one range. Returns the ranges as (first, last)
// positions into the sorted pairs.
struct TreeRowKey {
    QTreeWidgetItem* item = nullptr;
    std::vector<int> path;  // the rows from the top level down to the item
};
// Sorts the keys in tree order (an item before its descendants, siblings by row).
void sortTreeRowKeys(std::vector<TreeRowKey>& keys);
// Consecutive keys with the same parent and consecutive rows form one range.
std::vector<std::pair<int, int>> treeRowRanges(const std::vector<TreeRowKey>& sortedKeys);

// The group name of a scene file's cameras: the base name (after the last "/" or "\", before
// the last ".") followed by " Cams".
QString sceneCamerasGroupName(const QString& fileName);

}  // namespace kestrix
