// Checks a parsed XML file against what it may hold (attributes, child elements with their
// counts, the kind of each value) and throws the first violation as an Exception whose text names
// the file and the chain of elements down to the offending one.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class XmlReaderNode;

enum class XmlValidatorFlag : uint32_t {
    Empty = 0x1,
    NonEmpty = 0x2,
    Float = 0x4,
    Integer = 0x8,  // non-negative
    RgbColor = 0x10,
    XyVector = 0x20,
    XyzVector = 0x40,
    Bool = 0x80,
    Leaf = 0x100,          // no child elements (validateNode)
    NoAttributes = 0x200,  // (validateNode)
    Mandatory = 0x400,     // the attribute must be present (validateAttributes)
};

inline Flags<XmlValidatorFlag> operator|(XmlValidatorFlag a, XmlValidatorFlag b) {
    return Flags<XmlValidatorFlag>(a) | Flags<XmlValidatorFlag>(b);
}

// Names match ignoring case; when a list holds one name twice, the first entry counts.
class VERRIN_API XmlValidator {
public:
    struct AllowedAttribute {
        String name;
        Flags<XmlValidatorFlag> flags;
    };
    struct AllowedChild {
        String name;
        int32_t minCount = 0;
        int32_t maxCount = 0;
        Flags<XmlValidatorFlag> flags;  // for validateNode of each such child
    };

    // The word before "file" in every message, and the file named in it.
    String fileType;
    Io::Path filePath;

    void validateNode(const XmlReaderNode& node, Flags<XmlValidatorFlag> flags) const;
    void validateAttributes(const XmlReaderNode& node, const Stack<AllowedAttribute>& allowed) const;
    void validateChildren(const XmlReaderNode& node, const Stack<AllowedChild>& allowed) const;

    [[noreturn]] void fail(const String& message, const String& treePath) const;
    // The tree path runs from the top-level element down to the node, three spaces deeper a level.
    [[noreturn]] void fail(const XmlReaderNode& node, const String& message) const;
};

// The element as one line: its name and attributes, then "[n]" when it is not the first sibling
// of its name.
VERRIN_API String nodeErrorPrint(const XmlReaderNode& node);

}  // namespace Verrin
