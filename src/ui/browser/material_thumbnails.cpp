// The material thumbnails: requests from painting kept as a stack, one rendered per idle tick on
// the browser's own core over a preview scene, read back as an in-memory BMP and stored per
// column count with the generation they were made for; the settings pop-up's editors.
#include <algorithm>
#include <cstring>
#include <vector>

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/materials/material_ex.h"
#include "src/outputs/image_saving.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_hub.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_operations.h"
#include "src/scene_changes/config_file.h"
// Qt's keyword macros after the scene's containers.
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidgetItem>
#include <QPixmap>
#include <QScreen>
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/browser/material_browser.h"
#include "src/ui/browser/material_browser_app.h"
#include "src/ui/browser/material_list_widget.h"
#include "src/ui/browser/material_meta_types.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/separators.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tab_pages.h"

namespace kestrix {

namespace {

// A BMP file header of 14 bytes and an info header of 40 make 54; two zero bytes follow, so the
// pixels start at 56, a multiple of four.
constexpr int kBmpHeaderBytes = 56;

// Writes byte by byte, low byte first, as BMP wants it. That works on any host byte order and at
// offsets such as 2 and 10, which are not multiples of four; put32 builds on it.
void put16(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
    put16(at, v);
    put16(at + 2, v >> 16);
}

// The text after the path's last "." replaced (a path without one gets it appended).
std::string replaceFileExtension(const std::string& path, const char* extension) {
    const size_t dot = path.rfind('.');
    return (dot == std::string::npos ? path + "." : path.substr(0, dot + 1)) + extension;
}

// Editors of the thumbnail settings change no scene, so they record nothing for undo.
PropertyLayoutContext settingsContext(QGridLayout* grid, int row) {
    PropertyLayoutContext context;
    context.layout = grid;
    context.row = row;
    context.flags = PropertyLayoutContext::kDefaultFlags | kLinkNoUndo;
    return context;
}

// Empties a panel so that it can be filled again. Deleting the direct children takes their own
// children with them, and the old layout has to go because a widget accepts no second one while it
// has one.
void clearPanel(QWidget* panel) {
    for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    delete panel->layout();
}

// The width of the widest plain text label alone in column 0 of grid (file names, which shorten
// themselves, and labels across both columns aside).
int widestRowLabel(const QGridLayout* grid) {
    int widest = 0;
    for (int i = 0; grid && i < grid->count(); ++i) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        const QWidget* w = grid->itemAt(i)->widget();
        // The exact comparison of meta-objects keeps out QLabel subclasses, which a qobject_cast
        // would let through; items without a widget, such as spacers, are skipped too. A null grid
        // gives 0.
        if (column != 0 || columns != 1 || !w || w->metaObject() != &QLabel::staticMetaObject) continue;
        widest = std::max(widest, w->sizeHint().width());
    }
    return widest;
}

}  // namespace

// h must have room for 56 bytes. The size field counts the header and four bytes per pixel: 197 x
// 197 gives 155236 + 56 = 155292. The compression field stays zero from the memset, which means
// plain uncompressed pixels, and at 32 bits the rows need no padding, so the frame can be written
// right behind the header in one piece.
void TamiroMaterialBrowserWidget::writeBmpHeader(uint8_t* h, int width, int height) {
    std::memset(h, 0, kBmpHeaderBytes);
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, uint32_t(width) * uint32_t(height) * 4u + kBmpHeaderBytes);
    put32(h + 10, kBmpHeaderBytes);
    put32(h + 14, 40);
    put32(h + 18, uint32_t(width));
    put32(h + 22, uint32_t(-height));  // negative: the rows top first
    put16(h + 26, 1);
    put16(h + 28, 32);
}

QString TamiroMaterialBrowserWidget::defaultPreviewScenePath() const {
    const QString folder =
        m_previewSceneFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_previewSceneFolder;
    return folder + QStringLiteral("/material_thumbnail_scenes/sphere.tsscene");
}

// ---- Hub and cores

void TamiroMaterialBrowserWidget::setHub(nebx::TamiroHub* hub) {
    // The core was created by the old hub, so it goes before the hub is exchanged; the next render
    // creates one on the new hub.
    if (m_hub && m_thumbnailCore) deleteThumbnailCore();
    m_hub = hub;
}

