/*
 * Turns the text of a material file into plugins, and these into materials of the scene.
 * createTsmatPlugins parses the text into a container and fills a plugin scene from it;
 * loadTsmatPlugins calls it on a private plugin manager, wraps textures if asked, lets loadTsscene
 * convert the result and records the materials by name in the asset's import state.
 * loadTsmatMaterialPlugin starts from a plugin that names a file and a material, consults that
 * record first and loads the file when the name is not in it. The scene's import state also lists
 * the files being loaded, which ends a file that refers to itself. Plugins borrow their parameters
 * from a DefParamOwner, so the owner has to outlive them.
 */
#include "src/import/tsmat_loading.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os/text_escape.h"
#include "platform/zelk/interface_ids.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/ui_guides.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/base/pxml.h"
#include "sdkutils/base/tsmat_container.h"
#include "sdkutils/base/tsmat_parser.h"
#include "sdkutils/log/log.h"
#include "src/import/def_params.h"
#include "src/import/import_state.h"
#include "src/import/import_util.h"
#include "src/import/tsscene_loader.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/camera_state.h"
#include "src/scene_types/path_resolver.h"

namespace nebx {

using TsUtils::ZelkPlugin;
using TsUtils::TsMatParser::DataContainer;
namespace tsmat = TsUtils::TsMatParser;

namespace {

// The largest int32_t serves as "no material". Such results are not recorded by name, so a later
// request for the same name loads the file again.
constexpr int32_t kNoTsmatMaterial = 0x7FFFFFFF;

using PluginsByName = std::unordered_map<std::string, ZelkPlugin*>;

using import_util::nameOf;

// A null on either side is unequal to everything, another null included, so an entry without a
// type word matches none of the words tested below.
bool sameWord(const char* a, const char* b) { return a && b && kxos::asciiCaseCompare(a, b) == 0; }

// The whole file in chunks of at most 4095 bytes, each contributing up to its first zero
// byte; empty when the file cannot be opened, with the reason in why.
std::string readMaterialFile(const char* path, std::string& why) {
    std::string text;
    if (!path || !*path) {
        why = "no file is named";
        return text;
    }
    std::FILE* f = TsUtils::fopenUtf8(path, "r");
    if (!f) {
        why = std::string("it cannot be opened: ") + std::strerror(errno);
        return text;
    }
    char chunk[4096];
    for (;;) {
        // One byte less than the buffer holds is read, which leaves room for the zero that strlen
        // needs, even after a full chunk.
        const size_t got = std::fread(chunk, 1, 4095, f);
        if (got == 0) break;
        chunk[got] = 0;
        // A zero byte cuts only its own chunk short: with a zero at offset 50, the chunk adds 50
        // bytes, its other bytes are dropped and the next chunk is read as usual.
        text.append(chunk, std::strlen(chunk));
        // A short read means the end of the file or a read error; what was gathered so far is
        // returned in both cases.
        if (got < 4095) break;
    }
    std::fclose(f);
    // This also covers a file that has bytes but whose chunks all begin with a zero byte.
    if (text.empty()) why = "the file holds no text";
    return text;
}

// Hands the parameter to the owner before the plugin sees it, as the plugin merely borrows it.
// Parameters made with new in this file go through here or through owner.own directly.
template <class P>
void setOwned(DefParamOwner& owner, ZelkPlugin* plugin, P* param) {
    plugin->setParameter(owner.own(param));
}

// "name::output" split at its first "::".
void splitReference(const char* value, std::string& plugin, std::string& output) {
    // "/Mat/checker::out_alpha" gives "/Mat/checker" and "out_alpha"; "a::b::c" gives "a" and
    // "b::c". Without a separator the whole value is the plugin and the output is empty.
    const char* sep = std::strstr(value, "::");
    plugin = sep ? std::string(value, size_t(sep - value)) : std::string(value);
    output = sep ? std::string(sep + 2) : std::string();
}

// Writes strings as a single value or as a list, as the file has them. A single parameter without
// values is still set, with a null string; a list without values is set empty.
void addTsmatStringParam(DefParamOwner& owner, ZelkPlugin* plugin, const char* name, bool list,
                         const std::vector<const char*>& values) {
    if (!list) {
        setOwned(owner, plugin, new DefStringParam(name, values.empty() ? nullptr : values[0]));
        return;
    }
    auto* param = new DefStringListParam(name, 1);
    param->reserve(int(values.size()));
    for (const char* v : values) param->setString(v, -1, 0.0);
    setOwned(owner, plugin, param);
}

// Sets on the plugin what the child entries of its own entry say. The kind of the stored value is
// looked at first, then the type word where the kind leaves a choice. The map has to hold the
// plugins of the whole file already, since a reference is looked up the moment it is met.
void applyTsmatParameters(DefParamOwner& owner, ZelkPlugin* plugin, const PluginsByName& plugins,
                          int32_t entryId, const DataContainer& container) {
    if (!plugin || !plugin->parameterList()) return;
    for (DataContainer::ChildWalk child(container, entryId); child.next();) {
        const int32_t id = child.id();
        const DataContainer::Entry* entry = container.find(id);
        // Passed over are entries marked as user data and those without a name or a value; the
        // plugin then keeps what it has for that parameter.
        if (!entry || entry->getMember(tsmat::kParamUserData)) continue;
        const char* name = entry->getMember(tsmat::kParamName);
        DataContainer::ValueInfo info{};
        if (!name || !*name || !container.getValueInfo(id, info) || !info.data) continue;
        const char* word = entry->getMember(tsmat::kParamValueType);
        const bool list = info.arity == tsmat::kList;
        if (info.kind == tsmat::kKindFloat) {
            // Float-based values are single, from the first element, also in a list.
            const auto* f = static_cast<const float*>(info.data);
            // The number of floats selects the parameter class. Counts that have no case set
            // nothing.
            switch (tsmat::shapeComponents(info.shape)) {
                case 1:
                    setOwned(owner, plugin, new DefFloatParam(name, f[0], 1));
                    break;
                case 3:
                    // A vector and a colour both have three floats, so here the word has to tell
                    // them apart; with another word the value is left out.
                    if (sameWord(word, "vector"))
                        setOwned(owner, plugin, new DefVectorParam(name, Vector{f[0], f[1], f[2]}, 1));
                    else if (sameWord(word, "color"))
                        setOwned(owner, plugin, new DefColorParam(name, Color{f[0], f[1], f[2]}, 1));
                    break;
                case 4:
                    // Four floats become a colour with alpha whatever the type word says.
                    setOwned(owner, plugin, new DefAColorParam(name, AColor{f[0], f[1], f[2], f[3]}, 1));
                    break;
                case 9:
                    setOwned(
                        owner, plugin,
                        new DefMatrixParam(
                            name, Matrix{{{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}}}, 1));
                    break;
                case 12: {
                    // The first nine floats fill the matrix, three to a group, and f[9] to f[11]
                    // are the offset.
                    Transform t;
                    t.m = Matrix{{{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}}};
                    t.offs = Vector{f[9], f[10], f[11]};
                    setOwned(owner, plugin, new DefTransformParam(name, t, 1));
                    break;
                }
                default:
                    break;
            }
            continue;
        }
        if (info.kind == tsmat::kKindInteger) {
            const auto* v = static_cast<const int32_t*>(info.data);
            if (!list) {
                setOwned(owner, plugin, new DefIntParam(name, v[0], 1));
            } else {
                // Unlike floats, integers keep their whole list. The index -1 appends, so the
                // order of the file is kept.
                auto* param = new DefIntListParam(name, 1);
                param->reserve(info.count);
                for (int32_t i = 0; i < info.count; ++i) param->setInt(v[i], -1, 0.0);
                setOwned(owner, plugin, param);
            }
            continue;
        }
        if (info.kind != tsmat::kKindString) continue;
        // Strings are collected for single values and lists alike; a single value uses the first
        // one.
        std::vector<const char*> values;
        for (DataContainer::ValueWalk walk(container, id); walk.next();) values.push_back(walk.string());
        if (sameWord(word, "plugin") || sameWord(word, "texture")) {
            std::string target, output;
            if (!list) {
                if (values.empty()) continue;
                splitReference(values[0], target, output);
                const auto found = plugins.find(target);
                if (found == plugins.end()) {
                    logError(
                        "[TsMat error] Plugin name \"%s\" was not found in the tsmat plugin map and will not "
                        "be "
                        "processed.",
                        values[0]);
                } else if (!found->second) {
                    logError(
                        "[TsMat error] Plugin with name \"%s\" is not valid. It will not be written to "
                        "parameter "
                        "\"%s\" from plugin \"%s\".",
                        values[0], name, nameOf(plugin));
                } else {
                    // An empty output name is passed as null, so "/Mat/brdf" and "/Mat/brdf::"
                    // both give a reference that names no output.
                    setOwned(owner, plugin,
                             new DefPluginParam(name, found->second,
                                                output.empty() ? nullptr : output.c_str(), 1));
                }
                continue;
            }
            auto* param = new DefPluginListParam(name);
            param->reserve(int(values.size()));
            for (const char* v : values) {
                // The output is split off so that the lookup works, but it does not go into the
                // list: {"/Mat::out", "/Mat"} gives two plain references to "/Mat".
                splitReference(v, target, output);
                const auto found = plugins.find(target);
                if (found == plugins.end())
                    logError(
                        "[TsMat error] Plugin name \"%s\" was not found in the tsmat plugin map and will not "
                        "be "
                        "written to the list param \"%s\".",
                        v, name);
                else if (!found->second)
                    logError(
                        "[TsMat error] Plugin with name \"%s\" is not valid. It will not be written to "
                        "parameter "
                        "\"%s\" from plugin \"%s\".",
                        v, name, nameOf(plugin));
                else
                    param->addPlugin(found->second);
            }
            // Elements that were not found are missing from the list, which moves later ones up:
            // {"/gone", "/Mat"} leaves one element, "/Mat". The parameter is set even when nothing
            // is left.
            setOwned(owner, plugin, param);
            continue;
        }
        if (!sameWord(word, "string")) continue;
        // The declaration is needed to know whether the string is a path. A string parameter the
        // plugin's type does not declare is therefore dropped, without a message.
        const TsUtils::ZelkParamDesc* def =
            pluginParamDeclaration(plugin, findPluginParamIndex(plugin, name));
        if (!def) continue;
        // A file path (as the declaration's guides say) is kept absolute, or joined to the
        // folder of the file.
        TsUtils::ZelkUIGuides* guides = TsUtils::newDefaultZelkUIGuides();
        guides->readParamDef(def);
        const bool filePath = guides->query(TsUtils::ZelkUIGuides::kQueryFilePath) != 0;
        TsUtils::deleteDefaultZelkUIGuides(guides);
        if (filePath && !values.empty()) {
            std::vector<TsUtils::CharString> paths(values.size());
            // The container resolves against the source file noted in its root entry. When it
            // cannot, control falls through to the strings as the file wrote them.
            if (container.resolveFilePaths(id, paths.data(), int32_t(paths.size()))) {
                // These pointers point into paths, so paths has to stay alive and unchanged until
                // the parameter has been made.
                std::vector<const char*> resolved;
                for (const TsUtils::CharString& p : paths) resolved.push_back(p.c_str());
                addTsmatStringParam(owner, plugin, name, list, resolved);
                continue;
            }
        }
        addTsmatStringParam(owner, plugin, name, list, values);
    }
}

}  // namespace

// Works in two passes, first creating the plugins and then setting their parameters, because an
// entry may refer to one that stands further down in the file. Errors of the document are returned
// before the first pass, so a refused text leaves no plugins in the scene.
TsUtils::ErrorCode createTsmatPlugins(DefParamOwner& owner, const char* text, TsUtils::ZelkScene& scene,
                                      const char* sourcePath) {
    // Parse the document; the root records the file it came from.
    TsUtils::PBufStream stream;
    // The length includes the terminating zero: a text of 10 characters is given as 11 bytes.
    stream.SetBuffer(const_cast<char*>(text), int64_t(std::strlen(text)) + 1);
    DataContainer container;
    int option = 0;
    std::vector<tsmat::UnreadValue> unread;
    TsUtils::PXML document;
    TsUtils::ErrorCode err = document.ParseStreamStrict(stream, TsUtils::PXML::kAllChecks);
    if (err.isError()) return err;
    // The parser reads no other version and leaves nothing of one: said here, or the file would
    // read as one without materials.
    if (const int version = tsmat::formatVersion(document); version > 1)
        return TsUtils::makeError("nebx::createTsmatPlugins", 3,
                                  "its format version is %d, and only versions 0 and 1 are read", version);
    err = tsmat::parseXML(document, container, option, &unread);
    if (err.isError()) return err;
    // An older file's value that reads as no number is left out: the plugin keeps its default.
    for (const tsmat::UnreadValue& u : unread)
        logWarning(
            "Tsmat material file '%s': the value '%s' of parameter '%s' is no number; the default is kept",
            sourcePath ? sourcePath : "", u.text.c_str(), u.parameter.c_str());
    // A source file the document already names is kept. With a null sourcePath and no such entry,
    // the root stays without one.
    if (sourcePath)
        if (DataContainer::Entry* root = container.find(0))
            if (!root->getMember(tsmat::kRootSourceFile)) root->setMember(tsmat::kRootSourceFile, sourcePath);

    // A plugin for every named entry of a known type.
    PluginsByName plugins;
    // Entry ids stay with their plugins here, in the order of the walk. The map goes by name
    // instead, so when two entries share a name, both are kept here and references find the later
    // one.
    std::vector<std::pair<int32_t, ZelkPlugin*>> made;
    for (DataContainer::EntryWalk walk(container); walk.next();) {
        const DataContainer::Entry* entry = walk.entry();
        // Only entries that carry an instance name describe plugins.
        if (!entry || !(entry->mask & tsmat::kPluginInstanceName)) continue;
        const char* url = entry->getMember(tsmat::kPluginInstanceName);
        const char* type = entry->getMember(tsmat::kPluginType);
        if (!url || !*url || !type || !*type) continue;
        ZelkPlugin* plugin = scene.createPlugin(type, url);
        if (!plugin) {
            // Else the material that needs it reads as one the file does not hold.
            logWarning(
                "Tsmat material file '%s': the plugin '%s' is of the type '%s', which is not known; it is "
                "left out",
                sourcePath ? sourcePath : "", url, type);
            continue;
        }
        made.emplace_back(walk.id(), plugin);
        plugins[url] = plugin;
    }
    // Their parameters, noting the node and the multi-material.
    ZelkPlugin *node = nullptr, *multi = nullptr;
    for (const auto& [id, plugin] : made) {
        applyTsmatParameters(owner, plugin, plugins, id, container);
        const char* type = TsUtils::getPluginTypeName(plugin);
        // The last plugin of each type wins when the file has several.
        if (type && std::strcmp(type, "Node") == 0) node = plugin;
        if (type && std::strcmp(type, "MtlMulti") == 0) multi = plugin;
    }
    // A node and a multi-material together: the node wears it.
    if (node && multi) {
        // These come after the file's own parameters and so replace a "transform" or "material"
        // that the file gave the node.
        setOwned(owner, node, new DefTransformParam("transform", Transform::identity(), 1));
        setOwned(owner, node, new DefPluginParam("material", multi, nullptr, 1));
    }
    return err;
}

TsUtils::ErrorCode loadTsmatPlugins(Scene& scene, TssceneLoad& load, const char* name, const char* text,
                                    const TsmatAssetOptions* options) {
    // Locals are destroyed in reverse order, so owner, declared before local, goes after the
    // plugins.
    DefParamOwner owner;  // outlives the plugins that borrow its parameters
    ParsedScene local;
    local.plugins.reset(TsUtils::newLocalPluginManager(scene.hub() ? scene.hub()->pluginManager : nullptr));
    local.scene = std::make_unique<TsUtils::ZelkScene>(*local.plugins, nullptr, 0);
    // Both flags are required; triplanar on its own has no effect.
    const bool triplanar = options && options->materialAsset && options->triplanar;
    const char* source = load.ctx.asset ? load.ctx.asset->path.c_str() : nullptr;
    const TsUtils::ErrorCode err = createTsmatPlugins(owner, text ? text : "", *local.scene, source);
    // Leaving here means that nothing has been converted or recorded for the asset yet.
    if (err.isError()) return err;
    if (triplanar) {
        PluginTable materials(-1);
        ZelkPluginMap map;
        map.fillFromPlugman(*local.plugins);
        map.getInstances(materials, TsUtils::kMaterialInterfaceID);
        // Only the first material of the table is wrapped and renamed, and a file without
        // materials skips the step.
        if (materials.count() > 0) {
            const CameraState* camera = scene.activeCameraState();
            // Without an active camera, or with a scale that is not positive, a scene unit counts
            // as one metre. The size is then turned from centimetres into scene units: 50 cm gives
            // 0.5 at a scale of 1, and 50 at a scale of 0.01.
            const float metersPerUnit = camera && camera->sceneScale > 0.0f ? camera->sceneScale : 1.0f;
            wrapTopLevelTexturesInTexTriPlanar(*local.scene, owner, materials[0],
                                               0.01f / metersPerUnit * options->triplanarSizeCm);
            appendTriplanarToSceneName(materials[0], owner);
        }
    }
    load.skipPluginSummary = 1;
    // The conversion has to come after the wrapping, or it would see the textures as the file
    // connects them, and before local goes out of scope with its plugins.
    loadTsscene(scene, load, *local.plugins, name ? name : "", nullptr, nullptr);
    // The file's materials by name, so that the next plugin naming one finds it.
    if (load.ctx.asset) {
        AssetImportState& asset = assetImportState(*load.ctx.asset);
        // A name that is already recorded gets the new index. Failed conversions are left out, so
        // they cannot hide a missing material behind a found name.
        for (const auto& [materialName, index] : load.convertedMaterials)
            if (index != kNoTsmatMaterial) asset.fileMaterials[materialName] = index;
    }
    return TsUtils::ErrorCode();
}

int32_t loadTsmatMaterialPlugin(Scene& scene, ZelkPlugin* mtlTsmat, TssceneLoad& load) {
    if (!mtlTsmat) return kNoTsmatMaterial;
    // The file and the material asked for.
    const char* filename = getPluginParamString(mtlTsmat, findPluginParamIndex(mtlTsmat, "filename"));
    const char* mtlname = getPluginParamString(mtlTsmat, findPluginParamIndex(mtlTsmat, "mtlname"));
    const bool named = mtlname && *mtlname;
    // Names in a material file begin with a slash, so "Second" is looked up as "/Second". Without
    // a name the string stays empty and the lookups by name are skipped.
    const std::string materialName = named ? std::string("/") + mtlname : std::string();
    // Resolve the path, and refuse a file that names itself while it loads.
    const PathResolver* resolver = load.ctx.asset ? load.ctx.asset->paths.get() : nullptr;
    // The resolver of the loading asset makes a relative name usable; without an asset the name is
    // taken as written. A missing name gives an empty path, which readMaterialFile reports as "no
    // file is named".
    const TsUtils::CharString resolved =
        filename && *filename ? (resolver ? resolver->resolvePath(filename) : TsUtils::CharString(filename))
                              : TsUtils::CharString("");
    int32_t result = kNoTsmatMaterial;
    SceneImportState& state = sceneImportState(scene);
    // The resolved path is the key, so two spellings of one file match when they resolve to the
    // same text.
    const std::string key(resolved.c_str());
    // The whole list is searched, not just its last entry, so a file that leads back to itself
    // through a second file is caught too.
    const bool open = std::find(state.openMaterialFiles.begin(), state.openMaterialFiles.end(), key) !=
                      state.openMaterialFiles.end();
    // Why the material is not there, for the warning that says so.
    std::string why;
    const std::string text = open ? std::string() : readMaterialFile(resolved.c_str(), why);
    if (open) {
        logWarning("Tsmat material file '%s' names itself, not loading it again", resolved.c_str());
        why = "the file names itself";
    }
    if (!text.empty()) {
        // A load context for the file's asset.
        Scene::LoadTempData ctx(kLoadMaterials);
        // The asset belongs to the resolved path, not to the plugin, which is how several plugins
        // naming one file share its record of materials.
        ctx.setAsset(scene.getOrCreateLoadedAsset(resolved.c_str()), nameOf(mtlTsmat));
        ctx.progress = load.ctx.progress;
        ctx.progressUser = load.ctx.progressUser;
        AssetImportState& asset = assetImportState(*ctx.asset);
        // A material read from this file before is reused.
        const auto known = named ? asset.fileMaterials.find(materialName) : asset.fileMaterials.end();
        if (known != asset.fileMaterials.end()) {
            result = known->second;
        } else {
            // Else load the file, marked open while it loads.
            state.openMaterialFiles.push_back(key);
            {
                // The inner load writes to its own context but uses the converters of the outer
                // one.
                TssceneLoad fileLoad(ctx, load.converters);
                const TsUtils::ErrorCode err =
                    loadTsmatPlugins(scene, fileLoad, materialName.c_str(), text.c_str(), nullptr);
                // The named material, or the file's first.
                if (err.isError()) {
                    why = std::string("it does not read as a material file: ") + err.first()->message;
                } else if (ctx.materials.count() > 0) {
                    if (named) {
                        // Looked up afresh, since loadTsmatPlugins has just filled the record. If
                        // the name is still not there, why stays empty and the general reason is
                        // given below.
                        const auto found = asset.fileMaterials.find(materialName);
                        result = found != asset.fileMaterials.end() ? found->second : kNoTsmatMaterial;
                    } else {
                        result = ctx.materials[0];
                    }
                }
            }
            // Files loaded from within this one have taken their own keys off by now, so the last
            // entry is this file's. A return added between the push and this line would leave the
            // file marked open.
            state.openMaterialFiles.pop_back();
        }
    }
    // Say why nothing was read. The literal "(null)" stands for a missing name.
    if (result == kNoTsmatMaterial) {
        if (why.empty())
            why = named ? "no material of that name could be read from the file"
                        : "no material could be read from the file";
        logWarning("Failed to read Tsmat material '%s' from file '%s' (plugin '%s'): %s",
                   named ? materialName.c_str() : "(null)", filename ? filename : "", nameOf(mtlTsmat),
                   why.c_str());
    }
    return result;
}

}  // namespace nebx
