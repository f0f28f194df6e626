// What the material browser asks of the application: its material commands (which record on
// the undo stack), the asset-library seam, the material of the selection, modal messages and
// the editors' links. The browser itself changes no scene data.
#pragma once

#include <QString>

class QByteArray;
class QWidget;

namespace nebx {
class MaterialEx;
}

namespace kestrix {

class LightEditorHost;
class PropertyUILinksManager;

// Message-box kinds and buttons as the application's boxes number them.
enum BrowserMessageKind : int { kBrowserInformation = 1, kBrowserWarning = 2 };
inline constexpr int kBrowserOkButton = 0x400;

class MaterialBrowserApp {
public:
    virtual ~MaterialBrowserApp() = default;
    // Selects every object that uses the material (one undo step); nothing when none does.
    virtual void onMaterialSelectBy(nebx::MaterialEx* material) = 0;
    // Refuses a material with a duplicate name (with the warning); otherwise assigns it to the
    // selection, withChildren also to the descendants, as one undo step.
    virtual void onMaterialAssignToSelection(nebx::MaterialEx* material, bool withChildren) = 0;
    // "Material assignment not allowed"; nothing in console mode.
    virtual void showDuplicateMaterialNameWarning() = 0;
    // Removes the unused asset-library materials; refills the browser when any went.
    virtual void onMaterialDeleteUnusedAstrel() = 0;
    // True only when the asset library files the package under materials.
    virtual bool isAstrelMaterialPackage(const QString& packageId) = 0;
    // The dropped asset-library text (UTF-8) into the application's asset import.
    virtual void importDroppedAstrelAsset(const QByteArray& text) = 0;
    // The material of the first selected object; null without a selection or material.
    virtual nebx::MaterialEx* selectedObjectMaterial() = 0;
    // A modal box; returns the clicked button.
    virtual int showMessageBox(QWidget* parent, const QString& title, const QString& text, int buttons,
                               BrowserMessageKind kind) = 0;
    // The links that bind the settings editors; null: the settings pop-up gets no editors.
    virtual PropertyUILinksManager* propertyLinks() { return nullptr; }
    // The host of the preview scene's light editors; null: no light editors.
    virtual LightEditorHost* lightEditorHost() { return nullptr; }
};

}  // namespace kestrix
