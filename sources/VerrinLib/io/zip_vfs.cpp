/*
 * Reads and writes zip archives through libzip handles, and supplies the identity, listing filter
 * and bounded read that a file system over an archive needs. A query on an open archive locks its
 * mutex, turns the path into an entry name and asks libzip; opening an entry takes its declared
 * size, reads exactly that many bytes and returns a stream over memory that no longer needs the
 * archive. The builder collects entries on its own handle; close gives that handle up and produces
 * the file, after which additions throw.
 */
#include "sources/VerrinLib/io/zip_vfs.h"

#include <zip.h>

#include <algorithm>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/utility/byte_hash.h"
#include "sources/VerrinLib/utility/type_index.h"

namespace Verrin {

namespace Io::Detail {

ArchiveVfs::ArchiveVfs(ArchiveSource source) : m_source(std::move(source)) {}

ArchiveVfs::~ArchiveVfs() = default;

Optional<TimeStamp> ArchiveVfs::getFileTimeStamp(const Path&, TimeStampType type) {
    if (const Path* archive = m_source.getIf<Path>()) return Io::getFileTimeStamp(*archive, type);
    return nullOptional;
}

// Hashing a memory block reads all of it, so the result is kept and later calls reuse it. The
// dynamic type is mixed in, so two kinds of file system over the same source get different ids.
// ZipVfs::fileId calls this while holding its own mutex; this method must therefore not take that
// one after m_mutex, or the two could deadlock.
FileId ArchiveVfs::getVfsId() {
    std::lock_guard lock(m_mutex);
    if (!m_archiveId) {
        if (const Path* path = m_source.getIf<Path>()) {
            m_archiveId = Io::fileId(*path);
        } else {
            const ArrayView<const std::byte>& bytes = *m_source.getIf<ArrayView<const std::byte>>();
            m_archiveId = FileId::createPseudoId(
                hashBytes(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size())),
                nullOptional);
        }
    }
    return FileId::createPseudoId(TypeIndex(typeid(*this)).getHash(), m_archiveId);
}

ArchiveListing::ArchiveListing(const Path& directory, Flags<GetFiles> flags, ArrayView<const String> patterns)
    : m_directory(directory.genericStr()),
      m_prefix(m_directory + u"/"),
      m_recursive(flags.has(GetFiles::Recursive)) {
    // Lower-cased once here; matches compares exactly, so its caller has to pass a lower-case
    // extension, as getFiles does.
    for (const String& pattern : patterns) m_patterns.add(pattern.view().getLowerCase());
}

// Without Recursive the entry's parent must be the directory itself. With it, the prefix includes
// the slash, so "docs" holds "docs/a/b.txt" but not "docs2/b.txt", and the length test keeps out a
// name that is no longer than the prefix. An empty directory is handled apart because its prefix
// would be "/", which relative entry names do not start with.
bool ArchiveListing::placed(const Path& entry) const {
    const StringView name = entry.genericStr().view();
    if (!m_recursive) return entry.parentDirectory().genericStr().view() == m_directory.view();
    return m_directory.empty() ||
           (name.length() > m_prefix.length() && name.sub(0, m_prefix.length()) == m_prefix.view());
}

bool ArchiveListing::matches(StringView extension) const {
    return m_patterns.empty() || std::any_of(m_patterns.begin(), m_patterns.end(),
                                             [&](const String& p) { return p.view() == extension; });
}

// Reads in pieces of at most 1 MiB, and at least doubles the capacity, up to size, when it runs
// out. For 2.5 MiB the block is reserved as 1, 2 and then 2.5 MiB. A stream that ends after 10
// bytes has cost one piece, whatever size was declared.
Optional<Array<std::byte>> readExactly(BinaryInputStream& in, int64_t size) {
    constexpr int64_t kPiece = int64_t(1) << 20;
    // The array counts in int32_t, so a larger size is refused before the narrowing casts below.
    if (size < 0 || size > INT32_MAX) return nullOptional;
    Array<std::byte> bytes;
    try {
        while (bytes.size() < size) {
            const int32_t have = bytes.size();
            const int32_t piece = static_cast<int32_t>(std::min<int64_t>(size - have, kPiece));
            if (bytes.capacity() < have + piece)
                bytes.reserve(static_cast<int32_t>(
                    std::min<int64_t>(size, std::max<int64_t>(2 * int64_t(have), have + piece))));
            // The elements must exist before read writes into them; reserving gives capacity but
            // no elements.
            for (int32_t i = 0; i < piece; ++i) bytes.emplace();
            // A read may deliver less than asked, so the piece is filled in a loop; zero or a
            // negative result means the rest will not come.
            for (int32_t got = 0; got < piece;) {
                const int64_t n = in.read(bytes.data() + have + got, piece - got);
                if (n <= 0) return nullOptional;
                got += static_cast<int32_t>(n);
            }
        }
    } catch (const BadAlloc&) {
        return nullOptional;
    }
    return Optional<Array<std::byte>>(std::move(bytes));
}

}  // namespace Io::Detail

