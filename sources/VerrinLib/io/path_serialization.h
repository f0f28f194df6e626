// How paths are described to the serialization protocol. A path is one unnamed string of its
// generic form until path decorations (savers, loaders, resolvers) take it over; an optional
// path is "hasValue" and, when it holds one, "value".
//
// The decorations make the paths of a saved model portable: a resolver rewrites every path on
// its way out and in (relative to the model's folder, absolute again, or collected next to an
// exported model) and names the file system its files are read through; a saver and a loader
// choose the text form.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/serialization.h"

namespace Verrin::Io {

class IVirtualFileSystem;

VERRIN_API void defineSerialization(SerializationVisitor v, Path& path);
VERRIN_API void defineSerialization(SerializationVisitor v, Optional<Path>& path);

class VERRIN_API IPathResolver {
public:
    virtual ~IPathResolver();
    virtual Path resolvePath(const Path& path) const = 0;
    // Files named by resolved paths are read through it.
    virtual SharedPtr<IVirtualFileSystem> getFileSystem() const = 0;
};

class VERRIN_API IPathSaver {
public:
    virtual ~IPathSaver();
    virtual void savePath(ISerializer& serializer, const Path& path) = 0;
};

class VERRIN_API IPathLoader {
public:
    virtual ~IPathLoader();
    virtual Path loadPath(IDeserializer& deserializer) = 0;
};

// A path value as the decorations of the serializer want it: rewritten by an installed
// resolver, then written by an installed saver, else as an unnamed string of its generic text.
VERRIN_API void savePathValue(ISerializer& serializer, const Path& path);
// Read by an installed loader, else from an unnamed string; then rewritten by the resolver.
VERRIN_API Path loadPathValue(IDeserializer& deserializer);

enum class PathFormat : int32_t { Native = 0, Generic = 1 };

// A resolver over one base folder, kept in reference form (generic text ending with '/').
class VERRIN_API BasicPathResolver : public DecoratorWrapperContext<IPathResolver>, public IPathResolver {
public:
    ~BasicPathResolver() override;

    // «C:/out» and «C:/out/» give «C:/out/», the empty path «/».
    static Path makeReferencePath(const Path& path);

    // The last component names a file: neither empty, "." nor "..". The disk is not asked.
    bool isFilePath(const Path& path) const;
    bool isValidAbsolutePath(const Path& path) const;
    bool isValidRelativePath(const Path& path) const;
    // A valid relative path joined onto the base folder; anything else unchanged.
    Path makeAbsolutePath(const Path& path) const;
    // A valid absolute path made relative to the base folder; anything else unchanged.
    Path makeRelativePath(const Path& path) const;

    const Path& referencePath() const { return m_referencePath; }
    SharedPtr<IVirtualFileSystem> getFileSystem() const override;

protected:
    BasicPathResolver(const Path& baseFolder, const SharedPtr<IVirtualFileSystem>& fileSystem);

private:
    Path m_referencePath;
    SharedPtr<IVirtualFileSystem> m_fileSystem;
};

// Relative paths become absolute against the base folder (paths being read).
class VERRIN_API AbsolutePathResolver : public BasicPathResolver {
public:
    // Files are read from the real disk.
    explicit AbsolutePathResolver(const Path& baseFolder);
    AbsolutePathResolver(const Path& baseFolder, const SharedPtr<IVirtualFileSystem>& fileSystem);
    ~AbsolutePathResolver() override;
    Path resolvePath(const Path& path) const override;
};

// Absolute paths become relative to the base folder (paths being written).
class VERRIN_API RelativePathResolver : public BasicPathResolver {
public:
    // Files are read below the folder, rooted exactly as passed.
    explicit RelativePathResolver(const Path& baseFolder);
    RelativePathResolver(const Path& baseFolder, const SharedPtr<IVirtualFileSystem>& fileSystem);
    ~RelativePathResolver() override;
    Path resolvePath(const Path& path) const override;
};

// Copies every file a written model names from outside the target folder into it (or into a
// subfolder of it) and writes the copy's path relative to the target. Each source is copied
// once; names that collide get "_001", "_002" ... and no name is handed out twice. A failed
// copy writes the source path as given, and is not tried again. Calls must not overlap.
class VERRIN_API AssetCollector : public BasicPathResolver {
public:
    // Source then destination; true when the file was copied.
    using CopyFunction = Function<bool(const Path& source, const Path& destination)>;

    AssetCollector(const Path& targetFolder, CopyFunction copyFunction, Optional<Path> subfolder);
    ~AssetCollector() override;
    Path resolvePath(const Path& path) const override;
    // The path, or the first suffixed form of it not handed out yet; remembered as taken.
    Path ensureUniqueTargetPath(const Path& path) const;

private:
    struct Impl;
    SharedPtr<Impl> m_impl;
};

// Writes paths in one text form; either form reads back as the generic path.
class VERRIN_API PathSerializationFormat : public DecoratorWrapperContext<IPathSaver, IPathLoader>,
                                           public IPathSaver,
                                           public IPathLoader {
public:
    explicit PathSerializationFormat(PathFormat format);
    ~PathSerializationFormat() override;
    void savePath(ISerializer& serializer, const Path& path) override;
    Path loadPath(IDeserializer& deserializer) override;
    PathFormat format() const { return m_format; }

private:
    PathFormat m_format;
};

}  // namespace Verrin::Io
