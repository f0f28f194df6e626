// Shared fixture of the render elements dialog's tests: the dialog with experimental features
// on, object and material items as the main window makes them, a record of the signals and
// the invariant that every item lives in exactly one place.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/ui/dialogs/render_elements/render_elements_dialog.h"

// The window's icons, which the program registers with its main window.
inline void registerRenderElementsIcons() { Q_INIT_RESOURCE(window_resources); }

namespace kestrix {
namespace testing {

inline QListWidgetItem* objectItem(const QString& name, int id, bool instancer = false) {
    auto* item = new QListWidgetItem(name);
    item->setData(kMatteObjectIdRole, id);
    item->setData(kMatteObjectInstancerRole, instancer);
    return item;
}

inline nebx::PersistentID materialId(int number, const char* name, const char* plugin = "mtl") {
    nebx::PersistentID id;
    id.sourceId = number;
    id.name = name;
    id.pluginName = plugin;
    return id;
}

inline QListWidgetItem* materialItem(const QString& name, const nebx::PersistentID& id) {
    auto* item = new QListWidgetItem(name);
    item->setData(kMatteMaterialIdRole, QVariant::fromValue(id));
    item->setData(kMatteMaterialKindRole, 1);
    return item;
}

// The list's item of that text, or null.
inline QListWidgetItem* findItem(QListWidget* list, const QString& text) {
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == text) return list->item(row);
    return nullptr;
}

class RenderElementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerRenderElementsIcons();
        qputenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
        dialog = std::make_unique<TamiroRenderElementsDialog>(nullptr);
        dialog->askUser = [this](QWidget*, const QString& title, const QString& text, int buttons, int type) {
            questions.push_back(title.toStdString() + "|" + text.toStdString() + "|" +
                                std::to_string(buttons) + "|" + std::to_string(type));
            return answer;
        };
        QObject::connect(dialog.get(), &TamiroRenderElementsDialog::changed, [this](uint flags, int mattes) {
            changes.push_back({flags, mattes});
        });
        QObject::connect(dialog.get(), &TamiroRenderElementsDialog::saveMatteConfigs,
                         [this](const QVector<MatteConfig*>& configs) {
                             saved.clear();
                             for (const MatteConfig* c : configs) saved.push_back(*c);
                             ++saves;
                         });
    }
    void TearDown() override {
        dialog.reset();
        qunsetenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES");
    }

    // Objects "Wall 1" (id 10), "Floor" (11), "wallpaper" (12), "Trees" (13, an instancer),
    // "Chair" (14); materials "Brick" (1), "Glass" (2), "WALLnut" (3).
    void fillLists() {
        dialog->setMatteLists(
            {objectItem("Wall 1", 10), objectItem("Floor", 11), objectItem("wallpaper", 12),
             objectItem("Trees", 13, true), objectItem("Chair", 14)},
            {materialItem("Brick", materialId(1, "Brick")), materialItem("Glass", materialId(2, "Glass")),
             materialItem("WALLnut", materialId(3, "WALLnut"))});
    }
    // Selects the named items of a list (and nothing else).
    void select(QListWidget* list, const QStringList& names) {
        list->clearSelection();
        for (const QString& n : names)
            if (QListWidgetItem* item = findItem(list, n)) item->setSelected(true);
    }
    // The named items of a list added to the selected matte.
    void addToSelection(QListWidget* list, const QStringList& names) {
        select(list, names);
        dialog->onAddToSelection();
    }
    // A new matte of the named objects.
    void addObjectMatte(const QStringList& names) {
        dialog->addMatte(QString());
        addToSelection(dialog->availableObjects, names);
    }
    QStringList texts(QListWidget* list) {
        QStringList out;
        for (int row = 0; row < list->count(); ++row) out << list->item(row)->text();
        return out;
    }

    // Every item of the dialog's two vectors sits in exactly one place.
    ::testing::AssertionResult eachItemInOnePlace() {
        std::map<QListWidgetItem*, int> seen;
        auto count = [&seen](QListWidget* list) {
            for (int row = 0; row < list->count(); ++row) ++seen[list->item(row)];
        };
        count(dialog->availableObjects);
        count(dialog->availableMaterials);
        for (QListWidget* list : dialog->selectedLists) count(list);
        for (const MatteEntryPtr& entry : dialog->matteEntries)
            for (const auto& items : entry->items)
                for (QListWidgetItem* item : items) ++seen[item];
        size_t expected = 0;
        for (const auto* items : {&dialog->objectItems, &dialog->materialItems})
            for (QListWidgetItem* item : *items) {
                ++expected;
                if (seen[item] != 1)
                    return ::testing::AssertionFailure()
                           << item->text().toStdString() << " is in " << seen[item] << " places";
            }
        if (seen.size() != expected) return ::testing::AssertionFailure() << "items outside the vectors";
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<TamiroRenderElementsDialog> dialog;
    std::vector<std::string> questions;
    int answer = 0x4000;
    std::vector<std::pair<uint, int>> changes;
    std::vector<MatteConfig> saved;
    int saves = 0;
};

}  // namespace testing
}  // namespace kestrix
