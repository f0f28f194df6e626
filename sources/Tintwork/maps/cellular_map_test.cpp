/*
 * Checks the cellular noise map against precomputed rows in a CSV file and against properties that
 * need no reference data. The golden tests go from the inside out: first the probability table and
 * the points of single cells, then the noise, then the colours blended from it. The other tests
 * compare two maps, or a map with probe inputs that record how they are called. Properties are
 * written before a map's first evaluation, because preparation copies them into cached evaluators,
 * weights and an inverse size. Values meant to get past the property validators go in through
 * storeParameter, the others through writeProperty.
 */
#include "sources/Tintwork/maps/cellular_map.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/library_tables.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace cellular_map_test {

using namespace Verrin;
using namespace tintwork::testing;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Works on the inherited `map`, which a test may replace with a fresh one from make(). The default
// mapper is in Local mode, so the position given to at() arrives unchanged as the UVW that the
// noise divides by the size.
class CellularMapTest : public OneMapTest<CellularMap> {
protected:
    CellularMapTest() : OneMapTest(u"Morvek.CellularMap") {}
    // A shading point at the object position q: the map's own mapper reads it.
    static TestShadeContext at(float x, float y, float z) {
        TestShadeContext context;
        context.objectPosition = PrecisePos{x, y, z};
        return context;
    }
    // Reads whichever map `map` holds at the time of the call. The null cache is fine here because
    // computeNoise leaves that parameter unused.
    float noiseAt(float x, float y, float z) const { return map->computeNoise(at(x, y, z), nullptr); }
};

// The rows of testdata/cellular_noise.py's output of one kind, split into fields.
std::vector<std::vector<std::string>> goldenRows(const std::string& kind) {
    std::ifstream in(std::string(TINTWORK_GOLDEN_DIR) + "/cellular_noise.csv");
    // A non-fatal check, since the fatal ASSERT form returns void and can't be used in a function
    // with a result. With no file the loop is skipped and the empty result trips the row count
    // checks in the callers.
    EXPECT_TRUE(in) << "no golden/cellular_noise.csv";
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::vector<std::string> row;
        // A line "count,0,0.15" becomes {"count", "0", "0.15"}, so the payload starts at index 1.
        // Quoting is not handled, and an empty field after a trailing comma is dropped.
        for (std::string f; std::getline(fields, f, ',');) row.push_back(f);
        // A blank line yields no fields, so the emptiness test has to come before row[0] is read.
        if (!row.empty() && row[0] == kind) rows.push_back(row);
    }
    return rows;
}

TEST_F(CellularMapTest, TheParametersInOrderWithTheirDefaultsAndTheLocalMapper) {
    const GenericDataObject& data = *map->getData();
    const std::vector<std::string> names = parameterNames(data);
    // The order is that of the register calls in the Data constructor. The extra parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(names,
              (std::vector<std::string>{"shape", "highColor", "midColor", "lowColor", "uvMapper", "size"}));
    EXPECT_EQ(String(map->getClassName()).toUtf8().text(), std::string("Morvek.CellularMap"));
    EXPECT_EQ(readProperty<CellularMap::CellShape>(data, u"shape"), CellularMap::CellShape::Circular);
    const ColorOrMap high = readProperty<ColorOrMap>(data, u"highColor");
    const ColorOrMap mid = readProperty<ColorOrMap>(data, u"midColor");
    const ColorOrMap low = readProperty<ColorOrMap>(data, u"lowColor");
    EXPECT_EQ(high, (ColorOrMap{Rgb{1, 1, 1, 0}, {}, true}));
    EXPECT_EQ(mid, (ColorOrMap{Rgb{0.5f, 0.5f, 0.5f, 0}, {}, true}));
    EXPECT_EQ(low, (ColorOrMap{Rgb{0, 0, 0, 0}, {}, true}));
    EXPECT_EQ(readProperty<float>(data, u"size"), 0.3f);
    // Each new map holds a mapper of its own, in object space.
    const EntityHolder<UvMapper> mapper = readProperty<EntityHolder<UvMapper>>(data, u"uvMapper");
    ASSERT_TRUE(mapper);
    EXPECT_EQ(readProperty<UvMapper::Mode>(*mapper->getData(), u"mode"), UvMapper::Mode::Local);
    // `mapper` keeps the first one alive during the comparison, so the second map's mapper can't
    // be given the same address by chance.
    EXPECT_NE(readProperty<EntityHolder<UvMapper>>(*make()->getData(), u"uvMapper").get(), mapper.get());
    // The size is clamped on the way in.
    const std::pair<float, float> sizes[] = {{0, 0.1f}, {-2, 0.1f}, {0.05f, 0.1f}, {80, 50}, {7, 7}};
    for (const auto& [in, stored] : sizes) {
        // writeProperty goes through the clamp: -2 is stored as 0.1, 80 as 50, and 7 is left
        // alone.
        writeProperty(*map->getData(), u"size", in);
        EXPECT_EQ(readProperty<float>(data, u"size"), stored) << in;
    }
}

