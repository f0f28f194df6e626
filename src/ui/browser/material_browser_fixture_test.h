// Tests: an application side of the material browser that records what it is asked, materials
// made by hand, and a browser over them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/editing/action.h"
#include "src/materials/material_ex.h"
#include "src/properties/property_descriptions_manager.h"
// Qt's keyword macros after the materials' containers.
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/browser/material_browser.h"
#include "src/ui/browser/material_browser_app.h"
#include "src/ui/browser/material_list_widget.h"
#include "src/ui/browser/material_meta_types.h"
#include "src/ui/editors/light_editor.h"

#include <QByteArray>
#include <QListWidgetItem>
#include <QString>
#include <QStringList>

namespace kestrix::testing {

// One object plays the command receiver, the host of the settings links and the host of the light
// editors, so a test reads everything the browser asked for in one place. Commands are kept as
// text in the order they arrive, such as "assign+children Wood", and questions are answered from
// the fields that a test sets beforehand.
class FakeBrowserApp : public MaterialBrowserApp, public PropertyBindingHost, public LightEditorHost {
public:
    void onMaterialSelectBy(nebx::MaterialEx* material) override { calls.push_back("select " + nameOf(material)); }
    void onMaterialAssignToSelection(nebx::MaterialEx* material, bool withChildren) override {
        calls.push_back(std::string(withChildren ? "assign+children " : "assign ") + nameOf(material));
    }
    void showDuplicateMaterialNameWarning() override { calls.push_back("duplicate warning"); }
    void onMaterialDeleteUnusedAstrel() override { calls.push_back("delete unused"); }
    bool isAstrelMaterialPackage(const QString& packageId) override {
        // The question is noted before it is answered, so a test sees it even when the answer is
        // false.
        askedPackages << packageId;
        return materialPackages.contains(packageId);
    }
    void importDroppedAstrelAsset(const QByteArray& text) override { dropped.push_back(text); }
    nebx::MaterialEx* selectedObjectMaterial() override { return picked; }
    int showMessageBox(QWidget*, const QString& title, const QString& text, int, BrowserMessageKind) override {
        messages << title + "|" + text;
        // Answers at once, so a test never waits on a modal box.
        return kBrowserOkButton;
    }
    // Without withEditors both hosts are null, as in the base class, and the settings pop-up then
    // gets no editors.
    PropertyUILinksManager* propertyLinks() override { return withEditors ? &links : nullptr; }
    LightEditorHost* lightEditorHost() override { return withEditors ? this : nullptr; }
    // The settings editors record nothing; an action that reaches here would be a fault.
    void pushOrMergeUndoAction(nebx::Action* action) override {
        // The action is owned from here on: it is counted and deleted, so a caller must not use
        // its pointer afterwards.
        ++undoActions;
        delete action;
    }
    PropertyUILinksManager& linksManager() override { return links; }

    static std::string nameOf(const nebx::MaterialEx* m) {
        // The display name is recorded, so a material without a scene name appears under its
        // plugin name.
        return m ? materialDisplayName(m).toStdString() : std::string("(null)");
    }

    std::vector<std::string> calls;
    QStringList askedPackages, materialPackages, messages;
    std::vector<QByteArray> dropped;
    nebx::MaterialEx* picked = nullptr;
    bool withEditors = false;
    int undoActions = 0;
    // Declared last, so it is built when the other fields are ready and destroyed before them, as
    // it holds a reference back to this object.
    PropertyUILinksManager links{*this};
};

// A material of the kind with a scene name (or, when that is empty, a plugin name).
inline std::unique_ptr<nebx::MaterialEx> makeMaterial(nebx::MaterialKind kind, const char* name, int32_t serial,
                                                      const char* plugin = "plugin") {
    auto m = std::make_unique<nebx::MaterialEx>();
    m->kind = kind;
    m->identity.name = TsUtils::CharString(name);
    m->identity.pluginName = TsUtils::CharString(plugin);
    // The same number serves as source id, serial and index, so the order of creation follows the
    // order in which a test adds its materials.
    m->identity.sourceId = serial;
    m->serial = serial;
    m->index = serial;
    return m;
}

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        browser = std::make_unique<TamiroMaterialBrowserWidget>(&app, nullptr, nullptr, nullptr, descriptions());
        browser->resize(420, 600);
    }
    // The browser goes while the application and the materials it was given still exist.
    void TearDown() override { browser.reset(); }

    static nebx::PropertyDescriptionsManager& descriptions() {
        // One registry serves all tests of the process and is deliberately not deleted, so each
        // new browser meets the option descriptions that an earlier one registered.
        static nebx::PropertyDescriptionsManager* m = new nebx::PropertyDescriptionsManager;
        return *m;
    }
    // Materials into the browser as the application's refill does it.
    nebx::MaterialEx* add(nebx::MaterialKind kind, const char* name, const char* plugin = "plugin") {
        // The serial is the size before the push: 0 for the first material, 1 for the second. The
        // vector holds pointers, so the returned address stays valid when it grows. The browser
        // learns of the material at the next refill().
        materials.push_back(makeMaterial(kind, name, int32_t(materials.size()), plugin));
        return materials.back().get();
    }
    void refill() {
        // Clearing comes first so that counts start from zero, and the menu is rebuilt after the
        // adding because its texts show those counts.
        browser->clearMaterialList();
        for (auto& m : materials) browser->addMaterial(m.get());
        browser->rebuildFilterMenu();
        browser->rebuildList(true);
    }
    QStringList listed() const {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i) out << list()->item(i)->text();
        return out;
    }
    TamiroMaterialListWidget* list() const { return browser->listWidget(); }
    QListWidgetItem* itemNamed(const QString& name) const {
        // With duplicate names the first row wins.
        for (int i = 0; i < list()->count(); ++i)
            if (list()->item(i)->text() == name) return list()->item(i);
        return nullptr;
    }

    FakeBrowserApp app;
    std::vector<std::unique_ptr<nebx::MaterialEx>> materials;
    std::unique_ptr<TamiroMaterialBrowserWidget> browser;
};

}  // namespace kestrix::testing
