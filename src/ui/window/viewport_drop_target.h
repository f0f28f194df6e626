// The viewport's drop target: files from the file manager, asset-library items (a JSON text)
// and materials from the material browser (a marker text) dragged onto the viewport. The
// decisions live in DropTargetCore, which knows no window system; ViewportDropTarget feeds it
// the toolkit's drag events of the viewport widget and dies with that widget.
#pragma once

#include <QPointer>
#include <Qt>
#include <memory>
#include <string>

#include "src/app/app_import.h"
#include "src/ui/window/tamiro_viewport_widget.h"

class QObject;
class QWidget;

namespace kestrix {

class AppWindowHost;

// What a drag on the viewport asks of the application.
class DropTargetHost {
public:
    virtual ~DropTargetHost() = default;
    // The asset-library text into its parameters; false when it has no package id.
    virtual bool readAssetText(const std::string& text, AstrelImportUserParameters& out) = 0;
    virtual bool isMaterialAsset(const std::string& packageId) = 0;
    // Loads the material (or reports why not); false refuses the drag.
    virtual bool startMaterialAssetDrag(const AstrelImportUserParameters& parameters) = 0;
    // The placement preview of an asset: placement reset and the hover started.
    virtual void startDropPreview() = 0;
    virtual bool acceptDroppedFile(const std::string& path) = 0;
    // The material browser's dragged material becomes the drag; false when it has none.
    virtual bool startBrowserMaterialDrag() = 0;
    // A mouse move over the viewport without buttons, in logical pixels.
    virtual void mouseMove(int x, int y, Qt::KeyboardModifiers modifiers) = 0;
    // The end of the drag: commit records a pending material assignment, else it is undone.
    virtual void endDrag(bool commit) = 0;
    virtual void importDroppedAsset(const std::string& text) = 0;
    virtual void importDroppedFile(const std::string& path, Qt::KeyboardModifiers modifiers) = 0;
    // A final render holds the scene (a queue's next job renders it too): nothing dropped may
    // change it.
    virtual bool finalRenderRuns() = 0;
    // The status bar's word why the drag is refused; assignment: a material browser's drag.
    virtual void tellFinalRenderRefusal(bool assignment) = 0;
};

// The host over the application.
std::unique_ptr<DropTargetHost> appDropTargetHost(AppWindowHost& app);

class DropTargetCore {
public:
    enum Effect { kNone = 0, kCopy = 1, kLink = 4 };
    explicit DropTargetCore(DropTargetHost& host) : m_host(host) {}

    // text: the drag's text (empty when none); file: the first file of its list (empty when none).
    Effect dragEnter(const std::string& text, const std::string& file);
    Effect dragOver(int x, int y, Qt::KeyboardModifiers modifiers);
    void dragLeave();
    Effect drop(Qt::KeyboardModifiers modifiers);

    static bool isAssetText(const std::string& text);
    static bool isMaterialText(const std::string& text);
    bool accepted() const { return m_accepted; }

private:
    // During a final render the drag ends here and the status bar says why; false otherwise.
    bool refusedByFinalRender();

    DropTargetHost& m_host;
    int m_lastX = -10000, m_lastY = -10000;
    int m_lastModifiers = -1;
    bool m_accepted = false;
    std::string m_file, m_text;
};

// Registered on the viewport widget by the main window; the widget deletes it (through
// TamiroDropTarget) and revoke() detaches it first, so no drag reaches a dying window.
class ViewportDropTarget : public TamiroDropTarget {
public:
    ViewportDropTarget(QWidget* viewport, std::unique_ptr<DropTargetHost> host);
    ~ViewportDropTarget() override;
    void revoke() override;
    bool registered() const;
    DropTargetCore& core() { return m_core; }

private:
    class Filter;
    std::unique_ptr<DropTargetHost> m_host;
    DropTargetCore m_core;
    QPointer<Filter> m_filter;  // a child of the viewport: gone with it
};

}  // namespace kestrix
