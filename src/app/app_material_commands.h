// What the window's material browser, asset-library dock and drop targets need of the
// application: the material commands, the asset library and the state of imports and drags.
// Part of AppWindowHost (app_window_host.h).
#pragma once

#include <QByteArray>
#include <QString>
#include <Qt>
#include <string>

namespace nebx {
class MaterialEx;
using Material = MaterialEx;
}  // namespace nebx

namespace kestrix {

class AstrelClient;
struct AstrelImportUserParameters;
struct ImportState;

class AppMaterialCommands {
public:
    virtual ~AppMaterialCommands() = default;

    // ---- The material browser's commands
    virtual void onMaterialSelectBy(nebx::Material* material) = 0;
    virtual void onMaterialAssignToSelection(nebx::Material* material, bool withChildren) = 0;
    virtual void onMaterialDeleteUnusedAstrel() = 0;
    // "Material assignment not allowed"; nothing in console mode.
    virtual void showDuplicateMaterialNameWarning() = 0;
    // The material of the first selected object; null without one.
    virtual nebx::MaterialEx* selectedObjectMaterial() = 0;

    // ---- The asset library
    // An asset-library text dropped on the material list (UTF-8); a failure is shown.
    virtual void importDroppedAstrelAsset(const QByteArray& text) = 0;
    virtual bool isAstrelMaterialPackage(const QString& packageId) = 0;
    virtual bool beginAstrelMaterialDrag(const AstrelImportUserParameters& parameters) = 0;
    virtual void dropAstrelAsset(const std::string& text) = 0;
    virtual AstrelClient& astrelClient() = 0;
    virtual void onAstrelBrowser(Qt::DockWidgetArea area) = 0;

    // The import's choosers, placement and the material drag over the viewport.
    virtual ImportState& imports() = 0;
};

}  // namespace kestrix
