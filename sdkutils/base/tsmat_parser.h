// The tsmat material-file parser: a PXML document of either layout (version 0, the Asset
// layout, or version 1, the plugin/prop layout) into a DataContainer.
#pragma once

#include <string>
#include <vector>

#include "sdkutils/base/error_code.h"
#include "sdkutils/base/tsmat_container.h"

namespace TsUtils {

class PStream;
class PXML;

namespace TsMatParser {

// A version-0 parameter left out because a number of its value does not read as one: its
// name and the text.
struct UnreadValue {
    std::string parameter, text;
};

// Parses the whole stream with every strictness check and fills the container, which
// keeps what was read before a failure. componentOption 0 converts component transforms
// to matrices and renames their type; non-zero keeps the raw numbers, and is set to 0
// when a file lacks one of the raw keys.
// unread, when given, collects the version-0 values left out (version 1 refuses the file).
ErrorCode parseXML(PStream& stream, DataContainer& container, int& componentOption,
                   std::vector<UnreadValue>* unread = nullptr);
// The same over a document already parsed.
ErrorCode parseXML(const PXML& document, DataContainer& container, int& componentOption,
                   std::vector<UnreadValue>* unread = nullptr);
// The format version the document's root gives, as parseXML reads it: 0 without one, or for one
// below 0. parseXML reads versions 0 and 1 and leaves the container as it was for any other.
int formatVersion(const PXML& document);

namespace version0 {
ErrorCode parseXML_parse(const PXML& document, DataContainer& container, int& componentOption,
                         std::vector<UnreadValue>* unread = nullptr);
}
namespace version1 {
ErrorCode parseXML_parse(const PXML& document, DataContainer& container);
}

}  // namespace TsMatParser
}  // namespace TsUtils
