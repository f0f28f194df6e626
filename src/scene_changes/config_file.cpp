#include "src/scene_changes/config_file.h"

#include <strings.h>

#include <cstring>

#include "sdkutils/log/log.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene_changes/config_document.h"

namespace nebx {

using TsUtils::ErrorCode;

ConfigSaveImpl::ConfigSaveImpl(TamiroCore* core) : m_doc(std::make_unique<Document>()), m_core(core) {
    m_doc->root.SetObject();
    // Material names are looked up in the hub's manager, which the file's scene uses.
    m_materials = core ? core->materialManager() : nullptr;
}

ConfigSaveImpl::~ConfigSaveImpl() = default;

void ConfigSaveImpl::addRootFile(const char* fileName, bool loopAnimation) {
    JsonAllocator& a = m_doc->allocator();
    addStringMember(m_doc->root, "root_filename", TsUtils::CharString(fileName ? fileName : ""), a);
    addBoolMember(m_doc->root, "root_loop_animation", loopAnimation, a);
}

ErrorCode ConfigSaveImpl::save(const char* path) {
    JsonAllocator& a = m_doc->allocator();
    if (m_doc->changes.IsObject() && m_doc->changes.MemberCount() > 0) addValueMember(m_doc->root, "changes", m_doc->changes, a);
    if (!m_doc->root.HasMember("version")) addIntMember(m_doc->root, "version", kSceneChangesVersion, a);
    return saveRapidJSONDocToFile(path, m_doc->root);
}

TsUtils::CharString ConfigSaveImpl::text() const { return prettyJsonText(m_doc->root); }

ConfigLoadImpl::ConfigLoadImpl(TamiroCore* core) : m_doc(std::make_unique<Document>()), m_core(core) {
    m_doc->root.SetObject();
    m_materials = core ? core->materialManager() : nullptr;
}

ConfigLoadImpl::~ConfigLoadImpl() = default;

std::unique_ptr<ConfigLoad> createConfigLoad(TamiroCore* core) { return std::make_unique<ConfigLoadImpl>(core); }

ErrorCode ConfigLoadImpl::finishLoad(ErrorCode result, const char* name) {
    m_version = 0;
    // The file is one object; JSON of another root (an array, a string) is no scene-changes
    // file, and is refused rather than read as one that changes nothing.
    if (result.isOk() && !m_doc->root.IsObject())
        result = TsUtils::makeError("ConfigLoad::load", -1, "%s is not a scene-changes file: its root is not an object",
                                    name ? name : "");
    if (result.isError()) {
        m_doc->root.SetObject();
        logError("%s", result.toString().c_str());
        return result;
    }
    // A version that is not a 32-bit integer reads as none.
    getIntMember(m_doc->root, "version", m_version);
    return result;
}

ErrorCode ConfigLoadImpl::load(const char* path) {
    return finishLoad(loadRapidJSONDocFromFile(m_doc->root, path), path);
}

ErrorCode ConfigLoadImpl::loadFromMemory(const char* data, size_t size, const char* name) {
    return finishLoad(parseRapidJSONDoc(m_doc->root, data, size, name), name);
}

bool ConfigLoadImpl::isNewerVersion() const { return m_version > kSceneChangesVersion; }

namespace {

bool hasExtension(const char* name, const char* extension) {
    const char* dot = std::strrchr(name, '.');
    const char* slash = std::strrchr(name, '/');
    const char* backslash = std::strrchr(name, '\\');
    if (!dot || (slash && slash > dot) || (backslash && backslash > dot)) return false;
    return ::strcasecmp(dot + 1, extension) == 0;
}

}  // namespace

void ConfigLoadImpl::loadRootFile(TsUtils::CharString& fileName, bool& loopAnimation) {
    // A name of another type counts as absent; a JSON null names no file.
    if (const JsonValue* name = findMember(m_doc->root, "root_filename")) {
        if (name->IsString())
            fileName = TsUtils::CharString(name->GetString(), name->GetStringLength());
        else if (name->IsNull())
            fileName = TsUtils::CharString();
    }
    loopAnimation = hasExtension(fileName.c_str(), "tsmesh") || hasExtension(fileName.c_str(), "abc");
    getBoolMember(m_doc->root, "root_loop_animation", loopAnimation);
}

}  // namespace nebx