void TamiroMaterialBrowserWidget::setMainCore(nebx::TamiroCore* core) {
    if (m_mainCore && m_mainCore->rendererOptions())
        m_mainCore->rendererOptions()->ownerPart.removeObserver(this);
    m_mainCore = core;
    if (core && core->rendererOptions()) {
        // Removed before it is added, so that a registration already there is not doubled.
        core->rendererOptions()->ownerPart.removeObserver(this);
        core->rendererOptions()->ownerPart.addObserver(this);
    }
}

void TamiroMaterialBrowserWidget::observe(nebx::PropertyOwner* owner) {
    // find returns capacity() for an owner not in the set, so an owner already recorded is not
    // registered a second time when a scene load or a new core passes it here again.
    if (!owner || m_observed.find(owner) != m_observed.capacity()) return;
    m_observed.insert(owner);
    owner->addObserver(this);
}

void TamiroMaterialBrowserWidget::deleteThumbnailCore() {
    if (!m_thumbnailCore) return;
    // The light editors and the environment editors go before the lists they are bound to.
    if (m_lightsPanel) clearPanel(m_lightsPanel);
    if (m_environmentPanel) clearPanel(m_environmentPanel);
    delete m_thumbnailCore;
    m_thumbnailCore = nullptr;
    m_thumbnailCoreSize = QSize(-1, -1);
}

// ---- Requests

void TamiroMaterialBrowserWidget::requestThumbnail(const QModelIndex& index, QSize size, int columns) {
    QListWidgetItem* item = m_list->item(index.row());
    nebx::MaterialEx* material = materialOfItem(item);
    // The column count is added to the role bases, so a value outside 1 to 4 would address roles
    // that belong to no column count.
    if (!material || columns < 1 || columns > 4) return;
    const qlonglong stamp = item->data(kThumbnailStampRole + columns).toLongLong();
    // A thumbnail counts as up to date only with both a current stamp and the exact size, so one
    // stored at 197 is asked for again when the icon grows to 198.
    if (stamp >= m_thumbnailGeneration &&
        item->data(kThumbnailPixmapRole + columns).value<QPixmap>().size() == size)
        return;
    // There is one request per material at most. An older one is removed and the new one put at
    // the end, from where renderPendingThumbnail takes it, so the items painted last are rendered
    // first and the newest size and column count apply.
    for (int i = 0; i < m_pendingThumbnails.size(); ++i)
        if (m_pendingThumbnails[i].material == material) {
            m_pendingThumbnails.remove(i);
            break;
        }
    m_pendingThumbnails.append(ThumbnailRequest{material, size, columns});
}

// Creates the core in the size of the first request. An exception, a null core and a core without
// a scene all end with m_thumbnailCore null and false returned, so a later request tries again.
bool TamiroMaterialBrowserWidget::initThumbnailCore(QSize size) {
    if (!m_hub) return false;
    TsUtils::HighResTimer timer;
    try {
        m_thumbnailCore = m_hub->createCore(size.width(), size.height(), false);
    } catch (const std::exception& e) {
        logError("The material thumbnails' renderer core could not be created: %s", e.what());
        m_thumbnailCore = nullptr;
    }
    if (!m_thumbnailCore || !m_thumbnailCore->scene()) {
        delete m_thumbnailCore;
        m_thumbnailCore = nullptr;
        return false;
    }
    m_thumbnailCoreSize = size;
    logInfo("Initializing thumbnail core took %d ms.", int(timer.elapsed(1)));
    // The settings widgets are built once and outlive a core; the environment editors are bound to
    // this core's options and are therefore rebuilt for each core.
    if (!m_settingsBuilt) buildThumbnailSettings();
    rebuildEnvironmentPanel();
    observe(&m_thumbnailCore->rendererOptions()->ownerPart);
    observe(&m_thumbnailCore->postProcessOptions()->ownerPart);
    return true;
}

