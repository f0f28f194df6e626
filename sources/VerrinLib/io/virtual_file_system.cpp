/*
 * Answers file queries from the disk directly, from the disk below a root, or from an ordered list
 * of other file systems. The first two hand each query to the free functions of Io, the second
 * after joining the path to its root. The combined one asks its members in turn, stops at the
 * first that can answer for a single file, and gathers listings from all of them. Identities are
 * chained hashes that include the dynamic type, so two kinds of file system start from different
 * input.
 */
#include "sources/VerrinLib/io/virtual_file_system.h"

#include <typeinfo>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/utility/byte_hash.h"
#include "sources/VerrinLib/utility/type_index.h"

namespace Verrin::Io {

namespace {

// Applied to a reference to a polymorphic class, typeid gives the type of the actual object, so
// each derived class gets its own hash although the parameter is the interface.
uint64_t typeHash(const IVirtualFileSystem& fileSystem) { return TypeIndex(typeid(fileSystem)).getHash(); }

AutoPtr<SeekableBinaryInputStream> openFile(const Path& path) {
    return AutoPtr<SeekableBinaryInputStream>(makeAutoPtr<FileInputStream>(path).release());
}

class SystemVfs final : public IVirtualFileSystem {
public:
    AutoPtr<SeekableBinaryInputStream> openForReading(const Path& path) override { return openFile(path); }
    // The Io:: prefix is needed here and in the methods below: the bare name would find the member
    // itself and recurse without end.
    bool fileExists(const Path& path) const override { return Io::fileExists(path); }
    Optional<FileId> fileId(const Path& path) override { return Io::fileId(path); }
    Optional<int64_t> fileSize(const Path& path) override { return Io::fileSize(path); }
    Optional<TimeStamp> getFileTimeStamp(const Path& path, TimeStampType type) override {
        return Io::getFileTimeStamp(path, type);
    }
    Stack<Path> getFiles(const Path& directory, Flags<GetFiles> flags,
                         ArrayView<const String> patterns) override {
        return Io::getFiles(directory, flags, patterns);
    }
    // There is no state to tell two objects apart, so the type alone is the identity.
    FileId getVfsId() override { return FileId::createPseudoId(typeHash(*this), nullOptional); }
};

// The first non-empty answer of the members.
template <class T, class F>
Optional<T> firstAnswer(const Stack<SharedPtr<IVirtualFileSystem>>& members, F&& ask) {
    // Members after the first one to answer are not asked, so an earlier member hides a later one
    // that holds the same path.
    for (const SharedPtr<IVirtualFileSystem>& member : members)
        if (Optional<T> answer = ask(*member)) return answer;
    return nullOptional;
}

}  // namespace

IVirtualFileSystem::~IVirtualFileSystem() = default;

SharedPtr<IVirtualFileSystem> getSystemVfs() {
    // Built on the first call; the language makes this initialisation run once even when threads
    // race for it.
    static const SharedPtr<IVirtualFileSystem> system = makeSharedPtr<SystemVfs>();
    return system;
}

AutoPtr<SeekableBinaryInputStream> DirectoryVfs::openForReading(const Path& path) {
    return openFile(m_root / path);
}
bool DirectoryVfs::fileExists(const Path& path) const { return Io::fileExists(m_root / path); }
Optional<FileId> DirectoryVfs::fileId(const Path& path) { return Io::fileId(m_root / path); }
Optional<int64_t> DirectoryVfs::fileSize(const Path& path) { return Io::fileSize(m_root / path); }
Optional<TimeStamp> DirectoryVfs::getFileTimeStamp(const Path& path, TimeStampType type) {
    return Io::getFileTimeStamp(m_root / path, type);
}
Stack<Path> DirectoryVfs::getFiles(const Path& directory, Flags<GetFiles> flags,
                                   ArrayView<const String> patterns) {
    return Io::getFiles(m_root / directory, flags, patterns);
}

FileId DirectoryVfs::getVfsId() {
    const String& text = m_root.genericStr();
    // Counts units up to the first zero unit or the end, so text behind an embedded zero does not
    // affect the identity.
    int32_t n = 0;
    while (n < text.length() && text[n] != 0) ++n;
    // The hash takes a size in bytes, not units: "C:/assets" has 9 units and hashes 18 bytes.
    const uint64_t rootHash =
        hashBytes(reinterpret_cast<const char*>(text.text()), sizeof(char16_t) * static_cast<size_t>(n));
    // The root's hash is wrapped first and the type's hash is put on top. Swapping the two would
    // change the identity, and with it every cache key built from it.
    return FileId::createPseudoId(typeHash(*this), FileId::createPseudoId(rootHash, nullOptional));
}

// The pointer must not be null, as the queries dereference members unchecked. Adding the same file
// system twice is allowed, and its files are then listed twice.
void CombinedVfs::addFileSystem(SharedPtr<IVirtualFileSystem> fileSystem) {
    m_members.add(std::move(fileSystem));
}

AutoPtr<SeekableBinaryInputStream> CombinedVfs::openForReading(const Path& path) {
    for (const SharedPtr<IVirtualFileSystem>& member : m_members) {
        // The open is simply tried, without asking fileExists first. An Exception moves on to the
        // next member and its message is dropped; an exception of an unrelated type still reaches
        // the caller.
        try {
            return member->openForReading(path);
        } catch (const Exception&) {
            // The next member may hold it.
        }
    }
    // Reached when each member has failed, and also when there are none.
    throw Exception::fileAccess(path);
}

bool CombinedVfs::fileExists(const Path& path) const {
    for (const SharedPtr<IVirtualFileSystem>& member : m_members)
        if (member->fileExists(path)) return true;
    return false;
}

Optional<FileId> CombinedVfs::fileId(const Path& path) {
    return firstAnswer<FileId>(m_members, [&](IVirtualFileSystem& m) { return m.fileId(path); });
}

Optional<int64_t> CombinedVfs::fileSize(const Path& path) {
    return firstAnswer<int64_t>(m_members, [&](IVirtualFileSystem& m) { return m.fileSize(path); });
}

Optional<TimeStamp> CombinedVfs::getFileTimeStamp(const Path& path, TimeStampType type) {
    return firstAnswer<TimeStamp>(m_members,
                                  [&](IVirtualFileSystem& m) { return m.getFileTimeStamp(path, type); });
}

Stack<Path> CombinedVfs::getFiles(const Path& directory, Flags<GetFiles> flags,
                                  ArrayView<const String> patterns) {
    Stack<Path> all;
    // Paths found in several members are kept as often as they occur, in member order.
    for (const SharedPtr<IVirtualFileSystem>& member : m_members)
        for (Path& p : member->getFiles(directory, flags, patterns)) all.add(std::move(p));
    return all;
}

FileId CombinedVfs::getVfsId() {
    FileId id = FileId::createPseudoId(typeHash(*this), nullOptional);
    // Each step hashes the member's identity together with the result so far, so the order of the
    // members counts as well as their set. With no members the type's hash stands alone.
    for (const SharedPtr<IVirtualFileSystem>& member : m_members)
        id = FileId::createPseudoId(member->getVfsId().getHash(), id);
    return id;
}

}  // namespace Verrin::Io
