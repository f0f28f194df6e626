// Table files for the LUT tests: an in-memory file system whose files have a settable identity,
// size and time stamp, and the texts of small .cube and .3dl files.
#pragma once

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/virtual_file_system.h"
#include "sources/VerrinLib/verrin_test.h"

namespace lut_testing {

using namespace Verrin;

inline Io::Path path(const std::string& text) { return Io::Path(String::fromAscii(text.c_str())); }

inline AutoPtr<Io::SeekableBinaryInputStream> streamOf(const std::string& bytes) {
    Array<std::byte> copy;
    for (char c : bytes) copy.add(std::byte(uint8_t(c)));
    return AutoPtr<Io::SeekableBinaryInputStream>(
        makeAutoPtr<Io::ArrayInputStream>(std::move(copy)).release());
}

class MemoryVfs : public Io::IVirtualFileSystem {
public:
    struct File {
        std::string bytes;
        Io::FileId id;
        uint64_t time = 1;
    };

    // A new file gets an identity of its own.
    File& put(const std::string& name, std::string bytes) {
        File& f = m_files[name];
        if (f.id.fileIndex == 0) f.id = Io::FileId::createSystemId(0x4b58, ++m_nextIndex);
        f.bytes = std::move(bytes);
        return f;
    }
    // In place: same identity, another time stamp.
    void edit(const std::string& name, std::string bytes) {
        File& f = m_files.at(name);
        f.bytes = std::move(bytes);
        ++f.time;
    }
    int opened = 0;
    bool failOpening = false;

    AutoPtr<Io::SeekableBinaryInputStream> openForReading(const Io::Path& p) override {
        ++opened;
        const File* f = find(p);
        if (failOpening || !f) throw std::runtime_error("cannot open");
        return streamOf(f->bytes);
    }
    bool fileExists(const Io::Path& p) const override { return find(p) != nullptr; }
    Optional<Io::FileId> fileId(const Io::Path& p) override {
        if (const File* f = find(p)) return f->id;
        return nullOptional;
    }
    Optional<int64_t> fileSize(const Io::Path& p) override {
        if (const File* f = find(p)) return int64_t(f->bytes.size());
        return nullOptional;
    }
    Optional<Io::TimeStamp> getFileTimeStamp(const Io::Path& p, Io::TimeStampType) override {
        if (const File* f = find(p)) return Io::TimeStamp{f->time};
        return nullOptional;
    }
    Stack<Io::Path> getFiles(const Io::Path&, Flags<Io::GetFiles>, ArrayView<const String>) override {
        Stack<Io::Path> all;
        for (const auto& [name, f] : m_files) all.add(path(name));
        return all;
    }
    Io::FileId getVfsId() override { return Io::FileId::createSystemId(0x4b58, 0); }

private:
    const File* find(const Io::Path& p) const {
        const auto it = m_files.find(kestrix::testing::utf8(p.genericStr()));
        return it == m_files.end() ? nullptr : &it->second;
    }
    std::map<std::string, File> m_files;
    uint64_t m_nextIndex = 0;
};

// An identity table of n points per side: 3D rows red fastest, and a 1D table first when asked.
inline std::string identityCube(int n, bool with1D = false, const std::string& header = "") {
    std::string text = header + "LUT_3D_SIZE " + std::to_string(n) + "\n";
    if (with1D) text = "LUT_1D_SIZE " + std::to_string(n) + "\n" + text;
    const auto v = [n](int i) { return std::to_string(double(i) / double(n - 1)); };
    if (with1D)
        for (int i = 0; i < n; ++i) text += v(i) + " " + v(i) + " " + v(i) + "\n";
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) text += v(r) + " " + v(g) + " " + v(b) + "\n";
    return text;
}

// A .3dl identity of n points per side at the given maximum, blue fastest, after a shaper line
// of n values up to shaperMaximum (none for 0).
inline std::string identity3dl(int n, int maximum, int shaperMaximum = 0) {
    std::string text;
    for (int i = 0; shaperMaximum > 0 && i < n; ++i)
        text += std::to_string(i * shaperMaximum / (n - 1)) + (i + 1 < n ? " " : "\n");
    const auto v = [&](int i) { return std::to_string(i * maximum / (n - 1)); };
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b) text += v(r) + " " + v(g) + " " + v(b) + "\n";
    return text;
}

}  // namespace lut_testing
