// The declaration calls of a sample of types of every family, recorded and compared with
// rows taken from the catalogue tables (name, kind, count, default, filter or flag, enumeration,
// and for the types with given texts the hint strings and descriptions), call for call. The
// rows are in tests/data/plugshells/catalogue_golden.txt.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "plugshells/catalogue.h"
#include "plugshells/declare_parameters.h"
#include "plugshells/recording_list_desc.h"

using plugshells::Family;
using plugshells_test::RecordingListDesc;

namespace {

struct GoldenType {
    int position = 0;  // 1-based registration position
    std::string name;
    uint64_t typeId = 0;
    std::string family;
    std::vector<std::string> calls;  // the shared calls it begins with, then its own
};

// The families by name, in the order of the enumeration.
// clang-format off
const char* const kFamilyNames[plugshells::kFamilyCount] = {
    "Texture", "Settings", "FloatTexture", "Brdf", "RenderChannel", "Plain", "Geometry", "Material",
    "UvwGenerator", "ColorFloatTexture", "Volume", "Light", "IntTexture", "Node", "AreaLight",
    "ProjectorLight", "NodeLight", "Camera", "TransformTexture", "RenderView", "BitmapBuffer", "Clipper",
    "SphereFade", "ProjectionUvwGenerator", "MappingChannels", "MatrixTexture", "VectorTexture",
    "AmbientLight", "CellularTexture", "LightLinker", "SimulationVolume", "SimulationGeometry",
    "ShaderMaterial", "MultiMaterial"};
// clang-format on

std::string familyName(Family family) { return kFamilyNames[static_cast<size_t>(family)]; }

// The sampled types of the golden file (its head says how it is laid out); a line that fits
// no rule fails the test that reads it.
std::vector<GoldenType> readGolden() {
    std::ifstream in(PLUGSHELLS_GOLDEN_CALLS);
    EXPECT_TRUE(in.is_open()) << PLUGSHELLS_GOLDEN_CALLS;
    std::map<std::string, std::vector<std::string>> shared;
    std::vector<GoldenType> types;
    std::vector<std::string>* calls = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '[') {
            EXPECT_NE(calls, nullptr) << "a call before any section: " << line;
            if (calls) calls->push_back(line);
            continue;
        }
        std::istringstream head(line.substr(1, line.find(']') - 1));
        std::string kind;
        head >> kind;
        if (kind == "shared") {
            std::string name;
            head >> name;
            calls = &shared[name];
            continue;
        }
        EXPECT_EQ(kind, "type") << line;
        GoldenType t;
        std::string after, base;
        head >> t.position >> t.name >> t.typeId >> t.family >> after >> base;
        EXPECT_TRUE(after.empty() || (after == "after" && shared.count(base))) << line;
        if (!base.empty()) t.calls = shared[base];
        types.push_back(std::move(t));
        calls = &types.back().calls;
    }
    return types;
}

const plugshells::CatalogueType* findType(const char* name) {
    for (int32_t i = 0; i < plugshells::kCatalogueTypeCount; ++i)
        if (std::strcmp(plugshells::catalogueText(plugshells::kCatalogueTypes[i].name), name) == 0)
            return &plugshells::kCatalogueTypes[i];
    return nullptr;
}

std::vector<std::string> callsOf(const char* name) {
    RecordingListDesc rec;
    const plugshells::CatalogueType* t = findType(name);
    if (t) plugshells::declareParameters(rec, *t);
    return rec.calls;
}

}  // namespace

TEST(CatalogueGolden, EverySampledTypeMakesExactlyTheGoldenCalls) {
    const std::vector<GoldenType> golden = readGolden();
    ASSERT_EQ(golden.size(), 53u);
    for (const GoldenType& g : golden) {
        SCOPED_TRACE(g.name);
        ASSERT_GE(g.position, 1);
        const plugshells::CatalogueType& t = plugshells::kCatalogueTypes[g.position - 1];
        EXPECT_EQ(plugshells::catalogueText(t.name), g.name);
        EXPECT_EQ(t.typeId, g.typeId);
        EXPECT_EQ(familyName(t.family), g.family);
        RecordingListDesc rec;
        plugshells::declareParameters(rec, t);
        ASSERT_EQ(rec.calls.size(), g.calls.size());
        for (size_t i = 0; i < g.calls.size(); ++i) EXPECT_EQ(rec.calls[i], g.calls[i]) << "call " << i + 1;
    }
}

TEST(CatalogueGolden, EveryFamilyIsSampled) {
    std::set<std::string> seen;
    for (const GoldenType& g : readGolden()) seen.insert(g.family);
    for (int f = 0; f < plugshells::kFamilyCount; ++f)
        EXPECT_TRUE(seen.count(kFamilyNames[f])) << kFamilyNames[f];
}

TEST(CatalogueGolden, SharedListsAreIdenticalRowForRow) {
    struct Share {
        const char* type;
        const char* source;
        size_t rows;  // the first rows of the source; 0: all
    };
    const Share shares[] = {
        {"FulgShaderVoxelShader", "FulgShaderSim", 0},
        {"MtlWrapper", "MtlWrapperMaya", 0},
        {"UVWGenPlanarWorld", "UVWGenMaxPointCloud", 0},
        {"UVWGenObjectBBox", "UVWGenMaxPointCloud", 0},
        {"LightSpotMax", "LightDirectMax", 0},
        {"LightDirect", "LightDirectModo", 0},
        {"LightIES", "LightIESMax", 0},
        {"BRDFCookTorrance", "BRDFGGX", 34},
        {"BRDFWard", "BRDFGGX", 34},
        {"BRDFBlinn", "BRDFGGX", 34},
        {"BRDFCSV", "BRDFHOPS", 16},
        {"ZelkScene", "ZelkSceneAsset", 65},
        {"VolumeFog", "VolumeScatterFog", 7},
    };
    for (const Share& s : shares) {
        SCOPED_TRACE(s.type);
        std::vector<std::string> a = callsOf(s.type), b = callsOf(s.source);
        ASSERT_FALSE(b.empty());
        if (s.rows) b.resize(s.rows);
        EXPECT_EQ(a, b);
    }
    std::vector<std::string> toon = callsOf("BRDFToonMtl"), standard = callsOf("BRDFZelkMtl");
    ASSERT_EQ(toon.size(), 146u);
    ASSERT_EQ(standard.size(), 105u);
    EXPECT_TRUE(std::equal(standard.begin(), standard.end(), toon.begin()));
}
