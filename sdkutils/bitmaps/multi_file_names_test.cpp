#include "sdkutils/bitmaps/multi_file_names.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "sdkutils/base/farm_hash.h"
#include "sdkutils/bitmaps/bitmap_manager_test.h"

namespace TsUtils {
namespace {

TEST(MultiFileNames, TagFlags) {
    struct Case {
        const char* name;
        int32_t flags;
    } cases[] = {
        {"tex.<UDIM>.exr", kTileKindUdim},
        {"tex.<udim>.exr", kTileKindUdim},
        {"tex<UVTILE>.png", kTileKindUvTile},
        {"tex<uvtile>.png", kTileKindUvTile},
        {"tex<UDIM><uvtile>.png", kTileKindUdim},
        {"tex_$U_$V.png", kTileKindDollar},
        {"tex_$2u.png", kTileKindDollar},
        {"tex_$x_$2x.png", 0},
        {"tex<Udim>.png", 0},  // the tile tags are exact in case, and any-case tile tags are no user tags
        {"seq.<frameNum>.png", kTagFrame},
        {"seq.<FRAMENUM>.png", kTagFrame},
        {"seq.<frame04>.png", kTagFrame},
        {"seq.<FRAME>.png", kTagUserAttribute},
        {"a<>b.png", 0},
        {"a<b.png", 0},
        {"wall_<paint>.<UDIM>.<frameNum>.png", kTileKindUdim | kTagUserAttribute | kTagFrame},
        {"plain.png", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(getPathTagFlags(c.name), c.flags) << c.name;
    EXPECT_EQ(getPathTagFlags(nullptr), 0);
}

TEST(MultiFileNames, AttributeTagsInOrderWithTheirIds) {
    Table<UserAttribute> table{8};
    EXPECT_EQ(detectMultiFileTags("x_<paint>_<UDIM>_<wear level>_<frame>.png", &table, nullptr),
              kTileKindUdim | kTagUserAttribute | kTagFrame);
    ASSERT_EQ(table.count(), 2);
    EXPECT_STREQ(table[0].name.c_str(), "paint");
    EXPECT_EQ(table[0].id, int32_t(uint32_t(farmHash64("paint"))));
    EXPECT_STREQ(table[1].name.c_str(), "wear level");
    struct Resolver : UserAttributeResolver {
        UserAttribute resolve(const char* name) override {
            UserAttribute a;
            a.id = 100 + int32_t(std::string(name).size());
            a.name = CharString(name);
            return a;
        }
    } resolver;
    Table<UserAttribute> resolved{8};
    detectMultiFileTags("<a><bb><ccc><d><e><f><g><h><i>.png", &resolved, &resolver);
    ASSERT_EQ(resolved.count(), 9) << "all are listed; loading refuses more than 8";
    EXPECT_EQ(resolved[1].id, 102);
}

TEST(MultiFileNames, TileNames) {
    struct Case {
        const char* name;
        int32_t u, v;
        const char* file;
    } cases[] = {
        {"tex.<UDIM>.exr", 2, 1, "tex.1013.exr"},
        {"tex.<udim>.exr", 2, 1, "tex.0012.exr"},
        {"tex.<UDIM>.<Udim>.exr", 0, 0, "tex.1001.1001.exr"},
        {"tex.<udim>.<UDIM>.exr", 3, 0, "tex.0003.0003.exr"},
        {"tex<UVTILE>.png", 0, 0, "tex_u1_v1.png"},
        {"tex<uvtile>.png", 0, 0, "tex_u0_v0.png"},
        {"tex_$2U_$2V.png", 4, 0, "tex_05_01.png"},
        {"tex_$u_$v.png", 4, 0, "tex_4_0.png"},
        {"tex_$uv.png", 4, 0, "tex_4v.png"},
        {"tex_$3v_$x_$.png", 1, 7, "tex_007_$x_$.png"},
        {"tex.<UDIM>.exr", -1, 0, "tex.1000.exr"},
        {"plain.png", 3, 3, "plain.png"},
        {"shot_<frame04>.<UDIM>.png", 1, 0, "shot_0012.1002.png"},
    };
    for (const Case& c : cases) {
        CharString out;
        ASSERT_TRUE(composeTileFileName(c.name, getPathTagFlags(c.name), c.u, c.v, 12, nullptr, nullptr,
                                        nullptr, out))
            << c.name;
        EXPECT_STREQ(out.c_str(), c.file) << c.name;
    }
}

TEST(MultiFileNames, AttributeTextsAndBounds) {
    Table<UserAttribute> table{8};
    const char* name = "wall_<paint>_<Wear>.<UDIM>.png";
    const int32_t flags = detectMultiFileTags(name, &table, nullptr);
    kxtest::PointContext point;
    point.texts[table[0].id] = "red";
    CharString out;
    // <PAINT> in another case is the same tag; a missing text removes the tag.
    ASSERT_TRUE(
        composeTileFileName("wall_<PAINT>_<wear>.<UDIM>.png", flags, 1, 0, 1, &table, &point, nullptr, out));
    EXPECT_STREQ(out.c_str(), "wall_red_.1002.png");
    // Without a context the tags stay, and a name with tags is no file.
    EXPECT_FALSE(composeTileFileName(name, flags, 0, 0, 1, &table, nullptr, nullptr, out));
    EXPECT_STREQ(out.c_str(), "");
    // A text that brings tags of its own does not make a set.
    point.texts[table[1].id] = "<UDIM>";
    EXPECT_FALSE(composeTileFileName(name, flags, 0, 0, 1, &table, &point, nullptr, out));
    // Names that do not fit are no files; a long text is not built up.
    point.texts[table[1].id] = std::string(1 << 20, 'x');
    EXPECT_FALSE(composeTileFileName(name, flags, 0, 0, 1, &table, &point, nullptr, out));
    const std::string fits = std::string(kMaxTileFileName - 5, 'a') + ".<UDIM>";  // a longer template
    EXPECT_TRUE(composeTileFileName(fits.c_str(), kTileKindUdim, 0, 0, 1, nullptr, nullptr, nullptr, out));
    EXPECT_EQ(out.length(), size_t(kMaxTileFileName));
    const std::string tooLong = std::string(kMaxTileFileName - 4, 'a') + ".<UDIM>";
    EXPECT_FALSE(
        composeTileFileName(tooLong.c_str(), kTileKindUdim, 0, 0, 1, nullptr, nullptr, nullptr, out));
    const std::string dollars(5000, '$');
    EXPECT_FALSE(composeTileFileName((dollars + "U").c_str(), kTileKindDollar, 0, 0, 1, nullptr, nullptr,
                                     nullptr, out));
    EXPECT_FALSE(composeTileFileName(nullptr, 0, 0, 0, 1, nullptr, nullptr, nullptr, out));
    // The tagged path of the image sequences: tiles (0, 0), no attributes.
    CharString tagged("kept");
    EXPECT_TRUE(resolveTaggedPath(tagged, "a.<UDIM>.png", kTileKindUdim, 0, 0, nullptr, 1));
    EXPECT_STREQ(tagged.c_str(), "a.1001.png");
    tagged = CharString("kept");
    bool found = true;
    EXPECT_FALSE(resolveTaggedPath(tagged, "a.<frameNum>.png", kTagFrame, 0, 0, nullptr, 3, &found));
    EXPECT_FALSE(found);
    EXPECT_STREQ(tagged.c_str(), "kept");
}

// Names from scenes are outside input: whatever they hold, the composed name is bounded and
// free of tags, or there is none.
TEST(MultiFileNames, ArbitraryTemplatesGiveBoundedNamesOrNone) {
    std::mt19937 rng(5);
    const std::string alphabet = "<>$uUvV0123456789a/.%d<UDIM><udim><uvtile><frameNum><frame04>";
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1), length(0, 3000);
    std::uniform_int_distribution<int32_t> tile(-20, 20);
    kxtest::PointContext point;
    for (int n = 0; n < 300; ++n) {
        std::string name;
        const size_t size = length(rng);
        for (size_t i = 0; i < size; ++i) name += alphabet[pick(rng)];
        Table<UserAttribute> table{8};
        const int32_t flags = detectMultiFileTags(name.c_str(), &table, nullptr);
        for (const UserAttribute& a : table) point.texts[a.id] = "t";
        CharString out;
        if (composeTileFileName(name.c_str(), flags, tile(rng), tile(rng), n, &table, &point, nullptr, out)) {
            EXPECT_LE(out.length(), size_t(kMaxTileFileName));
            EXPECT_EQ(getPathTagFlags(out.c_str()), 0) << out.c_str();
        } else {
            EXPECT_EQ(out.length(), 0u);
        }
    }
}

}  // namespace
}  // namespace TsUtils