TEST_F(CellularMapTest, TheCountTableAndTheCellsMatchTheScript) {
    const auto counts = goldenRows("count");
    // Fatal, so a short or absent file stops the test here instead of passing with an empty loop.
    // Each row holds the index in field 1 and the probability in field 2.
    ASSERT_EQ(counts.size(), 8u);
    for (const auto& row : counts)
        EXPECT_FLOAT_EQ(Detail::cellularCountProbability(std::stoi(row[1])), std::stof(row[2])) << row[1];
    // The library's load-time table, one for all: the second and third probabilities, equal in
    // exact arithmetic, are equal, so no cell holds exactly three points.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(Detail::cellularCountProbability(i), Detail::cellularTables().poisson[i]) << i;
    // Index i stands for i + 1 points, so these are 2 and 3 points at mean 3: 9/2 and 27/6 of
    // e^-3, both about 0.224. pointCount returns at the first entry above the sample, so whatever
    // is below the third entry has already stopped at the second.
    EXPECT_EQ(Detail::cellularCountProbability(1), Detail::cellularCountProbability(2));

    const auto cells = goldenRows("cell");
    ASSERT_EQ(cells.size(), 9u);
    // Fields 1 to 3 are the cell, 4 the seed, 5 the sample, 6 the count, 7 to 9 the first point
    // and 10 to 12 the last.
    for (const auto& row : cells) {
        SCOPED_TRACE(row[1] + " " + row[2] + " " + row[3]);
        const Detail::CellularCell cell =
            Detail::cellularCell(std::stof(row[1]), std::stof(row[2]), std::stof(row[3]));
        // stoul rather than stoi, which throws for seeds above 2^31 - 1.
        EXPECT_EQ(cell.seed, uint32_t(std::stoul(row[4])));
        // Exact equality holds because only the conversion of the seed to float rounds; scaling by
        // 2^-32 just changes the exponent.
        EXPECT_EQ(cell.countSample, std::stof(row[5]));
        // Fatal because the count is used as an index just below.
        ASSERT_EQ(cell.count, std::stoi(row[6]));
        const Pos& first = cell.points[0];
        // Each point takes three generator steps and hands its last state to the next one, so a
        // match on the last point covers the whole chain. With a count of 1 it is the first point
        // again.
        const Pos& last = cell.points[cell.count - 1];
        EXPECT_EQ(first.x, std::stof(row[7]));
        EXPECT_EQ(first.y, std::stof(row[8]));
        EXPECT_EQ(first.z, std::stof(row[9]));
        EXPECT_EQ(last.x, std::stof(row[10]));
        EXPECT_EQ(last.y, std::stof(row[11]));
        EXPECT_EQ(last.z, std::stof(row[12]));
    }
    // The cell at the origin and its neighbour below in x.
    EXPECT_EQ(Detail::cellularCell(0, 0, 0).seed, 1013904223u);
    // The sample is 1013904223 / 2^32, about 0.236, which is above the largest table entry of
    // about 0.224, so the search falls through to 9.
    EXPECT_EQ(Detail::cellularCell(0, 0, 0).count, 9);
    // The hash is -541, which wraps modulo 2^32, and the step gives 1013904223 - 541 * 1664525 =
    // 113396198. The sample is then about 0.026, below the first entry of about 0.149, hence one
    // point.
    EXPECT_EQ(Detail::cellularCell(-1, 0, 0).seed, 113396198u);
    EXPECT_EQ(Detail::cellularCell(-1, 0, 0).count, 1);
    // A sample equal to the second probability is below none of the first three: nine points.
    const Detail::CellularCell edge = Detail::cellularCell(-13221, -49, 40);
    EXPECT_EQ(edge.countSample, Detail::cellularCountProbability(1));
    // Pins the strict comparison in pointCount: with <= this cell would get two points. The
    // entries after the third are smaller still, so none of them catches the sample either.
    EXPECT_EQ(edge.count, 9);
}

