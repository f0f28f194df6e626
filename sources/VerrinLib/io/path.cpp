#include "sources/VerrinLib/io/path.h"

namespace Verrin::Io {

Path::Path(String text) : m_text(std::move(text)) {
    for (int i = 0; i < m_text.length(); ++i)
        if (m_text[i] == u'\\') m_text[i] = u'/';
}

String Path::nativeStr() const { return m_text; }

StringView Path::fileName(uint32_t) const {
    const StringView whole = m_text.view();
    const Optional<int> slash = whole.findLastOf(u'/', nullOptional);
    return slash.hasValue() ? whole.sub(*slash + 1) : whole;
}

Path Path::operator/(const Path& component) const {
    if (m_text.empty()) return component;
    if (component.m_text.empty()) return *this;
    String joined(m_text);
    if (joined[joined.length() - 1] != u'/') joined << u'/';
    joined << component.m_text;
    Path p;
    p.m_text = std::move(joined);
    return p;
}

Path Path::operator/(const String& component) const { return *this / Path(component); }

}  // namespace Verrin::Io
