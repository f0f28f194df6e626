/*
 * Writes and reads paths through a serializer, rewriting them on the way when decorators are
 * installed. savePathValue applies the resolver first and the saver second; loadPathValue runs the
 * loader first and the resolver last, so the two mirror each other. The resolvers share one base
 * folder ending in '/', against which paths are joined or made relative. AssetCollector also
 * copies outside files through a callback and keeps the results and the used names in one Impl,
 * which its const methods change. Decorators are registered in constructor bodies as interface
 * pointers to the object itself.
 */
#include "sources/VerrinLib/io/path_serialization.h"

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/io/virtual_file_system.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/string/string_utils.h"

namespace Verrin::Io {

// Handles the bare generic text without asking for a path decorator; savePathValue and
// loadPathValue are the ones that do.
void defineSerialization(SerializationVisitor v, Path& path) {
    if (v.serializer) {
        v.serializer->serializeString(path.genericStr().text(), -1);
        return;
    }
    String text;
    v.deserializer->deserializeString(text);
    path = Path(std::move(text));
}

void defineSerialization(SerializationVisitor v, Optional<Path>& path) {
    bool hasValue = path.hasValue();
    // The same call writes or reads the flag, so both directions keep one order: the flag first,
    // the value only after true.
    v.visit("hasValue", hasValue);
    if (v.serializer) {
        if (hasValue) v.visit("value", path.value());
        return;
    }
    if (!hasValue) return;
    // visit reads into an existing Path, so one is created first.
    path.emplace();
    v.visit("value", path.value());
}

IPathResolver::~IPathResolver() = default;
IPathSaver::~IPathSaver() = default;
IPathLoader::~IPathLoader() = default;

void savePathValue(ISerializer& serializer, const Path& path) {
    const IPathResolver* resolver = serializer.getDecorator<IPathResolver>();
    const Path resolved = resolver ? resolver->resolvePath(path) : path;
    if (IPathSaver* saver = serializer.getDecorator<IPathSaver>())
        saver->savePath(serializer, resolved);
    else
        serializer.serialize(nullptr, resolved.genericStr());
}

Path loadPathValue(IDeserializer& deserializer) {
    Path path;
    if (IPathLoader* loader = deserializer.getDecorator<IPathLoader>()) {
        path = loader->loadPath(deserializer);
    } else {
        String text;
        deserializer.deserialize(nullptr, text);
        path = Path(std::move(text));
    }
    // The resolver judges a Path, not the stored text: «tex\a.png» has already become «tex/a.png»
    // when it gets here.
    if (const IPathResolver* resolver = deserializer.getDecorator<IPathResolver>())
        path = resolver->resolvePath(path);
    return path;
}

// ---- Resolvers

BasicPathResolver::BasicPathResolver(const Path& baseFolder, const SharedPtr<IVirtualFileSystem>& fileSystem)
    : DecoratorWrapperContext(nullptr),
      m_referencePath(makeReferencePath(baseFolder.normalized())),
      m_fileSystem(fileSystem) {
    // Only now is the interface part constructed.
    setDecorators(static_cast<IPathResolver*>(this));
}

BasicPathResolver::~BasicPathResolver() = default;

// The trailing '/' matters to both users of the reference. getRelativeTo drops the last part of
// its base, so against «C:/scene» the file «C:/scene/a.png» would come out as «scene/a.png». The
// prefix test in AssetCollector::resolvePath would take «C:/output/a.png» for a file inside
// «C:/out».
Path BasicPathResolver::makeReferencePath(const Path& path) {
    String text = path.genericStr();
    if (text.empty() || text[text.length() - 1] != u'/') text << u'/';
    return Path(std::move(text));
}

// Validity is not looked at here: «C:/ma*ps/wood.png» counts as a file path, while «C:/maps/» does
// not, its last component being empty.
bool BasicPathResolver::isFilePath(const Path& path) const {
    const StringView name = path.fileName();
    return !name.empty() && name != u"." && name != u"..";
}

namespace {

// Path::isValid keeps the drive rules, by which "/a" begins with an empty component; here the
// root "/" is what a drive is there, and every absolute path of this platform begins with it.
bool isValidResolverPath(const Path& path) {
    const StringView text = path.genericStr().view();
    // A single leading '/' is cut off before the check, so «/srv/wood.png» is judged as
    // «srv/wood.png», and «/» as the empty path, which is valid. «//server/share» keeps both
    // slashes, because isValid recognises a share by them.
    if (text.length() >= 1 && text[0] == u'/' && (text.length() == 1 || text[1] != u'/'))
        return Path(String(text.sub(1))).isValid();
    return path.isValid();
}

}  // namespace

// Path::isValid accepts the empty path, hence the separate test. An invalid path is neither
// absolute nor relative by this method and the next, and so passes through makeAbsolutePath and
// makeRelativePath untouched.
bool BasicPathResolver::isValidAbsolutePath(const Path& path) const {
    return !path.empty() && isValidResolverPath(path) && path.isAbsolute();
}

bool BasicPathResolver::isValidRelativePath(const Path& path) const {
    return !path.empty() && isValidResolverPath(path) && !path.isAbsolute();
}

Path BasicPathResolver::makeAbsolutePath(const Path& path) const {
    // The join does not resolve "..": with the base «C:/scene/» the path «../b.png» becomes
    // «C:/scene/../b.png».
    return isValidRelativePath(path) ? m_referencePath / path : path;
}

Path BasicPathResolver::makeRelativePath(const Path& path) const {
    return isValidAbsolutePath(path) ? path.getRelativeTo(m_referencePath) : path;
}

SharedPtr<IVirtualFileSystem> BasicPathResolver::getFileSystem() const { return m_fileSystem; }

AbsolutePathResolver::AbsolutePathResolver(const Path& baseFolder)
    : BasicPathResolver(baseFolder, getSystemVfs()) {}

AbsolutePathResolver::AbsolutePathResolver(const Path& baseFolder,
                                           const SharedPtr<IVirtualFileSystem>& fileSystem)
    : BasicPathResolver(baseFolder, fileSystem) {}

AbsolutePathResolver::~AbsolutePathResolver() = default;

Path AbsolutePathResolver::resolvePath(const Path& path) const { return makeAbsolutePath(path); }

RelativePathResolver::RelativePathResolver(const Path& baseFolder)
    : BasicPathResolver(baseFolder, makeSharedPtr<DirectoryVfs>(baseFolder)) {}

RelativePathResolver::RelativePathResolver(const Path& baseFolder,
                                           const SharedPtr<IVirtualFileSystem>& fileSystem)
    : BasicPathResolver(baseFolder, fileSystem) {}

RelativePathResolver::~RelativePathResolver() = default;

Path RelativePathResolver::resolvePath(const Path& path) const { return makeRelativePath(path); }

// ---- Asset collection

struct AssetCollector::Impl {
    // Normalised absolute source → the path written for it.
    FlatMap<Path, Path> resolvedPaths;
    // Lower-cased target path → how often it was asked for or handed out.
    FlatMap<Path, int> nameCounters;
    // Called at most once for a source once it has returned, since resolvePath records either
    // result.
    CopyFunction copyFunction;
    // In reference form; empty without a subfolder.
    Path targetSubfolder;
};

AssetCollector::AssetCollector(const Path& targetFolder, CopyFunction copyFunction, Optional<Path> subfolder)
    : BasicPathResolver(targetFolder, makeSharedPtr<DirectoryVfs>(targetFolder)),
      m_impl(makeSharedPtr<Impl>()) {
    m_impl->copyFunction = std::move(copyFunction);
    // An empty Path inside the Optional would become «/» here, so a caller who wants no subfolder
    // passes no value.
    if (subfolder.hasValue()) m_impl->targetSubfolder = makeReferencePath(*subfolder);
}

AssetCollector::~AssetCollector() = default;

Path AssetCollector::resolvePath(const Path& path) const {
    if (!isValidAbsolutePath(path)) return path;
    // Different spellings of one file must meet in a single key, so the lookup and the record
    // below use the normalised source.
    const Path source = path.normalized();
    const StringView sourceText = source.genericStr().view();
    const StringView reference = referencePath().genericStr().view();
    // A file already inside the target folder needs no copy and is only made relative.
    if (Str::startsWith(sourceText, reference)) return makeRelativePath(source);
    if (!isFilePath(source)) return makeRelativePath(source);
    // This lookup must precede ensureUniqueTargetPath, which takes a new name at each call; a
    // repeated source would otherwise be copied again under a suffix.
    if (const Path* known = m_impl->resolvedPaths.findValue(source)) return *known;

    const Path target = ensureUniqueTargetPath(m_impl->targetSubfolder / Path(String(source.fileName())));
    const bool copied = m_impl->copyFunction(source, makeAbsolutePath(target));
    // After a failed copy the path as given is recorded, so later requests return it without
    // another attempt. The target name stays taken.
    const Path written = copied ? target : path;
    m_impl->resolvedPaths.insert(source, written);
    return written;
}

namespace {

// Lower-casing makes «Wood.png» and «wood.png» collide, so neither overwrites the other where the
// file system ignores case. The key serves for counting only; the path handed out keeps its
// spelling.
Path lowerCaseTargetKey(const Path& path) {
    String text = path.genericStr();
    text.toLowerCase();
    return Path(std::move(text));
}

}  // namespace

Path AssetCollector::ensureUniqueTargetPath(const Path& path) const {
    const Path key = lowerCaseTargetKey(path);
    for (;;) {
        // The counter yields its old value, and 0 means a new name, returned as it is. The second
        // request for «wood.png» gets 1 and tries «wood_001.png»; if that is taken, the loop goes
        // round with 2.
        const int n = m_impl->nameCounters[key]++;
        if (n == 0) return path;
        auto [folder, stem, extension] = path.split(Path::SplitFlag::WithoutExtension);
        stem << u'_' << Str::leftPad(n, 3, u'0');
        // The dot returns only together with an extension, so «README» becomes «README_001».
        if (!extension.empty()) stem << u'.' << extension;
        Path candidate = folder / Path(std::move(stem));
        // Every name handed out counts as taken, so that a later source called wood_001.png
        // is never copied over the second wood.png.
        if (m_impl->nameCounters.insert(lowerCaseTargetKey(candidate), 1).second) return candidate;
    }
}

// ---- Text forms

PathSerializationFormat::PathSerializationFormat(PathFormat format)
    : DecoratorWrapperContext(nullptr, nullptr), m_format(format) {
    // One object fills both places, saver and loader, in the order of the template arguments.
    setDecorators(static_cast<IPathSaver*>(this), static_cast<IPathLoader*>(this));
}

PathSerializationFormat::~PathSerializationFormat() = default;

void PathSerializationFormat::savePath(ISerializer& serializer, const Path& path) {
    // Both forms give the same text on this platform, as nativeStr returns the generic text.
    switch (m_format) {
        case PathFormat::Native:
            serializer.serialize(nullptr, path.nativeStr());
            return;
        case PathFormat::Generic:
            serializer.serialize(nullptr, path.genericStr());
            return;
    }
    // Reached only with a value outside PathFormat, and before anything has been written.
    Verrin::Detail::throwStopException("sources/VerrinLib/io/PathSerialization", 34);
}

Path PathSerializationFormat::loadPath(IDeserializer& deserializer) {
    // Checked before deserialize, so an unknown format leaves the input unread.
    if (m_format != PathFormat::Native && m_format != PathFormat::Generic)
        Verrin::Detail::throwStopException("sources/VerrinLib/io/PathSerialization", 48);
    String text;
    deserializer.deserialize(nullptr, text);
    // The Path constructor turns backslashes into '/', so reading need not tell the two formats
    // apart.
    return Path(std::move(text));
}

}  // namespace Verrin::Io