TEST_F(CellularMapTest, TheNoiseOfBothShapesMatchesTheScript) {
    const auto rows = goldenRows("noise");
    ASSERT_EQ(rows.size(), 24u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row[1] + " " + row[2] + " " + row[3] + " " + row[4] + " " + row[5]);
        // computeNoise prepares only a map that is not prepared yet, and the weights and inverse
        // size are fixed at that moment. A new map for each row gets its shape and size before its
        // first evaluation.
        map = make();
        writeProperty(*map->getData(), u"shape", CellularMap::CellShape(std::stoi(row[1])));
        writeProperty(*map->getData(), u"size", std::stof(row[2]));
        const float x = std::stof(row[3]), y = std::stof(row[4]), z = std::stof(row[5]);
        // There is no tolerance, so the order of the float operations in computeNoise is part of
        // what is checked; regrouping a sum there can change the last bit and fail this line.
        EXPECT_EQ(noiseAt(x, y, z), std::stof(row[6]));
        // The script takes q for the UVW: the held mapper passes the object position through.
        const Pos uvw =
            readProperty<EntityHolder<UvMapper>>(*map->getData(), u"uvMapper")->computeUvw(at(x, y, z));
        EXPECT_EQ(uvw.x, x);
        EXPECT_EQ(uvw.y, y);
        EXPECT_EQ(uvw.z, z);
    }
}

TEST_F(CellularMapTest, OnAFeaturePointTheDefaultsGiveTheLowColour) {
    // The script's second query is the first point of cell 0, scaled back by the default size.
    const auto rows = goldenRows("noise");
    ASSERT_GE(rows.size(), 2u);
    const float x = std::stof(rows[1][3]), y = std::stof(rows[1][4]), z = std::stof(rows[1][5]);
    const Pos first = Detail::cellularCell(0, 0, 0).points[0];
    // Repeats the map's own arithmetic, a product with the float inverse of the size and not a
    // division. The scaled coordinate has to hit the point exactly for the distance below to be
    // exactly 0.
    EXPECT_EQ(x * (1 / 0.3f), first.x);
    EXPECT_EQ(noiseAt(x, y, z), 0.0f);
    const RgbAlpha c = map->evalColor(at(x, y, z), nullptr);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 0.0f);
    // The registered colours carry a w of 0, yet a constant input evaluates with an alpha of 1.
    EXPECT_EQ(c.w, 1.0f);
}

