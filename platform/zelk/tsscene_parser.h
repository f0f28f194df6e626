// TsSceneParser: reads tsscene text (see the format's description in the design notes) into
// a TsSceneDocument. The first syntax error ends the parse with the file, the 1-based line
// and what was expected; the document given to the parser is then left as it was. Problems
// that do not stop a load (a parameter given twice, an unresolved reference, a plugin
// defined twice) are warnings in the document.
//
// Hostile input never crashes and never makes the parser allocate more than the text can
// account for: hex lists are decoded from digits that are in the text, a compressed list's
// counts must agree with its digits and with what zlib can expand to, the compressed lists
// of one parse inflate to no more than a limit together (by default tied to the text read,
// see defaultInflateLimit; KESTRIX_TSSCENE_INFLATE_LIMIT may give a byte count instead),
// nesting is limited to 64 levels
// (lists, includes), a parse includes at most 10,000 files and numbers that overflow their
// type are errors. Only regular files are read.
//
// A parser is used by one thread at a time; separate parsers may run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/zelk/zelk_api.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"

namespace TsUtils {

class TsSceneDocument;

// Told the byte size of the main file, then increasing byte positions up to it. After each
// position the parse asks whether to stop: it then fails with kParseStopped, the document
// untouched. An included file holds the main file's position: for each step of its text the
// parse tells that it still reads, and asks the same.
class ZELK_API TsSceneProgress {
public:
    virtual ~TsSceneProgress();
    virtual void setTotal(int64_t bytes) = 0;
    virtual void setProgress(int64_t bytes) = 0;
    virtual void stillReading() {}
    virtual bool stopRequested() { return false; }
};

struct ZELK_API TsSceneParseError {
    CharString file;
    int32_t line = 0;
    CharString message;  // empty after a successful parse
};

class ZELK_API TsSceneParser {
public:
    static constexpr int kMaxNesting = 64;
    // The error code of a parse stopped through its progress.
    static constexpr int32_t kParseStopped = 1223;  // ERROR_CANCELLED
    // Includes opened by one parse, at every depth: a few files that include each other
    // twice over would otherwise make a million opens out of a dozen lines.
    static constexpr int32_t kMaxIncludedFiles = 10000;
    // Names the byte count that the compressed lists of one parse may inflate to together.
    static constexpr char kInflateLimitVariable[] = "KESTRIX_TSSCENE_INFLATE_LIMIT";

    // By default the compressed lists of a parse may inflate to kInflateRatio times the
    // bytes of scene text it has read (main file and includes), but at least kMinInflateBytes:
    // a few megabytes of text must not take gigabytes, and a small scene with a constant
    // channel still loads. Never more than kMaxInflateBytes nor a quarter of the memory.
    static constexpr uint64_t kInflateRatio = 64;
    static constexpr uint64_t kMinInflateBytes = uint64_t(64) << 20;
    static constexpr uint64_t kMaxInflateBytes = uint64_t(64) << 30;

    // The part of the default that does not depend on the text: a quarter of the physical
    // memory, or kMaxInflateBytes when that is less.
    static uint64_t defaultInflateLimit();
    // The default for a parse that has read textBytes of scene text.
    static uint64_t defaultInflateLimit(uint64_t textBytes);
    // The limit the environment sets (fromEnvironment is then true), else the part of the
    // default that does not depend on the text; a value that is not a byte count leaves the
    // default and says so in problem.
    static uint64_t inflateLimit(std::string* problem = nullptr, bool* fromEnvironment = nullptr);

    TsSceneParser();
    TsSceneParser(const TsSceneParser&) = delete;
    TsSceneParser& operator=(const TsSceneParser&) = delete;
    ~TsSceneParser();

    void setProgress(TsSceneProgress* progress) { m_progress = progress; }

    // Parses the file with its includes; on success doc holds exactly what they say.
    ErrorCode parseFile(const char* path, TsSceneDocument& doc);
    // The same over text in memory; fileName names it in errors and anchors relative includes.
    ErrorCode parseText(const char* text, size_t length, const char* fileName, TsSceneDocument& doc);

    const TsSceneParseError& lastError() const { return m_lastError; }

private:
    ErrorCode run(const char* path, const char* text, size_t length, TsSceneDocument& doc);

    TsSceneProgress* m_progress = nullptr;
    TsSceneParseError m_lastError;
};

}  // namespace TsUtils
