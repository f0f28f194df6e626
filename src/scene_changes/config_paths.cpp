// The files the scene-changes file names besides its scene and appended files: the images and
// colour table of the options, the IES profiles and projector images of lights, in the options,
// the lights, the new objects and the scene states. A file in the folder of the changes file,
// or below it, is written by its name from there, as the root file and the appended files are:
// a project folder moved or copied elsewhere opens its own files, not those of the folder it
// was copied from. Any other path is written as it is, and a whole path read from an earlier
// file is taken as it is.
#include <filesystem>
#include <string>
#include <system_error>

#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/variant.h"
#include "src/scene/scene.h"
#include "src/scene/scene_assets.h"
#include "src/scene_changes/config_document.h"
#include "src/scene_types/path_resolver.h"

namespace nebx {

namespace fs = std::filesystem;

namespace {

// A path from the root of this file system or of a Windows drive or share: never joined to a
// folder.
bool isWholePath(const std::string& path) {
    if (path.size() > 1 && path[1] == ':') return true;
    if (path.size() > 1 && (path[0] == '/' || path[0] == '\\') && path[1] == path[0]) return true;
    return !path.empty() && path[0] == '/';
}

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
}

// The path from folder to the file when the file lies in it or below it, else empty.
std::string nameBelow(const fs::path& folder, const fs::path& file) {
    const fs::path relative = file.lexically_normal().lexically_relative(folder.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") return std::string();
    return relative.generic_string();
}

// The scene's resolution of a relative name: the file it finds, or empty.
fs::path resolvedByScene(Scene* scene, const std::string& name) {
    const std::shared_ptr<PathResolver>* resolver = scene ? &scene->assets().resolver() : nullptr;
    if (!resolver || !*resolver) return fs::path();
    bool found = false;
    const TsUtils::CharString file = (*resolver)->resolve(name.c_str(), &found);
    return found ? fs::path(file.c_str()) : fs::path();
}

// A scene opened from a changes file alone finds its relative names beside that file: read
// back from another folder, it finds them beside the file read.
bool namesFromChangesFile(Scene* scene) {
    if (!scene) return false;
    const TsUtils::CharString& base = scene->assets().resolverSceneFile();
    return !base.empty() && !scene->assets().find(base.c_str());
}

bool isFilePathMember(const PropertyList& list, const char* name, const JsonValue& value) {
    const Property* p = value.IsString() ? list.findProperty(name) : nullptr;
    return p && p->description().isFilePath();
}

}  // namespace

TsUtils::CharString ConfigSaveContext::portablePath(const TsUtils::CharString& path) const {
    const std::string text(path.c_str() ? path.c_str() : "");
    if (text.empty() || fileFolder.empty()) return path;
    const fs::path folder(fileFolder.c_str());
    if (!isWholePath(text)) {
        // A relative name is the scene's own. Written as it is, the file read back takes it
        // beside itself first, else where the scene finds it then: when that is another file
        // than the scene's now, the file is named as any other.
        const fs::path scenes = resolvedByScene(scene(), text);
        if (scenes.empty()) return path;
        const fs::path beside = folder / text;
        if (isFile(beside) ? sameFile(scenes, beside) : !namesFromChangesFile(scene())) return path;
        return portablePath(
            TsUtils::CharString(std::string_view(fs::absolute(scenes).lexically_normal().string())));
    }
    std::string below = nameBelow(folder, text);
    // Named through a link to the folder, or to the file.
    if (below.empty() && isFile(text)) {
        std::error_code error;
        const fs::path real = fs::canonical(text, error), realFolder = fs::canonical(folder, error);
        if (!real.empty() && !realFolder.empty()) below = nameBelow(realFolder, real);
    }
    return below.empty() ? path : TsUtils::CharString(std::string_view(below));
}

void ConfigSaveContext::makePathsPortable(JsonValue& object, const PropertyList& list) {
    if (!object.IsObject() || fileFolder.empty()) return;
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
        if (!isFilePathMember(list, m->name.GetString(), m->value)) continue;
        const TsUtils::CharString portable =
            portablePath(TsUtils::CharString(m->value.GetString(), m->value.GetStringLength()));
        m->value.SetString(portable.c_str() ? portable.c_str() : "", rapidjson::SizeType(portable.length()),
                           allocator());
    }
}

void ConfigSaveContext::writePropertyValue(JsonValue& object, const PropertyDescription& description,
                                           const Variant& value) {
    if (!description.isFilePath() || value.type() != VariantType::String) {
        description.writeJson(object, allocator(), value);
        return;
    }
    description.writeJson(object, allocator(), Variant(portablePath(value.string())));
}

TsUtils::CharString ConfigLoadContext::resolvedPath(const TsUtils::CharString& path) const {
    const std::string text(path.c_str() ? path.c_str() : "");
    if (text.empty() || fileFolder.empty() || isWholePath(text)) return path;
    const fs::path beside = fs::path(fileFolder.c_str()) / text;
    if (!isFile(beside)) return path;
    // The scene's own name for the same file stays: a scene's environment is told from one
    // chosen in its place by its name.
    const fs::path scenes = resolvedByScene(scene(), text);
    if (!scenes.empty() && sameFile(scenes, beside)) return path;
    return TsUtils::CharString(std::string_view(beside.lexically_normal().string()));
}

void ConfigLoadContext::resolvePathMembers(JsonValue& object, const PropertyList* list) {
    if (!list || !object.IsObject() || fileFolder.empty()) return;
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
        if (!isFilePathMember(*list, m->name.GetString(), m->value)) continue;
        const TsUtils::CharString resolved =
            resolvedPath(TsUtils::CharString(m->value.GetString(), m->value.GetStringLength()));
        m->value.SetString(resolved.c_str() ? resolved.c_str() : "", rapidjson::SizeType(resolved.length()),
                           allocator());
    }
}

void ConfigLoadContext::resolvePathValue(const PropertyDescription& description, Variant& value) const {
    if (description.isFilePath() && value.type() == VariantType::String)
        value = Variant(resolvedPath(value.string()));
}

}  // namespace nebx
