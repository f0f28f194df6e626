// Turns the plugin-type catalogue (catalogue.txt) into the compiled tables of catalogue.h.
//   catalogue_gen <catalogue.txt> <output.cpp>
// Every line is checked; the first bad one stops the build with its line number.
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/text_escape.h"

namespace {

struct KindInfo {
    const char* word;
    const char* enumerator;
    int values;  // numbers in the default: 0 none, -1 a text
    bool output;
    bool optionalDefault;  // texture kinds that may pass none
};

const KindInfo kKinds[] = {
    {"bool", "Bool", 1, false, false},
    {"int", "Int", 1, false, false},
    {"float", "Float", 1, false, false},
    {"double", "Double", 1, false, false},
    {"string", "String", -1, false, false},
    {"color", "Color", 3, false, false},
    {"acolor", "AColor", 4, false, false},
    {"vector", "Vector", 3, false, false},
    {"matrix", "Matrix", 9, false, false},
    {"transform", "Transform", 12, false, false},
    {"plugin", "Plugin", 0, false, false},
    {"list", "List", 0, false, false},
    {"texture", "Texture", 4, false, true},
    {"texture_float", "TextureFloat", 1, false, true},
    {"texture_int", "TextureInt", 1, false, true},
    {"texture_vector", "TextureVector", 3, false, false},
    {"texture_matrix", "TextureMatrix", 9, false, false},
    {"texture_transform", "TextureTransform", 12, false, false},
    {"output_texture", "OutputTexture", 0, true, false},
    {"output_texture_float", "OutputTextureFloat", 0, true, false},
    {"output_texture_int", "OutputTextureInt", 0, true, false},
    {"output_texture_vector", "OutputTextureVector", 0, true, false},
    {"output_texture_transform", "OutputTextureTransform", 0, true, false},
};

constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

[[noreturn]] void fail(const std::string& file, int line, const std::string& message) {
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, message.c_str());
    std::exit(1);
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool isIdentifier(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

template <class T>
bool parseWhole(const std::string& s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

// A quoted text (\\ \" \n \r \t escapes), or "-" for none.
bool parseText(const std::string& s, bool& present, std::string& out) {
    if (s == "-") {
        present = false;
        return true;
    }
    // The whole field is one quoted text: a quote inside it must be escaped.
    size_t pos = 0;
    if (!kxos::readQuoted(s, pos, out) || pos != s.size()) return false;
    present = true;
    return true;
}

// A number of the kind's element type, as the exact double of the value passed.
bool parseNumber(const std::string& word, const std::string& s, double& out) {
    if (word == "bool") {
        if (s == "true")
            out = 1;
        else if (s == "false")
            out = 0;
        else
            return false;
        return true;
    }
    if (word == "int" || word == "texture_int") {
        int64_t v;
        if (!parseWhole(s, v) || v < INT32_MIN || v > INT32_MAX) return false;
        out = static_cast<double>(v);
        return true;
    }
    if (word == "double") {
        double v;
        if (!parseWhole(s, v) || !std::isfinite(v)) return false;
        out = v;
        return true;
    }
    // 32-bit floats: the float nearest to the decimal.
    float v;
    if (!parseWhole(s, v) || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// "(a, b, c)" with n elements.
bool parseTuple(const std::string& s, int n, std::vector<double>& out) {
    if (s.size() < 2 || s.front() != '(' || s.back() != ')') return false;
    std::string inner = s.substr(1, s.size() - 2);
    out.clear();
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        size_t comma = inner.find(',', start);
        if ((comma == std::string::npos) != (i == n - 1)) return false;
        std::string item =
            inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        double v;
        if (!parseNumber("float", item, v)) return false;
        out.push_back(v);
        start = comma + 1;
    }
    return true;
}

std::string camel(const std::string& word) {
    std::string r;
    bool up = true;
    for (char c : word) {
        if (c == '_') {
            up = true;
            continue;
        }
        r += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        up = false;
    }
    return r;
}

class Pools {
public:
    uint32_t text(const std::string& s) {
        auto it = m_textIndex.find(s);
        if (it != m_textIndex.end()) return it->second;
        uint32_t offset = static_cast<uint32_t>(m_textBytes);
        m_textIndex.emplace(s, offset);
        m_texts.push_back(s);
        m_textBytes += s.size() + 1;
        return offset;
    }
    uint32_t numbers(const std::vector<double>& v) {
        auto it = m_numberIndex.find(v);
        if (it != m_numberIndex.end()) return it->second;
        uint32_t index = static_cast<uint32_t>(m_numbers.size());
        m_numberIndex.emplace(v, index);
        m_numbers.insert(m_numbers.end(), v.begin(), v.end());
        return index;
    }
    const std::vector<std::string>& texts() const { return m_texts; }
    const std::vector<double>& numberPool() const { return m_numbers; }

private:
    std::map<std::string, uint32_t> m_textIndex;
    std::vector<std::string> m_texts;
    size_t m_textBytes = 0;
    std::map<std::vector<double>, uint32_t> m_numberIndex;
    std::vector<double> m_numbers;
};

struct Decl {
    uint64_t detail = 0;
    uint32_t name = 0, hint = kNoEntry, description = kNoEntry, value = kNoEntry;
    int32_t count = -1;
    std::string kind;
};

struct Type {
    uint64_t id;
    uint32_t name;
    std::string family;
    uint32_t first;
    uint32_t count = 0;
};

// A literal of the text and its terminating NUL, so that the texts can stand in one array.
void writeText(std::ostream& out, const std::string& s) {
    std::string literal = "\"";
    kxos::appendEscaped(literal, s, kxos::EscapeStyle::kOctal);
    out << literal << "\\0\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: catalogue_gen <catalogue.txt> <output.cpp>\n");
        return 2;
    }
    const std::string file = argv[1];
    std::ifstream in(file);
    if (!in) fail(file, 0, "cannot read the file");

    Pools pools;
    std::vector<Decl> decls;
    std::vector<Type> types;
    std::set<uint64_t> ids;
    std::set<std::string> names;
    std::string lastParam;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = splitTabs(line);
        if (f[0] == "type") {
            if (f.size() != 4) fail(file, lineNo, "a type line has 4 fields");
            Type t;
            if (!parseWhole(f[1], t.id) || t.id == 0) fail(file, lineNo, "bad type id '" + f[1] + "'");
            if (!isIdentifier(f[2])) fail(file, lineNo, "bad type name '" + f[2] + "'");
            if (!isIdentifier(f[3])) fail(file, lineNo, "bad family '" + f[3] + "'");
            if (!ids.insert(t.id).second) fail(file, lineNo, "type id " + f[1] + " given twice");
            if (!names.insert(f[2]).second) fail(file, lineNo, "type " + f[2] + " given twice");
            t.name = pools.text(f[2]);
            t.family = f[3];
            t.first = static_cast<uint32_t>(decls.size());
            types.push_back(t);
            lastParam.clear();
            continue;
        }
        if (types.empty()) fail(file, lineNo, "a declaration before the first type");
        Decl d;
        if (f[0] == "alias") {
            if (f.size() != 3) fail(file, lineNo, "an alias line has 3 fields");
            if (f[1] != lastParam) fail(file, lineNo, "an alias follows the declaration of its parameter");
            bool present = false;
            std::string aliases;
            if (!parseText(f[2], present, aliases) || !present) fail(file, lineNo, "bad alias list");
            d.kind = "alias";
            d.name = pools.text(f[1]);
            d.value = pools.text(aliases);
            lastParam.clear();
        } else if (f[0] == "param") {
            if (f.size() != 8) fail(file, lineNo, "a param line has 8 fields");
            const KindInfo* kind = nullptr;
            for (const KindInfo& k : kKinds)
                if (f[2] == k.word) kind = &k;
            if (!kind) fail(file, lineNo, "unknown kind '" + f[2] + "'");
            if (!isIdentifier(f[1])) fail(file, lineNo, "bad parameter name '" + f[1] + "'");
            d.kind = kind->word;
            d.name = pools.text(f[1]);
            if (kind->output) {
                if (f[3] != "-" || f[4] != "-" || f[5] != "none")
                    fail(file, lineNo, "an output has no count, detail or default");
            } else {
                if (!parseWhole(f[3], d.count) || d.count < -1)
                    fail(file, lineNo, "bad count '" + f[3] + "'");
            }
            std::string w = kind->word;
            if (w == "plugin") {
                if (!parseWhole(f[4], d.detail)) fail(file, lineNo, "bad filter '" + f[4] + "'");
            } else if (w == "transform") {
                if (f[4] != "0" && f[4] != "1") fail(file, lineNo, "a transform flag is 0 or 1");
                d.detail = f[4] == "1";
            } else if (w == "list") {
                if (!parseWhole(f[4], d.detail)) fail(file, lineNo, "bad type code '" + f[4] + "'");
            } else if (f[4] != "-") {
                fail(file, lineNo, "this kind takes no detail");
            }
            const std::string& def = f[5];
            if (kind->values == 0) {
                if (def != "none") fail(file, lineNo, "this kind passes no default");
            } else if (kind->values == -1) {
                if (def != "null") {
                    bool present = false;
                    std::string text;
                    if (!parseText(def, present, text) || !present) fail(file, lineNo, "bad string default");
                    d.value = pools.text(text);
                }
            } else if (def == "none") {
                if (!kind->optionalDefault) fail(file, lineNo, "this kind needs a default");
            } else {
                std::vector<double> v;
                if (kind->values == 1) {
                    double x;
                    if (!parseNumber(w, def, x)) fail(file, lineNo, "bad default '" + def + "'");
                    v.push_back(x);
                } else if (kind->values == 9 || kind->values == 12) {
                    if (def != "identity") fail(file, lineNo, "a matrix or transform default is identity");
                    v = {1, 0, 0, 0, 1, 0, 0, 0, 1};
                    if (kind->values == 12) v.insert(v.end(), {0, 0, 0});
                } else if (!parseTuple(def, kind->values, v)) {
                    fail(file, lineNo, "bad default '" + def + "'");
                }
                d.value = pools.numbers(v);
            }
            bool present = false;
            std::string text;
            if (!parseText(f[6], present, text)) fail(file, lineNo, "bad hint");
            if (present) d.hint = pools.text(text);
            if (!parseText(f[7], present, text)) fail(file, lineNo, "bad description");
            if (present) d.description = pools.text(text);
            lastParam = f[1];
        } else {
            fail(file, lineNo, "unknown line '" + f[0] + "'");
        }
        decls.push_back(d);
        if (++types.back().count > 0xFFFF) fail(file, lineNo, "too many declarations in one type");
    }
    if (types.empty()) fail(file, lineNo, "no types");

    std::ostringstream out;
    out << "// Generated by catalogue_gen from catalogue.txt; do not edit.\n"
        << "#include \"plugshells/catalogue.h\"\n\nnamespace plugshells {\n\n";
    out << "const char kCatalogueText[] =\n";
    for (const std::string& s : pools.texts()) {
        out << "    ";
        writeText(out, s);
        out << '\n';
    }
    out << "    \"\";\n\n";
    out << "const double kCatalogueNumbers[] = {\n";
    const auto& numbers = pools.numberPool();
    for (size_t i = 0; i < numbers.size(); ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%a", numbers[i]);
        out << (i % 6 == 0 ? "    " : " ") << buf << ',';
        if (i % 6 == 5 || i + 1 == numbers.size()) out << '\n';
    }
    if (numbers.empty()) out << "    0,\n";
    out << "};\n\n";
    out << "const CatalogueDecl kCatalogueDecls[] = {\n";
    for (const Decl& d : decls) {
        std::string kind = d.kind == "alias" ? "Alias" : "";
        for (const KindInfo& k : kKinds)
            if (d.kind == k.word) kind = k.enumerator;
        char buf[256];
        std::snprintf(buf, sizeof buf, "    {%" PRIu64 "ULL, %u, %uU, %uU, %uU, %d, DeclKind::%s},\n",
                      d.detail, d.name, d.hint, d.description, d.value, d.count, kind.c_str());
        out << buf;
    }
    out << "};\n\n";
    out << "const CatalogueType kCatalogueTypes[] = {\n";
    for (const Type& t : types) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "    {%" PRIu64 "ULL, %u, %u, %u, Family::%s},\n", t.id, t.name,
                      t.first, t.count, camel(t.family).c_str());
        out << buf;
    }
    out << "};\n\n";
    out << "const int32_t kCatalogueTypeCount = " << types.size() << ";\n";
    out << "const int32_t kCatalogueDeclCount = " << decls.size() << ";\n\n}  // namespace plugshells\n";

    const std::string text = out.str();
    std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
    o << text;
    if (!o) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