namespace {

using Io::Path;

// The name libzip stores and looks up.
String::CharBuffer<char> entryName(const Path& path) { return path.genericStr().toUtf8(); }

// Its address replaces the data pointer of an empty block, so libzip gets a non-null pointer with
// length 0. It is static because a source made by addFile is used as late as close.
const std::byte kNothing{};

// An entry being read; a failed read ends it and is remembered, never passed off as its end.
class ZipEntryInput final : public Io::BinaryInputStream {
public:
    // Takes over the handle and closes it in the destructor, so it must be destroyed before the
    // archive is discarded.
    explicit ZipEntryInput(zip_file_t* file) : m_file(file) {}
    ~ZipEntryInput() override { zip_fclose(m_file); }
    int64_t readImpl(void* destination, int64_t size) override {
        // After a failure or the end, libzip is not asked again.
        if (m_failed || m_end) return 0;
        const zip_int64_t n = zip_fread(m_file, destination, static_cast<zip_uint64_t>(size));
        if (n < 0) m_failed = true;
        if (n <= 0) m_end = true;
        // A failure is returned as 0 bytes, which readExactly takes as a stream that ended too
        // early, and so the open fails.
        return n < 0 ? 0 : n;
    }
    bool eofImpl() override { return m_end; }

private:
    zip_file_t* m_file;
    bool m_failed = false;
    bool m_end = false;
};

// Absolute names and ".." components would place an entry outside the folder it is
// extracted to.
bool staysInside(const Path& path) {
    if (path.isAbsolute()) return false;
    // Compares whole components: "a..b/c" is accepted, "../c" is not.
    for (StringView component :
         path.genericStr().view().explode(u"/", StringView::ExplodeMode::KeepEmptyParts))
        if (component == u"..") return false;
    return true;
}

}  // namespace

ZipVfs::ZipVfs(const Io::Path& archive) : ArchiveVfs(archive) {
    int error = 0;
    m_archive = zip_open(Io::getPathAs8BitCharacters(archive).text(), ZIP_RDONLY, &error);
    if (!m_archive) throw Exception::fileAccess(archive);
}

ZipVfs::ZipVfs(ArrayView<const std::byte> bytes) : ArchiveVfs(bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 after the length tells libzip not to free the block, which stays the caller's.
    zip_source_t* source = zip_source_buffer_create(bytes.size() > 0 ? bytes.data() : &kNothing,
                                                    static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw Exception(u"ZipVfs::ZipVfs() - error while creating zip source buffer from data in memory.");
    }
    m_archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!m_archive) {
        // A failed open leaves the source with the caller; after a successful one it belongs to
        // the archive and must not be freed here.
        zip_source_free(source);
        throw Exception(u"ZipVfs::ZipVfs() - error while opening zip archive from data in memory.");
    }
}

// Read-only: nothing to write, and discarding frees the handle even where closing could fail.
ZipVfs::~ZipVfs() { zip_discard(m_archive); }

bool ZipVfs::isZipFile(const Io::Path& path) {
    int error = 0;
    zip* archive = zip_open(Io::getPathAs8BitCharacters(path).text(), ZIP_RDONLY, &error);
    // False means any failure to open, including a file that does not exist or cannot be read.
    if (!archive) return false;
    zip_discard(archive);
    return true;
}

bool ZipVfs::fileExists(const Io::Path& path) const {
    std::lock_guard lock(m_mutex);
    // The name buffer is a temporary that lives until the end of the full expression, so its text
    // may be passed to the call but not kept in a pointer.
    return zip_name_locate(m_archive, entryName(path).text(), 0) >= 0;
}

Optional<Io::FileId> ZipVfs::fileId(const Io::Path& path) {
    std::lock_guard lock(m_mutex);
    const zip_int64_t index = zip_name_locate(m_archive, entryName(path).text(), 0);
    if (index < 0) return nullOptional;
    // The entry's index identifies it within the archive, and stays fixed because the archive is
    // opened read-only; the archive's id tells equal indexes of different archives apart.
    return Io::FileId::createPseudoId(static_cast<uint64_t>(index), getVfsId());
}

