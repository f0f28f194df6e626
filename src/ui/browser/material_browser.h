// The material browser: the materials tab's grid of the scene's materials with rendered
// thumbnails and their names. It assigns, selects by and picks materials through the
// application, filters by kind and search text, sorts by name or creation, shows one to four
// columns, and renders its thumbnails on a second renderer core of its own, one per idle tick.
#pragma once

#include "sdkutils/base/hash_containers.h"
#include <QIcon>
#include <QSize>
#include <QString>
#include <QVector>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "sdkutils/base/table.h"
#include "src/properties/property_observer.h"
#include "src/properties/property_owner.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidgetItem;
class QModelIndex;
class QPixmap;
class QToolButton;
class QWidgetAction;

namespace nebx {
class MaterialEx;
class Property;
class PropertyDescriptionsManager;
class TamiroCore;
class TamiroHub;
}  // namespace nebx

namespace kestrix {

class MaterialBrowserApp;
class RecentFileList;
class TamiroAdvSettingButton;
class TamiroComboBox;
class TamiroMaterialListWidget;
class TamiroToolDialog;

// Item data the browser stores; stamp and pixmap per column count c from 1 to 4.
inline constexpr int kThumbnailStampRole = 256;   // + c: qlonglong generation, -1 none
inline constexpr int kThumbnailPixmapRole = 261;  // + c: QPixmap
inline constexpr int kMaterialRole = 266;         // the material, as "nebx::Material*"
// The matte lists' items: the persistent id ("nebx::PersistentID") and the kind (int).
inline constexpr int kPersistentIdRole = 257;
inline constexpr int kMaterialKindRole = 258;
inline constexpr const char* kMaterialPlaceholderIcon = ":/res/icons/materials_settings.svg";

struct MaterialEntry {
    nebx::MaterialEx* material = nullptr;
    QListWidgetItem* item = nullptr;  // owned; null until first listed
    bool forced = false;              // listed whatever the filters say
};

struct MaterialCategory {
    bool visible = true;
    bool savedVisible = true;  // before a solo
    int32_t count = 0;
    QWidgetAction* action = nullptr;
    QCheckBox* checkBox = nullptr;  // owned by the action
};

struct ThumbnailRequest {
    nebx::MaterialEx* material = nullptr;
    QSize size;
    int columns = 0;
};

// The list shows, searches and sorts a material by its scene name, else its plugin name.
QString materialDisplayName(const nebx::MaterialEx* material);
// Byte-wise comparison with only the ASCII letters folded (never the locale): < 0, 0, > 0.
int compareAsciiNoCase(const char* a, const char* b);
// The material an item carries (role 266), null for an item without one.
nebx::MaterialEx* materialOfItem(const QListWidgetItem* item);
// The "MaterialThumbnailOptions" group, once per manager; the main window calls it before it
// builds the browser.
void registerMaterialThumbnailOptions(nebx::PropertyDescriptionsManager& descriptions);
// The Qt meta-types the items carry: "nebx::Material*" and "nebx::PersistentID".
void registerMaterialMetaTypes();

class TamiroMaterialBrowserWidget : public QWidget,
                                    public nebx::PropertyOwner,
                                    public nebx::PropertyObserver {
    Q_OBJECT

public:
    static constexpr int kCategoryCount = 28;
    static constexpr int kNoSolo = 28;
    // The kinds hidden until the user shows them: Material ID, Multi Material for Forest Pro
    // Edge, Ray Type Visibility and UVW Select.
    static bool hiddenByDefault(int kind);

    // The browse contexts go to the editors of the environment texture (A) and of the preview
    // scene (B); either may be null.
    TamiroMaterialBrowserWidget(MaterialBrowserApp* app, QWidget* mainWindow, RecentFileList* browseContextA,
                                RecentFileList* browseContextB,
                                nebx::PropertyDescriptionsManager& descriptions);
    ~TamiroMaterialBrowserWidget() override;

    // ---- Contents, filled by the application's refresh
    // Empties the table, the list, the requests, the counts and both sort orders.
    void clearMaterialList();
    // One entry for a material of the scene, counted in its kind.
    void addMaterial(nebx::MaterialEx* material);
    void updateButtonStates();
    void updateSortIcon();
    void rebuildFilterMenu();
    void rebuildList(bool reset);
    // One new item per material of the table (whatever the filters), which the caller owns.
    void collectMatteListItems(std::vector<QListWidgetItem*>& items) const;

    // ---- Thumbnails (material_thumbnails.cpp)
    // From the item painter: the item's thumbnail for that size and column count.
    void requestThumbnail(const QModelIndex& index, QSize size, int columns);
    // The newest request rendered; false when nothing was rendered (hidden, no request, or
    // no core could be made).
    bool renderPendingThumbnail();
    // The hub the thumbnail core is made on (a thumbnail core of the old hub goes) and the
    // main core whose material options the browser follows.
    void setHub(nebx::TamiroHub* hub);
    void setMainCore(nebx::TamiroCore* core);
    nebx::TamiroHub* hub() const { return m_hub; }
    nebx::TamiroCore* thumbnailCore() const { return m_thumbnailCore; }
    // The folder of "material_thumbnail_scenes" (default: the executable's).
    void setPreviewSceneFolder(const QString& folder) { m_previewSceneFolder = folder; }
    QString defaultPreviewScenePath() const;

    // ---- State the window and the tests read or write
    bool objectSelected = false;
    // The keys held while a filter box is clicked (Ctrl solos); the application's by default.
    std::function<Qt::KeyboardModifiers()> keyboardModifiers;
    int64_t thumbnailGeneration() const { return m_thumbnailGeneration; }
    const QVector<ThumbnailRequest>& pendingThumbnails() const { return m_pendingThumbnails; }
    void clearPendingThumbnails() { m_pendingThumbnails.clear(); }
    QSize thumbnailCoreSize() const { return m_thumbnailCoreSize; }
    int soloCategory() const { return m_soloCategory; }
    const MaterialCategory& category(int kind) const { return m_categories[kind]; }
    const TsUtils::PtrHashMap<MaterialEntry>& materialTable() const { return m_materials; }
    // The entry of a material, null when it is not in the table.
    MaterialEntry* entryOf(const nebx::MaterialEx* material);
    nebx::Property* optionTsscenePath() const { return m_options.tsscenePath; }
    nebx::Property* optionNumSamples() const { return m_options.numSamples; }
    nebx::Property* optionNumColumns() const { return m_options.numColumns; }
    nebx::Property* optionDenoiseOnlyLastFrame() const { return m_options.denoiseOnlyLastFrame; }
    // The per-frame skip switches of the last thumbnail, frame by frame (1 skipped).
    const std::vector<int>& lastSkipFlags() const { return m_lastSkipFlags; }
    // The read-back buffer's 56-byte BMP header for a w x h image.
    static void writeBmpHeader(uint8_t* header, int width, int height);

    TamiroMaterialListWidget* listWidget() const { return m_list; }
    QToolButton* assignButton() const { return m_assignButton; }
    QToolButton* selectObjectsButton() const { return m_selectButton; }
    QToolButton* getFromSelectedButton() const { return m_getButton; }
    TamiroAdvSettingButton* thumbnailButton() const { return m_thumbnailButton; }
    QLineEdit* searchField() const { return m_search; }
    QAction* clearAction() const { return m_clearAction; }
    QToolButton* filterButton() const { return m_filterButton; }
    QToolButton* columnsButton() const { return m_columnsButton; }
    QAction* columnAction(int i) const { return m_columnActions[i]; }
    QToolButton* sortButton() const { return m_sortButton; }
    QAction* sortByNameAction() const { return m_sortByName; }
    QAction* sortByCreationAction() const { return m_sortByCreation; }
    QAction* ascendingAction() const { return m_ascending; }
    QAction* descendingAction() const { return m_descending; }
    TamiroToolDialog* settingsPopup() const { return m_popup; }
    QGroupBox* settingsGroupBox() const { return m_settingsBox; }
    TamiroComboBox* previewMeshCombo() const { return m_meshCombo; }
    TamiroComboBox* previewCameraCombo() const { return m_cameraCombo; }
    QWidget* environmentPanel() const { return m_environmentPanel; }
    QWidget* lightsPanel() const { return m_lightsPanel; }
    MaterialBrowserApp* app() const { return m_app; }

    // ---- PropertyObserver
    void onPropertiesReleased(nebx::PropertyList& list) override;
    void onPropertyChanged(nebx::Property& property) override;

public Q_SLOTS:
    void onSelectByMtl();
    void onAssignMtlToSel(bool withChildren);
    void onGetFromSelected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TamiroMaterialListWidget;
    struct Options {
        nebx::Property* tsscenePath = nullptr;
        nebx::Property* numSamples = nullptr;
        nebx::Property* numColumns = nullptr;
        nebx::Property* denoiseOnlyLastFrame = nullptr;
    };

    void buildControls();
    void buildSettingsPopup();
    void onCategoryToggled(int kind, bool checked);
    void onThumbnailButton();
    void invalidateThumbnails();
    QListWidgetItem* createItem(nebx::MaterialEx* material) const;
    void fillOrder(TsUtils::Table<nebx::MaterialEx*>& order, bool byName);
    // ---- Thumbnails (material_thumbnails.cpp)
    bool initThumbnailCore(QSize size);
    void buildThumbnailSettings();
    void rebuildEnvironmentPanel();
    void alignRowLabels();
    // The pop-up as tall as its rows need at its width, a wrapped message's lines among them.
    void fitSettingsPopup();
    void scheduleSettingsPopupFit();
    void loadPreviewScene();
    void onPreviewMeshChanged(int index);
    void onPreviewCameraChanged(int index);
    void deleteThumbnailCore();
    void observe(nebx::PropertyOwner* owner);

    TsUtils::PtrHashMap<MaterialEntry> m_materials{10, 0.8f, 0.25f};
    TsUtils::Table<nebx::MaterialEx*> m_nameOrder;
    TsUtils::Table<nebx::MaterialEx*> m_creationOrder;
    MaterialBrowserApp* m_app;
    QWidget* m_mainWindow;
    RecentFileList* m_browseContextA;
    RecentFileList* m_browseContextB;
    QString m_assignTip, m_selectTip, m_getTip;
    QIcon m_placeholder;  // shared by every item without a thumbnail
    QToolButton* m_assignButton = nullptr;
    QToolButton* m_selectButton = nullptr;
    QToolButton* m_getButton = nullptr;
    TamiroAdvSettingButton* m_thumbnailButton = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_clearAction = nullptr;
    QToolButton* m_filterButton = nullptr;
    QToolButton* m_columnsButton = nullptr;
    QAction* m_columnActions[4] = {};
    QToolButton* m_sortButton = nullptr;
    QActionGroup* m_sortKeyGroup = nullptr;
    QActionGroup* m_sortOrderGroup = nullptr;
    QAction* m_sortByName = nullptr;
    QAction* m_sortByCreation = nullptr;
    QAction* m_ascending = nullptr;
    QAction* m_descending = nullptr;
    TamiroToolDialog* m_popup = nullptr;
    TamiroComboBox* m_meshCombo = nullptr;
    TamiroComboBox* m_cameraCombo = nullptr;
    QGroupBox* m_settingsBox = nullptr;
    QWidget* m_settingsBuilt = nullptr;
    bool m_popupFitPending = false;
    QWidget* m_environmentPanel = nullptr;
    QWidget* m_lightsPanel = nullptr;
    TamiroMaterialListWidget* m_list = nullptr;
    nebx::TamiroHub* m_hub = nullptr;
    nebx::TamiroCore* m_mainCore = nullptr;
    nebx::TamiroCore* m_thumbnailCore = nullptr;
    QSize m_thumbnailCoreSize{-1, -1};
    int64_t m_thumbnailGeneration = 0;
    int m_loadingPreviewScene = 0;
    MaterialCategory m_categories[kCategoryCount];
    int m_soloCategory = kNoSolo;
    QVector<ThumbnailRequest> m_pendingThumbnails;
    Options m_options;
    QString m_previewSceneFolder;
    std::vector<int> m_lastSkipFlags;
    // Owners observed besides the own list (cores' option lists, preview lights), each once.
    TsUtils::PtrHashSet m_observed{10};
};

}  // namespace kestrix
