/*
 * Turns a drag over the viewport into calls on a host. The toolkit's events enter through an event
 * filter on the widget, which passes the drag's text and first file to the core and writes the
 * core's answer back on the event. The core sorts the drag at its entry as library asset, file or
 * browser material, in that order, and keeps text, file and verdict for the moves and the drop
 * that follow. A move or drop therefore depends on an earlier enter, and each of them asks again
 * whether a final render has begun.
 */
#include "src/ui/window/viewport_drop_target.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <cerrno>
#include <cstring>

#include "sdkutils/log/log.h"
#include "src/app/app_window_host.h"
#include "src/app/import_files.h"
#include "src/app/app_services.h"
#include "src/app/native_paths.h"
#include "src/preferences/app_props.h"

namespace kestrix {

// ---- The decisions

bool DropTargetCore::isAssetText(const std::string& text) {
    // Both tests are needed: other JSON may begin with an id, so {"id":"pkg"} alone is no asset
    // and a file in the same drag still gets its turn.
    return text.rfind("{\"id\":", 0) == 0 && text.find("astrel-asset") != std::string::npos;
}

bool DropTargetCore::isMaterialText(const std::string& text) {
    return text.rfind("assign-material-with-ptr", 0) == 0;
}

DropTargetCore::Effect DropTargetCore::dragEnter(const std::string& text, const std::string& file) {
    // Values that no real position or key set equals, so the first move of a new drag reaches the
    // host even where the last drag ended.
    m_lastX = m_lastY = -10000;
    m_lastModifiers = -1;
    m_text = text;
    m_file = file;
    m_accepted = false;
    // A drag refused while a final render runs is refused at its entry: the cursor says so for
    // the whole drag, and the hover previews and assigns nothing.
    if (isAssetText(m_text)) {
        AstrelImportUserParameters parameters;
        // Asset text without a package id leaves the drag refused; a file that came with it is not
        // tried.
        if (m_host.readAssetText(m_text, parameters) && !parameters.packageId.isEmpty()) {
            if (refusedByFinalRender()) return kNone;
            if (m_host.isMaterialAsset(parameters.packageId.toStdString())) {
                m_accepted = m_host.startMaterialAssetDrag(parameters);
            } else {
                m_host.startDropPreview();
                m_accepted = true;
            }
        }
    } else if (!m_file.empty()) {
        // Only a file the drop would take is refused for the render.
        m_accepted = m_host.acceptDroppedFile(m_file);
        if (m_accepted && refusedByFinalRender()) return kNone;
    } else if (isMaterialText(m_text)) {
        if (refusedByFinalRender()) return kNone;
        m_accepted = m_host.startBrowserMaterialDrag();
    }
    if (!m_accepted) return kNone;
    return isMaterialText(m_text) ? kLink : kCopy;
}

// Asks the host on each call, since a render can begin at any moment of the drag. When one runs,
// the hover is cancelled before the status bar speaks.
bool DropTargetCore::refusedByFinalRender() {
    if (!m_host.finalRenderRuns()) return false;
    // A hover begun before the render gives back what it previewed.
    m_host.endDrag(false);
    // Later moves and the drop test this flag before they ask about the render, so the refusal is
    // told once per drag.
    m_accepted = false;
    // Worded in the order dragEnter sorts: a drag with both a file and the material marker went in
    // as a file, so it is refused as an import.
    m_host.tellFinalRenderRefusal(m_file.empty() && isMaterialText(m_text));
    return true;
}

DropTargetCore::Effect DropTargetCore::dragOver(int x, int y, Qt::KeyboardModifiers modifiers) {
    const int keys = int(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    // A render begun mid-drag ends it before the hover assigns in the scene the render holds.
    if (m_accepted && refusedByFinalRender()) return kNone;
    // Repeats of the same position and keys are dropped. A refused drag still sends its moves, as
    // the accepted flag is not tested here.
    if (x != m_lastX || y != m_lastY || keys != m_lastModifiers)
        m_host.mouseMove(x, y, Qt::KeyboardModifiers(keys));
    m_lastX = x;
    m_lastY = y;
    m_lastModifiers = keys;
    if (!m_accepted) return kNone;
    return isMaterialText(m_text) ? kLink : kCopy;
}

// Cancels whatever the hover holds, also when the drag had been refused.
void DropTargetCore::dragLeave() { m_host.endDrag(false); }

DropTargetCore::Effect DropTargetCore::drop(Qt::KeyboardModifiers modifiers) {
    // The order matters: a drag refused earlier ends here silently, while an accepted one is
    // checked once more because a render may have begun since the last move.
    if (!m_accepted || refusedByFinalRender()) return kNone;
    const Qt::KeyboardModifiers keys =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (isAssetText(m_text)) {
        // The asset goes over as its whole text, without keys and without an endDrag before it.
        m_host.importDroppedAsset(m_text);
    } else if (!m_file.empty()) {
        // The hover is closed first, so the import begins with no drag pending in the host.
        m_host.endDrag(true);
        m_host.importDroppedFile(m_file, keys);
    } else if (isMaterialText(m_text)) {
        // The hover has made the assignment already; committing it is all that the drop has to do.
        m_host.endDrag(true);
    }
    // An accepted drop answers copy for a browser material too, although its enter and moves
    // answered link.
    return kCopy;
}

// ---- The application as host

namespace {

// Holds the application by reference, so the application must outlive the drop target that owns
// this host.
class AppDropHost final : public DropTargetHost {
public:
    explicit AppDropHost(AppWindowHost& app) : m_app(app) {}
    bool readAssetText(const std::string& text, AstrelImportUserParameters& out) override {
        return parseAstrelImportRequest(text, out);
    }
    bool isMaterialAsset(const std::string& id) override {
        return m_app.isAstrelMaterialPackage(QString::fromStdString(id));
    }
    bool startMaterialAssetDrag(const AstrelImportUserParameters& parameters) override {
        return m_app.beginAstrelMaterialDrag(parameters);
    }
    void startDropPreview() override {
        // The nine values of a 3x3 identity and three zeros, written before the hover starts so
        // that it does not begin from an earlier drag's placement.
        const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::copy(identity, identity + 12, m_app.imports().placement);
        m_app.beginViewportHover();
    }
    bool acceptDroppedFile(const std::string& path) override { return m_app.acceptDroppedFile(path, true); }
    bool startBrowserMaterialDrag() override {
        const auto& dragged = m_app.imports().browserDraggedMaterial;
        // The material comes from the browser's callback, not from the text behind the marker. No
        // callback and a null material both refuse the drag.
        void* material = dragged ? dragged() : nullptr;
        if (!material) return false;
        m_app.leavePlacingTool();
        MaterialDrag& drag = m_app.imports().materialDrag;
        // The whole state is replaced, so nothing of an earlier drag carries over into this one.
        drag = MaterialDrag{};
        drag.active = true;
        drag.material = material;
        if (m_app.mainWindow())
            m_app.mainWindow()->showStatusMessage(
                "Hold Ctrl to assign to children or Alt to assign to all objects with the same material.", 0);
        return true;
    }
    void mouseMove(int x, int y, Qt::KeyboardModifiers modifiers) override {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::NoButton, modifiers);
        // Handed straight to the handler rather than posted, so the event on the stack lives as
        // long as it is needed.
        m_app.onViewportMouseEvent(&move);
    }
    void endDrag(bool commit) override { m_app.endViewportHover(commit); }
    void importDroppedAsset(const std::string& text) override { m_app.dropAstrelAsset(text); }
    void importDroppedFile(const std::string& path, Qt::KeyboardModifiers modifiers) override {
        // The file may have gone since the drag began (moved or deleted by the drag's source):
        // opening it asked to discard the scene and then loaded nothing into an empty one.
        struct stat status;
        if (::stat(path.c_str(), &status) != 0) {
            // Copied at once, because later calls may overwrite errno.
            const int error = errno;
            logWarning("The dropped file %s is not imported: %s", path.c_str(), std::strerror(error));
            if (m_app.mainWindow())
                m_app.mainWindow()->showStatusMessage(
                    QCoreApplication::translate("TamiroApp", "%1 is not there any more: nothing is imported.")
                        .arg(pathBytesAsLatin1(QFileInfo(pathFromBytes(path.c_str())).fileName())),
                    10000);
            return;
        }
        m_app.onFileImport(path, modifiers, true);
    }
    bool finalRenderRuns() override { return m_app.finalRenderRuns(); }
    void tellFinalRenderRefusal(bool assignment) override {
        if (!m_app.mainWindow()) return;
        m_app.mainWindow()->showStatusMessage(
            assignment
                ? QCoreApplication::translate("TamiroApp",
                                              "No material is assigned while a final render runs.")
                : QCoreApplication::translate("TamiroApp", "Nothing is imported while a final render runs."),
            10000);
    }

private:
    AppWindowHost& m_app;
};

Qt::DropAction toAction(DropTargetCore::Effect effect) {
    switch (effect) {
        case DropTargetCore::kCopy:
            return Qt::CopyAction;
        case DropTargetCore::kLink:
            return Qt::LinkAction;
        default:
            return Qt::IgnoreAction;
    }
}

}  // namespace

std::unique_ptr<DropTargetHost> appDropTargetHost(AppWindowHost& app) {
    return std::make_unique<AppDropHost>(app);
}

// ---- The toolkit's drag events

class ViewportDropTarget::Filter : public QObject {
public:
    // The viewport is the parent, so Qt deletes the filter together with the widget.
    Filter(QWidget* viewport, DropTargetCore& core) : QObject(viewport), m_core(core) {}

