// PropertyUILinksManager keeps editor widgets and renderer properties in step both ways: an edit
// is written to every property bound to its widget and becomes one undoable step; a change from
// anywhere reaches every bound widget in one deferred update per pass of the event loop.
#pragma once

#include "sdkutils/base/block_pool.h"
#include "sdkutils/base/hash_containers.h"
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "src/properties/property_observer.h"
#include "src/properties/variant.h"

class QAction;
class QEvent;
class QGridLayout;
class QIcon;
class QPushButton;
class QToolButton;
class QWidget;

namespace nebx {
class Action;
class CorePropsChangeAction;
class PropertyDescription;
class SubStateStore;
}  // namespace nebx

namespace kestrix {

class PropertyUILinkGroup;
class RecentFileList;
class TamiroMenuWithHover;
enum RecentMenuFrom : int;
struct PropertyLayoutContext;
struct PropertyUILinkBinding;

// What the binding asks of the application: where edits are recorded and the main window's
// render-quality preset state. The defaults stand for an application without either.
class PropertyBindingHost {
public:
    virtual ~PropertyBindingHost() = default;
    // Takes ownership: the newest applied action of the scene history absorbs it, or it is
    // pushed.
    virtual void pushOrMergeUndoAction(nebx::Action* action) = 0;
    // The store the scene's sub-states record changes in; null while there is none.
    virtual nebx::SubStateStore* subStateStore() { return nullptr; }
    // The preset the main window shows (0 Low to 4 Custom), -1 for a window without presets.
    virtual int qualityPreset() { return -1; }
    // Whether the render-quality presets set this property.
    virtual bool isQualityPresetOption(const nebx::Property& property);
    // Makes the preset current and shows it on the window's quality slider.
    virtual void showQualityPreset(int preset) { (void)preset; }
    virtual void showStatusMessage(const QString& text, int timeoutMs) { (void)text, (void)timeoutMs; }
};

// The renderer options the render-quality presets set, by name.
bool isQualityPresetOptionName(const char* name);

// Widget kinds of a link.
enum PropertyLinkKind : int {
    kLinkNoEditor = 0,
    kLinkValueLabel = 1,
    kLinkCheckBox = 2,
    kLinkGroupBox = 3,
    kLinkActionOnly = 4,
    kLinkDoubleSpinBox = 5,
    kLinkDoubleSliderSpinner = 6,
    kLinkSliderEdit = 7,
    kLinkIntSpinBox = 8,
    kLinkIntSliderSpinner = 9,
    kLinkComboBox = 10,
    kLinkColorButton = 11,
    kLinkDate = 12,
    kLinkTime = 13,
    kLinkGeoLocation = 14,
    kLinkFilePath = 15,
};

// Link flags.
enum PropertyLinkFlag : int {
    kLinkKeepTexts = 1,      // label, check-box, group-box and action texts are the caller's
    kLinkKeepRanges = 2,     // the description's ranges are not applied
    kLinkDisableOnly = 4,    // disabled instead of hidden while no bound property is enabled
    kLinkNoUndo = 8,         // edits are written without an undoable action
    kLinkSliders = 16,       // numeric properties get slider-spinners
    kLinkGroupMargins = 32,  // a checkable group box makes room for its title while checked
};

// Update bits.
enum PropertyUpdateBit : int {
    kUpdateValue = 1,
    kUpdateEnabled = 2,
    kUpdateLabel = 4,
    kUpdateMargins = 8,
    kUpdateAll = 15,
};

// One editor row (or caller-built widget) and the chain of properties bound to it.
struct PropertyUILink {
    int kind = kLinkNoEditor;
    QWidget* label = nullptr;   // the row's label, null when the editor carries its own text
    QObject* editor = nullptr;  // null for a link that only drives its action
    QAction* action = nullptr;  // a checkable action bound to a bool property
    bool initialised = false;   // the widget side is connected (first binding done)
    bool composite = false;     // a slider-spinner carrying another link's editor
    QWidget* extra = nullptr;   // hidden and shown with the link (its separator)
    QMetaObject::Connection extraConnection;
    int flags = 0;
    PropertyUILinkGroup* group = nullptr;
    PropertyUILinkBinding* bindings = nullptr;
    int pendingUpdates = 0;
    RecentFileList* recentFiles = nullptr;  // a file path's list, owned by the window; may be null
    PropertyUILink* next = nullptr;         // free list
};

struct PropertyUILinkBinding {
    PropertyUILink* link = nullptr;
    nebx::Property* property = nullptr;
    PropertyUILinkBinding* linkPrev = nullptr;
    PropertyUILinkBinding* linkNext = nullptr;
    PropertyUILinkBinding* propertyPrev = nullptr;
    PropertyUILinkBinding* propertyNext = nullptr;
    PropertyUILinkBinding* next = nullptr;  // free list
};

// One set of editors serving the property lists of several objects of one kind (all selected
// lights): links by description and back. The panel that creates it owns it.
class PropertyUILinkGroup {
public:
    TsUtils::PtrHashMap<PropertyUILink*> linkByDescription{10};
    TsUtils::PtrHashMap<const nebx::PropertyDescription*> descriptionByLink{10};
};

class PropertyUILinksManager : public QObject, public nebx::PropertyObserver {
    Q_OBJECT

public:
    // The deferred update event: QEvent::User + 1, posted at the lowest priority.
    static constexpr int kUpdateEvent = 1001;

