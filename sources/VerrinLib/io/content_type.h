// The MIME type that tags a stream of a container or a model, kept exactly as built.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {
struct GenericEnumItem;
using EnumItems = ArrayView<const GenericEnumItem>;
}  // namespace Verrin

namespace Verrin::Io {

class VERRIN_API ContentType {
public:
    enum class MediaType : int32_t {
        Application = 0,
        Audio = 1,
        Font = 2,
        Image = 3,
        Model = 4,
        Text = 5,
        Video = 6
    };

    ContentType() = default;
    explicit ContentType(String text) : m_text(std::move(text)) {}
    ContentType(MediaType type, StringView subtype);

    const String& str() const { return m_text; }
    // The part before the first '/' (all of it without one), matched ignoring case.
    Optional<MediaType> getMediaType() const;
    // After the first '/' up to a ';' or the end; empty without '/'.
    StringView getMediaSubtype() const;
    // A known media type (or "example") and a non-empty subtype of the allowed characters;
    // parameters are not examined.
    bool isValid() const;
    // "application/vnd." and the registered type's canonical name: "<" ">" "," become "{" "}"
    // ".", capitals become small letters with a '-' when a small letter came before.
    static ContentType getFromCanonicalTypeName(StringView typeName);

    bool operator==(const ContentType& o) const { return StringView::equalsCi(m_text, o.m_text); }

private:
    String m_text;
};

VERRIN_API EnumItems getEnumItems(ContentType::MediaType);

}  // namespace Verrin::Io