void TamiroMaterialBrowserWidget::buildThumbnailSettings() {
    m_meshCombo = new TamiroComboBox(nullptr);
    m_cameraCombo = new TamiroComboBox(nullptr);
    // Also serves as the flag that the settings exist. It stays without a parent until the end, as
    // clearPanel below would delete it together with the box's other children.
    m_settingsBuilt = new QWidget();
    m_environmentPanel = new QWidget();
    // A row label's text or font that changes asks its grid for a new layout: the shared label
    // column follows.
    m_settingsBox->installEventFilter(this);
    m_environmentPanel->installEventFilter(this);
    m_lightsPanel = new QWidget();
    clearPanel(m_settingsBox);
    auto* grid = new QGridLayout(m_settingsBox);
    grid->setContentsMargins(10, 35, 10, 10);
    int row = addSpacerRow(grid);
    if (PropertyUILinksManager* links = m_app ? m_app->propertyLinks() : nullptr) {
        PropertyLayoutContext context = settingsContext(grid, row);
        links->addLink(context, m_options.tsscenePath, 0, true, m_browseContextB);
        links->addLink(context, m_options.numSamples, 0);
        row = context.row;
    }
    addHSeparatorRow(grid, row++);
    const struct {
        const char* label;
        TamiroComboBox* combo;
    } combos[] = {{"Preview mesh", m_meshCombo}, {"Preview camera", m_cameraCombo}};
    for (const auto& c : combos) {
        auto* label = new QLabel(tr(c.label));
        setHorizontalPolicyIgnored(label);
        setHorizontalPolicyIgnored(c.combo);
        grid->addWidget(label, row, 0);
        grid->addWidget(c.combo, row++, 1);
    }
    addHSeparatorRow(grid, row++);
    grid->addWidget(m_environmentPanel, row++, 0, 1, 2);
    addHSeparatorRow(grid, row++);
    grid->addWidget(m_lightsPanel, row++, 0, 1, 2);
    m_settingsBuilt->setParent(m_settingsBox);
    m_settingsBuilt->hide();
    // Connected while both combo boxes are still empty; loadPreviewScene fills them with their
    // signals blocked and calls these two handlers itself.
    connect(m_meshCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TamiroMaterialBrowserWidget::onPreviewMeshChanged);
    connect(m_cameraCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TamiroMaterialBrowserWidget::onPreviewCameraChanged);
}

void TamiroMaterialBrowserWidget::rebuildEnvironmentPanel() {
    clearPanel(m_environmentPanel);
    auto* grid = new QGridLayout(m_environmentPanel);
    grid->setContentsMargins(0, 0, 0, 0);
    PropertyUILinksManager* links = m_app ? m_app->propertyLinks() : nullptr;
    if (!links) return;
    // Dereferences the core without a check, so this must run only while a core exists, as in
    // initThumbnailCore. A property the list does not have is passed over.
    nebx::PropertyList& options = *m_thumbnailCore->rendererOptions()->list;
    PropertyLayoutContext context = settingsContext(grid, 0);
    const struct {
        const char* name;
        int mode;
        RecentFileList* browse;
    } rows[] = {{"env_use_texture", 0, nullptr},
                {"env_color", 0, nullptr},
                {"env_image_path", 0, m_browseContextA},
                {"env_image_path_error", 4, nullptr},
                {"env_tex_flip_hor", 4, nullptr},
                {"env_tex_rotation", 0, nullptr},
                {"env_intensity", 0, nullptr}};
    // The error row shows, under the path, which image chosen there does not load and why: on
    // as many lines as the pop-up's width needs.
    for (const auto& r : rows)
        if (nebx::Property* p = options.findProperty(r.name)) {
            PropertyUILink* link = links->addLink(context, p, r.mode, true, r.browse);
            if (auto* error = link ? qobject_cast<QLabel*>(link->editor) : nullptr;
                error && QByteArray(r.name) == "env_image_path_error")
                error->setWordWrap(true);
        }
    alignRowLabels();
}

void TamiroMaterialBrowserWidget::alignRowLabels() {
    // The pop-up's two grids share one label column wide enough for every row's label; the
    // editors, which take the width they are given, have the rest.
    auto* settings = m_settingsBox ? qobject_cast<QGridLayout*>(m_settingsBox->layout()) : nullptr;
    auto* environment =
        m_environmentPanel ? qobject_cast<QGridLayout*>(m_environmentPanel->layout()) : nullptr;
    if (!settings || !environment) return;
    const int widest = std::max(widestRowLabel(settings), widestRowLabel(environment));
    // Unchanged widths ask for no new layout, which would call here again.
    if (settings->columnMinimumWidth(0) != widest) settings->setColumnMinimumWidth(0, widest);
    if (environment->columnMinimumWidth(0) != widest) environment->setColumnMinimumWidth(0, widest);
}

