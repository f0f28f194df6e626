#include "src/import/zelk_plugin_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/zelk/interface_ids.h"
#include "src/import/import_fixture_test.h"

namespace nebx {
namespace {

std::map<std::string, int32_t> asStdMap(const PluginCounts& counts) {
    std::map<std::string, int32_t> out;
    for (auto entry : counts) out[entry.key] = entry.value;
    return out;
}

TEST(ZelkPluginMapTest, GroupsByTypeInEnumerationOrder) {
    testing::ParsedFile file(testing::sceneFile("summary_b.tsscene"));
    ASSERT_TRUE(file.error.isOk());
    ZelkPluginMap map;
    map.fillFromPlugman(file.plugins());
    const PluginTable* brdfs = map.find("BRDFDiffuse");
    ASSERT_NE(brdfs, nullptr);
    ASSERT_EQ(brdfs->count(), 3);
    EXPECT_EQ((*brdfs)[0], file.plugin("one"));
    EXPECT_EQ((*brdfs)[2], file.plugin("three"));
    EXPECT_EQ(map.first("BRDFDiffuse"), file.plugin("one"));
    EXPECT_EQ(map.find("Node"), nullptr);
    EXPECT_EQ(map.first("Node"), nullptr);

    PluginTable brdfInterface(-1);
    map.getInstances(brdfInterface, TsUtils::kBrdfInterfaceID);
    EXPECT_EQ(brdfInterface.count(), 3);
    PluginTable lights(-1);
    map.getInstances(lights, TsUtils::kLightInterfaceID);
    EXPECT_EQ(lights.count(), 0);

    // Filling again starts from an empty map.
    map.fillFromPlugman(file.plugins());
    EXPECT_EQ(map.find("BRDFDiffuse")->count(), 3);
    map.addPlugin(nullptr);
    EXPECT_EQ(map.byType().count(), 1u);
}

TEST(ZelkPluginMapTest, CountsLeaveSettingsOutAndDeriveIdentityCounters) {
    testing::ParsedFile file(testing::sceneFile("summary_a.tsscene"));
    ASSERT_TRUE(file.error.isOk());
    ZelkPluginMap map;
    map.fillFromPlugman(file.plugins());
    PluginCounts counts;
    countPluginTypes(map, counts);
    const std::map<std::string, int32_t> expected = {
        {"BRDFDiffuse", 1},
        {"TexBezierCurve", 2},
        {"TexBezierCurve_Identity", 1},  // three points never count
        {"TexOutput", 2},
        {"TexOutput_Identity", 1},
        {"UVWGenObject", 1},
        {"UVWGenObject_uvw_tm_is_id", 1},
        {"UVWGenChannel", 2},
        {"UVWGenChannel_wrap_different", 1},
        {"UVWGenChannel_wrap_2", 1},
        {"UVWGenChannel_crop_0", 1},
        {"UVWGenChannel_crop_different", 1},
        {"UVWGenChannel_mode_0", 1},
        {"UVWGenChannel_mode_1", 1},
        {"UVWGenChannel_fast", 1},
        {"UVWGenChannel_slow", 1},
        {"UVWGenChannel_fast_uvw_tm", 2},
        {"UVWGenChannel_uvw_tm_is_id", 1},
    };
    EXPECT_EQ(asStdMap(counts), expected);
}

std::vector<std::string> summaryLines(testing::ImportLogCapture& log) {
    std::vector<std::string> out;
    for (const auto& [level, text] : log.entries())
        if (level == kestrix::kLogDev && text.find(") x ") != std::string::npos) out.push_back(text);
    return out;
}

TEST(ZelkPluginMapTest, SummaryAccumulatesOverFilesAndShowsTheLastFile) {
    testing::ParsedFile a(testing::sceneFile("summary_a.tsscene"));
    testing::ParsedFile b(testing::sceneFile("summary_b.tsscene"));
    PluginCounts accumulated;
    ZelkPluginMap mapA, mapB;
    mapA.fillFromPlugman(a.plugins());
    mapB.fillFromPlugman(b.plugins());
    {
        testing::ImportLogCapture log;
        logPluginSummary(accumulated, mapA);
        EXPECT_EQ(log.count(std::string(104, '-')), 2);
        EXPECT_EQ(log.count("Found plug-ins - all scenes (last scene): "), 1);
        EXPECT_EQ(summaryLines(log).size(), 18u);
    }
    testing::ImportLogCapture log;
    logPluginSummary(accumulated, mapB);
    const std::vector<std::string> lines = summaryLines(log);
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "    4 (    3) x BRDFDiffuse");  // the largest total first
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    2 (    0) x UVWGenChannel"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    1 (    0) x TexOutput_Identity"), lines.end());
    for (const std::string& l : lines) EXPECT_EQ(l.find("Settings"), std::string::npos) << l;
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_GE(std::atoi(lines[i - 1].c_str()), std::atoi(lines[i].c_str()));
    // Every line in order: equal totals by name.
    const std::vector<std::string> expected = {
        "    4 (    3) x BRDFDiffuse",
        "    2 (    0) x TexBezierCurve",
        "    2 (    0) x TexOutput",
        "    2 (    0) x UVWGenChannel",
        "    2 (    0) x UVWGenChannel_fast_uvw_tm",
        "    1 (    0) x TexBezierCurve_Identity",
        "    1 (    0) x TexOutput_Identity",
        "    1 (    0) x UVWGenChannel_crop_0",
        "    1 (    0) x UVWGenChannel_crop_different",
        "    1 (    0) x UVWGenChannel_fast",
        "    1 (    0) x UVWGenChannel_mode_0",
        "    1 (    0) x UVWGenChannel_mode_1",
        "    1 (    0) x UVWGenChannel_slow",
        "    1 (    0) x UVWGenChannel_uvw_tm_is_id",
        "    1 (    0) x UVWGenChannel_wrap_2",
        "    1 (    0) x UVWGenChannel_wrap_different",
        "    1 (    0) x UVWGenObject",
        "    1 (    0) x UVWGenObject_uvw_tm_is_id",
    };
    EXPECT_EQ(lines, expected);
}

