#include "sources/VerrinLib/seeded_random.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(SeededRandom, Xorshift128Init) {
    Verrin::Xorshift128Rng rng;
    rng.init(12345);
    EXPECT_EQ(rng.x(), 0x0AD6D08Eu);
    EXPECT_EQ(rng.y(), 0x809AFFB2u);
    EXPECT_EQ(rng.z(), 0x8AD1B01Bu);
    EXPECT_EQ(rng.w(), 0x64F5CAC5u);
    // One step moves the words along and returns the new w.
    const uint32_t oldX = rng.x(), oldW = rng.w();
    const uint32_t t = oldX ^ (oldX << 11);
    EXPECT_EQ(rng.next(), oldW ^ (oldW >> 19) ^ t ^ (t >> 8));
    EXPECT_EQ(rng.x(), 0x809AFFB2u);
    for (int i = 0; i < 1000; ++i) {
        const float f = rng.nextFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
}

TEST(SeededRandom, PixelSamplerSeeder) {
    const Verrin::PixelSamplerSeeder empty({0, 0}, 7);
    EXPECT_EQ(empty.columnSeeds().size(), 0);
    EXPECT_EQ(empty.rowSeeds().size(), 0);

    // The first column seed of seed 0, from the state 2675 * multiplier + 2675.
    const uint64_t s = 2675ull * 6364136223846793005ull + 2675;
    const uint32_t first = std::rotr(static_cast<uint32_t>(((s >> 18) ^ s) >> 27), static_cast<int>(s >> 59));
    const Verrin::PixelSamplerSeeder seeder({3, 2}, 0);
    ASSERT_EQ(seeder.columnSeeds().size(), 3);
    ASSERT_EQ(seeder.rowSeeds().size(), 2);
    EXPECT_EQ(seeder.columnSeeds()[0], first);
    // Rows continue the stream after the columns.
    const Verrin::PixelSamplerSeeder wide({5, 0}, 0);
    EXPECT_EQ(wide.columnSeeds()[3], seeder.rowSeeds()[0]);
    EXPECT_EQ(wide.columnSeeds()[4], seeder.rowSeeds()[1]);
    EXPECT_NE(seeder.columnSeeds()[0], seeder.columnSeeds()[1]);
    const Verrin::PixelSamplerSeeder negative({-4, 2}, 0);  // a negative size holds no seeds
    EXPECT_EQ(negative.columnSeeds().size(), 0);
    EXPECT_EQ(negative.rowSeeds()[0], first);
}

// Every seeded result of the scatter core depends on these bits: the hash is frozen by the golden
// numbers of the splitmix64 step.
TEST(SeededRandom, SeedHash64MatchesTheGoldenNumbers) {
    std::ifstream in(KESTRIX_SEED_HASH_GOLDEN);
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        unsigned long long seed = 0, hash = 0;
        ASSERT_TRUE(words >> seed >> hash) << line;
        EXPECT_EQ(Verrin::seedHash64(static_cast<uint32_t>(seed)), hash) << seed;
        ++rows;
    }
    EXPECT_EQ(rows, 8);
    static_assert(Verrin::seedHash64(0) == 0xE220A8397B1DCDAFull);
    // One flipped input bit changes about half of the output bits.
    for (int bit = 0; bit < 32; ++bit) {
        const int changed =
            std::popcount(Verrin::seedHash64(0x1234u) ^ Verrin::seedHash64(0x1234u ^ (1u << bit)));
        EXPECT_GT(changed, 12) << bit;
        EXPECT_LT(changed, 52) << bit;
    }
}

TEST(SeededRandom, Pcg32OutputRotatesTheXorshiftedHighBits) {
    for (const uint64_t s :
         {0ull, 1ull, 0x8000000000000000ull, 0xF0F0F0F0F0F0F0F0ull, 2675ull * 6364136223846793005ull}) {
        const uint32_t v = static_cast<uint32_t>(((s >> 18) ^ s) >> 27);
        EXPECT_EQ(Verrin::pcg32Output(s), std::rotr(v, static_cast<int>(s >> 59))) << s;
    }
}

}  // namespace
