// The render elements dialog: which render elements an offline render writes beside the beauty
// image and, with experimental features on, the MultiMattes with their matte panel, in which
// the objects or materials of each matte channel are picked.
//
// Every object and material list item lives in exactly one place: its Available list, a
// Selected list of the matte on display, or the kept items of one matte entry. Items are moved,
// never copied.
#pragma once

#include <QPointer>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "src/ui/dialogs/render_elements/matte_config.h"
#include "src/ui/widgets/dark_dialog.h"

class QAbstractButton;
class QAction;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;

namespace kestrix {

class TamiroRenderElementsDialog;

// Item data of the object lists: the object id (int) and whether the object is an instancer.
inline constexpr int kMatteObjectIdRole = 256;
inline constexpr int kMatteObjectInstancerRole = 266;
// Item data of the material lists: the material's persistent id and its kind (int).
inline constexpr int kMatteMaterialIdRole = 257;
inline constexpr int kMatteMaterialKindRole = 258;

// The persistent id a material item carries; anything else reads as number -1 without names.
nebx::PersistentID persistentIdOfItem(const QListWidgetItem* item);

// One MultiMatte of the dialog: its configuration and, while it is not on display, the list
// items of its selection per channel. Released through the dialog, which takes the items back.
struct MatteEntry {
    TamiroRenderElementsDialog* owner = nullptr;
    MatteConfig config;
    std::vector<QListWidgetItem*> items[kMatteChannels];
};
using MatteEntryPtr = std::shared_ptr<MatteEntry>;

// Moves the source's selected items that it shows (a search hides some) to the end of the target
// (a sorting target places them by text), keeping the source's scroll bar at the same relative
// position.
void moveSelectedItems(QListWidget* source, QListWidget* target);

class TamiroRenderElementsDialog : public TamiroDarkDialog {
    Q_OBJECT

public:
    explicit TamiroRenderElementsDialog(QWidget* parent);
    ~TamiroRenderElementsDialog() override;

    // The OR of the checked element boxes' "RE_flag" bits.
    uint32_t elementFlags() const;
    // changed() with the flags and the number of checked MultiMatte rows.
    void emitChanged();

    // Before each showing: the flags and MultiMattes the render setup keeps. Unchanged records
    // (the very copies handed out) keep the rows as they are; otherwise everything is rebuilt.
    void restoreState(uint32_t elementFlags, const std::vector<MatteConfig>& saved);
    // Fresh object and material items from the main window; the dialog owns those it keeps and
    // deletes the others.
    void setMatteLists(std::vector<QListWidgetItem*> objects, std::vector<QListWidgetItem*> materials);
    // Removes every MultiMatte; clearLists also drops the item lists, uncheckElements the
    // element boxes.
    void reset(bool clearLists, bool uncheckElements);

    // ---- MultiMattes
    // An empty name: the user's "Add MultiMatte", with its limit and a generated name.
    void addMatte(const QString& name);
    void onDeleteMatte();
    void onMatteDoubleClicked(QListWidgetItem* item);
    void releaseMatteEntry(MatteEntry* entry);
    void onFinished(int result);

    // ---- The matte panel
    void onMatteSelectionChanged();
    void storeCurrentMatte();
    void showMatte(int row);
    void returnSelectionToAvailable();
    void onModeClicked(QAbstractButton* button);
    void onChannelClicked(QAbstractButton* button);
    void onAddToSelection();
    void onRemoveFromSelection();
    void applySearchFilter(const QString& text);
    QListWidget* currentSelectedList() const;
    QListWidget* currentAvailableList() const;

    // Asks the user; answers the clicked button's standard flag (Cancel when none). Tests
    // replace it.
    std::function<int(QWidget* parent, const QString& title, const QString& text, int buttons, int type)>
        askUser;
    // The rename pop-up of the last double click (null when none is open).
    QLineEdit* renameField() const;

    const bool experimental;
    const int narrowWidth = 280;
    const int wideWidth = 760;
    const int minimumHeightValue = 400;

    QCheckBox* backToBeauty = nullptr;
    std::vector<QCheckBox*> elementBoxes;
    QListWidget* mattesList = nullptr;
    QPushButton* addMatteButton = nullptr;
    QPushButton* deleteMatteButton = nullptr;
    QPushButton* closeButton = nullptr;

    int32_t currentMatte = -1;
    std::vector<QListWidgetItem*> objectItems;
    std::vector<QListWidgetItem*> materialItems;
    std::vector<MatteEntryPtr> matteEntries;

    // The matte panel.
    QWidget* mattePanel = nullptr;
    QLabel* headerLabel = nullptr;
    QRadioButton* objectMode = nullptr;
    QRadioButton* materialMode = nullptr;
    QButtonGroup* modeGroup = nullptr;
    QRadioButton* channelButtons[kMatteChannels] = {};
    QButtonGroup* channelGroup = nullptr;
    QStackedWidget* selectedStack = nullptr;
    QListWidget* selectedLists[kMatteChannels] = {};
    QLineEdit* searchField = nullptr;
    QAction* clearSearchAction = nullptr;
    QStackedWidget* availableStack = nullptr;
    QListWidget* availableObjects = nullptr;
    QListWidget* availableMaterials = nullptr;
    QToolButton* addButton = nullptr;
    QToolButton* removeButton = nullptr;

Q_SIGNALS:
    void changed(uint elementFlags, int numMattes);
    void saveMatteConfigs(QVector<MatteConfig*> configs);

private:
    // Grows the window to what its layout needs: the explicit least size replaces the layout's
    // own, and the first showing would otherwise squeeze the groups over their rows.
    void growToLayout();
    void buildMattePanel();
    MatteEntryPtr makeEntry(const QString& name);
    // A row and its entry; generated: the user's button (the new row is selected).
    void addMatteRow(const QString& name, bool generated);
    // A matte on display goes back into its entry first, so that no item is left behind.
    void storeDisplayedMatte();
    int checkedMatteCount() const;

    QPointer<QLineEdit> m_renameField;
};

}  // namespace kestrix
