// Bitmap file names that stand for many files: one per UDIM tile ("<UDIM>" from 1001,
// "<udim>" from 0000), per u/v tile ("<UVTILE>" from _u1_v1, "<uvtile>" from _u0_v0, or the
// dollar tags $u $v $U $V $2U ...), per animation frame ("<frameNum>", "<frame04>") or per
// value of a user attribute of the shaded object (any other "<name>"). This is the tag
// syntax and the composition of the concrete name of one file; the multi-file buffers
// (multi_buffer.h) and the image sequences use it.
//
// Names come from scenes, so they are outside input: a composed name is at most
// kMaxTileFileName characters (a longer one counts as a missing file), and a composed name
// that still holds tags is refused, so that no file of a set names the set itself.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/table.h"

namespace TsUtils {

class BmpManager;

// Tag flags of a file name: the tile kind in bits 0-1, then a bit for user-attribute tags and
// one for frame tags. Nonzero means the name stands for several files.
constexpr int32_t kTileKindMask = 3;
constexpr int32_t kTileKindUdim = 1;
constexpr int32_t kTileKindUvTile = 2;
constexpr int32_t kTileKindDollar = 3;
constexpr int32_t kTagUserAttribute = 4;
constexpr int32_t kTagFrame = 8;

// The most user-attribute tags a name may hold.
constexpr int32_t kMaxUserAttributes = 8;
// The longest composed file name.
constexpr int32_t kMaxTileFileName = 2047;

// One user-attribute tag of a name: the attribute's id and its name (the text between the
// brackets).
struct UserAttribute {
    int32_t id = 0;
    CharString name;
};

// Gives the attributes of user-attribute tags their ids (the renderer's side).
class UserAttributeResolver {
public:
    virtual ~UserAttributeResolver() = default;
    virtual UserAttribute resolve(const char* name) = 0;
};

// What a look-up into a multi-file buffer knows of the shaded point.
struct UserAttributeText {
    CharString text;  // where the context may keep the text it returns
    int32_t id = 0;
};
class BmpEvalContext : public PluginBase {
public:
    virtual void getUV(float uv[2], int32_t channel) = 0;
    // Stands for all user attributes together when the buffer has no resolver.
    virtual int32_t getUserAttributesId() = 0;
    // The text of attribute record.id, or null when the point has none.
    virtual const char* getUserAttributeText(UserAttributeText& record) = 0;
    virtual int32_t getUserAttributeValue(int32_t id) = 0;
    // Told 0 when no usable file answered the look-up.
    virtual void setFound(int32_t found) = 0;
    virtual int32_t getWrapMode() = 0;
    // False when the point has no frame.
    virtual bool getFrame(int32_t* frame) = 0;
};

// The tag flags of a name; with a table, each user-attribute tag is appended to it in the
// order of the name (its id from the resolver, or the low 32 bits of farmHash64 of the name).
int32_t detectMultiFileTags(const char* name, Table<UserAttribute>* attributes,
                            UserAttributeResolver* resolver);
inline int32_t getPathTagFlags(const char* path) { return detectMultiFileTags(path, nullptr, nullptr); }

// The concrete name of one file of a set into out: frame counters and tags expanded, the tile
// tags replaced for tile (u, v), each attribute tag by the context's text for it (removed
// without text; nothing changes without table or context), and, with a frame tag and a
// manager, "<frameNum>" written in the form whose file exists. False (out empty) when the
// name does not fit kMaxTileFileName or still holds tags.
bool composeTileFileName(const char* nameTemplate, int32_t tagFlags, int32_t u, int32_t v, int32_t frame,
                         const Table<UserAttribute>* attributes, BmpEvalContext* context, BmpManager* manager,
                         CharString& out, bool* frameFound = nullptr);

// The file of tile (u, v) and that frame that a tagged working name stands for, without user
// attributes (their tags are refused); false with out unchanged when there is none.
// frameFound (may be null) tells whether a frame tag's file was found; without a manager none
// is looked for, and the tag makes the name refused.
bool resolveTaggedPath(CharString& out, const char* working, int32_t tagFlags, int32_t u, int32_t v,
                       BmpManager* manager, int32_t frame, bool* frameFound = nullptr);

}  // namespace TsUtils
