#include "sources/VerrinLib/resources.h"

#include "platform/os/dynamic_library.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/standard_paths.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/io/text_stream.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"

namespace Verrin {

namespace {

Io::Path temporaryFolder() {
    Io::StandardPaths::Result folder = Io::StandardPaths::temporary();
    return folder.hasValue() ? folder.value() : Io::Path();
}

}  // namespace

Resources::Resources(const Io::Path& module, const Io::Path& parentDirectory) : m_module(module) {
    Expected<Io::Path, String> folder = Io::createRandomNamedDirectory(parentDirectory);
    if (!folder.hasValue()) throw Exception(u"Could not create temporary resources directory.");
    m_resourcesDirectory = folder.value() / String(u"Resources");
    Io::createDirs(m_resourcesDirectory);
}

Resources::Resources() : Resources(Io::Path(), temporaryFolder()) {}

Resources::~Resources() {
    for (int32_t i = 0; i < m_extractedFiles.size(); ++i) Io::removeFile(m_extractedFiles[i]);
    Io::removeDir(m_resourcesDirectory);
    // The random-named folder by its own name: rmdir refuses a path ending in "..".
    Io::removeDir(m_resourcesDirectory.parentDirectory());
}

Optional<Io::Path> Resources::getResourcePath(const String& name) {
    for (int32_t i = 0; i < m_extractedFiles.size(); ++i)
        if (m_extractedFiles[i].fileName() == name.view()) return m_resourcesDirectory / name;
    // Only a module already in the process is read, never loaded for this.
    WinApi::ModuleHandle module =
        m_module.empty() ? kxos::executableModule() : kxos::findLoadedModule(m_module.platformStr().text());
    if (!module) return {};
    Optional<ArrayView<const uint8_t>> data = WinApi::getFileResourceData(module, name);
    if (!data.hasValue()) return {};
    Io::Path path = m_resourcesDirectory / name;
    // Recorded only once complete: a truncated file is never handed out later as the resource.
    try {
        Io::FileOutputStream file(path, Io::FileOutputStream::Open::Overwrite);
        file.write(data.value().data(), data.value().size());
        file.flush();
        file.close();
    } catch (...) {
        Io::removeFile(path);
        throw;
    }
    m_extractedFiles.add(path);
    return path;
}

}  // namespace Verrin
