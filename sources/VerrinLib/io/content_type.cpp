/*
 * Builds MIME type texts and takes them apart again. The text is the only state: the media type,
 * the subtype and the validity are worked out from it on every call, so malformed text can be held
 * and is judged only when isValid() is asked. The table of names links the enumeration to its
 * spelling in both directions.
 */
#include "sources/VerrinLib/io/content_type.h"

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin::Io {

namespace {

using MediaType = ContentType::MediaType;

const GenericEnumItem kMediaTypes[] = {
    {int64_t(MediaType::Application), u"application"},
    {int64_t(MediaType::Audio), u"audio"},
    {int64_t(MediaType::Font), u"font"},
    {int64_t(MediaType::Image), u"image"},
    {int64_t(MediaType::Model), u"model"},
    {int64_t(MediaType::Text), u"text"},
    {int64_t(MediaType::Video), u"video"},
};

bool isAllowedInSubtype(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
    for (char16_t allowed : StringView(u"._+-!#$%^&*{}|'"))
        if (c == allowed) return true;
    return false;
}

}  // namespace

EnumItems getEnumItems(ContentType::MediaType) { return EnumItems(kMediaTypes); }

// The subtype is joined on unchecked; a caller that needs a well-formed type asks isValid()
// afterwards. Only a media type without a name is refused.
ContentType::ContentType(MediaType type, StringView subtype) {
    const Optional<StringView> name = enumToString(type);
    if (!name.hasValue()) Detail::throwStopException(__FILE__, __LINE__);
    m_text = String(*name) + u"/" + subtype;
}

Optional<ContentType::MediaType> ContentType::getMediaType() const {
    const StringView t = m_text.view();
    const Optional<int> slash = t.findFirstOf(u'/', 0);
    return enumFromString<MediaType>(slash.hasValue() ? t.sub(0, *slash) : t);
}

StringView ContentType::getMediaSubtype() const {
    const StringView t = m_text.view();
    const Optional<int> slash = t.findFirstOf(u'/', 0);
    if (!slash.hasValue()) return StringView();
    // The search starts behind the slash, so the length cannot turn negative. In
    // "Text/Plain;charset=utf-8" the slash is at 4 and the semicolon at 10, which leaves 10 - 4 -
    // 1 = 5 characters, "Plain".
    const Optional<int> semicolon = t.findFirstOf(u';', *slash + 1);
    const int32_t end = semicolon.hasValue() ? *semicolon : t.length();
    return t.sub(*slash + 1, end - *slash - 1);
}

bool ContentType::isValid() const {
    const StringView t = m_text.view();
    const Optional<int> slash = t.findFirstOf(u'/', 0);
    if (!slash.hasValue()) return false;
    const StringView type = t.sub(0, *slash);
    if (!enumFromString<MediaType>(type).hasValue() && !StringView::equalsCi(type, u"example")) return false;
    const StringView subtype = getMediaSubtype();
    if (subtype.empty()) return false;
    for (char16_t c : subtype)
        if (!isAllowedInSubtype(c)) return false;
    return true;
}

ContentType ContentType::getFromCanonicalTypeName(StringView typeName) {
    String subtype(u"vnd.");
    for (int32_t i = 0; i < typeName.length(); ++i) {
        const char16_t c = typeName[i];
        if (c == u'<') {
            subtype << u'{';
        } else if (c == u'>') {
            subtype << u'}';
        } else if (c == u',') {
            subtype << u'.';
        } else if (c >= u'A' && c <= u'Z') {
            // Looks at the original name, not at the lowered output. "BarBaz" gives "bar-baz", but
            // "ABCServer" gives "abcserver" because a capital precedes the S, and "ab2Cd" gets no
            // '-' after the digit.
            if (i > 0 && typeName[i - 1] >= u'a' && typeName[i - 1] <= u'z') subtype << u'-';
            subtype << static_cast<char16_t>(c - u'A' + u'a');
        } else {
            subtype << c;
        }
    }
    return ContentType(MediaType::Application, subtype);
}

}  // namespace Verrin::Io