void TamiroMaterialBrowserWidget::scheduleSettingsPopupFit() {
    // The flag merges several layout requests in a row into a single queued fit; a hidden pop-up
    // needs none.
    if (m_popupFitPending || !m_popup || !m_popup->isVisible()) return;
    m_popupFitPending = true;
    // Once the text that asked for a new layout is in place.
    QMetaObject::invokeMethod(
        this, [this] { fitSettingsPopup(); }, Qt::QueuedConnection);
}

void TamiroMaterialBrowserWidget::fitSettingsPopup() {
    // Cleared before the early returns, otherwise a pop-up closed in the meantime would block
    // every later fit.
    m_popupFitPending = false;
    QLayout* layout = m_popup ? m_popup->layout() : nullptr;
    if (!layout || !m_popup->isVisible()) return;
    // A window shown keeps its height when a wrapped text grows by a line, so that the
    // environment image's message lost its last lines; it is as tall as the text at its width,
    // up to the screen's free height.
    const int width = m_popup->width();
    int need = std::max(layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : 0,
                        layout->totalMinimumSize().height());
    const QScreen* screen = m_popup->screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    if (!free.isEmpty()) need = std::min(need, free.height());
    if (need == m_popup->height()) return;
    m_popup->resize(width, need);
    // bottom() is the last row inside a rectangle, hence the + 1: with free rows 0 to 1079 and a
    // need of 400 the pop-up moves to 680 and ends at 1079. The move never goes above the top of
    // the free area.
    if (!free.isEmpty() && m_popup->geometry().bottom() > free.bottom())
        m_popup->move(m_popup->x(), std::max(free.top(), free.bottom() + 1 - need));
}

bool TamiroMaterialBrowserWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest &&
        (watched == m_settingsBox || watched == m_environmentPanel)) {
        alignRowLabels();
        scheduleSettingsPopupFit();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- The preview scene

void TamiroMaterialBrowserWidget::loadPreviewScene() {
    // Calls made while a load is under way return at once. The load itself changes options, such
    // as tsscenePath, and the flag is lowered only after the message boxes at the end.
    if (m_loadingPreviewScene != 0 || !m_thumbnailCore) return;
    m_loadingPreviewScene = 1;
    nebx::TamiroCore& core = *m_thumbnailCore;
    // Back to defaults first, so that values from the previous preview scene do not carry over
    // into this one.
    core.rendererOptions()->list->resetToDefaults();
    core.postProcessOptions()->list->resetToDefaults();
    const std::string defaultPath = defaultPreviewScenePath().toUtf8().toStdString();
    const std::string userPath = m_options.tsscenePath->value().string().c_str();
    std::string path = userPath.empty() ? defaultPath : userPath;
    bool defaultFailed = false, userFailed = false, userInvalid = false;
    TsUtils::HighResTimer timer;
    TsUtils::Table<int32_t> targets;
    // Runs at most twice: the user's scene, then the default. A user scene that loads but holds no
    // thumbnail target sets userInvalid, one that does not load sets userFailed; a default scene
    // failing in either way ends the loop with defaultFailed and no targets. When no user path is
    // set the first pass is already the default.
    for (;;) {
        nebx::SceneLoadOptions options;
        const bool loaded = core.loadScene(path.c_str(), nebx::kLoadNewScene, options, nullptr);
        targets.clear();
        if (loaded) core.scene()->edits().collectThumbnailTargets(targets);
        if (loaded && targets.count() > 0) break;
        if (path == defaultPath) {
            defaultFailed = true;
            break;
        }
        (loaded ? userInvalid : userFailed) = true;
        path = defaultPath;
    }
    logInfo("Loading thumbnail tsscene took %d ms.", int(timer.elapsed(1)));
    // Only a scene without targets loses its setting; a path that failed to load is kept and tried
    // again at the next load.
    if (userInvalid) m_options.tsscenePath->setValue(nebx::Variant(""));

    // path is the scene that was tried last, so after a fallback the options come from the file
    // beside the default scene: sphere.tsscene leads to sphere.kestrix.
    const std::string changes = replaceFileExtension(path, "kestrix");
    nebx::ConfigLoadImpl reader(&core);
    const TsUtils::ErrorCode error = reader.load(changes.c_str());
    if (error.isError())
        logError("Error loading Kestrix file %s: %s", changes.c_str(), error.toString().c_str());
    else
        reader.loadOptions(*core.rendererOptions(), *core.postProcessOptions());

    nebx::Scene& scene = *core.scene();
    if (m_lightsPanel) {
        clearPanel(m_lightsPanel);
        auto* grid = new QGridLayout(m_lightsPanel);
        grid->setSpacing(4);
        grid->setContentsMargins(0, 0, 0, 0);
        TsUtils::Table<nebx::LightEx*> lights;
        scene.collectLights(lights);
        LightEditorHost* host = m_app ? m_app->lightEditorHost() : nullptr;
        for (int32_t i = 0; i < lights.count(); ++i) {
            nebx::LightEx* light = lights[i];
            if (host) {
                const QByteArray name(scene.objectTree().objectName(light->objectIndex).c_str());
                grid->addWidget(new TamiroLightWidget(m_lightsPanel, *host, light, name, kLightUICompact,
                                                      nullptr, nullptr, true, true),
                                i, 0);
            }
            // Outside the host check: the lights are observed even when no editors can be made for
            // them.
            observe(light);
        }
    }
    if (m_meshCombo) {
        {
            // Filling the box would emit currentIndexChanged for a half-filled list, so signals
            // are blocked until the scope ends and the handler is then called once by hand. The
            // call is needed, as the blocked change to index 0 announces nothing.
            const QSignalBlocker block(m_meshCombo);
            m_meshCombo->clear();
            for (int32_t id : targets)
                m_meshCombo->addItem(QString::fromUtf8(scene.objectTree().objectName(id).c_str()), int(id));
            m_meshCombo->setCurrentIndex(0);
        }
        onPreviewMeshChanged(0);
        {
            const QSignalBlocker block(m_cameraCombo);
            m_cameraCombo->clear();
            for (int32_t i = 0; i < scene.cameras().count(); ++i) {
                const nebx::CameraState* camera = scene.cameras()[i].get();
                QString name = camera ? QString::fromUtf8(camera->name.c_str()) : QString();
                if (i == 0 && name.isEmpty()) name = QStringLiteral("Main");
                m_cameraCombo->addItem(name, int(i));
            }
            m_cameraCombo->setCurrentIndex(0);
        }
        onPreviewCameraChanged(0);
    }

    const QString title = tr("Error loading material thumbnail scene");
    if (defaultFailed && m_app)
        m_app->showMessageBox(m_mainWindow, title,
                              tr("Failed to load DEFAULT tsscene for rendering material thumbnails !"),
                              kBrowserOkButton, kBrowserWarning);
    if (userFailed && m_app)
        m_app->showMessageBox(m_mainWindow, title,
                              tr("Failed to load USER tsscene for rendering material thumbnails !"),
                              kBrowserOkButton, kBrowserWarning);
    if (userInvalid && m_app)
        m_app->showMessageBox(
            nullptr, tr("Invalid material thumbnail scene"),
            tr("Scene must contain at least one Node with the following user attribute:\n"
               "user_attributes=\"__thumbnail_target=1;\";\n\nIf an accompanying .kestrix file is found, only the "
               "render and post process options are loaded from it.") +
                QStringLiteral("\n\n") +
                tr("Example:\nNode Sphere@node_2396 {\n  // other Node parameters\n  "
                   "user_attributes=\"__thumbnail_target=1;\";\n}\n"),
            kBrowserOkButton, kBrowserWarning);
    m_loadingPreviewScene = 0;
}

void TamiroMaterialBrowserWidget::onPreviewMeshChanged(int index) {
    if (!m_thumbnailCore || !m_meshCombo) return;
    TsUtils::Table<int32_t> shown, hidden;
    // Splits the targets by the chosen row: with ids 7, 9, 12 and index 1, 9 is shown while 7 and
    // 12 are hidden. An index of -1 hides them all.
    for (int i = 0; i < m_meshCombo->count(); ++i)
        (i == index ? shown : hidden).add(m_meshCombo->itemData(i).toInt());
    nebx::Scene& scene = *m_thumbnailCore->scene();
    scene.setObjectsVisible(&hidden, 0);
    scene.setObjectsVisible(&shown, 1);
    m_thumbnailCore->resetAccumulation(true, false);
    invalidateThumbnails();
}

void TamiroMaterialBrowserWidget::onPreviewCameraChanged(int index) {
    if (!m_thumbnailCore || !m_cameraCombo) return;
    if (index >= 0 && index < m_cameraCombo->count())
        m_thumbnailCore->setActiveCamera(m_cameraCombo->itemData(index).toInt());
    invalidateThumbnails();
}

// ---- Rendering one thumbnail

bool TamiroMaterialBrowserWidget::renderPendingThumbnail() {
    if (!isVisible() || m_pendingThumbnails.isEmpty()) return false;
    // The request leaves the stack before anything can fail, so a failure is not retried until
    // painting asks again. One call handles one request at most; true is returned only after
    // rendering.
    const ThumbnailRequest request = m_pendingThumbnails.takeLast();
    // A request outlives neither its material's entry nor a usable size.
    MaterialEntry* entry = entryOf(request.material);
    if (!entry || request.size.width() < 1 || request.size.height() < 1) return false;
    if (!m_thumbnailCore) {
        if (!initThumbnailCore(request.size)) return false;
        loadPreviewScene();
    }
    nebx::TamiroCore& core = *m_thumbnailCore;
    if (m_thumbnailCoreSize != request.size) {
        core.resizeOutput(request.size.width(), request.size.height());
        m_thumbnailCoreSize = request.size;
    }
    TsUtils::HighResTimer timer;
    core.resetAccumulation(true, true);
    nebx::Scene* scene = core.scene();
    // The material is placed on the preview targets by its index for this render; the invalid
    // index set below takes it off again, so that the preview scene does not keep referring to it.
    scene->edits().setThumbnailTargetMaterial(request.material->index);
    const int frames = m_options.numSamples->getInt();
    const bool denoiseLast = m_options.denoiseOnlyLastFrame->getBool();
    // A negative count would turn into a huge size_t, hence the lower bound of 0. With 4 frames
    // and denoiseLast the flags become 1, 1, 1, 0: only the last frame's image is wanted.
    m_lastSkipFlags.assign(size_t(std::max(frames, 0)), 0);
    for (int i = 0; i < frames; ++i) {
        const bool skip = denoiseLast && i != frames - 1;
        m_lastSkipFlags[size_t(i)] = skip ? 1 : 0;
        core.setFrameImageWanted(!skip);
        core.renderFrame(0, nullptr, nullptr);
    }
    core.setFrameImageWanted(true);

    QListWidgetItem* item = entry->item;
    const int width = core.outputWidth(), height = core.outputHeight();
    // The dimensions come from the core's output, not from the request. Header and pixels lie in
    // one buffer, which loadFromData then reads like a BMP file held in memory.
    std::vector<uint8_t> buffer(size_t(width) * size_t(height) * 4u + kBmpHeaderBytes, 0);
    writeBmpHeader(buffer.data(), width, height);
    if (item && core.hasOutputResources() && scene->brokenState() == 0) {
        nebx::ImageSaveOptions options;
        options.keepAlpha = 0;
        QPixmap pixmap;
        if (core.grabFrame(buffer.data() + kBmpHeaderBytes, true, options) &&
            pixmap.loadFromData(buffer.data(), uint(buffer.size()))) {
            QIcon picture(pixmap);
            picture.addPixmap(pixmap, QIcon::Selected);
            item->setIcon(picture);
            item->setData(kThumbnailPixmapRole + request.columns, pixmap);
        }
    }
    std::vector<uint8_t>().swap(buffer);
    scene->edits().setThumbnailTargetMaterial(nebx::kInvalidMaterialIndex);
    // The generation is read here, after any loading of the preview scene above, and not taken
    // from the time the request was made.
    if (item) item->setData(kThumbnailStampRole + request.columns, qlonglong(m_thumbnailGeneration));
    logInfo("Rendering thumbnail for material '%s' with resolution %dx%d took %d ms.",
            request.material->identity.name.c_str(), width, height, int(timer.lap(1)));
    return true;
}

}  // namespace kestrix
