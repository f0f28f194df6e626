/*
 * Writes and reads the scene-changes JSON file by passing a shared context and one set of section
 * handlers to each section's code. The save side is filled by add calls in steps: the sections put
 * their records into the context, and save() then joins "changes" to the root, adds the marker and
 * the version, and writes the file. The load side runs the other way: load() or loadFromMemory()
 * parses the document and goes through finishLoad(), after which the section readers take what
 * they need from the root. State that sections depend on, such as the file's folder, the scene and
 * the maps of ids and materials, lives in the context, so the order of calls matters on both
 * sides.
 */
#include "src/scene_changes/config_file.h"

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/os/text_escape.h"
#include "sdkutils/log/log.h"
#include "src/scene_changes/config_sections.h"

namespace nebx {

using TsUtils::ErrorCode;

ConfigSaveImpl::ConfigSaveImpl(TamiroCore* core)
    : m_context(std::make_unique<ConfigSaveContext>(core)), m_sections(std::make_unique<ConfigSections>()) {}

// Defaulted here rather than in the header because unique_ptr needs the complete context and
// section types to delete them, and config_document.h is kept out of general headers.
ConfigSaveImpl::~ConfigSaveImpl() = default;

Scene* ConfigSaveImpl::scene() const { return m_context->scene(); }

// The pointer is kept as it is and not owned, so the scene has to outlive its use here.
void ConfigSaveImpl::setScene(Scene* scene) { m_context->givenScene = scene; }

void ConfigSaveImpl::setMaterials(MaterialManager* materials) { m_context->materials = materials; }

// Call this before adding sections that hold file paths, since portablePath() compares against the
// folder at the time a path is written. The folder is worked out from the text alone, so it need
// not exist yet: with /work as the current directory, "out/../shots/a.json" gives "/work/shots". A
// null or empty path, or a failure of absolute() (reported through the error code, not thrown),
// leaves the folder empty.
void ConfigSaveImpl::setFileName(const char* path) {
    std::error_code error;
    const std::filesystem::path file =
        path && *path ? std::filesystem::absolute(path, error) : std::filesystem::path();
    m_context->fileFolder =
        TsUtils::CharString(std::string_view(file.parent_path().lexically_normal().string()));
}

// These two members go straight into the root, not into "changes". A null name is written as an
// empty string.
void ConfigSaveImpl::addRootFile(const char* fileName, bool loopAnimation) {
    JsonAllocator& a = m_context->allocator();
    addStringMember(m_context->root, "root_filename", TsUtils::CharString(fileName ? fileName : ""), a);
    addBoolMember(m_context->root, "root_loop_animation", loopAnimation, a);
}

void ConfigSaveImpl::addCamera(const CameraSettings& viewport, const Transform& transform, float roll,
                               bool withoutDof, const QPixmap& thumbnail) {
    m_sections->cameras.writeViewport(*m_context, viewport, transform, roll, withoutDof, thumbnail);
}

void ConfigSaveImpl::addCameras(const std::vector<CameraConfig*>& cameras) {
    m_sections->cameras.writeCameras(*m_context, cameras);
}

void ConfigSaveImpl::addCameraGroups(const std::vector<CameraGroupRecord>& groups) {
    m_sections->cameras.writeGroups(*m_context, groups);
}

void ConfigSaveImpl::addOptions(const RendererOptions& renderer, const PostProcessOptions& post,
                                const AdditionalOptions& additional) {
    m_sections->options.write(*m_context, renderer, post, additional);
}

// "material_names" refers to scene files by their position in this list, through importIndexMap,
// so the imports belong before addMaterials().
void ConfigSaveImpl::addImports(const std::vector<AppendedFileRecord>& imports) {
    m_sections->newObjects.writeImports(*m_context, imports);
}

void ConfigSaveImpl::addNewObjects() { m_sections->newObjects.writeNewObjects(*m_context); }

void ConfigSaveImpl::addSceneGraph() { m_sections->newObjects.writeSceneGraph(*m_context); }

void ConfigSaveImpl::addTransforms(const ObjectTransformTable& transforms, const ObjectPivotTable& pivots) {
    m_sections->objectChanges.writeTransforms(*m_context, transforms, pivots);
}

void ConfigSaveImpl::addVisibility(const ObjectVisibilityTable& visibility) {
    m_sections->objectChanges.writeVisibility(*m_context, visibility);
}

int32_t ConfigSaveImpl::addLights() { return m_sections->objectChanges.writeLights(*m_context); }

void ConfigSaveImpl::addMaterials(const TableOfModifiedMaterialAssignment& assignments,
                                  const std::set<int32_t>* namedMaterials) {
    m_sections->materials.write(*m_context, assignments, namedMaterials);
}

void ConfigSaveImpl::addDeleted(const DeletedObjectTable& deleted) {
    m_sections->objectChanges.writeDeleted(*m_context, deleted);
}

void ConfigSaveImpl::addAnimation(const AppTimeline& timeline, int32_t playbackWidth, int32_t playbackHeight,
                                  const SceneChangesApp& app) {
    m_sections->animation.write(*m_context, timeline, playbackWidth, playbackHeight, app);
}

void ConfigSaveImpl::addSceneStates(const SceneStateManager& manager) {
    m_sections->sceneStates.write(*m_context, manager);
}

// The members added here are settled last because they depend on what the sections wrote. The
// scene's names are searched only when some object was named by its path and no written path has
// set the flag already.
ErrorCode ConfigSaveImpl::save(const char* path) {
    ConfigSaveContext& c = *m_context;
    JsonAllocator& a = c.allocator();
    // Only a file of a scene with such names says so: any other reads as before, also in
    // older programs.
    if (c.wrotePaths && !c.escapedNames) c.escapedNames = c.sceneNeedsEscapes();
    // RapidJSON does not reject a second member of the same name, so the HasMember tests here and
    // for "version" keep a repeated save() from adding duplicates.
    if (c.escapedNames && !c.root.HasMember(kEscapedNamesMember))
        addBoolMember(c.root, kEscapedNamesMember, true, a);
    // IsObject() comes first because MemberCount() may only be called on an object. With no
    // changes recorded the member is left out altogether.
    if (c.changes.IsObject() && c.changes.MemberCount() > 0) addValueMember(c.root, "changes", c.changes, a);
    if (!c.root.HasMember("version")) addIntMember(c.root, "version", kSceneChangesVersion, a);
    return saveRapidJSONDocToFile(path, c.root);
}

// Prints the root alone. The "changes" object is held apart until save() joins it, so before that
// call the text lacks it, as well as the version that save() adds.
TsUtils::CharString ConfigSaveImpl::text() const { return prettyJsonText(m_context->root); }

ConfigLoadImpl::ConfigLoadImpl(TamiroCore* core)
    : m_context(std::make_unique<ConfigLoadContext>(core)), m_sections(std::make_unique<ConfigSections>()) {}

ConfigLoadImpl::~ConfigLoadImpl() = default;

std::unique_ptr<ConfigLoad> createConfigLoad(TamiroCore* core) {
    return std::make_unique<ConfigLoadImpl>(core);
}

Scene* ConfigLoadImpl::scene() const { return m_context->scene(); }

void ConfigLoadImpl::setScene(Scene* scene) { m_context->givenScene = scene; }

void ConfigLoadImpl::setMaterials(MaterialManager* materials) { m_context->materials = materials; }

void ConfigLoadImpl::mapSavedId(int32_t savedId, int32_t index) { m_context->mapSavedId(savedId, index); }

void ConfigLoadImpl::mapMaterial(int32_t savedIndex, int32_t material) {
    m_context->mapMaterial(savedIndex, material);
}

int32_t ConfigLoadImpl::version() const { return m_context->version; }

// Common end of both ways of loading. The version is reset first, so that a failed load on a
// reader used before reports 0 and not the earlier file's number.
ErrorCode ConfigLoadImpl::finishLoad(ErrorCode result, const char* name) {
    ConfigLoadContext& c = *m_context;
    c.version = 0;
    // The file is one object; JSON of another root (an array, a string) is no scene-changes
    // file, and is refused rather than read as one that changes nothing.
    if (result.isOk() && !c.root.IsObject())
        result =
            TsUtils::makeError("ConfigLoad::load", -1,
                               "%s is not a scene-changes file: its root is not an object", name ? name : "");
    // The root becomes an empty object, so section readers called after a failed load look up
    // members in a valid object and find none, instead of meeting an array or a half-parsed
    // document.
    if (result.isError()) {
        c.root.SetObject();
        logError("%s", result.toString().c_str());
        return result;
    }
    // A version that is not a 32-bit integer reads as none.
    getIntMember(c.root, "version", c.version);
    // Reset before the lookup, so a file without the marker is read with plain names even if this
    // reader loaded a marked file earlier.
    c.escapedNames = false;
    getBoolMember(c.root, kEscapedNamesMember, c.escapedNames);
    return result;
}

ErrorCode ConfigLoadImpl::load(const char* path) {
    // The folder the file is named in, not that of a link's target: the save named the files
    // from there, as the root and the appended files are found from there.
    std::error_code error;
    // The parent is taken before links are resolved: for "/a/link.json" pointing to "/b/real.json"
    // the folder is "/a", while a link among the folders themselves is followed. An error in
    // either call gives an empty folder.
    const std::filesystem::path folder =
        path && *path
            ? std::filesystem::weakly_canonical(std::filesystem::absolute(path, error).parent_path(), error)
            : std::filesystem::path();
    m_context->fileFolder = TsUtils::CharString(std::string_view(folder.string()));
    return finishLoad(loadRapidJSONDocFromFile(m_context->root, path), path);
}

// Sets no folder, so on a reader that has loaded no file fileFolder stays empty. The name serves
// error messages.
ErrorCode ConfigLoadImpl::loadFromMemory(const char* data, size_t size, const char* name) {
    return finishLoad(parseRapidJSONDoc(m_context->root, data, size, name), name);
}

// A file without a version counts as 0 and is therefore not newer; neither is one of exactly
// kSceneChangesVersion.
bool ConfigLoadImpl::isNewerVersion() const { return m_context->version > kSceneChangesVersion; }

namespace {

// Compares what follows the last dot, ignoring ASCII case; the extension is given without its dot.
// A dot that stands before the last separator belongs to a folder: "run.ABC" matches "abc", but
// "scenes.abc/model" has no extension. Both kinds of slash count as separators.
bool hasExtension(const char* name, const char* extension) {
    const char* dot = std::strrchr(name, '.');
    const char* slash = std::strrchr(name, '/');
    const char* backslash = std::strrchr(name, '\\');
    if (!dot || (slash && slash > dot) || (backslash && backslash > dot)) return false;
    return kxos::asciiCaseCompare(dot + 1, extension) == 0;
}

}  // namespace

// An absent name leaves the caller's fileName in place, and the loop default below is then judged
// by that name. loopAnimation is always overwritten, whatever the caller passed.
void ConfigLoadImpl::loadRootFile(TsUtils::CharString& fileName, bool& loopAnimation) {
    // A name of another type counts as absent; a JSON null names no file.
    if (const JsonValue* name = findMember(m_context->root, "root_filename")) {
        if (name->IsString())
            fileName = TsUtils::CharString(name->GetString(), name->GetStringLength());
        else if (name->IsNull())
            fileName = TsUtils::CharString();
    }
    // The default comes first so that the file's own "root_loop_animation" can override it:
    // "walk.abc" loops unless the file says false, and "house.obj" does not unless it says true.
    loopAnimation = hasExtension(fileName.c_str(), "tsmesh") || hasExtension(fileName.c_str(), "abc");
    getBoolMember(m_context->root, "root_loop_animation", loopAnimation);
}

void ConfigLoadImpl::loadCamera(CameraSettings& viewport, Transform& transform, float& roll) {
    m_sections->cameras.readViewport(*m_context, viewport, transform, roll);
}

void ConfigLoadImpl::loadCameras(std::vector<CameraConfig*>& out, const CameraSettings& viewport,
                                 QObject* parent) {
    m_sections->cameras.readCameras(*m_context, out, viewport, parent);
}

void ConfigLoadImpl::loadCameraGroups(SceneChangesApp& app) {
    m_sections->cameras.readGroups(*m_context, app);
}

void ConfigLoadImpl::loadOptions(RendererOptions& renderer, PostProcessOptions& post) {
    m_sections->options.readOptions(*m_context, renderer, post);
}

void ConfigLoadImpl::loadAdditionalOptions(AdditionalOptions& additional) {
    m_sections->options.readAdditional(*m_context, additional);
}

void ConfigLoadImpl::loadImports(std::vector<AppendedFileRecord>& imports) {
    m_sections->newObjects.readImports(*m_context, imports);
}

// Records of other sections may name a new object by its saved id, which resolves only once
// savedIdMap ties that id to the object made for it. Load the new objects before the sections that
// refer to them.
void ConfigLoadImpl::loadNewObjects(TsUtils::Table<int32_t>& out) {
    m_sections->newObjects.readNewObjects(*m_context, out);
}

void ConfigLoadImpl::loadSceneGraph() { m_sections->newObjects.readSceneGraph(*m_context); }

// Object references are resolved through the one shared context, so a missing object that several
// sections name is reported once for this reader, not once per section.
void ConfigLoadImpl::loadTransforms(ObjectTransformTable& transforms, ObjectPivotTable& pivots) {
    m_sections->objectChanges.readTransforms(*m_context, transforms, pivots);
}

void ConfigLoadImpl::loadVisibility(ObjectVisibilityTable& visibility) {
    m_sections->objectChanges.readVisibility(*m_context, visibility);
}

int32_t ConfigLoadImpl::loadLights() { return m_sections->objectChanges.readLights(*m_context); }

// Saved material indices belong to the session that wrote the file and are translated through
// materialMap. The records behind that map name scene files by position in the imports, so pass
// the list from loadImports() in its saved order.
void ConfigLoadImpl::loadMaterials(int32_t mainSceneFile, const std::vector<AppendedFileRecord>& imports,
                                   TableOfModifiedMaterialAssignment& assignments) {
    m_sections->materials.read(*m_context, mainSceneFile, imports, assignments);
}

void ConfigLoadImpl::loadDeleted(DeletedObjectTable& deleted) {
    m_sections->objectChanges.readDeleted(*m_context, deleted);
}

void ConfigLoadImpl::loadAnimation(AppTimeline& timeline, SceneChangesApp& app) {
    m_sections->animation.read(*m_context, timeline, app);
}

void ConfigLoadImpl::loadSceneStates(PostProcessOptions& post, RendererOptions& renderer,
                                     SceneStateManager& manager) {
    m_sections->sceneStates.read(*m_context, post, renderer, manager);
}

}  // namespace nebx
