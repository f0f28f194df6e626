/*
 * Turns a type's decorated name into readable text in one canonical spelling and caches the
 * result. getName() looks in a shared cache first, demangles on a miss and passes the text to
 * normalizeDemangledName(), which walks it word by word, rewrites the words that vary and copies
 * the rest unchanged. A name that does not demangle is returned in its decorated form.
 */
#include "sources/VerrinLib/utility/type_index.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "sources/VerrinLib/string/string.h"

namespace Verrin {

namespace {

bool isIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The word starting at i, empty when i does not start one.
std::string wordAt(const std::string& s, std::size_t i) {
    // A position inside a word gives an empty result: in "v2ul" the digit 2 starts no word, so the
    // tail is not taken for a literal.
    if (i >= s.size() || (i > 0 && isIdentifierChar(s[i - 1])) || !isIdentifierChar(s[i])) return {};
    std::size_t end = i;
    while (end < s.size() && isIdentifierChar(s[end])) ++end;
    return s.substr(i, end - i);
}

// Whether " <word>" follows position i.
bool followedBy(const std::string& s, std::size_t i, const char* word) {
    return i < s.size() && s[i] == ' ' && wordAt(s, i + 1) == word;
}

// The key is the address of the record, so two modules' records of one type get an entry each,
// with equal text.
struct NameCache {
    std::mutex mutex;
    std::unordered_map<const std::type_info*, String> names;
};

NameCache& nameCache() {
    // Never destroyed: names may be asked for while other statics go away.
    static NameCache* cache = new NameCache;
    return *cache;
}

}  // namespace

String Detail::normalizeDemangledName(const char* demangled) {
    std::string s(demangled);
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::string word = wordAt(s, i);
        if (word.empty()) {
            out += s[i++];
            continue;
        }
        std::size_t next = i + word.size();
        if (word == "__cxx11" && s.compare(next, 2, "::") == 0) {
            i = next + 2;
            continue;
        }
        if (isDigit(word[0])) {
            // An integer literal: g++ spells unsigned and long arguments with a suffix.
            std::size_t digits = 0;
            while (digits < word.size() && isDigit(word[digits])) ++digits;
            // "4ul" splits into "4" and "ul" and becomes "4"; a tail with other characters leaves
            // the word as it is.
            const std::string suffix = word.substr(digits);
            const bool integerSuffix =
                !suffix.empty() && suffix.find_first_not_of("ulUL") == std::string::npos;
            out += integerSuffix ? word.substr(0, digits) : word;
            i = next;
            continue;
        }
        if (word == "unsigned" && followedBy(s, next, "long")) {
            // Five is the length of " long"; with the second step "unsigned long long" is consumed
            // whole and gives the same result as "unsigned long".
            next += 5;
            if (followedBy(s, next, "long")) next += 5;
            out += "unsigned __int64";
            i = next;
            continue;
        }
        if (word == "long" && !followedBy(s, next, "double")) {
            if (followedBy(s, next, "long")) next += 5;
            out += "__int64";
            i = next;
            continue;
        }
        out += word;
        i = next;
    }
    return String::fromAscii(out.c_str(), static_cast<int>(out.size()));
}

String TypeIndex::getInternalName() const { return String::fromAscii(decoratedName()); }

String TypeIndex::getName() const {
    NameCache& cache = nameCache();
    {
        std::lock_guard lock(cache.mutex);
        const auto found = cache.names.find(m_info);
        if (found != cache.names.end()) return found->second;
    }
    int status = 0;
    // Runs without the lock, so two threads may both demangle one name. The buffer comes from
    // malloc, hence std::free below, which accepts null.
    char* demangled = abi::__cxa_demangle(decoratedName(), nullptr, nullptr, &status);
    String name = status == 0 && demangled ? Detail::normalizeDemangledName(demangled) : getInternalName();
    std::free(demangled);
    std::lock_guard lock(cache.mutex);
    // If another thread was first, emplace() keeps its entry and that text is returned.
    return cache.names.emplace(m_info, std::move(name)).first->second;
}

}  // namespace Verrin
