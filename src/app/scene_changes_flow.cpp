// The scene-changes file flows of the application: saving the user's changes to a scene,
// reopening them with their scene or onto the open one and replaying them, the defaults file,
// the default environment of scenes that bring none, closing a scene, and the bookkeeping of
// what the user changed on the scene's objects.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_object_tree.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/os/user_folders.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/animation/app_timeline.h"
#include "src/animation/camera_config.h"
#include "src/animation/camera_props.h"
#include "src/app/app_message_box.h"
#include "src/app/app_services.h"
#include "src/app/astrel_client.h"
#include "src/app/camera_controller.h"
#include "src/app/loaded_scene.h"
#include "src/app/native_paths.h"
#include "src/app/scene_changes_state.h"
#include "src/app/scene_file_app_host.h"
#include "src/app/scene_file_controller.h"
#include "src/app/scene_file_names.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/editing/appended_file_record.h"
#include "src/editing/object_records.h"
#include "src/editing/undo_stack.h"
#include "src/import/camera_conversion.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/scene_changes/config_file.h"
#include "src/scene_changes/config_json.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "tamiro.pb.h"

namespace kestrix {

namespace {

constexpr const char* kDefaultsFileName = "defaults.kestrix";
constexpr uint32_t kReplayPause = 8;

// Raised while a load applies a file, so that nested loads ask nothing; console mode never asks.
int& questionSuppression() {
    static int counter = consoleMode ? 1 : 0;
    return counter;
}

bool isFile(const QString& path) {
    PathStatus status;
    return !path.isEmpty() && statPath(pathToBytes(path), status) && status.regular;
}

// The canonical folder of a file, "" when it cannot be resolved. Through the path's bytes:
// QFileInfo would lose a folder's that are not UTF-8.
QString canonicalFolder(const QString& file) {
    if (file.isEmpty()) return QString();
    char* resolved = ::realpath(folderOfPath(pathToBytes(file)).constData(), nullptr);
    if (!resolved) return QString();
    const QString folder = pathFromBytes(resolved);
    ::free(resolved);
    return folder;
}

QString fileNameOf(const QString& path) {
    QString p = path;
    p.replace('\\', '/');
    return p.mid(p.lastIndexOf('/') + 1);
}

bool hasExtension(const QString& path, std::initializer_list<const char*> extensions) {
    const QString suffix = QFileInfo(fileNameOf(path)).suffix().toLower();
    for (const char* e : extensions)
        if (suffix == e) return true;
    return false;
}

// The interchange formats the scene import takes besides its own.
bool isInterchangeScene(const QString& path) {
    return hasExtension(
        path, {"fbx", "obj", "gltf", "glb", "dae", "3ds", "ply", "stl", "usd", "usda", "usdc", "usdz"});
}

// Whether a file's path names it from the root of a drive or file system, here or on Windows.
bool isAbsoluteName(const QString& path) {
    QString portable = path;
    portable.replace('\\', '/');
    return QDir::isAbsolutePath(portable) || (portable.size() > 1 && portable[1] == ':');
}

// The name a changes file gives a file in its own folder, or below it, is from there: the
// folder moved or copied elsewhere opens the file that came with it, not the one it left. Any
// other file keeps its whole path.
QString nameFromChangesFile(const QString& changesFile, QString path) {
    // A file opened by a relative name (from the command line) is named from the current folder.
    if (QDir::isRelativePath(path) && !isAbsoluteName(path) && QFileInfo::exists(path))
        path = QFileInfo(path).absoluteFilePath();
    if (!QDir::isAbsolutePath(path)) return path;
    const QString relative = QDir(QFileInfo(changesFile).absolutePath()).relativeFilePath(path);
    if (QDir::isRelativePath(relative) && relative != QLatin1String("..") &&
        !relative.startsWith(QLatin1String("../")))
        return relative;
    return path;
}

// A file a changes file names that is not where the name says: the name's last folders below
// folder, longest first, down to the file's name alone. A folder moved with the changes file
// in it keeps the files below it at the same places.
QString findBelow(const QString& folder, const QString& path) {
    if (folder.isEmpty()) return QString();
    QString portable = path;
    portable.replace('\\', '/');
    const QStringList parts = portable.split('/', Qt::SkipEmptyParts);
    for (int first = 1; first < parts.size(); ++first) {
        const QString candidate = folder + "/" + parts.mid(first).join('/');
        if (isFile(candidate)) return candidate;
    }
    return parts.size() == 1 && isFile(folder + "/" + parts[0]) ? folder + "/" + parts[0] : QString();
}

nebx::Transform toTransform(const float* frame) {
    nebx::Transform t;
    std::memcpy(static_cast<void*>(&t), frame, sizeof t);
    return t;
}

}  // namespace

// ---- The state the flows keep, and what the file's sections need of the application

void SceneFileController::SceneChanges::restoreCameraGroups(
    const std::vector<nebx::CameraGroupRecord>& groups) {
    cameraGroups = groups;
    if (host.mainWindow()) host.mainWindow()->restoreCameraGroups(groups);
}

nebx::CameraConfig* SceneFileController::SceneChanges::findCameraConfig(const QString& name) {
    return host.findCameraConfig(name);
}
nebx::CameraAnimation* SceneFileController::SceneChanges::createCameraAnimation(nebx::CameraConfig* camera) {
    return host.createCameraAnimation(camera);
}
nebx::CameraTransitionAnimation* SceneFileController::SceneChanges::createCameraTransition(
    nebx::CameraAnimation* from) {
    return host.createCameraTransition(from);
}
nebx::NullAnimation* SceneFileController::SceneChanges::createNullAnimation() {
    return host.createNullAnimation();
}
void SceneFileController::SceneChanges::onTimelineResolutionChange(int32_t width, int32_t height,
                                                                   bool fromFile) {
    host.onTimelineResolutionChange(width, height, fromFile);
}

SceneFileController::SceneChanges& SceneFileController::sceneChanges() {
    if (!m_sceneChanges) m_sceneChanges = {new SceneChanges(m_host), [](SceneChanges* s) { delete s; }};
    return *m_sceneChanges;
}

nebx::SceneChangesApp& SceneFileController::sceneChangesApp() { return sceneChanges(); }

void SceneFileController::setConfigSaveFactory(ConfigSaveFactory factory) {
    sceneChanges().saveFactory = std::move(factory);
}
void SceneFileController::setExecutableFolder(const QString& folder) {
    sceneChanges().executableFolder = folder;
}
QString SceneFileController::executableFolder() const {
    if (m_sceneChanges && !m_sceneChanges->executableFolder.isEmpty())
        return m_sceneChanges->executableFolder;
    return QCoreApplication::applicationDirPath();
}

QString SceneFileController::SceneChanges::localFile(const QString& folder, const QString& name) {
    if (folder.isEmpty() || name.isEmpty()) return QString();
    if (isFile(folder + "/" + name)) return folder + "/" + name;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QString match;
    for (const QString& e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (!match.isEmpty()) return QString();  // ambiguous
        match = e;
    }
    return match.isEmpty() ? QString() : folder + "/" + match;
}

nebx::AdditionalOptions SceneFileController::SceneChanges::additionalOptions() const {
    nebx::AdditionalOptions o;
    o.editor = editor;
    if (const AppMainWindow* w = host.mainWindow()) w->readAnimationEditorSettings(o.editor);
    o.editor.currentTime = host.timeline().tracks.time();
    o.editor.playbackSpeed = host.timeline().tracks.speed();
    o.editor.frameRate = host.timeline().tracks.fps();
    if (const SceneProps* p = host.sceneProps()) {
        o.autoUpdateDynamicObjects = p->autoUpdateDynamicObjects();
        o.camMoveSpeed = float(p->camMoveSpeed());
        o.camCollisionsUI = p->camCollisionsUI();
        o.camAvatarHeight = float(p->camAvatarHeight());
        o.camStepHeightRatio = float(p->camStepHeightRatio());
    }
    if (const AppProps* a = host.appProps()) o.numTestAASamples = a->numTestAASamples();
    return o;
}

void SceneFileController::SceneChanges::applyAdditionalOptions(const nebx::AdditionalOptions& o,
                                                               bool afterReplay) {
    if (afterReplay) {
        editor = o.editor;
        nebx::AnimationGroupParallel& tracks = host.timeline().tracks;
        if (o.editor.frameRate > 0.0) tracks.setFps(o.editor.frameRate, false);
        tracks.setSpeed(o.editor.playbackSpeed);
        tracks.setTime(o.editor.currentTime);
        if (AppMainWindow* w = host.mainWindow()) w->showAnimationEditorSettings(o.editor);
        return;
    }
    if (SceneProps* p = host.sceneProps()) {
        p->setAutoUpdateDynamicObjects(o.autoUpdateDynamicObjects);
        p->setCamMoveSpeed(o.camMoveSpeed);
        p->setCamCollisionsUI(o.camCollisionsUI);
        p->setCamAvatarHeight(o.camAvatarHeight);
        p->setCamStepHeightRatio(o.camStepHeightRatio);
    }
    if (AppProps* a = host.appProps()) a->setNumTestAASamples(o.numTestAASamples);
}

bool SceneFileController::checkAssets() {
    std::vector<AstrelDownloadInfo> missing;
    int64_t total = 0;
    bool any = false;
    for (const nebx::AppendedFileRecord& r : importList) {
        if (!r.astrel) continue;
        any = true;
        status(QString("Checking asset %1...").arg(r.fileName), 10000, true);
        QString id;
        uint32_t revision = 0;
        splitPackageKey(r.fileName, id, revision);
        AstrelDownloadInfo info;
        if (m_host.astrelClient().packageDownloadInfo(id, int(revision), info)) {
            if (info.key.isEmpty()) info.key = r.fileName;
            total += info.totalSize;
            missing.push_back(info);
        }
    }
    if (any) status(QString(), 0, false);
    if (!any || m_host.astrelClient().serviceRunning())
        m_host.ensureAstrelPackages(missing, total);
    else if (!consoleMode)
        warn("Morvek Astrel Error",
             "The scene references Astrel assets, but the Astrel service is offline.\n"
             "These assets will not work. Restart the service and reload.",
             false);
    return any;
}

// ---- Questions and reports: console mode answers each by its default and prints its text.

int SceneFileController::ask(const QString& title, const QString& text, int buttons, int consoleAnswer,
                             AppMessageKind kind) {
    if (consoleMode) {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
        return consoleAnswer;
    }
    AppMainWindow* w = m_host.mainWindow();
    const int answer = showAppMessageBox(w ? w->window() : nullptr, title, text, buttons, kind);
    // A box nobody could answer was told in the log; the question takes the console's answer.
    return answer == kButtonCancel && nobodyAnswersBoxes() ? consoleAnswer : answer;
}

void SceneFileController::warn(const QString& title, const QString& text, bool printInConsole) {
    if (consoleMode) {
        if (printInConsole) ask(title, text, kButtonOk, kButtonOk, AppMessageKind::Warning);
        return;
    }
    ask(title, text, kButtonOk, kButtonOk, AppMessageKind::Warning);
}

void SceneFileController::status(const QString& text, int timeoutMs, bool processEvents) {
    if (AppMainWindow* w = m_host.mainWindow()) w->showStatusMessage(text, timeoutMs);
    if (processEvents) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---- Camera settings between the scene settings and the file

namespace {

nebx::CameraSettings cameraSettingsOf(const SceneProps& p) {
    nebx::CameraSettings s;
    s.cameraType = p.camType();
    nebx::CameraParams& c = s.params;
    c.metersScale = float(p.renderMetersScale());
    c.fieldOfView = float(p.camFov());
    c.orthographicWidth = float(p.camOrthoWidth());
    c.useFieldOfView = p.camUseFov() ? 1 : 0;
    c.filmGateMm = float(p.camFilmGateMM());
    c.focalLengthMm = float(p.camFocalLengthMM());
    c.zoom = float(p.camZoomFactor());
    c.verticalTiltCorrect = p.camVertTiltCorrection() ? 1 : 0;
    c.verticalTilt = float(p.camVertTilt());
    c.horizontalTilt = float(p.camHorTilt());
    c.verticalShift = float(p.camVertShift());
    c.horizontalShift = float(p.camHorShift());
    c.depthOfField = p.camDof() ? 1 : 0;
    c.apertureOverride = p.camApertureSizeOverride() ? 1 : 0;
    c.apertureMm = float(p.camApertureSizeMM());
    c.focusDistance = float(p.camFocusDistance());
    c.fNumber = float(p.camFNumber());
    c.iso = float(p.camISO());
    c.shutterSpeed = float(p.camShutterSpeed());
    c.exposureMode = p.camExposureMode();
    c.exposureValue = float(p.camExposureValue());
    const QColor wb = p.camWhiteBalance();
    c.whiteBalance[0] = float(wb.redF()), c.whiteBalance[1] = float(wb.greenF()),
    c.whiteBalance[2] = float(wb.blueF());
    c.centerBias = float(p.camDofCenterBias());
    c.anisotropy = float(p.camDofAniso());
    c.polygonalAperture = p.camDofPolygonal() ? 1 : 0;
    c.apertureSides = p.camDofNumSides();
    c.apertureRotation = float(p.camDofRotation());
    c.clipping = p.camClipEnabled() ? 1 : 0;
    c.clipNear = float(p.camClipNear());
    c.clipFar = float(p.camClipFar());
    c.moveSpeed = float(p.camMoveSpeed());
    c.collisions = p.camCollisionsUI() ? 1 : 0;
    c.eyeHeight = float(p.camAvatarHeight());
    c.stepHeightRatio = float(p.camStepHeightRatio());
    c.heightTolerance = float(p.camHeightTolerance());
    c.gravity = float(p.camGravity());
    return s;
}

void applyCameraSettings(SceneProps& p, const nebx::CameraSettings& s) {
    p.setCamType(s.cameraType);
    nebx::applyCameraParams(p, s.params);
}

}  // namespace

// ---- Collecting what the user changed

void SceneFileController::collectObjectChanges(nebx::ObjectTransformTable& transforms,
                                               nebx::ObjectPivotTable& pivots,
                                               nebx::ObjectVisibilityTable& visibility) {
    nebx::Scene* scene = m_host.core() ? m_host.core()->scene() : nullptr;
    if (!scene) return;
    const nebx::SceneObjectTree& tree = scene->objectTree();
    nebx::ObjectRecordTable& records = m_host.objectRecords();
    for (int32_t i = 0; i < tree.count(); ++i) {
        if (tree.isDeleted(i)) continue;
        const nebx::ObjectRecord* r = records.find(i);
        if (!r) continue;
        const bool isNew =
            scene->edits().newObjects().find(uint32_t(i)) != scene->edits().newObjects().capacity();
        // A temporary object (a preview, an undone copy) is not saved, nor anything of it.
        if (scene->isObjectTemporary(i)) continue;
        if (r->flags & nebx::ObjectRecord::kTransformChanged || isNew) {
            nebx::ObjectTransformEntry e;
            e.objectIndex = i;
            e.transform = tree.worldTransform(i);
            transforms.add(e);
        }
        if (r->flags & nebx::ObjectRecord::kPivotChanged) {
            nebx::ObjectPivotEntry e;
            e.objectIndex = i;
            const float* p = tree.objects[i].pivot;
            e.pivot = {p[0], p[1], p[2]};
            pivots.add(e);
        }
        if (r->flags & nebx::ObjectRecord::kVisibilityChanged) {
            nebx::ObjectVisibilityEntry e;
            e.objectIndex = i;
            e.visible = (r->flags & nebx::ObjectRecord::kVisible) != 0;
            visibility.add(e);
        }
    }
}

void SceneFileController::collectModifiedMaterialAssignments(nebx::TableOfModifiedMaterialAssignment& table) {
    QElapsedTimer timer;
    timer.start();
    table.entries.clear();
    nebx::ObjectRecordTable& records = m_host.objectRecords();
    nebx::Scene* scene = m_host.core() ? m_host.core()->scene() : nullptr;
    for (int32_t i = 0; i < records.count(); ++i) {
        const nebx::ObjectRecord* r = records.find(i);
        if (!(r->flags & nebx::ObjectRecord::kMaterialChanged)) continue;
        // A temporary object (an undone copy, which keeps its source's record) is no part of
        // the saved scene or of a state.
        if (scene && scene->isObjectTemporary(i)) continue;
        // Every negative index is a BRDF material: only kNoMaterial is none.
        if (r->directMaterial == nebx::kNoMaterial && r->subtreeMaterial == nebx::kNoMaterial) continue;
        nebx::MaterialAssignmentEntry e;
        e.objectIndex = i;
        e.directMaterial = r->directMaterial;
        e.subtreeMaterial = r->subtreeMaterial;
        table.entries.add(e);
    }
    if (timer.elapsed() > 10)
        logInfo("Collecting modified material assignments took %d ms.", int(timer.elapsed()));
}

void SceneFileController::collectModifiedMaterialNames(TsUtils::Table<int32_t>& materials,
                                                       const nebx::TableOfModifiedMaterialAssignment& table) {
    materials.clear();
    std::set<int32_t> seen;
    auto add = [&](int32_t m) {
        if (m != nebx::kNoMaterial && seen.insert(m).second) materials.add(m);
    };
    auto addTable = [&](const nebx::TableOfModifiedMaterialAssignment& t) {
        for (const nebx::MaterialAssignmentEntry& e : t.entries)
            add(e.directMaterial), add(e.subtreeMaterial);
    };
    addTable(table);
    for (const auto& [name, sub] : m_host.sceneStates().store.materialAssignmentSubStates)
        if (sub) addTable(*sub);
}

void SceneFileController::restoreMaterialAssignments(const nebx::TableOfModifiedMaterialAssignment& table) {
    QElapsedTimer timer;
    timer.start();
    nebx::Scene* scene = m_host.core() ? m_host.core()->scene() : nullptr;
    nebx::ObjectRecordTable& records = m_host.objectRecords();
    auto assign = [&](const TsUtils::Table<int32_t>& ids, int32_t material) {
        if (!scene || ids.count() == 0) return;
        TsUtils::Table<int32_t> one{1};
        one.add(material);
        scene->assignMaterialToObjects(ids, one);
    };
    // Back to the scene file's materials first.
    SceneChanges& s = sceneChanges();
    for (int32_t i = 0; i < records.count(); ++i) {
        nebx::ObjectRecord* r = records.find(i);
        const auto loaded = s.loadedMaterials.find(i);
        const int32_t original = loaded == s.loadedMaterials.end() ? r->directMaterial : loaded->second;
        if (r->directMaterial != original) {
            r->directMaterial = original;
            TsUtils::Table<int32_t> ids{1};
            ids.add(i);
            assign(ids, original);
        }
        r->subtreeMaterial = nebx::kNoMaterial;
        r->flags &= ~nebx::ObjectRecord::kMaterialChanged;
    }
    for (const nebx::MaterialAssignmentEntry& e : table.entries) {
        nebx::ObjectRecord* r = records.find(e.objectIndex);
        if (!r) continue;  // outside the per-object table
        // The subtree's material first, then the object's own on top of it.
        if (e.subtreeMaterial != nebx::kNoMaterial) {
            TsUtils::Table<int32_t> ids{100};
            if (scene) {
                std::vector<uint8_t> marks(size_t(scene->objectTree().count()), 0);
                scene->objectTree().collectSubtree(e.objectIndex, ids, false, marks.data(),
                                                   int32_t(marks.size()));
            }
            assign(ids, e.subtreeMaterial);
            // Every object below shows it now, which the next restore must take back.
            for (int32_t id : ids)
                if (nebx::ObjectRecord* below = records.find(id)) below->directMaterial = e.subtreeMaterial;
            r->subtreeMaterial = e.subtreeMaterial;
            r->flags |= nebx::ObjectRecord::kMaterialChanged;
        }
        if (e.directMaterial != nebx::kNoMaterial) {
            TsUtils::Table<int32_t> ids{1};
            ids.add(e.objectIndex);
            assign(ids, e.directMaterial);
            r->directMaterial = e.directMaterial;
            r->flags |= nebx::ObjectRecord::kMaterialChanged;
        }
    }
    if (timer.elapsed() > 10)
        logInfo("Restoring saved material assignments took %d ms.", int(timer.elapsed()));
}

void SceneFileController::noteDeletedObject(int object) {
    nebx::Scene* scene = m_host.core() ? m_host.core()->scene() : nullptr;
    if (!scene || !scene->objectTree().inRange(object) || scene->objectTree().isDeleted(object)) return;
    nebx::DeletedObjectEntry e;
    e.objectIndex = object;
    e.path = scene->objectTree().objectPath(object);
    sceneChanges().deleted.add(e);
}

void SceneFileController::noteSceneFileMaterials(int id) {
    nebx::Scene* scene = m_host.core() ? m_host.core()->scene() : nullptr;
    if (!scene || !scene->objectTree().inRange(id)) return;
    TsUtils::Table<int32_t> ids{100};
    std::vector<uint8_t> marks(size_t(scene->objectTree().count()), 0);
    scene->objectTree().collectSubtree(id, ids, false, marks.data(), int32_t(marks.size()));
    SceneChanges& s = sceneChanges();
    nebx::ObjectRecordTable& records = m_host.objectRecords();
    for (int32_t i : ids)
        if (const nebx::ObjectRecord* r = records.find(i);
            r && !(r->flags & nebx::ObjectRecord::kMaterialChanged))
            s.loadedMaterials.emplace(i, r->directMaterial);
}

// ---- Saving

bool SceneFileController::saveConfig(const TsUtils::CharString& path, bool defaultsOnly, bool statisticsOnly,
                                     bool withCamera) {
    m_saveFailure.clear();
    // The path's bytes as they are: a name that is not UTF-8 must not lose them.
    QString file = pathFromBytes(path.c_str());
    if (file.isEmpty() && !statisticsOnly) {
        if (!m_host.sceneProps() || m_host.sceneProps()->filenameScene().isEmpty()) return false;
        file = withSceneExtension(m_host.sceneProps()->filenameScene(), QStringLiteral("kestrix"));
    }
    SceneChanges& s = sceneChanges();
    nebx::ObjectTransformTable transforms{100};
    nebx::ObjectPivotTable pivots{100};
    nebx::ObjectVisibilityTable visibility{100};
    nebx::TableOfModifiedMaterialAssignment materials;
    TsUtils::Table<int32_t> materialNames{100};
    if (!defaultsOnly) {
        collectObjectChanges(transforms, pivots, visibility);
        collectModifiedMaterialAssignments(materials);
        collectModifiedMaterialNames(materialNames, materials);
    }
    int32_t lightsWritten = 0;
    bool ok = true;
    if (!statisticsOnly) {
        nebx::TamiroCore* core = m_host.core() ? m_host.core()->tamiroCore() : nullptr;
        if (!core || !core->rendererOptions() || !core->postProcessOptions()) {
            logError("Error writing %s: %s", pathToBytes(file).constData(), "no scene is open");
            return false;
        }
        std::unique_ptr<nebx::ConfigSave> writer =
            s.saveFactory ? s.saveFactory(core) : std::make_unique<nebx::ConfigSaveImpl>(core);
        // The images, colour tables and profiles in the file's folder are named from there.
        writer->setFileName(pathToBytes(file).constData());
        nebx::Scene* scene = core->scene();
        nebx::CameraState* camera = scene ? scene->activeCameraState() : nullptr;
        if (withCamera || defaultsOnly) {
            QPixmap thumbnail;
            const QSize size = m_host.renderResolution();
            if (size.width() > 0 && size.height() > 0 &&
                qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
                // The alpha the renderer leaves is no part of a thumbnail.
                QImage image(size, QImage::Format_RGB32);
                if (m_host.core()->copyFinalImage(image.bits(), size.width(), size.height())) {
                    QScreen* screen = m_host.mainWindowScreen();
                    if (!screen) screen = QGuiApplication::primaryScreen();
                    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
                    thumbnail = QPixmap::fromImage(
                        nebx::CameraConfig::thumbnailImage(image, QSize(int(144 * ratio), int(81 * ratio))));
                    thumbnail.setDevicePixelRatio(ratio);
                }
            }
            const nebx::Transform frame =
                camera ? toTransform(&camera->frame[0][0]) : nebx::Transform::identity();
            writer->addCamera(cameraSettingsOf(*m_host.sceneProps()), frame,
                              camera ? camera->rollAngle : 0.0f, defaultsOnly, thumbnail);
        }
        writer->addOptions(*core->rendererOptions(), *core->postProcessOptions(), s.additionalOptions());
        if (!defaultsOnly) {
            const QString root = nameFromChangesFile(file, m_host.sceneProps()->filenameMainTsScene());
            if (!root.isEmpty())
                writer->addRootFile(pathBytesAsLatin1(root).toUtf8().constData(),
                                    m_host.sceneProps()->mainSceneLoopAnimation());
            // First: the saved scene may go into the list of states, and the cameras and the
            // timeline written below name states by their place in it.
            m_host.sceneStates().captureSavedScene();
            writer->addCameras(m_host.savedCameras());
            std::vector<nebx::CameraGroupRecord> groups = s.cameraGroups;
            if (m_host.mainWindow()) m_host.mainWindow()->cameraGroupRecords(groups);
            writer->addCameraGroups(groups);
            // The appended files are named as the root is, so that they move with it, and their
            // bytes that are not UTF-8 are written as the root's are.
            std::vector<nebx::AppendedFileRecord> imports = importList;
            for (nebx::AppendedFileRecord& r : imports)
                if (!r.astrel) r.fileName = pathBytesAsLatin1(nameFromChangesFile(file, r.fileName));
            writer->addImports(imports);
            writer->addNewObjects();
            writer->addSceneGraph();
            writer->addTransforms(transforms, pivots);
            writer->addVisibility(visibility);
            lightsWritten = writer->addLights();
            std::set<int32_t> named;
            for (int32_t i = 0; i < materialNames.count(); ++i) named.insert(materialNames[i]);
            writer->addMaterials(materials, &named);
            writer->addDeleted(s.deleted);
            const QSize playback = m_host.playbackResolution();
            writer->addAnimation(m_host.timeline(), playback.width(), playback.height(), s);
            writer->addSceneStates(m_host.sceneStates());
        }
        const TsUtils::ErrorCode error = writer->save(pathToBytes(file).constData());
        if (error.isError()) {
            logError("Error writing %s: %s", pathToBytes(file).constData(), error.toString().c_str());
            m_saveFailure = QString::fromUtf8(nebx::saveFailureReason(error).c_str());
            ok = false;
        }
    }
    if (!defaultsOnly && m_host.telemetry().optIn) {
        EventSceneSave& event = m_host.telemetry().sceneSave();
        event.set_no_save(statisticsOnly);
        m_host.fillRenderSettingsUsage(*event.mutable_settings());
        event.set_changed_positions(uint32_t(transforms.count()));
        event.set_changed_visibility(uint32_t(visibility.count()));
        event.set_changed_mtls(uint32_t(materials.count()));
        // A close's counts name no lights: nothing was written.
        event.set_changed_lights(ok && !statisticsOnly ? uint32_t(lightsWritten) : 0u);
        event.set_merged_scenes(uint32_t(importList.size()));
        uint32_t savedCameras = 0;
        for (nebx::CameraConfig* c : m_host.savedCameras())
            if (c->sceneCameraIndex < 0) ++savedCameras;
        event.set_saved_cameras(savedCameras);
        event.set_changed_pivots(uint32_t(pivots.count()));
        event.set_deleted_objects(uint32_t(s.deleted.count()));
        event.set_added_astrel_unique(uint32_t(m_astrelPackages.size()));
        m_host.telemetry().sendSceneSave();
    }
    return ok;
}

// ---- Loading

bool SceneFileController::loadConfig(const QString& path, bool openRoot, bool withCameras) {
    const QByteArray fileBytes = pathToBytes(path);
    m_host.loadedScene().recordConfigFile(fileBytes);
    SceneChanges& s = sceneChanges();
    ++configLoadDepth;
    ++m_host.undoSuspended();
    nebx::TamiroCore* const readerCore = m_host.core() ? m_host.core()->tamiroCore() : nullptr;
    std::unique_ptr<nebx::ConfigLoad> reader =
        s.loadFactory ? s.loadFactory(readerCore) : nebx::createConfigLoad(readerCore);
    nebx::Transform transform = nebx::Transform::identity();
    float roll = 0.0f;
    bool result = false;
    bool raised = false;
    bool reachCamera = true;
    const QString fileName = QFileInfo(path).fileName();

    const TsUtils::ErrorCode error = reader->load(fileBytes.constData());
    const bool newer = error.isOk() && reader->isNewerVersion();
    const bool askNewer = newer && questionSuppression() == 0 && !consoleMode && (openRoot || withCameras);
    if (error.isError()) {
        logError("Error loading Kestrix file %s: %s", fileBytes.constData(), error.toString().c_str());
        m_unreadPath = path;
        m_changesReadError = QString::fromUtf8(error.first()->message);
        // Opened as a document, it is what the user asked for: without a word nothing seemed to
        // happen at all.
        if (openRoot)
            warn("Error loading .kestrix file",
                 QString("%1 could not be read:\n\n%2").arg(fileName, m_changesReadError), false);
    } else if (askNewer && ask("Load config or abort",
                               "The Kestrix file was saved with a newer incompatible version of Kestrix.\n"
                               "Loading it in this version may work incorrectly.\nLoad it anyway?",
                               kButtonYes | kButtonNo, kButtonYes, AppMessageKind::Question) != kButtonYes) {
        reachCamera = false;
    } else {
        // Unasked (a job, the defaults file, a nested load), the reading of a newer file is
        // still named: it may miss or misread what that version wrote.
        if (newer && !askNewer)
            logWarning("Warning: %s was saved by a newer version of Kestrix; it may be read incorrectly.",
                       fileBytes.constData());
        ++questionSuppression();
        raised = true;
        bool apply = !openRoot;
        // Opened as a new scene: the empty scene took the reset values before the file applied.
        bool newScene = false;
        if (openRoot) {
            TsUtils::CharString rootName;
            bool loop = false;
            reader->loadRootFile(rootName, loop);
            QString root = QString::fromUtf8(rootName.c_str());
            // A file written by hand (the bundled samples' own) names no root: the scene of its
            // name beside it is its scene, as that scene's load takes this file. Asked whether
            // to start an empty scene instead, the user got the file's changes on nothing.
            // Such a file chose no looping either: the scene loads as opened directly.
            const QString sibling = withSceneExtension(path, QStringLiteral("tsscene"));
            const bool derived = root.isEmpty() && isFile(sibling);
            if (derived) root = fileNameOf(sibling);
            if (root.isEmpty()) {
                int answer = kButtonYes;
                if (!consoleMode)
                    answer = ask(
                        "Load as new scene?",
                        "The file is not associated with a tsscene or other supported file.\n"
                        "Press Yes to open it as a new scene.\nPress No to apply it to the current scene.",
                        kButtonYes | kButtonNo | kButtonCancel, kButtonYes, AppMessageKind::Question);
                // Keeping the open scene at the question about its unsaved changes cancels:
                // applied to it, the file would also have taken over its name, so that the
                // next save wrote that scene over the file.
                if (answer == kButtonYes && !onFileNew()) answer = kButtonCancel;
                if (answer == kButtonYes) {
                    m_host.sceneProps()->setFilenameScene(path);
                    // The new scene is this file's: what it names by a relative path (a colour
                    // table, a background) lies beside it, as its root file would, not beside
                    // the scene before.
                    if (nebx::Scene* fresh = m_host.core() ? m_host.core()->scene() : nullptr)
                        fresh->assets().setResolverSceneFile(fileBytes.constData());
                    apply = true;
                    newScene = true;
                } else if (answer == kButtonNo) {
                    apply = true;
                }
            } else if (root.endsWith(".tsscene", Qt::CaseInsensitive) || isInterchangeScene(root) ||
                       hasExtension(root, {"tsmesh", "abc"})) {
                logInfo("Kestrix file '%s' has associated root file: '%s'", fileBytes.constData(),
                        root.toUtf8().constData());
                const QString folder = canonicalFolder(path);
                const auto resolve = [&](const QString& name) {
                    QString portable = name;
                    portable.replace('\\', '/');
                    const bool absolute =
                        QDir::isAbsolutePath(portable) || (portable.size() > 1 && portable[1] == ':');
                    // A relative name is the file's own: a scene of that name in the current
                    // folder (where the program happened to start) is another scene.
                    const QString beside = absolute || folder.isEmpty() ? QString() : folder + "/" + portable;
                    if (isFile(beside)) return beside;
                    if (isFile(name)) return name;
                    if (!absolute) return QString();
                    const QString local = s.localFile(folder, fileNameOf(portable));
                    if (!local.isEmpty())
                        logWarning(
                            "Original root path not found, but filename exists locally. Using local file %s",
                            pathToBytes(local).constData());
                    return local;
                };
                // A path whose bytes are not UTF-8 was written with those bytes read as Latin-1.
                QString found = resolve(root);
                if (const QString raw = latin1AsPathBytes(root); found.isEmpty() && raw != root)
                    found = resolve(raw);
                if (found.isEmpty()) {
                    logError("Error: failed to find root file. Aborting.");
                    warn("Error loading .kestrix file",
                         QString("The root file specified by %1 is missing:\n\n\"%2\"").arg(fileName, root),
                         true);
                } else {
                    // The file's loop choice is the load's loop mode, never a live-link mode;
                    // without a root of its own the application's setting decides (mode 0).
                    loadScene(found, path, false, 0, derived ? 0 : (loop ? 2 : 1));
                    result = !m_host.loadedScene().failed();
                    if (result) {
                        m_host.sceneProps()->setFilenameMainTsScene(found);
                        if (!derived) m_host.sceneProps()->setMainSceneLoopAnimation(loop);
                    }
                }
            } else {
                // A job says so too: its failure alone gave no reason.
                logError("Error: the root file of %s is not a scene file: %s", fileBytes.constData(),
                         rootName.c_str());
                warn("Error loading scene",
                     "Kestrix file refers to a main scene file that is not a tsscene.\nLoading aborted.",
                     true);
            }
        }
        if (apply) {
            nebx::AdditionalOptions additional = s.additionalOptions();
            // The frame rate is the file's alone (its timeline's, or an older file's own member):
            // the rate of the moment, put back after the replay, would undo the timeline's.
            additional.editor.frameRate = 0.0;
            nebx::CameraSettings viewport = cameraSettingsOf(*m_host.sceneProps());
            reader->loadCamera(viewport, transform, roll);
            applyCameraSettings(*m_host.sceneProps(), viewport);
            nebx::TamiroCore* core = m_host.core() ? m_host.core()->tamiroCore() : nullptr;
            if (core && core->rendererOptions() && core->postProcessOptions())
                reader->loadOptions(*core->rendererOptions(), *core->postProcessOptions());
            reader->loadAdditionalOptions(additional);
            s.applyAdditionalOptions(additional, false);
            if (withCameras) {
                std::vector<nebx::CameraConfig*> cameras;
                reader->loadCameras(cameras, viewport, m_host.cameraParent());
                // A camera of the file's that the load made already (the scene's own cameras,
                // "Original Camera" first) takes the file's values; added again, it came back
                // as "Original Camera #2" after every save and reopen.
                for (nebx::CameraConfig* c : cameras) m_host.addSavedCamera(c, true);
            }
            reader->loadAnimation(m_host.timeline(), s);
            importList.clear();
            replaySceneChanges(*reader, path);
            s.applyAdditionalOptions(additional, true);
            // The file's frame rate, speed and time show in the animation bar.
            if (m_host.mainWindow()) m_host.mainWindow()->updateAnimationControls(m_host.playing());
            // What the new scene opened with is the file's: a reset goes back to it.
            if (newScene && m_host.mainWindow()) m_host.mainWindow()->setCameraResetValues();
            result = true;
        }
    }

    if (reachCamera) {
        if (raised) --questionSuppression();
        nebx::Scene* scene = m_host.core() ? m_host.core()->scene() : nullptr;
        nebx::CameraState* camera = scene ? scene->activeCameraState() : nullptr;
        if (camera) {
            if (!transform.isIdentity()) {
                std::memcpy(&camera->frame[0][0], &transform, sizeof transform);
                // Too far away to trace from: brought back with a word, as a scene file's camera.
                if (nebx::clampFarPosition(*camera, camera->name.c_str(), fileBytes.constData()))
                    scene->stats().countChanged();
                camera->changed = 1;
                m_host.core()->resetAccumulation();
            }
            camera->rollAngle = roll;
            camera->changed = 1;
            m_host.core()->resetAccumulation();
        }
        // The core has no test-mode camera of its own yet: the test settings are what it reads.
        if (m_host.appProps()->featureTestMode()) {
            m_host.appProps()->setSnapshotSamples(m_host.appProps()->numTestAASamples());
            m_host.sceneProps()->setIsTestScene(true);
        }
    }
    reader.reset();
    --m_host.undoSuspended();
    --configLoadDepth;
    return result;
}

// ---- Replaying the recorded changes

void SceneFileController::replaySceneChanges(nebx::ConfigLoad& reader, const QString& path) {
    SceneChanges& s = sceneChanges();
    s.replayFolder = canonicalFolder(path);
    reader.loadImports(importList);
    const bool hadAssets = checkAssets();
    nebx::TamiroCore* core = m_host.core() ? m_host.core()->tamiroCore() : nullptr;
    nebx::PropertyList* options = m_host.core() ? m_host.core()->rendererOptionList() : nullptr;
    const QVariant envIntensity = m_host.core() ? m_host.core()->rendererOption("env_intensity") : QVariant();
    const QVariant envRotation =
        m_host.core() ? m_host.core()->rendererOption("env_tex_rotation") : QVariant();
    (void)options;
    m_host.setPauseFlags(m_host.pauseFlags() | kReplayPause);
    QElapsedTimer timer;
    timer.start();

    reader.loadCameraGroups(s);
    replayImports();
    // The objects made in the application, then the links between objects, once the appended
    // files are in.
    TsUtils::Table<int32_t> newObjects{16};
    reader.loadNewObjects(newObjects);
    reader.loadSceneGraph();
    m_host.setPauseFlags(m_host.pauseFlags() & ~kReplayPause);
    // The panels were filled before the replay: each object it made in the hierarchy joins the
    // object tree with its descendants, under its parent, and the light panels are made, which
    // the load leaves to the file when there is one.
    if (nebx::Scene* made = core ? core->scene() : nullptr) {
        const nebx::SceneObjectTree& tree = made->objectTree();
        const std::set<int32_t> created(newObjects.begin(), newObjects.end());
        for (int32_t id : newObjects) {
            if (!tree.inRange(id) || tree.isDeleted(id)) continue;
            const int32_t parent = tree.objects[id].parent;
            if (parent == -1 || (tree.inRange(parent) && !created.count(parent))) m_host.fillObjectTree(id);
        }
    }
    m_host.createLightsUI();

    // An appended scene brings its own environment settings, as packages do; the file's own
    // values were saved after the appends, so they win.
    if ((hadAssets || !importList.empty()) && m_host.core()) {
        if (envIntensity.isValid()) m_host.core()->setRendererOption("env_intensity", envIntensity);
        if (envRotation.isValid()) m_host.core()->setRendererOption("env_tex_rotation", envRotation);
    }

    nebx::ObjectTransformTable transforms{100};
    nebx::ObjectPivotTable pivots{100};
    nebx::ObjectVisibilityTable visibility{100};
    nebx::DeletedObjectTable deleted{100};
    reader.loadTransforms(transforms, pivots);
    reader.loadVisibility(visibility);
    reader.loadDeleted(deleted);
    bool anyChange = transforms.count() || pivots.count() || visibility.count() || deleted.count();
    nebx::Scene* scene = core ? core->scene() : nullptr;
    nebx::ObjectRecordTable& records = m_host.objectRecords();
    int32_t lights = 0;
    if (scene) {
        // Only objects of this scene: a record is never made for an index a file names.
        const nebx::SceneObjectTree& objects = scene->objectTree();
        for (const nebx::ObjectTransformEntry& e : transforms) {
            if (!objects.inRange(e.objectIndex)) continue;
            TsUtils::Table<int32_t> ids{1};
            ids.add(e.objectIndex);
            scene->setObjectTransform(&ids, reinterpret_cast<const float*>(&e.transform));
            records[e.objectIndex].flags |= nebx::ObjectRecord::kTransformChanged;
        }
        for (const nebx::ObjectPivotEntry& e : pivots) {
            nebx::SceneObjectTree& tree = scene->objectTree();
            if (!tree.inRange(e.objectIndex)) continue;
            std::memcpy(tree.objects[e.objectIndex].pivot, e.pivot.data(), sizeof(float) * 3);
            records[e.objectIndex].flags |= nebx::ObjectRecord::kPivotChanged;
        }
        for (const nebx::ObjectVisibilityEntry& e : visibility) {
            if (!objects.inRange(e.objectIndex)) continue;
            TsUtils::Table<int32_t> ids{1};
            ids.add(e.objectIndex);
            m_host.onObjectsToggleVisibility(&ids, e.visible);
            nebx::ObjectRecord& r = records[e.objectIndex];
            r.flags |= nebx::ObjectRecord::kVisibilityChanged;
            if (e.visible)
                r.flags |= nebx::ObjectRecord::kVisible;
            else
                r.flags &= ~nebx::ObjectRecord::kVisible;
        }
        lights = reader.loadLights();
        if (lights > 0) logInfo("Replaying changes for %d lights.", int(lights));
        nebx::TableOfModifiedMaterialAssignment assignments;
        reader.loadMaterials(mainSceneIndex(), importList, assignments);
        // Counted once the assignments are read: before, the line said no material changed.
        anyChange = anyChange || assignments.count() > 0;
        if (anyChange)
            logInfo(
                "Replaying: %d object position changes; %d pivot changes; %d objects shown/hidden; %d materials "
                "changed; %d objects deleted",
                int(transforms.count()), int(pivots.count()), int(visibility.count()),
                int(assignments.count()), int(deleted.count()));
        if (assignments.count() > 0) restoreMaterialAssignments(assignments);
        for (nebx::DeletedObjectEntry e : deleted) {
            if (!scene->objectTree().inRange(e.objectIndex) || scene->objectTree().isDeleted(e.objectIndex))
                continue;
            e.path = scene->objectTree().objectPath(e.objectIndex);
            m_host.onObjectsDelete(e.objectIndex, false, false);
            s.deleted.add(e);
        }
        m_host.core()->resetAccumulation();
    }
    if (core && core->rendererOptions() && core->postProcessOptions())
        reader.loadSceneStates(*core->postProcessOptions(), *core->rendererOptions(), m_host.sceneStates());
    if (!importList.empty() || anyChange || lights > 0)
        logInfo("Scene changes replayed in %.3fs", double(timer.elapsed()) / 1000.0);
}

void SceneFileController::replayImports() {
    SceneChanges& s = sceneChanges();
    const int count = int(importList.size());
    const bool batch = count > 1;
    int assets = 0, assetSuccesses = 0, fileSuccesses = 0;
    std::set<QString> packages;  // the usage statistics count each package once
    for (int i = 0; i < count; ++i) {
        nebx::AppendedFileRecord& record = importList[size_t(i)];
        logInfo("Replaying scene import: %s", record.fileName.toUtf8().constData());
        status(QString("Importing appended asset %1 of %2...").arg(i + 1).arg(count), 10000, true);
        if (record.astrel) {
            ++assets;
            AstrelImportUserParameters request;
            uint32_t revision = 0;
            splitPackageKey(record.fileName, request.packageId, revision);
            request.revision = int32_t(revision);
            packages.insert(request.packageId);
            request.triplanarMapping = record.triplanar;
            if (m_host.importAstrelAsset(request, record.transform, false, batch, &record, false))
                ++assetSuccesses;
        } else {
            const auto resolve = [&](const QString& written) {
                QString file = written;
                // A relative name is the changes file's own, never one of the current folder.
                const bool absolute = isAbsoluteName(file);
                if (!absolute && !s.replayFolder.isEmpty() && isFile(s.replayFolder + "/" + file)) {
                    file = s.replayFolder + "/" + file;
                } else if (!absolute || !isFile(file)) {
                    QString candidate = findBelow(s.replayFolder, file);
                    if (candidate.isEmpty() && m_host.sceneProps() &&
                        !m_host.sceneProps()->filenameMainTsScene().isEmpty()) {
                        const QString mainFolder =
                            canonicalFolder(m_host.sceneProps()->filenameMainTsScene());
                        const QString name = fileNameOf(file);
                        if (!mainFolder.isEmpty() && isFile(mainFolder + "/" + name))
                            candidate = mainFolder + "/" + name;
                    }
                    if (!candidate.isEmpty()) {
                        logInfo("Imported file %s resolved to %s", pathToBytes(written).constData(),
                                pathToBytes(candidate).constData());
                        // The next save names the file where it was found.
                        file = candidate;
                    } else if (!absolute && !s.replayFolder.isEmpty()) {
                        // Missing: it is not taken from the current folder, and a save elsewhere
                        // still names it from the folder that had it.
                        file = s.replayFolder + "/" + file;
                    }
                }
                return file;
            };
            QString file = resolve(record.fileName);
            // A path whose bytes are not UTF-8 was written with those bytes read as Latin-1.
            if (const QString raw = latin1AsPathBytes(record.fileName);
                raw != record.fileName && !isFile(file)) {
                const QString found = resolve(raw);
                if (isFile(found)) file = found;
            }
            record.fileName = file;
            if (m_host.appendSceneFile(file, record.transform, batch, &record)) ++fileSuccesses;
        }
    }
    if (count > 0) status(QString(), 0, false);
    if (m_host.telemetry().optIn)
        m_host.telemetry().sceneStart().set_num_astrel_unique_restored(uint32_t(packages.size()));
    if (batch)
        if (nebx::TamiroCore* core = m_host.editingCore();
            core && core->scene() && !core->finishLoading(0, true))
            logError("Finishing the replayed imports failed");
    const int failedPackages = assets - assetSuccesses;
    const int failedFiles = count - assets - fileSuccesses;
    if (failedPackages > 0 || failedFiles > 0) {
        // Dropped as an unreadable nested scene is: a job's summary counts what the render lacks.
        if (nebx::TamiroCore* core = m_host.editingCore(); core && core->scene())
            for (int i = 0; i < failedPackages + failedFiles; ++i) core->scene()->stats().countDropped();
        QString text;
        if (failedPackages > 0)
            text = QString("%1 Astrel %2 failed to import")
                       .arg(failedPackages)
                       .arg(failedPackages < 2 ? "package" : "packages");
        if (failedFiles > 0) {
            if (failedPackages > 0) text += "\n\n";
            text += QString("%1 tsscene %2 failed to import")
                        .arg(failedFiles)
                        .arg(failedFiles < 2 ? "file" : "files");
        }
        // A console job has no box to show: the warning reaches its standard error.
        if (consoleMode)
            logWarning("Warning: %s and %s left out of the render",
                       text.replace("\n\n", ", ").toUtf8().constData(),
                       failedPackages + failedFiles > 1 ? "are" : "is");
        else
            warn(failedPackages + failedFiles > 1 ? "Import Errors" : "Import Error", text, false);
    }
}

// ---- The defaults file and the default environment

void SceneFileController::loadDefaultConfig() {
    const QString local = executableFolder() + "/" + kDefaultsFileName;
    if (isFile(local)) {
        if (loadConfig(local, false, false)) logInfo("Default config loaded successfully.");
        return;
    }
    const QString user = QString::fromStdString(kxos::applicationDataFolder()) + "/" + kDefaultsFileName;
    if (isFile(user) && loadConfig(user, false, false)) logInfo("Default config loaded successfully.");
}

bool SceneFileController::saveDefaultConfig() {
    const std::string folder = kxos::applicationDataFolder();
    const QString file = QString::fromStdString(folder) + "/" + kDefaultsFileName;
    if (!QFileInfo::exists(file)) {
        kxos::createFolderPath(folder);
    } else if (!QFile::setPermissions(file,
                                      QFile::permissions(file) | QFile::ReadOwner | QFile::WriteOwner)) {
        logError("Error setting r/w permission for file: %s", file.toUtf8().constData());
    }
    if (!saveConfig(TsUtils::CharString(file.toUtf8().constData()), true, false, false)) return false;
    if (m_host.mainWindow()) m_host.mainWindow()->setCameraResetValues();
    return true;
}

void SceneFileController::prepareDefaultEnvironment() {
    if (!m_host.sceneProps() || !m_host.core()) return;
    if (m_host.sceneProps()->filenameMainTsScene().endsWith(".tsscene", Qt::CaseInsensitive)) return;
    const QString hdr = executableFolder() + "/samples/scene/Assets/Sunny_field_D.hdr";
    if (!isFile(hdr)) return;
    const QVariant current = m_host.core()->rendererOption("env_image_path");
    if (current.isValid() && current.toString().isEmpty())
        m_host.core()->setRendererOption("env_image_path", hdr);
}

// ---- Closing the scene

void SceneFileController::endScene() {
    SceneChanges& s = sceneChanges();
    // The panels let go of the scene's objects first.
    if (m_host.mainWindow()) m_host.mainWindow()->clearScenePanels();
    m_host.endEncoding();
    m_host.undoStack(false).clear();
    m_host.undoStack(true).clear();
    if (m_host.mainWindow()) {
        m_host.mainWindow()->setUndoRedoCaptions(QString(), QString());
        m_host.mainWindow()->setCameraUndoRedoCaptions(QString(), QString());
    }
    // The start-up's empty scene had no start event, so its close has no save either.
    if (m_host.telemetry().optIn && m_host.telemetry().sceneStarted() && m_host.core() &&
        m_host.core()->scene())
        saveConfig(TsUtils::CharString(), false, true, false);
    // After the closing save, as the scene's last event.
    m_host.telemetry().recordSceneEnd();

    if (nebx::Scene* scene = m_host.core() ? m_host.core()->scene() : nullptr) {
        TsUtils::Table<int32_t> none{1};
        scene->selectObjects(none, nebx::kSelectReplace, nullptr, nullptr);
    }
    importList.clear();
    m_host.objectRecords().clear();
    // The states recorded the closed scene's lights and objects.
    m_host.closeSceneStates();
    s.deleted.clear();
    s.loadedMaterials.clear();
    m_host.setPlaying(false);
    // A walkthrough being recorded ends with the scene whose camera it keys, trimmed as a
    // recording the user stops is.
    if (m_host.walkthroughRecording() && m_host.appProps()->autoTrimCamera())
        m_host.cameraController().trimRecordedWalkthrough();
    m_host.setWalkthroughRecording(nullptr);
    // The tool that playback set aside comes back (free look and walking keep theirs).
    m_host.cameraController().updateToolSuspension();
    // The browser lets go of the scene's materials before they are freed.
    if (m_host.mainWindow()) m_host.mainWindow()->clearMaterialBrowser();
    if (m_host.mainWindow()) m_host.mainWindow()->stopCameraRecording();
    if (m_host.mainWindow()) m_host.mainWindow()->clearRenderQueue();
    if (AppProps* props = m_host.appProps(); props->currentTool() == 6 || props->currentTool() == 7)
        props->setCurrentTool(0);
    m_host.forgetPlacement();
    m_host.timeline().closeScene();
    // The camera history that held the running change is gone; an instant change registered
    // without a step is not forgotten by its action.
    m_host.cameraController().clearCameraTransition();
    m_host.deleteSavedCameras();
    s.cameraGroups.clear();
    if (m_host.mainWindow()) m_host.mainWindow()->clearCameraGroups();

    m_host.sceneProps()->setFilenameScene(QString());
    m_host.sceneProps()->setFilenameMainTsScene(QString());
    m_host.sceneProps()->setMainSceneLoopAnimation(false);

    if (m_host.core()) {
        m_host.core()->setRendererOption("env_image_path", QString());
        m_host.core()->setRendererOption("bg_image_path", QString());
        m_host.core()->setPostOption("lut_path", QString());
    }
    m_astrelPackages.clear();
    // The numbered selection sets name objects of the closed scene.
    m_host.cameraController().clearSelectionSets();
    m_host.clearRenderError();
}

}  // namespace kestrix
