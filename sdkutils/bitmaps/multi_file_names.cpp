/*
 * Finds the tags in a bitmap file name and builds the concrete name of one file from it. Detection
 * turns a name into flags, and composition takes those flags back to choose the tile substitution
 * and the frame look-up, so they should come from the same name. Composition works on one string
 * in a fixed order: frame number, tile, attribute texts, frame file. It then runs detection on the
 * result and refuses it if a tag is left.
 */
#include "sdkutils/bitmaps/multi_file_names.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/text_escape.h"
#include "sdkutils/base/farm_hash.h"
#include "sdkutils/base/files.h"
#include "sdkutils/bitmaps/bitmap_manager.h"

namespace TsUtils {

namespace {

bool startsWithNoCase(const char* s, const char* prefix) {
    return kxos::asciiCaseCompare(s, prefix, std::strlen(prefix)) == 0;
}

bool isTileLetter(char c) { return c == 'u' || c == 'U' || c == 'v' || c == 'V'; }

// Reading p[1] is within the string because p stands on a '$', and p[2] is read only after p[1]
// proved to be a digit. One digit at most is accepted: "$2U" is a tag, "$10u" is not.
bool hasDollarTag(const char* name) {
    for (const char* p = std::strchr(name, '$'); p; p = std::strchr(p + 1, '$')) {
        if (isTileLetter(p[1])) return true;
        if (p[1] >= '0' && p[1] <= '9' && isTileLetter(p[2])) return true;
    }
    return false;
}

// One kind is reported, and the order of the tests decides it. With both "<UDIM>" and "$u" in a
// name the result is kTileKindUdim, so composition leaves "$u" in place and its last check refuses
// the name.
int32_t tileKindOf(const char* name) {
    if (std::strstr(name, "<UDIM>") || std::strstr(name, "<udim>")) return kTileKindUdim;
    if (std::strstr(name, "<UVTILE>") || std::strstr(name, "<uvtile>")) return kTileKindUvTile;
    if (hasDollarTag(name)) return kTileKindDollar;
    return 0;
}

// Every occurrence of tag (in any letter case) in s replaced by text; false when the result
// would pass the longest name, so that a long text repeated many times is never built.
bool replaceTagNoCase(std::string& s, const std::string& tag, const char* text) {
    if (tag.empty() || s.size() < tag.size()) return true;
    const size_t textLength = std::strlen(text);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (kxos::asciiLower(s[i]) == kxos::asciiLower(tag[0]) &&
            startsWithNoCase(s.c_str() + i, tag.c_str())) {
            // The inserted text goes to out and is not scanned again, so a text that contains the
            // tag itself cannot repeat without end.
            out.append(text, textLength);
            i += tag.size();
        } else {
            out += s[i++];
        }
        if (out.size() > size_t(kMaxTileFileName)) return false;
    }
    // Reached only on success; when the limit stops the loop, s keeps its old content.
    s.swap(out);
    return true;
}

std::string formatted(const char* format, int32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Tiles run ten to a row: u = 2, v = 1 gives n = 12, written "0012" for "<udim>" and "1013" for
// "<UDIM>". If both spellings occur, the lower-case one sets the form for both, since the
// replacement ignores case.
bool substituteUdim(std::string& s, int32_t u, int32_t v) {
    const int32_t n = u + 10 * v;
    if (s.find("<udim>") != std::string::npos)
        return replaceTagNoCase(s, "<udim>", formatted("%04i", n).c_str());
    return replaceTagNoCase(s, "<UDIM>", formatted("%i", n + 1001).c_str());
}

bool substituteUvTile(std::string& s, int32_t u, int32_t v) {
    // The spelling chooses the base: tile (0, 2) becomes "_u0_v2" for "<uvtile>" and "_u1_v3" for
    // "<UVTILE>".
    const bool fromZero = s.find("<uvtile>") != std::string::npos;
    char text[48];
    std::snprintf(text, sizeof text, "_u%i_v%i", fromZero ? u : u + 1, fromZero ? v : v + 1);
    return replaceTagNoCase(s, fromZero ? "<uvtile>" : "<UVTILE>", text);
}

// $u and $v the tile, $U and $V the tile + 1, $N<letter> that number zero-padded to N digits;
// any other '$' stays.
bool substituteDollar(std::string& s, int32_t u, int32_t v) {
    auto number = [&](char letter) {
        return letter == 'u' ? u : letter == 'v' ? v : letter == 'U' ? u + 1 : v + 1;
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        const char after = i + 2 < s.size() ? s[i + 2] : '\0';
        if (c == '$' && isTileLetter(next)) {
            out += formatted("%i", number(next));
            ++i;
        } else if (c == '$' && next >= '0' && next <= '9' && isTileLetter(after)) {
            char text[48];
            // The digit is passed as the field width: "$3U" with u = 4 gives "005". A number wider
            // than the field is written in full.
            std::snprintf(text, sizeof text, "%0*i", next - '0', number(after));
            out += text;
            i += 2;
        } else {
            out += c;
        }
        if (out.size() > size_t(kMaxTileFileName)) return false;
    }
    s.swap(out);
    return true;
}

}  // namespace

int32_t detectMultiFileTags(const char* name, Table<UserAttribute>* attributes,
                            UserAttributeResolver* resolver) {
    if (!name) return 0;
    int32_t flags = tileKindOf(name);
    for (const char* p = std::strchr(name, '<'); p;) {
        // Tile tags are already counted in flags; skipping them here keeps them from being listed
        // as user attributes.
        if (startsWithNoCase(p, "<UDIM>") || startsWithNoCase(p, "<UVTILE>")) {
            p = std::strchr(p + 1, '<');
            continue;
        }
        if (startsWithNoCase(p, "<frameNum>")) {
            flags |= kTagFrame;
            p = std::strchr(p + 1, '<');
            continue;
        }
        const char* close = std::strchr(p + 1, '>');
        // Without a '>' after this point no later '<' can be closed either, so the scan ends.
        if (!close) break;
        // An empty "<>" sets no flag and adds no entry.
        if (close > p + 1) {
            if (std::strncmp(p, "<frame", 6) == 0) {
                flags |= kTagFrame;
            } else {
                flags |= kTagUserAttribute;
                if (attributes) {
                    const CharString tag(p + 1, size_t(close - p - 1));
                    UserAttribute entry;
                    if (resolver) {
                        entry = resolver->resolve(tag.c_str());
                    } else {
                        entry.name = tag;
                        entry.id = int32_t(uint32_t(farmHash64(tag.c_str(), tag.length())));
                    }
                    attributes->add(entry);
                }
            }
        }
        // The search goes on behind the '>', so a '<' inside a tag opens no second one: "<a<b>" is
        // the single attribute "a<b".
        p = std::strchr(close + 1, '<');
    }
    return flags;
}

bool composeTileFileName(const char* nameTemplate, int32_t tagFlags, int32_t u, int32_t v, int32_t frame,
                         const Table<UserAttribute>* attributes, BmpEvalContext* context, BmpManager* manager,
                         CharString& out, bool* frameFound) {
    // Cleared before the template is read, so every failure leaves out empty, and nameTemplate
    // must not point into the text of out.
    out = CharString("");
    if (frameFound) *frameFound = false;
    if (!nameTemplate) return false;
    const CharString expanded = expandFrameNumber(nameTemplate, frame);
    std::string name(expanded.c_str(), expanded.length());
    bool fits = true;
    switch (tagFlags & kTileKindMask) {
        case kTileKindUdim:
            fits = substituteUdim(name, u, v);
            break;
        case kTileKindUvTile:
            fits = substituteUvTile(name, u, v);
            break;
        case kTileKindDollar:
            fits = substituteDollar(name, u, v);
            break;
        default:
            break;
    }
    if (!fits || name.size() > size_t(kMaxTileFileName)) return false;
    if (attributes && context) {
        for (const UserAttribute& attribute : *attributes) {
            // The context may keep the returned text inside record, so record has to live until
            // the replacement has copied it.
            UserAttributeText record;
            record.id = attribute.id;
            const char* text = context->getUserAttributeText(record);
            const std::string tag = std::string("<") + attribute.name.c_str() + ">";
            // A text may itself bring in tags. Those of attributes later in the table are still
            // replaced; a tile tag comes too late for its step and gets the name refused below.
            if (!replaceTagNoCase(name, tag, text ? text : "")) return false;
        }
    }
    // "<frameNum>" has 10 characters, so a 200-character name holds at most 20 of them and grows
    // by at most 20; the buffer is then 284 bytes.
    if ((tagFlags & kTagFrame) && manager) {
        // Room for every tag to take a frame number of up to 11 characters.
        std::string buffer(name.size() + name.size() / 10 + 64, '\0');
        std::memcpy(buffer.data(), name.data(), name.size());
        const int32_t found = manager->findFrameFile(buffer.data(), int32_t(buffer.size()), frame);
        if (frameFound) *frameFound = found != 0;
        // Reads up to the first zero byte, which drops the unused padding of the buffer.
        name.assign(buffer.c_str());
        if (name.size() > size_t(kMaxTileFileName)) return false;
    }
    // A name that still stands for several files would be a set of its own, possibly this one.
    if (getPathTagFlags(name.c_str()) != 0) return false;
    out = CharString(name.data(), name.size());
    return true;
}

// Composes into a local string, because composition clears its output first: this keeps out
// unchanged on failure and lets working be the text of out itself.
bool resolveTaggedPath(CharString& out, const char* working, int32_t tagFlags, int32_t u, int32_t v,
                       BmpManager* manager, int32_t frame, bool* frameFound) {
    CharString name;
    if (!composeTileFileName(working, tagFlags, u, v, frame, nullptr, nullptr, manager, name, frameFound))
        return false;
    out = name;
    return true;
}

}  // namespace TsUtils
