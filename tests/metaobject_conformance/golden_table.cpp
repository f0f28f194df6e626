/*
 * Turns the text of a golden table into a GoldenClass. A file is read whole and parsed line by
 * line: keyword lines fill the class, its base, casts, meta-types and properties, and any other
 * line must be a method of eight fields. Parsing stops at the first fault with a message that
 * carries the file and line number. The same trimming and splitting helpers serve all line kinds.
 */
#include "tests/metaobject_conformance/golden_table.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrix::conformance {
namespace {

// Carriage returns count as blanks because files are read in binary mode, so tables with CRLF line
// ends parse the same.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Empty fields are kept, so the callers can rely on the field count: "a,,b" gives three parts and
// an empty string gives one empty part.
std::vector<std::string> split(const std::string& s, const std::string& separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(separator, start);
        parts.push_back(trimmed(s.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) break;
        start = at + separator.size();
    }
    return parts;
}

bool parseInt(const std::string& s, int& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long value = std::strtol(s.c_str(), &end, 10);
    // The whole text must be a number, so "12x" fails. A value too large for long is clamped by
    // strtol and then caught by the upper limit.
    if (*end != '\0' || value < 0 || value > 100000) return false;
    out = static_cast<int>(value);
    return true;
}

// Splits "a, b" into names; "-" or an empty field is no name at all.
std::vector<std::string> nameList(const std::string& field) {
    if (field.empty() || field == "-") return {};
    return split(field, ",");
}

}  // namespace

// "QList<kestrix::Item>" becomes "QList<Item>", while "other::kestrix::Item" is left alone. After
// an erase the search resumes at the same position, so a qualifier that moves up into the gap is
// found too.
std::string withoutProjectNamespace(std::string text) {
    static const std::string qualifier = "kestrix::";
    for (size_t at = text.find(qualifier); at != std::string::npos; at = text.find(qualifier, at)) {
        // Only a whole qualifier: not the tail of another namespace's name.
        const bool whole = at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) ||
                                        text[at - 1] == '_' || text[at - 1] == ':');
        if (whole)
            text.erase(at, qualifier.size());
        else
            at += qualifier.size();
    }
    return text;
}

bool parseGoldenTable(const std::string& text, const std::string& file, GoldenClass& out,
                      std::string& error) {
    // Cleared first, so nothing of an earlier table remains. After a failure it holds what was
    // parsed up to the bad line.
    out = GoldenClass{};
    out.file = file;
    std::istringstream in(text);
    std::string raw;
    int lineNumber = 0;
    // Captures the line number by reference, so each message names the line being parsed at that
    // moment.
    auto fail = [&](const std::string& why) {
        error = file + ":" + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNumber;
        const std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#') continue;
        const auto space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : trimmed(line.substr(space + 1));
        if (word == "class" || word == "base" || word == "metacast" || word == "metatype") {
            if (rest.empty()) return fail("'" + word + "' needs a name");
            if (word == "class") {
                if (!out.name.empty()) return fail("a second 'class' line");
                out.name = rest;
            } else if (word == "base") {
                if (!out.base.empty()) return fail("a second 'base' line");
                out.base = rest;
            } else if (word == "metacast") {
                out.metacasts.push_back(rest);
            } else {
                out.metatypes.push_back(rest);
            }
            continue;
        }
        if (word == "property") {
            const std::vector<std::string> fields = split(rest, " | ");
            if (fields.size() != 4)
                return fail("a property line has 4 fields: '<type> <name> | READ | WRITE | NOTIFY'");
            // A type may contain spaces, so the name is what follows the last one: "QMap<int,
            // QString> items" gives the type "QMap<int, QString>" and the name "items".
            const auto lastSpace = fields[0].find_last_of(' ');
            if (lastSpace == std::string::npos) return fail("a property needs a type and a name");
            GoldenProperty p;
            p.line = lineNumber;
            p.type = trimmed(fields[0].substr(0, lastSpace));
            p.name = trimmed(fields[0].substr(lastSpace + 1));
            p.read = fields[1];
            p.write = fields[2];
            p.notify = fields[3];
            out.properties.push_back(p);
            continue;
        }
        const std::vector<std::string> fields = split(line, " | ");
        if (fields.size() != 8)
            return fail("a method line has 8 fields separated by ' | ', this one " +
                        std::to_string(fields.size()));
        GoldenMethod m;
        m.line = lineNumber;
        if (!parseInt(fields[0], m.index)) return fail("bad local index '" + fields[0] + "'");
        // Methods must be listed from 0 without gaps or repeats, so a method's index is also its
        // position in the vector.
        if (m.index != static_cast<int>(out.methods.size()))
            return fail("local index " + fields[0] + " out of order, expected " +
                        std::to_string(out.methods.size()));
        m.kind = fields[1];
        if (m.kind != "signal" && m.kind != "slot" && m.kind != "method")
            return fail("bad kind '" + m.kind + "'");
        m.access = fields[2];
        if (m.access != "public" && m.access != "protected" && m.access != "private")
            return fail("bad access '" + m.access + "'");
        m.returnType = fields[3];
        m.signature = fields[4];
        if (m.returnType.empty() || m.signature.find('(') == std::string::npos || m.signature.back() != ')')
            return fail("bad return type or signature");
        m.parameterNames = nameList(fields[5]);
        if (fields[6] != "0" && fields[6] != "1") return fail("the cloned flag is 0 or 1");
        m.cloned = fields[6] == "1";
        // "0,2" gives the arguments 0 and 2; "-" gives none.
        for (const std::string& index : nameList(fields[7])) {
            int argument = 0;
            if (!parseInt(index, argument)) return fail("bad argument index '" + index + "'");
            m.registeredArguments.push_back(argument);
        }
        out.methods.push_back(m);
    }
    lineNumber = 0;
    if (out.name.empty()) return fail("no 'class' line");
    if (out.base.empty()) return fail("no 'base' line");
    return true;
}

bool readGoldenTable(const std::string& path, GoldenClass& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Messages carry only the file name, not the folder.
    return parseGoldenTable(text.str(), std::filesystem::path(path).filename().string(), out, error);
}

std::vector<std::string> goldenFiles(const std::string& folder) {
    std::vector<std::string> files;
    // With an error code a missing folder gives an empty list instead of an exception.
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(folder, ignored)) {
        const std::filesystem::path& p = item.path();
        if (p.extension() == ".txt" && p.filename() != "README.txt") files.push_back(p.string());
    }
    // Directory order is unspecified; sorting makes it repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace kestrix::conformance
