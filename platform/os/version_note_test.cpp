/*
 * Builds small ELF files in memory, writes each to a scratch folder and checks what
 * readVersionNote and readFileVersion answer. note makes one note record, elfWithNotes wraps
 * records in a header and a section table, and the test damages or alters the result case by case.
 */
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/windows_facts.h"

namespace kxos {
namespace {

// A least ELF file: its header, one note section at 64 holding the given notes, the section
// table behind them.
std::string elfWithNotes(const std::string& notes) {
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_shentsize = sizeof(Elf64_Shdr);
    // Section 0 stays all zero, as ELF reserves it, and section 1 describes the notes. There is no
    // section name table.
    header.e_shnum = 2;
    // The header takes 64 bytes, so a 28-byte note puts the section table at 92.
    header.e_shoff = 64 + notes.size();
    Elf64_Shdr sections[2] = {};
    sections[1].sh_type = SHT_NOTE;
    sections[1].sh_offset = 64;
    sections[1].sh_size = notes.size();
    std::string file(reinterpret_cast<const char*>(&header), sizeof header);
    file += notes;
    file.append(reinterpret_cast<const char*>(sections), sizeof sections);
    return file;
}

// The sizes are given apart from the bytes so that a case can claim more than it holds. No padding
// is added, so callers pass names and data that already fill multiples of four.
std::string note(uint32_t nameSize, uint32_t dataSize, uint32_t type, const std::string& nameAndData) {
    // Numbers are copied in the machine's byte order, which agrees with ELFDATA2LSB on a
    // little-endian machine.
    std::string text(reinterpret_cast<const char*>(&nameSize), 4);
    text.append(reinterpret_cast<const char*>(&dataSize), 4);
    text.append(reinterpret_cast<const char*>(&type), 4);
    return text + nameAndData;
}

TEST(VersionNote, IsFoundAmongOtherNotesAndBadFilesHaveNone) {
    const std::string folder = uniqueScratchFolder("version-note-");
    const std::string version = note(8, 8, 1, std::string("Kestrix\0\1\0\2\0\3\0\4\0", 16));
    struct Case {
        std::string content;
        bool found;
    };
    // The full version file has 64 + 28 + 128 = 220 bytes. Cut to 100, it keeps only 8 bytes of
    // the section table, so the notes cannot be located although they are all present.
    const Case cases[] = {
        {elfWithNotes(version), true},
        {elfWithNotes(note(4, 4, 3, std::string("GNU\0abcd", 8)) + version), true},
        {elfWithNotes(note(8, 8, 2, std::string("Kestrix\0\1\0\2\0\3\0\4\0", 16))), false},  // another type
        {elfWithNotes(note(8, 8, 1, std::string("Kestrax\0\1\0\2\0\3\0\4\0", 16))), false},  // another owner
        {elfWithNotes(note(0xFFFFFFF0u, 8, 1, "Kestrix")), false},  // sizes past the end
        {elfWithNotes(version).substr(0, 100), false},              // cut short
        {"not a program at all", false},
        {"", false},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = folder + "/file" + std::to_string(index++);
        std::ofstream(path, std::ios::binary) << c.content;
        // The nines add up to 36, so the sum of 0 expected for a bad file shows that the parts
        // were cleared. A good file gives 1 + 2 + 3 + 4 = 10, and the check of the last part
        // guards the order.
        uint16_t parts[4] = {9, 9, 9, 9};
        EXPECT_EQ(readVersionNote(path.c_str(), parts), c.found) << index;
        EXPECT_EQ(parts[0] + parts[1] + parts[2] + parts[3], c.found ? 10 : 0) << index;
        if (c.found) {
            EXPECT_EQ(parts[3], 4);
        }
        uint16_t viaFacts[4];
        EXPECT_EQ(readFileVersion(path.c_str(), viaFacts), c.found) << index;  // one answer for both
    }
    uint16_t parts[4];
    EXPECT_FALSE(readVersionNote((folder + "/missing").c_str(), parts));
}

}  // namespace
}  // namespace kxos
