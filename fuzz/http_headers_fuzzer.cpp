// Fuzzes the header list with a header block: the first byte picks unquoting, borrowed strings
// and replacing, the rest is "name: value" lines. Every line that sets an entry must be found
// again by its name, the entry's value must be what was set (less a pair of quotes when
// unquoting), and a deep copy, a removal and clear must keep the list consistent.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/headers.h"

using Morvek::Atom;
using Morvek::Headers;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    std::vector<std::string> lines;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }

    Headers h;
    if (mode & 1) h.setUnquoteValuesIfNeeded();
    if (mode & 2) h.setUseExternalStrings();
    check(!((mode & 3) == 3) || h.hasErrorMark());
    const bool replace = (mode & 4) != 0;
    // Borrowed strings must stay put: keep the names and values in lines (not moved again).
    std::vector<std::string> names(lines.size()), values(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t colon = line.find(':');
        names[i] = line.substr(0, colon);
        values[i] = colon == std::string::npos ? std::string() : line.substr(colon + 1);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& name = names[i];
        const std::string& value = values[i];
        const int nameLength = (mode & 8) ? static_cast<int>(name.size()) : -1;
        const bool valid = !name.empty() && name.find('\0') == std::string::npos;
        const uint32_t markBefore = h.flags() & Headers::kErrorMark;
        Headers::const_iterator it =
            h.setAndInspect(name.c_str(), nameLength, value.c_str(), static_cast<int>(value.size()), replace);
        if (!valid) {
            check(it.atEnd() || name.find('\0') != std::string::npos);
            continue;
        }
        check(!markBefore || h.hasErrorMark());
        const bool opensQuote = (h.flags() & Headers::kUnquoteValues) && value.size() > 1 && value[0] == '"';
        if (opensQuote && value.back() != '"') {
            check(it.atEnd());
            continue;
        }
        check(!it.atEnd());
        check(it.keyMatches(name.c_str(), static_cast<int>(name.size())));
        std::string expected = opensQuote ? value.substr(1, value.size() - 2) : value;
        expected = expected.substr(0, std::strlen(expected.c_str()));
        if (!(h.flags() & Headers::kExternalStrings)) check(expected == it.value());
        check(!h.find(name.c_str(), static_cast<int>(name.size())).atEnd());
        const Atom atom = Atom::fromString(name.c_str(), static_cast<int>(name.size()));
        if (atom.type > 0) check(it.keyAtom() == atom.type);
        int number = 0;
        (void)it.valueAsInt(number);
    }

    int walked = 0;
    for (Headers::const_iterator it = h.enumerate(); !it.atEnd(); it.next()) {
        check(it.index() == walked++);
        check(it.keyName() != nullptr && it.value() != nullptr);
    }
    check(walked == h.count());

    Headers deep;
    deep.copy(h, true);
    check(deep.count() == h.count());
    check(!(deep.flags() & Headers::kExternalStrings));
    if (h.count() > 0) {
        Headers::const_iterator first = h.enumerate();
        const std::string name = first.keyName();
        const int before = deep.count();
        deep.remove(name.c_str(), -1);
        check(deep.count() == before - 1);
    }
    h.clear();
    check(h.count() == 0 && !h.hasErrorMark());
    return 0;
}