    explicit PropertyUILinksManager(PropertyBindingHost& host);
    ~PropertyUILinksManager() override;

    // Builds label and editor for the property in the context's grid (mode 0 automatic, 1
    // label and editor, 2 editor in column 0, 3 editor in column 1, 4 editor across both
    // columns, 5 not placed) and binds it.
    PropertyUILink* addLink(PropertyLayoutContext& context, nebx::Property* property, int mode = 0,
                            bool advanceRow = true, RecentFileList* recentFiles = nullptr,
                            QWidget* embedded = nullptr);
    // An enable check box placed inside the value's slider-spinner; returns the value's link.
    PropertyUILink* addLinkPair(PropertyLayoutContext& context, nebx::Property* enable,
                                nebx::Property* value);
    // A checkable group box bound to a bool property; returns the grid inside it.
    QGridLayout* addGroupBoxLink(PropertyLayoutContext& context, nebx::Property* property);
    // A rollout section; the row advances by three. Returns the content's grid.
    QGridLayout* addSection(PropertyLayoutContext& context, const QString& title, bool expanded,
                            const QIcon& icon, QToolButton** buttonPlace = nullptr);
    // A separator row; attached, it is hidden and shown with the next link made with an editor.
    QWidget* addSeparator(PropertyLayoutContext& context, bool attach);
    // Shifts a row 19 px to the right.
    void indentLink(PropertyUILink* link);
    // For widgets the caller built: kind, label, editor, action, flags and group are copied.
    PropertyUILink* addLinkFromTemplate(const PropertyUILink& linkTemplate, nebx::Property* property);

    // Binds a further property of the same description to the link.
    void connectEditor(PropertyUILink* link, nebx::Property* property, RecentFileList* recentFiles = nullptr);
    // The edit path: every change signal of every editor ends here.
    void applyValue(PropertyUILink* link, const nebx::Variant& value);
    void scheduleUpdate(PropertyUILink* link, int bits);

    // Groups are the manager's: one never destroyed goes with the manager (the option
    // panels' sky group lives as long as the window, which outlives the manager).
    PropertyUILinkGroup* createLinkGroup();
    void destroyLinkGroup(PropertyUILinkGroup* group);
    void attachList(nebx::PropertyList* list, PropertyUILinkGroup* group);
    void detachList(nebx::PropertyList* list, PropertyUILinkGroup* group);

    // Lists whose changes are neither recorded for undo nor marked modified (a light being
    // placed).
    TsUtils::PtrHashSet undoExcludedLists{10};
    void removeUndoExclusion(nebx::PropertyList* list);
    bool isUndoExcluded(const nebx::Property* property) const;

    bool event(QEvent* event) override;

    void onPropertiesReleased(nebx::PropertyList& list) override;
    void onPropertyAboutToChange(nebx::Property& property) override;
    void onPropertyChanged(nebx::Property& property) override;
    void onPropertyFlagsChanged(nebx::Property& property, uint32_t changedFlags) override;
    void onPropertyVariantChanged(nebx::Property& property) override;

