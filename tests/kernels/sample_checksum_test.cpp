// The bundled samples rendered through the core's frame loop, every byte read back hashed and
// held against the hash the renderer gave before: a change that should leave the kernels'
// arithmetic alone (a refactoring of shared code) shows here as a changed image.
//
// The hashes are of this build on an x86-64 machine with AVX2, where the tree's renders are
// made; another instruction set (Embree's SSE2 kernels) may round differently and is not
// held to them.
#include <cstdint>
#include <string>

#include "tests/kernels/scene_file_render_test.h"

namespace nebx::testing {
namespace {

struct SampleHash {
    const char* file;
    uint64_t hash;
};

// Four progressive frames of 64 x 48.
constexpr SampleHash kSamples[] = {
    {"alembic_sample", 0x211d147d723b33beull},
    {"animated_material", 0x548b0cb3613f485eull},
    {"bump_map", 0x92e6084bb6f1b155ull},
    {"cube", 0xc03d589910c5afb3ull},
    {"cube_animated", 0x9e560a357e6858fcull},
    {"env_sample", 0xba4b2e3921fa7d82ull},
    {"fog_sample", 0xec1ae379ccf81f77ull},
    {"glass_pane", 0x3d4c442c4c00885ull},
    {"image_sequence", 0x5054b2b203bfca7aull},
    {"instancer_sample", 0xe165d4d16fcb0bedull},
    {"lights_sample", 0x1e1e03fc8d8da66dull},
    {"multi_material", 0xe248094095d628efull},
    {"nested_sample", 0x839b334dc12e0db6ull},
    {"normal_map", 0x1ef40b0954df0d02ull},
    {"proxy_sample", 0x211d147d723b33beull},
    {"render_sample", 0x548b0cb3613f485eull},
    {"sky_sample", 0x323db7248c1ae9acull},
    {"textured_sample", 0x7c33b6238607e72eull},
    {"textured_windows_path", 0x7c33b6238607e72eull},
    {"tsmat_sample", 0x8c2fc2adfcdbcf31ull},
    {"uv_channels", 0xf6544f1fbb75081eull},
    {"uvw_select", 0xf6544f1fbb75081eull},
};

class SampleChecksum : public SceneFileRender, public ::testing::WithParamInterface<SampleHash> {};

TEST_P(SampleChecksum, RendersAsBefore) {
    open(64, 48);
    loadFile(std::string("../../samples/") + GetParam().file + ".tsscene");
    render(4);
    EXPECT_EQ(checksum(), GetParam().hash) << GetParam().file << ": 0x" << std::hex << checksum();
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleChecksum, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<SampleHash>& info) {
                             return std::string(info.param.file);
                         });

}  // namespace
}  // namespace nebx::testing
