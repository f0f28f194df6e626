/*
 * Checks the generated strips for valid indices, bounds and repeatability, then reads the written
 * tsscene text back and compares it with the numbers it came from. The comparisons are exact,
 * since both the hex lists and the decimal offsets are meant to lose nothing.
 */
#include "bench/common/strip_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/zelk/tsscene_hex.h"

namespace kxbench {
namespace {

TEST(StripScene, EveryFaceNamesAVertexOfItsStrip) {
    // Odd counts end on a half column and even ones on a whole one; 1 is the smallest strip, with
    // 4 vertices.
    for (int32_t triangles : {1, 2, 3, 7, 100}) {
        int32_t seen = 0;
        generateStrips(3, triangles, 10.0f, [&](const StripNode& n) {
            // Counting inside the callback checks the order of the nodes as well as their number.
            EXPECT_EQ(n.index, seen++);
            ASSERT_EQ(n.faces.size(), size_t(3 * triangles));
            const size_t vertices = n.vertices.size() / 3;
            for (int32_t f : n.faces) {
                EXPECT_GE(f, 0);
                EXPECT_LT(size_t(f), vertices) << triangles << " triangles";
            }
            for (float o : n.offset) {
                EXPECT_GE(o, -10.0f);
                EXPECT_LE(o, 10.0f);
            }
        });
        EXPECT_EQ(seen, 3);
    }
}

TEST(StripScene, TheSameArgumentsGiveTheSameScene) {
    auto collect = [] {
        std::vector<float> all;
        generateStrips(4, 6, 50.0f, [&](const StripNode& n) {
            all.insert(all.end(), n.vertices.begin(), n.vertices.end());
            all.insert(all.end(), n.offset, n.offset + 3);
        });
        return all;
    };
    // Six triangles make 4 columns, so 8 vertices or 24 floats, followed by 3 floats of offset.
    // The second strip's vertices therefore start at 27, and the comparison below leaves the
    // offsets out.
    const std::vector<float> a = collect();
    EXPECT_EQ(a, collect());
    // Strips differ from node to node.
    EXPECT_NE(std::vector<float>(a.begin(), a.begin() + 8 * 3),
              std::vector<float>(a.begin() + 8 * 3 + 3, a.begin() + 2 * 8 * 3 + 3));
}

// The digits between `key("` and the next quote.
std::string hexList(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "(\"");
    if (at == std::string::npos) return {};
    // Skips the key and the two characters of its opening bracket and quote.
    const size_t begin = at + key.size() + 2;
    return text.substr(begin, text.find('"', begin) - begin);
}

TEST(StripScene, ANodeCarriesItsStripExactly) {
    generateStrips(1, 5, 300.0f, [&](const StripNode& n) {
        std::ostringstream out;
        writeStripNode(out, 7, n.vertices.data(), n.vertices.size() / 3, n.faces.data(), n.faces.size() / 3,
                       n.offset, "grey_mtl");
        const std::string text = out.str();
        const std::string vertexHex = hexList(text, "ListVectorHex"), faceHex = hexList(text, "ListIntHex");
        // Eight hex digits make one 4-byte value: this strip's 8 vertices give 192 digits, so 24
        // floats.
        std::vector<float> vertices(vertexHex.size() / 8);
        std::vector<int32_t> faces(faceHex.size() / 8);
        // decodeHex is given the size in bytes, not in digits.
        ASSERT_TRUE(TsUtils::decodeHex(vertexHex.data(), vertices.size() * 4, vertices.data()));
        ASSERT_TRUE(TsUtils::decodeHex(faceHex.data(), faces.size() * 4, faces.data()));
        EXPECT_EQ(vertices, n.vertices);
        EXPECT_EQ(faces, n.faces);
        // The offset reads back as the same floats.
        const size_t at = text.find("Vector(0, 0, 1)), Vector(");
        ASSERT_NE(at, std::string::npos);
        // The cast only serves strtof, whose end pointer is a plain char*; the text is not written
        // to. The pointer is valid while `text` lives unchanged.
        char* p = const_cast<char*>(text.c_str()) + at + std::strlen("Vector(0, 0, 1)), Vector(");
        for (float o : n.offset) {
            EXPECT_EQ(std::strtof(p, &p), o);
            // strtof leaves p just behind the number; this steps over the comma and space to the
            // next one, and over nothing after the last.
            p += std::strspn(p, ", ");
        }
        EXPECT_NE(text.find("GeomStaticMesh mesh7 {"), std::string::npos);
        EXPECT_NE(text.find("Node node7 {"), std::string::npos);
        EXPECT_NE(text.find("geometry=mesh7;"), std::string::npos);
        EXPECT_NE(text.find("material=grey_mtl;"), std::string::npos);
    });
}

TEST(StripScene, ANodeWithoutAMaterialNamesNone) {
    generateStrips(1, 2, 1.0f, [&](const StripNode& n) {
        std::ostringstream out;
        writeStripNode(out, 0, n.vertices.data(), n.vertices.size() / 3, n.faces.data(), n.faces.size() / 3,
                       n.offset);
        // The material argument is left at its null default, for which the whole assignment is
        // omitted.
        EXPECT_EQ(out.str().find("material="), std::string::npos);
    });
}

}  // namespace
}  // namespace kxbench
