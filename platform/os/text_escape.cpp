/*
 * Escapes text byte by byte for the format the caller names, and reads the kNamed form back.
 * appendEscaped has one loop for the markup styles and another for the backslash styles;
 * readQuoted undoes kNamed, taking the value of each escape from namedEscapeValue. Nothing is kept
 * between calls: results go into the caller's string and position.
 */
#include "platform/os/text_escape.h"

namespace kxos {

void appendEscaped(std::string& out, std::string_view text, EscapeStyle style) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr char kLowerHex[] = "0123456789abcdef";
    // The markup styles return before the backslash rules below, which would double every
    // backslash.
    if (style == EscapeStyle::kMarkup || style == EscapeStyle::kMarkupAndApostrophe) {
        for (const char ch : text) {
            switch (ch) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += style == EscapeStyle::kMarkupAndApostrophe ? "&#39;" : "'";
                    break;
                default:
                    out += ch;
            }
        }
        return;
    }
    for (const char ch : text) {
        // Unsigned, because a plain char may be negative: 0xC3 would then pass the c < 0x20 tests
        // below.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += ch;
            continue;
        }
        if (style == EscapeStyle::kOctal) {
            if (c >= 0x20 && c < 0x7F && c != '?') {
                out += ch;
            } else {
                // Two, three and three bits make the digits: 0xC3 is 11 000 011, so it becomes
                // \303.
                out += '\\';
                out += static_cast<char>('0' + (c >> 6));
                out += static_cast<char>('0' + ((c >> 3) & 7));
                out += static_cast<char>('0' + (c & 7));
            }
            continue;
        }
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (style == EscapeStyle::kJson && (c == '\b' || c == '\f')) {
                    out += '\\';
                    out += c == '\b' ? 'b' : 'f';
                } else if (style == EscapeStyle::kJson && c < 0x20) {
                    out += "\\u00";
                    out += kLowerHex[c >> 4];
                    out += kLowerHex[c & 0x0F];
                } else if (style == EscapeStyle::kNamedAndHexControls && (c < 0x20 || c == 0x7F)) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 0x0F];
                } else {
                    out += ch;
                }
        }
    }
}

// 0 can mean "no escape" because no accepted letter stands for the NUL byte; readQuoted relies on
// that.
char namedEscapeValue(char letter) {
    switch (letter) {
        case '\\':
        case '"':
            return letter;
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return 0;
    }
}

// On success out holds this text alone. On a failure past the opening quote, out keeps what was
// read so far and pos stays where the scan stopped, so a caller that tries something else must
// save pos first.
bool readQuoted(std::string_view s, size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    out.clear();
    for (++pos; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the letter, so that an escaped quote does not end the text.
        if (++pos >= s.size()) return false;
        const char value = namedEscapeValue(s[pos]);
        if (!value) return false;
        out += value;
    }
    return false;
}

}  // namespace kxos
