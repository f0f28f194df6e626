#include "sources/VerrinLib/io/standard_paths.h"

#include "sources/VerrinLib/platform/environment.h"
#include "sources/VerrinLib/platform/linux/detail/known_folders.h"

namespace Verrin::Io::StandardPaths {

namespace {

using Linux::KnownFolderId;

Optional<String> environment(const char16_t* name) {
    Optional<String> value = getEnvironmentVariable(String(name));
    if (value && value->empty()) return nullOptional;
    return value;
}

Result failure(const char16_t* text) { return makeUnexpected(String(text)); }

Result knownOnly(KnownFolderId id, const char16_t* error) {
    const Optional<String> folder = Linux::knownFolder(id);
    if (!folder || folder->empty()) return failure(error);
    return Path(*folder);
}

bool isSlash(char16_t c) { return c == u'/' || c == u'\\'; }

bool isAbsoluteRoot(const String& t) {
    const int32_t n = t.length();
    if (n >= 2 && t[1] == u':' && ((t[0] >= u'A' && t[0] <= u'Z') || (t[0] >= u'a' && t[0] <= u'z')))
        return n >= 3 && isSlash(t[2]);
    if (n >= 1 && t[0] == u'/' && (n == 1 || !isSlash(t[1]))) return true;  // a POSIX root
    // "//server", and the device prefixes "//?/" and "//./".
    if (n >= 3 && isSlash(t[0]) && isSlash(t[1]) && !isSlash(t[2])) return true;
    return n >= 4 && isSlash(t[0]) && t[1] == u'?' && t[2] == u'?' && isSlash(t[3]);
}

Result programFiles(KnownFolderId id, const char16_t* variable, const char16_t* error) {
    Optional<String> text = Linux::knownFolder(id);
    if (!text) text = environment(variable);
    if (!text || !isAbsoluteRoot(*text)) return failure(error);
    return Path(*text);
}

Result normalizedFolder(Optional<String> text, const char16_t* error) {
    if (!text || text->empty()) return failure(error);
    return Path(*text).normalized();
}

Result applicationData(KnownFolderId id, const char16_t* variable) {
    Optional<String> text = Linux::knownFolder(id);
    if (!text) text = environment(variable);
    return normalizedFolder(std::move(text), u"Failed to retrieve path to application data directory.");
}

Result below(const Result& parent, const char16_t* folder) {
    if (!parent) return parent;
    return parent.value() / String(folder);
}

Path development(const char16_t* variable, const char16_t* fallback) {
    const Optional<String> value = environment(variable);
    return Path(value ? *value : String(fallback));
}

}  // namespace

Result desktop() {
    return knownOnly(KnownFolderId::Desktop, u"Failed to retrieve path to the desktop directory.");
}
Result home() {
    return knownOnly(KnownFolderId::Profile, u"Failed to retrieve path to user home directory.");
}

Result programFiles32Bit() {
    return programFiles(KnownFolderId::ProgramFilesX86, u"ProgramFiles(X86)",
                        u"Failed to retrieve path to 32-bit program files directory.");
}

Result programFiles64Bit() {
    return programFiles(KnownFolderId::ProgramFilesX64, u"ProgramFiles",
                        u"Failed to retrieve path to 64-bit program files directory.");
}

Result systemApplicationData() { return applicationData(KnownFolderId::ProgramData, u"ProgramData"); }
Result userApplicationData() { return applicationData(KnownFolderId::LocalAppData, u"LOCALAPPDATA"); }

Result temporary() {
    Optional<String> text = Linux::knownFolder(KnownFolderId::Temporary);
    if (!text) text = environment(u"TEMP");
    if (!text) text = environment(u"TMP");
    return normalizedFolder(std::move(text), u"Failed to retrieve path to temporary directory.");
}

Result morvekInstallationRoot() { return below(programFiles64Bit(), u"Morvek Group"); }

Result brevikInstallationRoot(Type type) {
    if (type == Type::Relative) return Path(String(u"Brevik"));
    return below(programFiles64Bit(), u"Brevik");
}

Result brevikData() {
    const Result data = userApplicationData();
    if (!data) return failure(u"Failed to retrieve path to Brevik application data directory.");
    return data.value() / String(u"BrevikRenderer");
}

Result iesBundle(Type type) { return below(brevikInstallationRoot(type), u"ies"); }
Result lutBundle(Type type) { return below(brevikInstallationRoot(type), u"lut"); }
Result materialBundle(Type type) { return below(brevikInstallationRoot(type), u"materials"); }
Result optixData(Type type) { return below(brevikInstallationRoot(type), u"optix"); }
Result prgSkyModelData(Type type) { return below(brevikInstallationRoot(type), u"prgSkyModel"); }
Result toneMappingPresetsBundle(Type type) { return below(brevikInstallationRoot(type), u"toneMapping"); }

Path verrinRootDir() { return development(u"VERRIN_ROOT_DIR", u"E:/CI/0"); }
Path verrinDependenciesDir() { return development(u"VERRIN_DEPENDENCIES_DIR", u"E:/CI/0/dependencies"); }
Path verrinWorkspaceDir() { return development(u"VERRIN_WORKSPACE_DIR", u"E:/CI/0/root"); }
Path verrinBuildDir() { return development(u"VERRIN_BUILD_DIR", u"E:/CI/0/root/_build"); }
Path verrinProjectDir() { return development(u"VERRIN_PROJECT_DIR", u"E:/CI/0/root/_projects"); }
Path verrinRunDir() { return development(u"VERRIN_RUN_DIR", u"E:/CI/0/root/_rundir"); }

}  // namespace Verrin::Io::StandardPaths
