// Files that a module carries as embedded "FILE" resources, made available as real files: each
// is copied on first request into a private folder, which goes with the object.
#pragma once

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API Resources {
public:
    // Makes a folder with a random name in parentDirectory and its "Resources" subfolder; an
    // empty module is the executable.
    Resources(const Io::Path& module, const Io::Path& parentDirectory);
    // The executable's resources, below the system's temporary folder.
    Resources();
    ~Resources();
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    // The file holding the resource, written on first request; empty when the module has no
    // such resource or is not loaded. A failed write throws and leaves no file behind.
    Optional<Io::Path> getResourcePath(const String& name);

private:
    Io::Path m_resourcesDirectory;
    Stack<Io::Path> m_extractedFiles;
    Io::Path m_module;
};

}  // namespace Verrin
