// A small XML text used as a flat table of named text entries: a root element "root" whose child
// elements are the entries. Every operation parses the text afresh, so it suits short tables only.
#pragma once

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API XmlString {
public:
    // The empty table, "<root/>".
    XmlString();
    // A table of one entry.
    XmlString(const String& name, const String& value);

    // Takes the text as it is; nothing is checked.
    static XmlString fromString(const String& text);

    const String& getText() const { return m_text; }

    // The text parses and has exactly one top-level element, whatever its name.
    bool isValid() const;
    // The value of the first entry of that name (ignoring case) in a valid text whose top-level
    // element is "root"; empty otherwise.
    Optional<String> getChild(const String& name) const;
    bool contains(const String& name, const String& value) const;

    // Sets an entry: one of exactly the same name is replaced and moves to the end. A text that
    // does not parse, or has no "root", counts as an empty table.
    void addChild(const String& name, const String& value);
    // Entries of the other table replace those of the same name ignoring case; the kept entries
    // of this table come first, then all of the other's in their order.
    void addTree(const XmlString& other);

private:
    String m_text;
};

}  // namespace Verrin
