#include "sdkutils/base/farm_hash.h"

#include <gtest/gtest.h>

namespace TsUtils {
namespace {

TEST(FarmHashTest, PublishedValuesOfEveryLengthClass) {
    const struct {
        uint64_t hash;
        const char* text;
    } cases[] = {
        {0x9ae16a3b2f90404fULL, ""},
        {0xb3454265b6df75e3ULL, "a"},
        {0x24a5b3a074e7f369ULL, "abc"},
        {0x1a5502de4a1f8101ULL, "abcd"},
        {0xfee9d22990c82909ULL, "abcdefgh"},
        {0x46a7416ed4861e3bULL, "0123456789=012345"},
        {0xdebcba8e6f3eabd1ULL, "0123456789^0123456789"},
        {0xb944f8a16261e414ULL, "C is as portable as Stonehedge!!"},
        {0xe8f89ab6df9bdd25ULL, "Discard medicine more than two years old."},
        {0x5a0a6efd52e84e2aULL, "How can you write a big system without C++?  -Paul Glick"},
        {0x55182f8859eca4ceULL, "For every action there is an equal and opposite government program."},
        {0x098eff6958c5e91aULL,
         "The fugacity of a constituent in a mixture of gases at a given temperature is proportional to its "
         "mole "
         "fraction.  Lewis-Randall Rule"},
    };
    for (const auto& c : cases) EXPECT_EQ(farmHash64(c.text), c.hash) << c.text;
    EXPECT_EQ(farmHash64(nullptr), farmHash64(""));
}

}  // namespace
}  // namespace TsUtils