// The blend of every output at the noise values of the script: low to mid below 0.5, mid to high
// from there on, over all four components.
TEST_F(CellularMapTest, ColourMonoAndBumpBlendTheThreeInputsByTheNoise) {
    const auto probe = [](RgbAlpha color, MonoAlpha mono, Dir bump) {
        EntityHolder<ProbeMap> p = ProbeMap::make();
        p->color = color, p->mono = mono, p->bump = bump;
        return p;
    };
    // The components differ from one another, so a swapped channel shows up. The bumps are unit
    // axes and expose the weights directly: (1 - t, t, 0) on the low side and (0, 1 - t, t) on the
    // high side.
    const EntityHolder<ProbeMap> low = probe({0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.3f}, {1, 0, 0, 0});
    const EntityHolder<ProbeMap> mid = probe({0.5f, 0.6f, 0.7f, 0.8f}, {0.5f, 0.7f}, {0, 1, 0, 0});
    const EntityHolder<ProbeMap> high = probe({0.9f, 1.0f, 1.1f, 1.2f}, {0.9f, 1.1f}, {0, 0, 1, 0});
    writeProperty(*map->getData(), u"lowColor", ColorOrMap{Rgb{}, low, true});
    writeProperty(*map->getData(), u"midColor", ColorOrMap{Rgb{}, mid, true});
    writeProperty(*map->getData(), u"highColor", ColorOrMap{Rgb{}, high, true});
    const struct Point {
        float x, y, z;
    } points[] = {
        {0, 0, 0}, {-1.05523968f, 1.01154435f, 1.66714132f}, {1.31480455f, 0.0506938659f, -0.803181171f}};
    // Counts the points on each side, so the test fails if the chosen points stop covering both
    // branches of the blend.
    int lowSide = 0, highSide = 0;
    for (const Point& p : points) {
        const float x = noiseAt(p.x, p.y, p.z);
        const bool below = x < 0.5f;
        (below ? lowSide : highSide)++;
        // A noise of 0.3 gives t = 0.6, so 0.4 low + 0.6 mid; 0.7 gives t = 0.4, so 0.6 mid + 0.4
        // high. Past 1 it extrapolates: 1.2 gives -0.4 mid + 1.4 high.
        const float t = below ? 2 * x : 2 * x - 1;
        // These refer to the probes themselves, so the reference evaluations below raise the same
        // counters as the map's own calls.
        const IMap& a = below ? static_cast<const IMap&>(*low) : *mid;
        const IMap& b = below ? static_cast<const IMap&>(*mid) : *high;
        const TestShadeContext context = at(p.x, p.y, p.z);
        // The counters keep growing from point to point, so each round compares differences from
        // this snapshot.
        const int lowColors = low->colorCount, midColors = mid->colorCount, highColors = high->colorCount;
        const RgbAlpha c = map->evalColor(context, nullptr);
        const RgbAlpha ca = a.evalColor(context, nullptr), cb = b.evalColor(context, nullptr);
        EXPECT_NEAR(c.x, (1 - t) * ca.x + t * cb.x, 1e-6f);
        EXPECT_NEAR(c.y, (1 - t) * ca.y + t * cb.y, 1e-6f);
        EXPECT_NEAR(c.z, (1 - t) * ca.z + t * cb.z, 1e-6f);
        EXPECT_NEAR(c.w, (1 - t) * ca.w + t * cb.w, 1e-6f);
        // Mid and one other input, the other untouched; plus the two reference calls above.
        EXPECT_EQ(mid->colorCount - midColors, 2);
        EXPECT_EQ(low->colorCount - lowColors, below ? 2 : 0);
        EXPECT_EQ(high->colorCount - highColors, below ? 0 : 2);
        const MonoAlpha m = map->evalMono(context, nullptr);
        const MonoAlpha ma = a.evalMono(context, nullptr), mb = b.evalMono(context, nullptr);
        EXPECT_NEAR(m.mono, (1 - t) * ma.mono + t * mb.mono, 1e-6f);
        EXPECT_NEAR(m.alpha, (1 - t) * ma.alpha + t * mb.alpha, 1e-6f);
        const Dir d = map->evalBump(context, nullptr);
        const Dir da = a.evalBump(context, nullptr), db = b.evalBump(context, nullptr);
        EXPECT_NEAR(d.x, (1 - t) * da.x + t * db.x, 1e-6f);
        EXPECT_NEAR(d.y, (1 - t) * da.y + t * db.y, 1e-6f);
        EXPECT_NEAR(d.z, (1 - t) * da.z + t * db.z, 1e-6f);
    }
    EXPECT_GT(lowSide, 0);
    EXPECT_GT(highSide, 0);
    // One preparation serves the three kinds of output, the three points and the direct calls on
    // the probe.
    EXPECT_EQ(mid->prepareCount, 1);
}