// Entries with the totals given, named by their position.
std::vector<PluginCountEntry> entriesOf(const std::vector<int32_t>& totals, std::vector<std::string>& names) {
    names.clear();
    for (size_t i = 0; i < totals.size(); ++i) names.push_back(std::to_string(i));
    std::vector<PluginCountEntry> e;
    for (size_t i = 0; i < totals.size(); ++i) e.push_back(PluginCountEntry{names[i].c_str(), totals[i], 0});
    return e;
}

void expectSortedPermutation(const std::vector<int32_t>& totals) {
    std::vector<std::string> names;
    std::vector<PluginCountEntry> e = entriesOf(totals, names);
    // A guard entry on each side: the sort must not read or write outside its range.
    std::vector<PluginCountEntry> guarded;
    guarded.push_back(PluginCountEntry{"low guard", -1000, 0});
    guarded.insert(guarded.end(), e.begin(), e.end());
    guarded.push_back(PluginCountEntry{"high guard", 1000, 0});
    sortPluginCountEntries(guarded.data() + 1, int32_t(e.size()));
    EXPECT_STREQ(guarded.front().name, "low guard");
    EXPECT_STREQ(guarded.back().name, "high guard");
    std::vector<int32_t> sorted = totals;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> seen;
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(guarded[i + 1].total, sorted[i]) << "at " << i;
        seen.push_back(guarded[i + 1].name);
    }
    std::sort(seen.begin(), seen.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(seen, names);
}

