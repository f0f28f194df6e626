// Fuzzes VerrinLib's C++ preprocessor: the bytes as UTF-8, the first half a hints text for
// addHints and the rest a header preprocessed with those hints. Nothing may crash, hang or
// read outside the text; a run that succeeds has a line for every line it read and records
// only lines it has.
#include <cstdint>
#include <cstdlib>

#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/parsers/cpp_preprocessor.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t half = size / 2;
    const auto text = [&](size_t from, size_t to) {
        return Verrin::String::fromUtf8(reinterpret_cast<const char*>(data + from),
                                        static_cast<int>(to - from), '?');
    };
    const Verrin::String hints = text(0, half);
    const Verrin::String header = text(half, size);
    Verrin::CppPreprocessor cpp([](Verrin::StringView, Verrin::StringView) {});
    cpp.addHints(hints);
    const auto result = cpp.preprocess(header, u"fuzz.h");
    int lineCount = 1;
    for (char16_t c : header.view()) lineCount += c == u'\n';
    if (!result) {
        require(!result.error().line.hasValue() ||
                (result.error().line.value() >= 0 && result.error().line.value() < lineCount));
        (void)result.error().toString();
        return 0;
    }
    const Verrin::PreprocessedCppFile& file = result.value();
    require(file.lines.size() <= lineCount);
    for (const auto& [line, include] : file.includes) require(line >= 0 && line < file.lines.size());
    for (const auto& [line, sample] : file.includePurgeSamples)
        require(line >= 0 && line < file.lines.size());
    for (int line : file.pragmaOnceLines) require(line >= 0 && line < file.lines.size());
    for (const auto& line : file.lines)
        (void)Verrin::getPreprocessorLineData(line.text.view().getTrimmed(Verrin::StringView::Trim::Both),
                                              u"define");
    return 0;
}
