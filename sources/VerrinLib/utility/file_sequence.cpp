/*
 * Builds lists of numbered files in ascending order of number and searches them. The entries come
 * from a caller's list, from paths numbered by their place, or from the directory around a sample
 * file name. Both bound searches are binary and rely on that order. A pattern without a number
 * comes back as an error value, while a directory file that does not fit is passed over.
 */
#include "sources/VerrinLib/utility/file_sequence.h"

#include <algorithm>

#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/utility/regexp.h"

namespace Verrin {

namespace {

// A signed 32-bit decimal number and nothing else.
Optional<int32_t> readSequenceNumber(StringView text) {
    int32_t i = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (negative) i = 1;
    // Turns away empty text and a lone minus sign.
    if (i >= text.length()) return nullOptional;
    int64_t value = 0;
    for (; i < text.length(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return nullOptional;
        value = value * 10 + (text[i] - u'0');
        // One past INT32_MAX is let through because the sign is applied later: "-2147483648" is
        // valid, while the same digits without the minus fail the range test below. Stopping here
        // also keeps a long run of digits from overflowing the 64-bit value.
        if (value > int64_t(INT32_MAX) + 1) return nullOptional;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return nullOptional;
    return int32_t(value);
}

}  // namespace

FileSequence::FileSequence(ArrayView<const Entry> entries) {
    m_entries.reserve(int32_t(entries.size()));
    for (const Entry& e : entries) m_entries.add(e);
    sortByNumber();
}

FileSequence::FileSequence(ArrayView<const Io::Path> paths) {
    Stack<Io::Path> sorted;
    sorted.reserve(int32_t(paths.size()));
    for (const Io::Path& p : paths) sorted.add(p);
    std::sort(sorted.begin(), sorted.end(), [](const Io::Path& a, const Io::Path& b) { return a < b; });
    m_entries.reserve(sorted.size());
    // The numbers rise with the index, so no sort by number is needed.
    for (int32_t i = 0; i < sorted.size(); ++i) m_entries.add(Entry{sorted[i], i});
}

void FileSequence::sortByNumber() {
    std::sort(m_entries.begin(), m_entries.end(),
              [](const Entry& a, const Entry& b) { return a.number < b.number; });
}

Expected<FileSequence, String> FileSequence::fromPattern(const Io::Path& pattern,
                                                         const RegExp& numberPattern) {
    const StringView name = pattern.fileName(Io::Path::SplitFlag::WithoutExtension);
    const RegExpMatch match = numberPattern.search(name);
    if (match.isEmpty()) return makeUnexpected(String(u"No sequence number found in filename"));
    // For "frame_0001.exr" and \d+ the match starts at 6, so the prefix is "frame_" and the suffix
    // ".exr". In "frame_10.exr" the suffix then starts at 8, which leaves the two characters "10".
    const int32_t start = int32_t(match[0].first());
    const StringView prefix = name.sub(0, std::min(start, name.length()));
    String suffix(name.sub(int32_t(match[0].first() + match[0].length())));
    if (const StringView extension = pattern.extension(); !extension.empty()) suffix << u'.' << extension;

    Stack<Io::Path> files = Io::getFiles(pattern.parentDirectory(), {}, {});
    // The set below keeps the first file of each number, so this order decides that "frame_01.exr"
    // wins over "frame_1.exr".
    std::sort(files.begin(), files.end(), [](const Io::Path& a, const Io::Path& b) { return a < b; });
    static const RegExp integer(String(u"-?\\d+"));
    FileSequence sequence;
    FlatSet<int32_t> numbers;
    for (const Io::Path& file : files) {
        const StringView fileName = file.fileName();
        const int32_t suffixStart = fileName.length() - suffix.length();
        const int32_t numberLength = suffixStart - start;
        if (fileName.sub(0, std::min(start, fileName.length())) != prefix) continue;
        if (suffixStart < 0 || fileName.sub(suffixStart) != suffix.view()) continue;
        // Prefix and suffix can meet or overlap in a short name: "frame_.exr" leaves a length of
        // 0.
        if (numberLength <= 0) continue;
        const StringView digits = fileName.sub(start, numberLength);
        if (integer.match(digits).isEmpty()) continue;
        const Optional<int32_t> number = readSequenceNumber(digits);
        if (!number.hasValue()) continue;
        if (numbers.insert(number.value()).second) sequence.m_entries.add(Entry{file, number.value()});
    }
    sequence.sortByNumber();
    return sequence;
}

// With the numbers 1, 2 and 10, lowerBound(2) gives 2, upperBound(2) gives 10 and lowerBound(11)
// is absent. The iterator points into m_entries, so it must not outlive the sequence.
Optional<FileSequence::Iterator> FileSequence::lowerBound(int number) const {
    const Entry* end = m_entries.begin() + m_entries.size();
    const Entry* at =
        std::lower_bound(m_entries.begin(), end, number, [](const Entry& e, int n) { return e.number < n; });
    if (at == end) return nullOptional;
    return Iterator(at);
}

Optional<FileSequence::Iterator> FileSequence::upperBound(int number) const {
    const Entry* end = m_entries.begin() + m_entries.size();
    const Entry* at =
        std::upper_bound(m_entries.begin(), end, number, [](int n, const Entry& e) { return n < e.number; });
    if (at == end) return nullOptional;
    return Iterator(at);
}

}  // namespace Verrin