TEST(ZelkPluginMapTest, SortStaysInsideItsRangeWhenThePivotIsTheLargest) {
    // The middle element carries the largest key: the down-moving index has nothing to stop
    // at inside the range unless it is bounded.
    for (int n : {10, 11, 15, 16, 31, 64}) {
        std::vector<int32_t> totals(static_cast<size_t>(n), 0);
        for (int i = 0; i < n; ++i) totals[size_t(i)] = i % 3;
        totals[size_t(n / 2)] = 99;
        expectSortedPermutation(totals);
        totals[size_t(n / 2)] = -99;  // and the smallest
        expectSortedPermutation(totals);
    }
}

TEST(ZelkPluginMapTest, SortTableOfShapes) {
    std::mt19937 random(7);
    const std::vector<std::vector<int32_t>> cases = {
        {},
        {5},
        {2, 1},
        {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},           // all equal
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},    // sorted
        {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},    // reversed
        {9, 1, 9, 1, 9, 1, 9, 1, 9, 1, 9, 1, 9, 1, 9},  // two values
    };
    for (const auto& c : cases) expectSortedPermutation(c);
    for (int round = 0; round < 20; ++round) {
        std::vector<int32_t> totals(size_t(10 + round * 7));
        for (int32_t& t : totals) t = int32_t(random() % 20);
        expectSortedPermutation(totals);
    }
}

// "name=total ..." as entries; the names live in the given strings.
std::vector<PluginCountEntry> parseEntries(const std::string& text, std::vector<std::string>& names) {
    names.clear();
    std::vector<int32_t> totals;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        const size_t eq = item.find('=');
        names.push_back(item.substr(0, eq));
        totals.push_back(std::atoi(item.c_str() + eq + 1));
        at = end + 1;
    }
    std::vector<PluginCountEntry> e;
    for (size_t i = 0; i < names.size(); ++i) e.push_back(PluginCountEntry{names[i].c_str(), totals[i], 0});
    return e;
}

// Equal totals end up by name, last first, whatever order the entries came in.
TEST(ZelkPluginMapTest, SortOrderOfEqualTotals) {
    struct Case {
        const char* entries;
        const char* sorted;
    };
    const Case cases[] = {
        {"a=1 b=1 c=1 d=2 e=2 f=2 g=3 h=3 i=3 j=1 k=2 l=3", "j c b a k f e d l i h g"},
        {"l=3 k=2 j=1 i=3 h=3 g=3 f=2 e=2 d=2 c=1 b=1 a=1", "j c b a k f e d l i h g"},
        {"g=3 a=1 k=2 d=2 j=1 h=3 b=1 e=2 l=3 c=1 i=3 f=2", "j c b a k f e d l i h g"},
        {"a=2 b=1 c=2 d=1 e=2 f=1", "f d b e c a"},
        {"f=1 e=2 d=1 c=2 b=1 a=2", "f d b e c a"},
        {"a=5 b=5 c=5 d=5 e=5 f=5 g=5 h=5 i=5 j=5 k=5 l=5 m=5 n=5 o=5 p=5 q=5 r=5 s=5 t=5",
         "t s r q p o n m l k j i h g f e d c b a"},
        {"a=9 b=1 c=9 d=1 e=9 f=1 g=9 h=1 i=9 j=1 k=9 l=1 m=9 n=1 o=9", "n l j h f d b o m k i g e c a"},
        {"o=9 n=1 m=9 l=1 k=9 j=1 i=9 h=1 g=9 f=1 e=9 d=1 c=9 b=1 a=9", "n l j h f d b o m k i g e c a"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        std::vector<PluginCountEntry> e = parseEntries(c.entries, names);
        sortPluginCountEntries(e.data(), int32_t(e.size()));
        std::string sorted;
        for (const PluginCountEntry& entry : e)
            sorted += (sorted.empty() ? "" : " ") + std::string(entry.name);
        EXPECT_EQ(sorted, c.sorted) << c.entries;
    }
}

}  // namespace
}  // namespace nebx
