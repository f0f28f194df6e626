// TamiroLightWidget: the editor of one scene light (lister entry, details panel, the sun's panel,
// the material browser's preview lights). Its rows are links of the application's
// PropertyUILinksManager to the light's properties, so edits are undoable and changes made
// elsewhere show after the deferred update. Sections are built the first time a mode needs them.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "src/ui/editors/tabbed_interface.h"
#include "src/ui/widgets/slider.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;

namespace nebx {
class LightEx;
class PropertyObserver;
class Property;
}  // namespace nebx

namespace kestrix {

class PropertyUILinkGroup;
class PropertyUILinksManager;
struct PropertyUILink;
class RecentFileList;
class TamiroColorButton;
class TamiroRolloutButton;
class TamiroTristateCheckBox;
class TextWidthHolder;
struct PropertyLayoutContext;

// What the light editor needs of the application. The application sits above this folder, so it
// (or the window) implements this; the sun-key calls do nothing by default.
class LightEditorHost {
public:
    virtual ~LightEditorHost() = default;
    virtual PropertyUILinksManager& linksManager() = 0;
    // The sun's date-and-time animation switched on or off.
    virtual void onSunGeoAnimationToggled(int32_t sunUid, bool enabled) { (void)sunUid, (void)enabled; }
    // The sun's present date and time become its start (or end) key.
    virtual void onSunGeoAnimationUpdated(int32_t sunUid, bool startKeyframe) {
        (void)sunUid, (void)startKeyframe;
    }
};

enum LightUIMode : int {
    kLightUINone = 0,
    kLightUICompact = 1,
    kLightUIBasic = 2,
    kLightUIAdvanced = 3,
    kLightUITabbed = 4,
};

// The bracketed label of a light type code from the light-type table (Data/records/lights.h);
// "[? Light]" for a code outside it.
QString lightTypeLabel(int type);

// Hides a shown widget while many of its children are shown, hidden or rebuilt, and shows it
// again when it goes, its layouts then laid out once. A widget shown in a shown parent lays out
// every layout above it at once (one a layout takes into a shown parent is shown so later): in the
// light lister, all of its panels once per widget shown. A hidden widget (or null) is left as it
// is. The focus, when it was inside, goes back where it was.
class HiddenWhileRebuilt {
public:
    explicit HiddenWhileRebuilt(QWidget* widget);
    ~HiddenWhileRebuilt();
    HiddenWhileRebuilt(const HiddenWhileRebuilt&) = delete;
    HiddenWhileRebuilt& operator=(const HiddenWhileRebuilt&) = delete;

private:
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_focus;
};

class TamiroLightWidget : public QWidget, public TamiroTabbedInterface {
    Q_OBJECT
    Q_INTERFACES(kestrix::TamiroTabbedInterface)

public:
    TamiroLightWidget(QWidget* parent, LightEditorHost& application, nebx::LightEx* light,
                      const QByteArray& name, LightUIMode creationMode,
                      RecentFileList* recentPhotometricFiles, RecentFileList* recentLightTextures,
                      bool withoutUndo, bool buildNow);
    ~TamiroLightWidget() override;

    QTabWidget* tabWidget() override { return tabs; }

    void ensureBasicControls();
    void updateRolloutText();
    void updateGroupCheckBox();
    void updateGroupHighlight();
    void setHighlighted(bool h);
    void setSelected(bool s);
    // Called on the leader.
    void addToGroup(TamiroLightWidget* follower, bool force);
    void removeFromGroup(TamiroLightWidget* follower);
    void updateSunAnimationControls();

    int32_t lightUid() const;
    int lightType() const;
    bool isSun() const;

    // What the main window and the tests read.
    TamiroRolloutButton* rolloutButton = nullptr;
    QCheckBox* groupCheckBox = nullptr;
    TamiroTristateCheckBox* enabledCheckBox = nullptr;
    TamiroColorButton* colorButton = nullptr;
    TamiroDoubleSliderSpinner* intensitySpinner = nullptr;
    QLabel* typeLabel = nullptr;
    QPushButton* startKeyButton = nullptr;
    QPushButton* endKeyButton = nullptr;
    QWidget* dateLabel = nullptr;
    QWidget* timeLabel = nullptr;
    nebx::LightEx* light = nullptr;
    TamiroLightWidget* leader = nullptr;
    QMap<int32_t, TamiroLightWidget*> followers;
    QStackedWidget* stack = nullptr;
    QTabWidget* tabs = nullptr;
    QWidget* rolloutGroup = nullptr;
    QWidget* topSection = nullptr;
    QWidget* detailsSection = nullptr;
    QWidget* pagesSection = nullptr;
    QGridLayout* compactGrid = nullptr;
    QGridLayout* topGrid = nullptr;
    QGridLayout* colorGrid = nullptr;
    // The grids the rows of the basic details and the inline pages go to (null until built).
    QGridLayout* detailsGrid = nullptr;
    QGridLayout* pagesGrid = nullptr;
    // The links of the rows of the details and pages, in the order made.
    QVector<PropertyUILink*> rowLinks;
    int currentMode = kLightUINone;
    bool selected = false;
    bool highlighted = false;
    bool detailsBuilt = false;
    bool pagesBuilt = false;

public Q_SLOTS:
    void onMode(kestrix::LightUIMode newMode);
    void onUngroup(bool deletingAllLights);
    void onRollout(bool checked);

private:
    PropertyUILink* addRow(PropertyLayoutContext& context, const char* name, int placement, bool advance,
                           RecentFileList* recentFiles = nullptr);
    void buildBasicDetails();
    void buildSettingsPages(int mode);
    void addSunRows(PropertyLayoutContext& context);
    void addAdvancedRows(PropertyLayoutContext& context);
    void onSunPositionModeChanged(int index);
    void showSunAnimationState(bool animated);
    // The sun's key follows its position mode however the mode changes (this combo box, undo
    // and redo, a scene state): switched on or off once per change of the shown mode.
    void showSunPositionMode(bool animated);
    void attachFollowers();
    void elideCompactName();
    int linkFlags() const;
    int rowFlags() const;
    void setIntensityDecimals(int decimals);
    nebx::Property* property(const char* name) const;
    bool boolValue(const char* name) const;

    LightEditorHost& m_application;
    PropertyUILinksManager& m_links;
    QByteArray m_name;
    LightUIMode m_creationMode;
    RecentFileList* m_recentPhotometricFiles;
    RecentFileList* m_recentLightTextures;
    bool m_withoutUndo;
    // The tabbed editor's row labels and check boxes, held at their texts' widths.
    TextWidthHolder* m_textWidths = nullptr;
    PropertyUILinkGroup* m_linkGroup = nullptr;
    QVBoxLayout* m_fullLayout = nullptr;
    QComboBox* m_positionMode = nullptr;
    bool m_shownAnimated = false;
    std::unique_ptr<nebx::PropertyObserver> m_sunModeFollower;
    QLabel* m_basicTitle = nullptr;
    QLabel* m_titles[5] = {};
};

}  // namespace kestrix
