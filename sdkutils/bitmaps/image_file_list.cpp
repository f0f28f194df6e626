#include "sdkutils/bitmaps/image_file_list.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/os/text_escape.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/base/pstream.h"
#include "sdkutils/bitmaps/bitmap_paths.h"

namespace TsUtils {

namespace {

constexpr size_t kMaxLine = 2047;

// One byte at a time from a stdio file or a stream, through a small buffer.
class ByteSource {
public:
    explicit ByteSource(FILE* file) : m_file(file) {}
    explicit ByteSource(PStream* stream) : m_stream(stream) {}
    // -1 at the end.
    int next() {
        if (m_at == m_count && !refill()) return -1;
        return m_buffer[m_at++];
    }

private:
    bool refill() {
        m_at = m_count = 0;
        if (m_file) {
            m_count = std::fread(m_buffer, 1, sizeof m_buffer, m_file);
        } else if (m_stream) {
            int32_t read = 0;
            m_stream->Read(m_buffer, int32_t(sizeof m_buffer), read);
            m_count = read > 0 ? size_t(read) : 0;
        }
        return m_count > 0;
    }
    FILE* m_file = nullptr;
    PStream* m_stream = nullptr;
    unsigned char m_buffer[4096];
    size_t m_at = 0, m_count = 0;
};

// One line without its line feed, at most kMaxLine characters (the rest is skipped); false
// at the end of the source with nothing read.
bool readLine(ByteSource& source, std::string& line) {
    line.clear();
    int c = source.next();
    if (c < 0) return false;
    for (; c >= 0 && c != '\n'; c = source.next())
        if (line.size() < kMaxLine) line += char(c);
    return true;
}

struct ParseState {
    ImageFileList& list;
    std::unordered_set<std::string> visited;
    std::unordered_map<std::string, int32_t> nameIndex;
    std::string error;
};

void copyFileName(ImageFileList& list, const char* name) {
    std::snprintf(list.fileName, sizeof list.fileName, "%s", name ? name : "");
}

// The entry and its repeat count: a run of digits at the end after a blank is the count.
int32_t splitRepeatCount(std::string& line) {
    size_t end = line.size();
    size_t digits = end;
    while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
    if (digits == end || digits == 0 || (line[digits - 1] != ' ' && line[digits - 1] != '\t')) return 1;
    int64_t count = 0;
    for (size_t i = digits; i < end; ++i)
        count = count < kImageFileListMaxRepeat ? count * 10 + (line[i] - '0') : count;
    line.resize(digits - 1);
    return count > kImageFileListMaxRepeat ? kImageFileListMaxRepeat : int32_t(count);
}

void trimBlanks(std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    size_t start = 0;
    while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
    text = text.substr(start, end - start);
}

bool parseList(ParseState& state, const std::string& written, int32_t depth, PStream* stream) {
    // The file it names here (an include may differ in case), once however it is spelled.
    CharString found;
    const std::string fileName =
        !stream && findReadableFile(written.c_str(), &found) ? found.c_str() : written;
    if (!state.visited.insert(normalizePath(fileName.c_str()).c_str()).second) return true;
    copyFileName(state.list, fileName.c_str());
    if (depth > kImageFileListMaxDepth) {
        state.error = "Included lists nest too deeply at \"" + fileName + "\"";
        return false;
    }
    FILE* file = nullptr;
    if (!stream) {
        file = fopenUtf8(fileName.c_str(), "rb");
        if (!file) {
            if (depth == 0)
                state.error = "Error opening file";
            else
                state.error = "Error opening included file \"" + written + "\"";
            return false;
        }
    }
    ByteSource source = file ? ByteSource(file) : ByteSource(stream);
    const CharString directory = getFileDirectory(fileName.c_str());
    bool ok = true;
    std::string line;
    while (ok && readLine(source, line)) {
        const size_t cut = line.find_first_of(std::string("\r\n;\0", 4));
        if (cut != std::string::npos) line.resize(cut);
        const int32_t repeat = splitRepeatCount(line);
        if (repeat < 1) continue;
        trimBlanks(line);
        if (line.empty()) continue;
        const bool bare = line.find_first_of("/\\") == std::string::npos;
        const CharString resolved =
            joinPath(!directory.empty() && bare ? directory.c_str() : "", line.c_str());
        const std::string name(resolved.c_str(), resolved.length());
        if (isImageFileListName(name.c_str())) {
            ok = parseList(state, name, depth + 1, nullptr);
            continue;
        }
        Table<int32_t>& order = state.list.order;
        if (order.count() + repeat > kImageFileListMaxEntries) {
            state.error = "Too many entries in \"" + fileName + "\"";
            ok = false;
            break;
        }
        auto found = state.nameIndex.find(name);
        if (found == state.nameIndex.end()) {
            found = state.nameIndex.emplace(name, state.list.names.count()).first;
            state.list.names.add(resolved);
        }
        for (int32_t i = 0; i < repeat; ++i) order.add(found->second);
    }
    if (file) std::fclose(file);
    return ok;
}

}  // namespace

void initImageFileList(ImageFileList& list) {
    list.framesPerEntry = 1;
    list.startFrame = 0;
    list.playbackRate = 1.0f;
    list.endCondition = 0;
    list.loaded = false;
    list.fileName[0] = 0;
    list.order.setCount(0);
    list.names.setCount(0);
}

void clearImageFileList(ImageFileList& list) {
    if (!list.loaded) return;
    list.loaded = false;
    list.order.setCount(0);
    list.names.setCount(0);
}

void destroyImageFileList(ImageFileList& list) {
    clearImageFileList(list);
    list.order.setCount(0);
    list.names.setCount(0);
}

bool loadImageFileList(ImageFileList& list, const char* fileName, ProgressCallback* progress,
                       PStream* stream) {
    const char* name = fileName ? fileName : "";
    if (std::strcmp(name, list.fileName) == 0) {
        if (!list.loaded && progress) progress->warning("Image file list \"%s\" failed to load.", name);
        return list.loaded;
    }
    clearImageFileList(list);
    // Gathered by a failed load, kept until the next one.
    list.order.setCount(0);
    list.names.setCount(0);
    ParseState state{list, {}, {}, {}};
    bool ok = false;
    if (!*name) {
        state.error = "No file name";
        copyFileName(list, name);
    } else {
        ok = parseList(state, name, 0, stream);
        copyFileName(list, name);
    }
    list.loaded = ok;
    if (progress) {
        if (ok)
            progress->report(kProgressSummary, "Image file list \"%s\" loaded.\n", name);
        else
            progress->warning("Image file list \"%s\" failed to load: %s\n", name,
                              state.error.substr(0, 2047).c_str());
    }
    return ok;
}

const char* getImageFileListEntry(const ImageFileList& list, int32_t frame, int32_t* position) {
    const int32_t entries = list.order.count();
    if (entries == 0 || list.endCondition < 0 || list.endCondition > 2) return nullptr;
    const int64_t per = list.framesPerEntry > 0 ? list.framesPerEntry : 1;
    const float elapsed = float(int64_t(frame) - list.startFrame) * list.playbackRate;
    const int64_t t = elapsed != elapsed    ? 0
                      : elapsed >= 9.2e18f  ? INT64_MAX
                      : elapsed <= -9.2e18f ? INT64_MIN + 1
                                            : int64_t(elapsed);
    const int64_t span = int64_t(entries) * per;
    int64_t at = 0;
    if (list.endCondition == 2) {
        at = t <= 0 ? 0 : t >= span ? entries - 1 : t / per;
    } else {
        int64_t m = t % span;
        if (m < 0) m += span;
        at = m / per;
        if (list.endCondition == 1) {
            int64_t cycle = t / span;
            if (t % span != 0 && t < 0) --cycle;
            if (cycle % 2 != 0) at = entries - 1 - at;
        }
    }
    if (position) *position = int32_t(at);
    return list.names[list.order[int32_t(at)]].c_str();
}

bool isImageFileListName(const char* fileName) {
    const char* dot = fileName ? std::strrchr(fileName, '.') : nullptr;
    return dot && kxos::asciiCaseCompare(dot + 1, "ifl", 3) == 0;
}

}  // namespace TsUtils
