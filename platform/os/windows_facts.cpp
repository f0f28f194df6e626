/*
 * Holds one process-wide WindowsFacts behind a mutex and hands out copies, so callers never work
 * on the shared object. File versions are looked up there first and then in the notes of the ELF
 * file itself. The facts about the real machine are gathered separately, straight from the system,
 * and do not touch the shared state.
 */
#include "platform/os/windows_facts.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/os/system_info.h"

namespace kxos {

namespace {
std::mutex g_factsMutex;
// Callers must hold g_factsMutex for as long as they use the reference.
WindowsFacts& current() {
    static WindowsFacts facts;
    return facts;
}
}  // namespace

WindowsFacts windowsFacts() {
    std::lock_guard<std::mutex> lock(g_factsMutex);
    return current();
}

void setWindowsFacts(const WindowsFacts& facts) {
    std::lock_guard<std::mutex> lock(g_factsMutex);
    current() = facts;
}

// Locks through setWindowsFacts; the mutex is not recursive, so it must not be held here.
void resetWindowsFacts() { setWindowsFacts(WindowsFacts{}); }

bool readFileVersion(const char* path, uint16_t parts[4]) {
    std::memset(parts, 0, 4 * sizeof(uint16_t));
    if (!path) return false;
    // Working on a copy keeps the lock from being held during the file reads below.
    WindowsFacts facts = windowsFacts();
    for (const FileVersionFact& f : facts.fileVersions)
        if (f.path == path) {
            std::memcpy(parts, f.parts, 4 * sizeof(uint16_t));
            return true;
        }
    return readVersionNote(path, parts);
}

namespace {

// A short read, as at the end of the file, counts as failure.
bool readAt(int fd, uint64_t offset, void* buffer, size_t size) {
    return ::pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// The notes of one section: 4-byte aligned records of name size, data size, type, name, data.
bool findVersionNote(const std::string& notes, uint16_t parts[4]) {
    size_t at = 0;
    // Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
    const auto aligned = [](size_t n) { return (n + 3) & ~size_t(3); };
    while (at + 12 <= notes.size()) {
        uint32_t header[3];
        std::memcpy(header, notes.data() + at, sizeof header);
        const size_t nameAt = at + 12, dataAt = nameAt + aligned(header[0]);
        // The sizes come from the file, so they are checked before name or data is read; a record
        // running past the section ends the search.
        if (header[0] > notes.size() || header[1] > notes.size() || dataAt + header[1] > notes.size())
            return false;
        // The name size of 8 counts seven letters and the terminating zero.
        if (header[2] == kVersionNoteType && header[0] == 8 && header[1] == 8 &&
            std::memcmp(notes.data() + nameAt, "Kestrix", 8) == 0) {
            // Low byte first: 0x63, 0x45 gives 0x4563, or 17763. The uint8_t casts prevent sign
            // extension.
            for (int i = 0; i < 4; ++i)
                parts[i] = static_cast<uint16_t>(static_cast<uint8_t>(notes[dataAt + 2 * i]) |
                                                 static_cast<uint8_t>(notes[dataAt + 2 * i + 1]) << 8);
            return true;
        }
        // With both sizes 8, a record at 0 has its data at 20 and the next record at 28.
        at = dataAt + aligned(header[1]);
    }
    return false;
}

}  // namespace

bool readVersionNote(const char* path, uint16_t parts[4]) {
    std::memset(parts, 0, 4 * sizeof(uint16_t));
    if (!path) return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool found = false;
    Elf64_Ehdr elf;
    // The Elf64 structs are read as raw bytes, so class, byte order and section header size must
    // match them.
    if (readAt(fd, 0, &elf, sizeof elf) && std::memcmp(elf.e_ident, ELFMAG, SELFMAG) == 0 &&
        elf.e_ident[EI_CLASS] == ELFCLASS64 && elf.e_ident[EI_DATA] == ELFDATA2LSB &&
        elf.e_shentsize == sizeof(Elf64_Shdr)) {
        for (uint16_t i = 0; i < elf.e_shnum && !found; ++i) {
            Elf64_Shdr section;
            if (!readAt(fd, elf.e_shoff + uint64_t(i) * sizeof section, &section, sizeof section)) break;
            // Caps the buffer at 1 MiB, whatever size the header claims.
            if (section.sh_type != SHT_NOTE || section.sh_size > (1u << 20)) continue;
            std::string notes(section.sh_size, '\0');
            if (readAt(fd, section.sh_offset, notes.data(), notes.size()))
                found = findVersionNote(notes, parts);
        }
    }
    ::close(fd);
    if (!found) std::memset(parts, 0, 4 * sizeof(uint16_t));
    return found;
}

LinuxFacts linuxFacts() {
    LinuxFacts facts;
    utsname u{};
    if (uname(&u) == 0) facts.kernel = std::string(u.release) + " " + u.machine;
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0) {
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                size_t start = line.find_first_not_of(" \t", colon + 1);
                if (start != std::string::npos) facts.cpu = line.substr(start);
            }
            break;
        }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which becomes 0.
    facts.logicalProcessors = n > 0 ? static_cast<int>(n) : 0;
    facts.physicalMemory = kxos::getPhysicalMemoryBytes();
    return facts;
}

}  // namespace kxos
