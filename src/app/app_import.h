// What importing, appending and dropping files needs besides the application: the appended
// files' records, the asset-library request read from a drop, and the roads to its neighbours
// that other parts of the program fill (the import and conversion dialogs, the asset-library
// package import, the regression runner). Each road left empty answers "nothing happened".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/app/astrel_client.h"
#include "src/editing/appended_file_record.h"

namespace nebx {
class Action;
class SubStateStore;
}  // namespace nebx

namespace kestrix {

class PresentationRenderer;
class RendererCore;

// The HDR display switch over the presentation (nothing without an HDR display), the overlay's
// pipeline and the core's post-processing. False when post-processing refused the new format:
// the presentation and the overlay are back in the old one.
bool switchHdrOutput(PresentationRenderer& renderer, RendererCore* core, bool on);

// What the asset-library client tells of a package it fetched.
struct AstrelPackageInfo {
    std::string name;          // shown as the import's name
    std::string key;           // "<package id>:<revision>"
    std::string materialFile;  // names the package's material document
    std::string tsmatText;     // the document itself (empty: the file materialFile)
    std::string secondFile;    // further search folders of its files, ";"-separated
    int32_t kind = 0;          // 4 a material
    int32_t materialSlot = 0;  // passed on to the loader as it stands
    float scale = 1.0f;        // passed on as it stands
    float pivotOffset[3] = {0, 0, 0};
    float textureSizeCm[2] = {0, 0};  // a material's texture width and height, 0 when not given
};

// A window that follows the downloads of missing asset-library packages.
class DownloadProgressView {
public:
    virtual ~DownloadProgressView() = default;
    // The records changed (or time passed): show them again.
    virtual void update() = 0;
    // The user closed the window: the wait ends.
    virtual bool finished() const = 0;
};

struct ImportChoosers {
    // The scene import dialog: 1 Open, 2 Place, 3 Merge (Import), anything else cancelled.
    std::function<int(bool dragDropImport)> importDialog;
    // The proxy-mesh conversion dialog for path: 0 converted (produced: the file made), 1 import
    // the file as it is, anything else cancelled or failed.
    std::function<int(const std::string& path, std::string& produced)> conversionDialog;
    // The question about unsaved changes: true to go on.
    std::function<bool()> confirmDiscard;
    // The download window over the records while the wait for them runs; null (or none made):
    // the status bar shows the progress.
    std::function<std::unique_ptr<DownloadProgressView>(const std::vector<AstrelDownloadInfo>& downloads)>
        downloadDialog;
    // The window over an import that waits for the service; closing it cancels the import. Null
    // (or none made): the wait shows nothing.
    std::function<std::unique_ptr<DownloadProgressView>(const QString& packageId)> importWaitDialog;
};

// The material dragged from the asset library over the viewport.
struct MaterialDrag {
    bool active = false;
    std::string key;
    void* material = nullptr;
    int32_t object = -1;  // under the cursor
    bool withChildren = false, sameMaterial = false;
    nebx::Action* preview = nullptr;  // executed, not recorded; owned
    // The scene states' materials flags before the preview (-1: none kept). Taken back, the
    // preview changed no assignment, yet its undo marks the materials modified, and a state
    // made later would take a copy of them instead of sharing the ones it shared.
    int32_t materialsFlags = -1;
};

// Undoes and deletes the drag's preview, if any; store's materials flags become what they were
// before it.
void takeBackMaterialPreview(MaterialDrag& drag, nebx::SubStateStore* store);

// The application's import state.
struct ImportState {
    float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    bool hover = false;
    bool align = true;
    MaterialDrag materialDrag;
    std::map<std::string, void*> materialCache;
    ImportChoosers choosers;
    // The material the material browser is dragging, null when none.
    std::function<void*()> browserDraggedMaterial;
};

}  // namespace kestrix