TEST_F(CellularMapTest, TheMidInputIsEvaluatedBeforeTheOtherOne) {
    std::vector<int> order;
    EntityHolder<ProbeMap> inputs[3];
    const char16_t* names[] = {u"lowColor", u"midColor", u"highColor"};
    for (int i = 0; i < 3; ++i) {
        inputs[i] = ProbeMap::make();
        // `order` is captured by reference to collect across inputs, but `i` by value, since the
        // function outlives the loop variable. The returned colours are irrelevant here; only the
        // sequence of calls counts.
        inputs[i]->colorFunction = [&order, i](const IShadeContext&) {
            order.push_back(i);
            return RgbAlpha{0, 0, 0, 1};
        };
        inputs[i]->monoFunction = [&order, i](const IShadeContext&) {
            order.push_back(i);
            return MonoAlpha{0, 1};
        };
        writeProperty(*map->getData(), names[i], ColorOrMap{Rgb{}, inputs[i], true});
    }
    // The script's points: one below 0.5 (low side), one above (high side).
    const TestShadeContext low = at(-1.05523968f, 1.01154435f, 1.66714132f);
    const TestShadeContext high = at(1.31480455f, 0.0506938659f, -0.803181171f);
    // These checks leave `order` empty, because computeNoise reads the mapper and hashes cells
    // without evaluating an input.
    ASSERT_LT(map->computeNoise(low, nullptr), 0.5f);
    ASSERT_GE(map->computeNoise(high, nullptr), 0.5f);
    map->evalColor(low, nullptr);
    map->evalMono(high, nullptr);
    // The colour call on the low side records mid then low (1, 0), the mono call on the high side
    // mid then high (1, 2).
    EXPECT_EQ(order, (std::vector<int>{1, 0, 1, 2}));
}

TEST_F(CellularMapTest, ConstantInputsGiveTheirGreyAndNoBump) {
    for (const float q : {0.0f, 0.7f, -1.3f}) {
        const float x = noiseAt(q, 0.2f, 0.4f);
        // With the default inputs of 0, 0.5 and 1 both branches reduce to x, so the grey is the
        // noise itself. For x = 0.7, t is 0.4 and 0.5 * 0.6 + 0.4 = 0.7.
        const float expected = x < 0.5f ? x : 0.5f * (1 - (2 * x - 1)) + (2 * x - 1);
        const RgbAlpha c = map->evalColor(at(q, 0.2f, 0.4f), nullptr);
        EXPECT_NEAR(c.x, expected, 1e-6f);
        EXPECT_EQ(c.x, c.y);
        EXPECT_EQ(c.y, c.z);
        EXPECT_EQ(c.w, 1.0f);
        const MonoAlpha m = map->evalMono(at(q, 0.2f, 0.4f), nullptr);
        EXPECT_NEAR(m.mono, expected, 1e-6f);
        EXPECT_EQ(m.alpha, 1.0f);
        // Only the bumps of the inputs are blended; the slope of the noise adds nothing, so
        // constant inputs give zero even where the colour varies.
        const Dir d = map->evalBump(at(q, 0.2f, 0.4f), nullptr);
        EXPECT_EQ(d.x, 0.0f);
        EXPECT_EQ(d.y, 0.0f);
        EXPECT_EQ(d.z, 0.0f);
    }
}

TEST_F(CellularMapTest, HalvingTheSizeDoublesTheFrequency) {
    const EntityHolder<CellularMap> fine = make();
    writeProperty(*fine->getData(), u"size", 0.15f);
    for (const float s : {0.1f, 0.37f, -0.8f, 1.9f, -2.6f}) {
        const float x = s, y = 0.6f * s + 0.11f, z = 0.3f - s;
        // Both maps see the same cell coordinates: x = 1.9 gives 1.9 / 0.3 = 0.95 / 0.15 = 6.33.
        // The tolerance is for the two inverses, which round differently.
        EXPECT_NEAR(noiseAt(x, y, z), fine->computeNoise(at(0.5f * x, 0.5f * y, 0.5f * z), nullptr), 1e-5f)
            << s;
    }
}

