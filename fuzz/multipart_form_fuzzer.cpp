// Fuzzes the multipart form parse with a request: the first line is the Content-Type value,
// the rest the body. A body that parses has its parts inside it; composed again with the same
// boundary it parses to the same parts with the same bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/multipart_form.h"

using Morvek::Buffer;
using Morvek::Headers;
using Morvek::MultipartContentType;
using Morvek::MultipartForm;
using Morvek::MultipartFormRequest;
using Morvek::parseMultipartContentType;

namespace {

// Unlike assert, the trap stays in builds that define NDEBUG, and it ends the process so that the
// fuzzer keeps the input.
void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Holds its own copy of the bytes, so it outlives the form it came from. Of the headers only the
// number is kept, so the comparison at the end covers their count, not their text.
struct Part {
    std::string data;
    int headers;
};

// Returns false when the form refuses the bytes and traps when an accepted form breaks a rule.
// Parts are appended without clearing, so the caller passes an empty vector.
bool parseParts(const std::string& bytes, const char* boundary, std::vector<Part>& parts) {
    Buffer body;
    body.append(bytes.data(), bytes.size());
    MultipartForm form;
    if (!form.parse(body, boundary)) return false;
    // A successful parse must take everything out of the buffer, which is why the range checks
    // below measure against bytes instead.
    check(body.isEmpty());
    // End of the previous part: parts must come in order without overlapping. A part at offset 40
    // with length 10 sets it to 50, so the next may start at 50 but not at 49.
    int64_t end = 0;
    for (const MultipartForm::Item* item = form.firstItem; item; item = item->next) {
        check(item->dataOffset >= end && item->dataLength >= 0);
        check(item->dataOffset + item->dataLength <= static_cast<int64_t>(bytes.size()));
        end = item->dataOffset + item->dataLength;
        const unsigned char* p = form.getDataBytes(item);
        // A null pointer stands for an empty part and for nothing else.
        check((p == nullptr) == (item->dataLength == 0));
        parts.push_back(
            {p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(item->dataLength))
               : std::string(),
             item->headers.count()});
    }
    check(!parts.empty());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Only the first newline splits the input. A carriage return before it stays in the type line,
    // and the body may be empty.
    const size_t eol = input.find('\n');
    if (eol == std::string::npos) return 0;
    const std::string contentType = input.substr(0, eol);
    const std::string bytes = input.substr(eol + 1);

    TsUtils::CharString boundaryText;
    const MultipartContentType kind = parseMultipartContentType(contentType.c_str(), boundaryText);
    if (kind != MultipartContentType::kMultipart) return 0;
    const std::string boundary = boundaryText.c_str();
    check(!boundary.empty());

    std::vector<Part> parts;
    Buffer body;
    body.append(bytes.data(), bytes.size());
    MultipartForm form;
    // Parsed here rather than through parseParts because the form itself is needed: its headers
    // and data pointers are handed to the request. It is declared before the request and so is
    // destroyed after it.
    if (!form.parse(body, boundary.c_str())) return 0;

    MultipartFormRequest request;
    request.setBoundary(boundary.c_str());
    std::vector<Part> original;
    for (const MultipartForm::Item* item = form.firstItem; item; item = item->next) {
        const unsigned char* p = form.getDataBytes(item);
        request.appendPart(&item->headers, p, static_cast<unsigned>(item->dataLength));
        original.push_back(
            {p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(item->dataLength))
               : std::string(),
             item->headers.count()});
    }
    Buffer composed;
    TsUtils::CharString composedType;
    request.getRequestBody(composed, &composedType);
    // The length is taken first and passed on explicitly, so zero bytes inside a part survive the
    // copy.
    const size_t length = composed.getLength();
    const std::string again(static_cast<const char*>(composed.pullup(SIZE_MAX)), length);

    // A boundary of X must give exactly "multipart/form-data; boundary=X", however the input
    // spelled its own type line.
    check(composedType == ("multipart/form-data; boundary=" + boundary).c_str());
    check(parseParts(again, boundary.c_str(), parts));
    // Equal counts must be settled before the loop, which indexes both vectors with the same i.
    check(parts.size() == original.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        check(parts[i].data == original[i].data);
        check(parts[i].headers == original[i].headers);
    }
    return 0;
}
