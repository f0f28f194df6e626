// Fuzzes VerrinLib's C++ header parser: the bytes as UTF-8, a header parsed without the
// formatting pass; after the marker line "@@reply@@", the rest is a clang-format replacement
// list applied to the header's text, whose lines are then scanned too. Nothing may crash, hang
// or read outside the text; results name only lines the text has.
#include <cstdint>
#include <cstdlib>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/parsers/cpp_parser.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkParse(const Verrin::Expected<Verrin::ParsedCppFile, Verrin::ParseError>& result, int lineCount) {
    if (!result) {
        require(!result.error().line.hasValue() ||
                (result.error().line.value() >= -1 && result.error().line.value() < lineCount));
        return;
    }
    for (const auto& [range, function] : result.value().functions)
        require(range.openingLine >= 0 && range.openingLine <= range.closingLine &&
                range.closingLine < lineCount);
    for (const auto& [line, aggregate] : result.value().aggregates) require(line >= 0 && line < lineCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Verrin::String all = Verrin::String::fromUtf8(reinterpret_cast<const char*>(data), int(size), '?');
    const int marker = all.view().find(u"\n@@reply@@\n").valueOr(all.length());
    const Verrin::String header(all.view().sub(0, marker));
    int lineCount = 1;
    for (char16_t c : header.view()) lineCount += c == u'\n';

    Verrin::CppParser parser([](Verrin::StringView, Verrin::StringView) {});
    checkParse(parser.parseFile(header, u"fuzz.h"), lineCount);

    if (marker == all.length()) return 0;
    const Verrin::String reply(all.view().sub(marker + 11));
    Verrin::String crlf = header;
    crlf.replaceAll(u"\n", u"\r\n");
    try {
        const auto lines = Verrin::CppParser::applyClangFormatReply(crlf, reply);
        if (!lines) return 0;
        for (const auto& line : lines.value().lines)
            require(line.firstLine >= 0 && line.firstLine <= line.lastLine + 1 && line.lastLine < lineCount);
        checkParse(Verrin::CppParser::parseLines(lines.value()), lineCount);
    } catch (const Verrin::Exception&) {
        // A reply that is not XML.
    }
    return 0;
}