TEST_F(CellularMapTest, TheSameValueWhateverTheOrderOfEvaluationOrTheThread) {
    // The 64 points run from -1.6 to 1.55 in x, crossing more than ten cells at the default size.
    // Results are compared as bits, which also tells 0 from -0.
    const auto point = [](int i) { return at(0.05f * float(i) - 1.6f, 0.3f, -0.2f); };
    std::vector<uint32_t> forward(64), backward(64);
    for (int i = 0; i < 64; ++i)
        forward[std::size_t(i)] = std::bit_cast<uint32_t>(map->computeNoise(point(i), nullptr));
    const EntityHolder<CellularMap> other = make();
    for (int i = 63; i >= 0; --i)
        backward[std::size_t(i)] = std::bit_cast<uint32_t>(other->computeNoise(point(i), nullptr));
    EXPECT_EQ(forward, backward);
    // Three threads over one shared map, each in its own order.
    const EntityHolder<CellularMap> shared = make();
    // Sized up front, so each thread writes only to its own inner vector and needs no lock.
    // Nothing evaluates `shared` before the threads start, so their first calls can reach
    // preparation together.
    std::vector<std::vector<uint32_t>> seen(3, std::vector<uint32_t>(64));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 64; ++k) {
                // The strides 1, 3 and 5 are odd and so share no factor with 64: each thread
                // visits every index exactly once, starting at 0, 7 or 14.
                const int i = (k * (2 * t + 1) + 7 * t) % 64;
                seen[std::size_t(t)][std::size_t(i)] =
                    std::bit_cast<uint32_t>(shared->computeNoise(point(i), nullptr));
            }
        });
    // Joining has to come before `seen` is read, and before the vector is destroyed, since
    // destroying a joinable thread ends the program.
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<uint32_t>& values : seen) EXPECT_EQ(values, forward);
}

TEST_F(CellularMapTest, AnEmptyMapperHolderReadsChannelZeroThroughADefaultMapper) {
    writeProperty(*map->getData(), u"uvMapper", EntityHolder<UvMapper>());
    // The object position and the two UVW channels all differ, so the result tells which one was
    // read.
    TestShadeContext context = at(5, 5, 5);
    context.uvws[0] = Pos{0.4f, -0.7f, 0.2f, 0};
    context.uvws[1] = Pos{2, 2, 2, 0};
    const EntityHolder<CellularMap> local = make();
    EXPECT_EQ(map->computeNoise(context, nullptr), local->computeNoise(at(0.4f, -0.7f, 0.2f), nullptr));
    // On the same context the local mapper reads the position (5, 5, 5) instead of channel 0.
    EXPECT_NE(map->computeNoise(context, nullptr), local->computeNoise(context, nullptr));
}

TEST_F(CellularMapTest, AnUnknownShapeStopsAtPreparation) {
    // The values 2 here and -1 below lie just outside the two known shapes on either side. They
    // reach the default branch of the switch during preparation, which the first evaluation
    // triggers.
    storeParameter(*map, u"shape", CellularMap::CellShape(2));
    EXPECT_EQ(stopOf([&] { map->evalColor(at(0, 0, 0), nullptr); }),
              "VERRIN_STOP @ sources/Tintwork/maps/CellularMap(230)");
    const EntityHolder<CellularMap> negative = make();
    storeParameter(*negative, u"shape", CellularMap::CellShape(-1));
    EXPECT_EQ(stopOf([&] { negative->evalMono(at(0, 0, 0), nullptr); }),
              "VERRIN_STOP @ sources/Tintwork/maps/CellularMap(230)");
}

