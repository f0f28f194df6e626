// The table generator stops the build at the first bad catalogue line, naming it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"

namespace {

struct GenRun {
    int status;
    std::string output;
};

GenRun generate(const std::string& catalogue, std::string* generated = nullptr) {
    // Test cases may run in parallel processes: every run gets files of its own.
    static int serial = 0;
    std::string stem =
        kxos::scratchPath("catalogue_gen_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
    std::string in = stem + ".txt", out = stem + ".cpp";
    std::ofstream(in, std::ios::binary) << catalogue;
    std::string command = std::string(PLUGSHELLS_CATALOGUE_GEN) + " '" + in + "' '" + out + "' 2>&1";
    GenRun run{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return run;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) run.output += buf;
    run.status = pclose(p);
    if (generated) *generated = kxos::fileContent(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return run;
}

const char kType[] = "type\t2005052601\tFilterArea\tsettings\n";

}  // namespace

TEST(CatalogueGen, AcceptsAWellFormedCatalogue) {
    GenRun r = generate(std::string("# comment\n\n") + kType +
                        "param\tsize\tfloat\t-1\t-\t1.5\t-\t\"Filter width in pixels\"\n"
                        "param\tout\toutput_texture\t-\t-\tnone\t\"gpuSupport=(full)\"\t-\n"
                        "param\tt\tint\t-1\t-\t0\t-\t-\n"
                        "alias\tt\t\"other\"\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

TEST(CatalogueGen, NamesTheFirstBadLine) {
    struct Case {
        std::string body;
        const char* message;
    };
    const Case cases[] = {
        {"param\tx\tint\t-1\t-\t0\t-\t-\n", ":1: a declaration before the first type"},
        {std::string(kType) + "param\tx\tnumber\t-1\t-\t0\t-\t-\n", ":2: unknown kind 'number'"},
        {std::string(kType) + "param\tx\tint\t-2\t-\t0\t-\t-\n", ":2: bad count '-2'"},
        {std::string(kType) + "param\tx\tint\t-1\t-\t2147483648\t-\t-\n", ":2: bad default '2147483648'"},
        {std::string(kType) + "param\tx\tfloat\t-1\t-\t1e99\t-\t-\n", ":2: bad default '1e99'"},
        {std::string(kType) + "param\tx\tcolor\t-1\t-\t(1, 2)\t-\t-\n", ":2: bad default '(1, 2)'"},
        {std::string(kType) + "param\tx\tplugin\t-1\t-\tnone\t-\t-\n", ":2: bad filter '-'"},
        {std::string(kType) + "param\tx\ttransform\t-1\t2\tidentity\t-\t-\n",
         ":2: a transform flag is 0 or 1"},
        {std::string(kType) + "param\tx\tstring\t-1\t-\t\"open\t-\t-\n", ":2: bad string default"},
        {std::string(kType) + "param\tx\tint\t-1\t-\t0\t\"a\\q\"\t-\n", ":2: bad hint"},
        {std::string(kType) + "param\tx\tint\t-1\t-\t0\t-\n", ":2: a param line has 8 fields"},
        {std::string(kType) + "param\tx\toutput_texture\t-1\t-\tnone\t-\t-\n",
         ":2: an output has no count, detail or default"},
        {std::string(kType) + "param\tx\tint\t-1\t-\t0\t-\t-\nalias\ty\t\"z\"\n",
         ":3: an alias follows the declaration of its parameter"},
        {std::string(kType) + kType, ":2: type id 2005052601 given twice"},
        {std::string(kType) + "type\t99999999999999999999\tX\tplain\n", ":2: bad type id"},
        {std::string(kType) + "paramx\n", ":2: unknown line 'paramx'"},
        {"", ": no types"},
    };
    for (const Case& c : cases) {
        GenRun r = generate(c.body);
        EXPECT_NE(r.status, 0) << c.body;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

// Texts become C++ literals: only quotes and backslashes keep a letter escape; every other byte
// outside printable ASCII, and '?', is written in octal.
TEST(CatalogueGen, WritesTextsAsOctalEscapedLiterals) {
    std::string generated;
    GenRun r = generate(std::string(kType) +
                            "param\ts\tstring\t-1\t-\t\"a\\\"b\\\\c\\n\\t\x01\x7f"
                            "caf\xc3\xa9?\"\t-\t-\n",
                        &generated);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(generated.find("\n    \"a\\\"b\\\\c\\012\\011\\001\\177caf\\303\\251\\077\\0\"\n"),
              std::string::npos)
        << generated;
    EXPECT_NE(generated.find("\n    \"FilterArea\\0\"\n"), std::string::npos) << generated;
}