    // ---- File paths (kind 15). The list may be null: the menu then offers the current file's
    // folder and nothing is added to a list.
    // Runs the recent-files menu modally; previews while it is open become one step when an
    // entry is chosen and are undone when it is dismissed.
    void showRecentFilesMenu(PropertyUILink* link, RecentFileList* recentFiles);
    void browseForFile(QPushButton* button, PropertyUILink* link, RecentFileList* recentFiles);
    // The menu's callbacks; they act on the link whose menu is open, through its current bindings.
    void previewRecentFile(const QString& path);
    void chooseRecentFile(const QString& path, RecentMenuFrom from);
    // The modal file dialog behind browseForFile (parent, caption, folder, filter); tests replace
    // it. The default is the non-native QFileDialog::getOpenFileName.
    static std::function<QString(QWidget*, const QString&, const QString&, const QString&)> openFileFunction;

    // While set, recorded edits collect in mergedAction instead of reaching the history.
    bool mergeMode = false;
    nebx::CorePropsChangeAction* mergedAction = nullptr;

    // ---- What the tests and the benchmark read.
    // Bindings counted for the owner; 0 when it is not observed.
    int32_t ownerBindingCount(const nebx::PropertyOwner* owner) const;
    int32_t propertyBindingCount(const nebx::Property* property) const;
    int32_t pendingLinkCount() const { return int32_t(m_pendingLinks.count()); }
    int32_t liveLinkCount() const { return m_linkPool.liveCount(); }
    int32_t liveBindingCount() const { return m_bindingPool.liveCount(); }
    int32_t liveGroupCount() const { return int32_t(m_groups.size()); }
    // Pools and tables.
    int64_t linkMemoryBytes() const;
    int64_t bindingMemoryBytes() const;
    // Update events run so far, and link updates carried out in them.
    int64_t updateEventCount() const { return m_updateEvents; }
    int64_t linkUpdateCount() const { return m_linkUpdates; }

private:
    PropertyUILink* takeLink();
    void createEditor(PropertyUILink* link, PropertyLayoutContext& context, nebx::Property* property,
                      int mode, bool advanceRow, QWidget* embedded);
    void setUpEditor(PropertyUILink* link, nebx::Property* property);
    void connectDestroyed(PropertyUILink* link, QObject* object);
    void onWidgetDestroyed(PropertyUILink* link, QObject* object);
    void releaseLink(PropertyUILink* link);
    void adjustOwnerCount(nebx::PropertyOwner* owner, int32_t delta);
    void unlinkFromLink(PropertyUILinkBinding* binding);
    void unlinkFromProperty(PropertyUILinkBinding* binding);
    PropertyUILinkBinding* firstBinding(const nebx::Property* property) const;
    void runUpdates();
    // Update steps of one link (the editors' own file).
    void updateValue(PropertyUILink* link);
    void updateEnabledState(PropertyUILink* link);
    void updateLabel(PropertyUILink* link);
    void updateGroupBoxMargins(PropertyUILink* link);
    void setUpFilePath(PropertyUILink* link);
    void updateFilePathValue(PropertyUILink* link, bool mixed);
    // The menu of a list, or the manager's own for a link without one.
    TamiroMenuWithHover& recentMenu(RecentFileList* recentFiles);
    // The old value kept from the property's about-to-change notice, taken out.
    bool takeOldValue(const nebx::Property* property, nebx::Variant& value);

    PropertyBindingHost& m_host;
    TsUtils::PtrHashMap<PropertyUILinkBinding*> m_bindingsByProperty{10};
    TsUtils::ObjectPool<PropertyUILink> m_linkPool{1000};
    TsUtils::ObjectPool<PropertyUILinkBinding> m_bindingPool{10000};
    std::vector<std::unique_ptr<PropertyUILinkGroup>> m_groups;
    TsUtils::PtrHashMap<int32_t> m_observedOwners{10};
    TsUtils::PtrHashSet m_applyingLinks{10};
    TsUtils::PtrHashSet m_pendingLinks{10};
    nebx::CorePropsChangeAction* m_pendingAction = nullptr;
    // Old values from about-to-change until changed, one per property being changed, so that
    // changes nested inside another's notices keep their own.
    std::vector<std::pair<const nebx::Property*, nebx::Variant>> m_oldValues;
    // The links of the update pass under way; entries of links released meanwhile are nulled.
    std::vector<PropertyUILink*> m_walk;
    // The file-path link whose menu or dialog is open; nulled when it is released meanwhile.
    PropertyUILink* m_modalLink = nullptr;
    RecentFileList* m_modalList = nullptr;
    TamiroMenuWithHover* m_ownMenu = nullptr;
    int64_t m_updateEvents = 0;
    int64_t m_linkUpdates = 0;
};

}  // namespace kestrix