    // Returning true keeps the four drag events from the widget's own handlers; other events pass
    // on untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        (void)watched;
        switch (event->type()) {
            case QEvent::DragEnter: {
                auto* e = static_cast<QDragEnterEvent*>(event);
                const QMimeData* data = e->mimeData();
                // Both stay empty when the drag carries no such data, which the core reads as
                // "none".
                std::string text, file;
                if (data && data->hasText()) {
                    const QByteArray bytes = data->text().toUtf8();  // bounded by its own length
                    text.assign(bytes.constData(), size_t(bytes.size()));
                }
                // The name's own bytes: not every name is UTF-8.
                if (data && data->hasUrls() && !data->urls().isEmpty())
                    file = droppedFilePath(data->urls().first());
                answer(e, m_core.dragEnter(text, file));
                return true;
            }
            case QEvent::DragMove: {
                auto* e = static_cast<QDragMoveEvent*>(event);
                answer(e, m_core.dragOver(e->pos().x(), e->pos().y(), e->keyboardModifiers()));
                return true;
            }
            case QEvent::DragLeave:
                m_core.dragLeave();
                return true;
            case QEvent::Drop: {
                auto* e = static_cast<QDropEvent*>(event);
                answer(e, m_core.drop(e->keyboardModifiers()));
                return true;
            }
            default:
                return false;
        }
    }

private:
    // Serves enter, move and drop alike, since Qt derives the first two events from QDropEvent.
    // The action is set explicitly, so the core's choice replaces the one the source proposed.
    static void answer(QDropEvent* e, DropTargetCore::Effect effect) {
        if (effect == DropTargetCore::kNone) {
            e->setDropAction(Qt::IgnoreAction);
            e->ignore();
        } else {
            e->setDropAction(toAction(effect));
            e->accept();
        }
    }
    DropTargetCore& m_core;
};

// The host is declared before the core in the class and so is initialised first, as the core takes
// a reference to it. Without a viewport the target stays unregistered.
ViewportDropTarget::ViewportDropTarget(QWidget* viewport, std::unique_ptr<DropTargetHost> host)
    : m_host(std::move(host)), m_core(*m_host) {
    if (!viewport) return;
    m_filter = new Filter(viewport, m_core);
    viewport->installEventFilter(m_filter);
    // Qt delivers drag events only to widgets that accept drops.
    viewport->setAcceptDrops(true);
}

// The filter refers to the core inside this object and must not outlive it.
ViewportDropTarget::~ViewportDropTarget() { revoke(); }

void ViewportDropTarget::revoke() {
    // Null after an earlier revoke or once the viewport has deleted its child, so a repeated call
    // does nothing.
    if (!m_filter) return;
    if (auto* viewport = qobject_cast<QWidget*>(m_filter->parent())) {
        viewport->removeEventFilter(m_filter);
        viewport->setAcceptDrops(false);
    }
    // Deleting the filter clears the QPointer, which is what registered() looks at.
    delete m_filter.data();
}

bool ViewportDropTarget::registered() const { return m_filter != nullptr; }

}  // namespace kestrix