Optional<int64_t> ZipVfs::fileSize(const Io::Path& path) {
    std::lock_guard lock(m_mutex);
    zip_stat_t stat;
    // The stat fields hold meaning only where their valid bit is set, and the upper limit keeps
    // the cast to int64_t from turning negative.
    if (zip_stat(m_archive, entryName(path).text(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        stat.size > static_cast<zip_uint64_t>(INT64_MAX))
        return nullOptional;
    return static_cast<int64_t>(stat.size);
}

Stack<Io::Path> ZipVfs::getFiles(const Io::Path& directory, Flags<Io::GetFiles> flags,
                                 ArrayView<const String> patterns) {
    std::lock_guard lock(m_mutex);
    const Io::Detail::ArchiveListing listing(directory, flags, patterns);
    Stack<Path> found;
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        // An entry whose name cannot be obtained is left out of the list; the others are still
        // returned.
        if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_NAME))
            continue;
        Path entry(String::fromUtf8(stat.name, '?'));
        const StringView text = entry.genericStr().view();
        // Takes the trailing slash off a directory record, so that "docs/sub/" is listed as
        // "docs/sub" with the parent "docs".
        if (!text.empty() && text[text.length() - 1] == u'/') entry = entry.parentDirectory();
        if (listing.placed(entry) && listing.matches(entry.extension().getLowerCase()))
            found.add(std::move(entry));
    }
    return found;
}

AutoPtr<Io::SeekableBinaryInputStream> ZipVfs::openForReading(const Io::Path& path) {
    std::lock_guard lock(m_mutex);
    // fileSize locks the same mutex again, which works because it is recursive. Keeping the lock
    // from here on covers the size, the open and the read as one step.
    const Optional<int64_t> size = fileSize(path);
    if (!size) throw Exception::fileAccess(path);
    zip_file_t* file = zip_fopen(m_archive, entryName(path).text(), 0);
    if (!file) throw Exception::fileAccess(path);
    // Declared after the lock and therefore destroyed before it is released, so the entry is also
    // closed under the mutex.
    ZipEntryInput in(file);
    Optional<Array<std::byte>> bytes = Io::Detail::readExactly(in, *size);
    if (!bytes) throw Exception::fileAccess(path);
    return AutoPtr<Io::SeekableBinaryInputStream>(
        makeAutoPtr<Io::ArrayInputStream>(std::move(*bytes)).release());
}

ZipArchiveBuilder::ZipArchiveBuilder(const Io::Path& path) : m_path(path) {
    int error = 0;
    m_archive = zip_open(Io::getPathAs8BitCharacters(path).text(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!m_archive) throw Exception(String(u"Failed to create zip archive: ") + path.genericStr());
}

ZipArchiveBuilder::~ZipArchiveBuilder() {
    if (!m_archive) return;
    try {
        // close throws on failure, and an exception leaving a destructor would end the program, so
        // it is caught and logged.
        close();
    } catch (const std::exception& e) {
        Io::logDroppedStreamError("Verrin::ZipArchiveBuilder::~ZipArchiveBuilder", e.what());
    }
}

void ZipArchiveBuilder::addDirectory(const Io::Path& path) {
    // The handle is tested first, as it is null after close. libzip also refuses a name the
    // archive already holds, which ends in the same exception.
    if (!m_archive || !staysInside(path) ||
        zip_dir_add(m_archive, entryName(path).text(), ZIP_FL_ENC_UTF_8) < 0)
        throw Exception(String(u"Failed to create directory: ") + path.genericStr());
}

void ZipArchiveBuilder::addFile(const Io::Path& path, ArrayView<const std::byte> bytes) {
    const String failed = String(u"Failed to add file to zip: ") + path.genericStr();
    if (!m_archive || !staysInside(path)) throw Exception(failed);
    zip_source_t* source = zip_source_buffer(m_archive, bytes.size() > 0 ? bytes.data() : &kNothing,
                                             static_cast<zip_uint64_t>(bytes.size()), 0);
    if (!source) throw Exception(failed);
    if (zip_file_add(m_archive, entryName(path).text(), source, ZIP_FL_ENC_UTF_8) < 0) {
        // zip_file_add takes the source over only when it succeeds; on failure it must be freed
        // here.
        zip_source_free(source);
        throw Exception(failed);
    }
}

void ZipArchiveBuilder::close() {
    // The member is cleared before anything can fail, so a second close does nothing and the
    // destructor does not retry a close that threw.
    zip* archive = std::exchange(m_archive, nullptr);
    if (!archive) return;
    const String failed = String(u"Failed to create zip archive: ") + m_path.genericStr();
    if (zip_get_num_entries(archive, 0) == 0) {
        // libzip writes nothing for an archive without entries and removes the file that was
        // there: write the empty archive (its end record alone) so the caller gets the file it asked for.
        zip_discard(archive);
        static const unsigned char kEndRecord[22] = {'P', 'K', 5, 6};
        try {
            Io::ReplacingFileOutputStream out(m_path);
            out.write(kEndRecord, sizeof kEndRecord);
            out.commit();
        } catch (const std::exception&) {
            throw Exception(failed);
        }
        return;
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the handle open, so it is discarded here to free it.
        zip_discard(archive);
        throw Exception(failed);
    }
}

}  // namespace Verrin