// Sizes that bypassed the validator are held to its range: never an infinite or NaN inverse.
TEST_F(CellularMapTest, StoredSizesOutsideTheRangeActAsTheirBound) {
    // Inverted as they are, 0 and -0.0 would give infinities and kInf an inverse of 0. NaN has no
    // nearest bound and is replaced by the default 0.3 before the clamp.
    const struct Row {
        float stored, actsAs;
    } rows[] = {{0, 0.1f}, {-3, 0.1f}, {-0.0f, 0.1f}, {1e-30f, 0.1f}, {kInf, 50}, {1e9f, 50}, {kNaN, 0.3f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        const EntityHolder<CellularMap> raw = make(), reference = make();
        storeParameter(*raw, u"size", row.stored);
        writeProperty(*reference->getData(), u"size", row.actsAs);
        for (const float q : {0.3f, -1.7f, 4.2f}) {
            const float v = raw->computeNoise(at(q, 0.5f, -0.25f), nullptr);
            EXPECT_TRUE(std::isfinite(v));
            // Both maps end up with the same inverse size, so the values match exactly.
            EXPECT_EQ(v, reference->computeNoise(at(q, 0.5f, -0.25f), nullptr));
        }
    }
}

// Coordinates that are not finite count as 0 (the mapper's placement spreads a NaN or an
// infinity to every component: 0 x NaN); huge ones land in cells whose hash is past the integer
// range and give a finite value.
TEST_F(CellularMapTest, NanInfiniteAndHugeCoordinatesGiveFiniteValues) {
    const float origin = noiseAt(0, 0, 0);
    EXPECT_EQ(noiseAt(kNaN, 0.4f, 0.1f), origin);
    EXPECT_EQ(noiseAt(0.2f, kInf, 0.1f), origin);
    EXPECT_EQ(noiseAt(0.2f, 0.4f, -kInf), origin);
    EXPECT_EQ(noiseAt(kNaN, kNaN, kNaN), origin);
    // Through the mapper in "uvw" mode as well.
    const EntityHolder<CellularMap> uvw = make();
    writeProperty(*uvw->getData(), u"uvMapper", EntityHolder<UvMapper>());
    TestShadeContext context;
    context.uvws[0] = Pos{0.2f, kNaN, 0.1f, 0};
    EXPECT_EQ(uvw->computeNoise(context, nullptr), origin);
    const EntityHolder<CellularMap> chips = make();
    writeProperty(*chips->getData(), u"shape", CellularMap::CellShape::Chips);
    // Scaled by 1 / 0.3, values of 3e38 and up overflow to infinity and count as 0. 1e12 and 1e30
    // stay finite, but there the float step is far wider than a cell, so the points of a cell
    // round onto its corner along that axis.
    for (const float huge : {1e12f, -1e12f, 1e30f, 3e38f, -3e38f, std::numeric_limits<float>::max()}) {
        SCOPED_TRACE(huge);
        // CHIPS is the stricter case: it subtracts the first slot from the second, so at least two
        // points must have been reached for a finite result.
        for (const IMap* m : {static_cast<const IMap*>(map.get()), static_cast<const IMap*>(chips.get())}) {
            const RgbAlpha c = m->evalColor(at(huge, 0.5f * huge, -huge), nullptr);
            EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.w));
            const MonoAlpha mono = m->evalMono(at(huge, 0.1f, 0.2f), nullptr);
            EXPECT_TRUE(std::isfinite(mono.mono));
        }
    }
}

// The hash of a cell is a float sum taken to 64 bits. NaN sums and sums beyond the int64 range
// (whose exact integer values have zero low bits) take the seed of cell 0, on every processor.
TEST_F(CellularMapTest, CellHashesOutsideTheIntegerRangeTakeTheSeedOfCellZero) {
    // Cell 0 hashes to 0, so its seed is just the constant added by the generator step.
    const uint32_t zero = Detail::cellularCell(0, 0, 0).seed;
    const struct Row {
        float x, y, z;
    } rows[] = {
        {1e30f, 0, 0},       // 541 x = 5.4e32: finite, past 2^63
        {-1e30f, 0, 0},      // below -2^63
        {3e38f, 0, 0},       // 541 x overflows to infinity
        {-3e38f, 3e38f, 0},  // -infinity + infinity: NaN
        {0, 0, kNaN},        // a NaN coordinate
        {0, kInf, 0},
    };
    for (const Row& row : rows) EXPECT_EQ(Detail::cellularCell(row.x, row.y, row.z).seed, zero) << row.x;
    // Inside the range the truncated sum's low bits count (the script's cells past 2^32 and below
    // -2^31 check their values).
    EXPECT_NE(Detail::cellularCell(1e7f, 0, 0).seed, zero);
    // The generator step multiplies by an odd number modulo 2^32 and is therefore one-to-one:
    // non-zero low bits must give another seed. For 1e7 the sum is about 5.41e9, which leaves
    // about 1.1e9 once 2^32 is taken off.
    EXPECT_NE(Detail::cellularCell(-1e7f, 0, 0).seed, zero);
}

}  // namespace cellular_map_test
