// Numbered files, such as the frames of an image sequence, ordered by their numbers.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/linear_iterator.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class RegExp;

class VERRIN_API FileSequence {
public:
    struct Entry {
        Io::Path path;
        int32_t number = 0;
    };
    using Iterator = LinearIterator<const Entry, long long>;

    // Sorted by number; equal numbers in no particular order.
    explicit FileSequence(ArrayView<const Entry> entries);
    // Sorted by path and numbered 0, 1, 2, ... in that order.
    explicit FileSequence(ArrayView<const Io::Path> paths = {});

    // Every file beside the pattern whose name has, where the number pattern finds the number
    // in the pattern's name, an integer instead, and the rest of the name unchanged. Among files
    // with the same number the first by path wins.
    static Expected<FileSequence, String> fromPattern(const Io::Path& pattern, const RegExp& numberPattern);

    // The first entry whose number is not less / greater than the given one.
    Optional<Iterator> lowerBound(int number) const;
    Optional<Iterator> upperBound(int number) const;

    const Stack<Entry>& entries() const { return m_entries; }

private:
    void sortByNumber();

    Stack<Entry> m_entries;
};

}  // namespace Verrin
