#include "platform/oidn/denoise_filter.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace kxoidn;

namespace {

// A small scene as the path tracer would give it: a red surface on the left facing the
// camera, a grey one on the right facing up, lit by a smooth gradient; the colour with the
// noise of a few samples, the albedo and normal clean.
struct Scene {
    static constexpr uint32_t kW = 96, kH = 64;
    std::vector<float> clean, noisy, albedo, normal;

    explicit Scene(float noise = 0.35f, uint32_t seed = 7) {
        clean.resize(kW * kH * 4);
        noisy.resize(kW * kH * 4);
        albedo.resize(kW * kH * 4);
        normal.resize(kW * kH * 4);
        std::mt19937 rng(seed);
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const size_t i = (size_t(y) * kW + x) * 4;
                const bool left = x < kW / 2;
                const float a[3] = {left ? 0.8f : 0.5f, left ? 0.1f : 0.5f, left ? 0.1f : 0.5f};
                const float light = 0.6f + 0.8f * float(y) / kH;
                for (int k = 0; k < 3; ++k) {
                    albedo[i + k] = a[k];
                    clean[i + k] = a[k] * light;
                    noisy[i + k] = std::max(0.0f, clean[i + k] * (1.0f + noise * gauss(rng)));
                }
                albedo[i + 3] = 1;
                clean[i + 3] = noisy[i + 3] = 1;
                normal[i + 0] = 0;
                normal[i + 1] = left ? 0.0f : 1.0f;
                normal[i + 2] = left ? 1.0f : 0.0f;
            }
    }

    static ImageView view(std::vector<float>& v, uint32_t w = kW, uint32_t h = kH) {
        ImageView i;
        i.data = v.data();
        i.format = PixelFormat::Float4;
        i.width = w;
        i.height = h;
        return i;
    }
    FilterInputs inputs() {
        FilterInputs in;
        in.colour = view(noisy);
        in.albedo = view(albedo);
        in.normal = view(normal);
        return in;
    }
};

double mse(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum / double(a.size() * 3 / 4);
}

// The colour denoised under clean guides, at the quality asked for.
std::vector<float> denoiseGuided(std::vector<float>& colour, std::vector<float>& albedo,
                                 std::vector<float>& normal, uint32_t w, uint32_t h, bool highQuality) {
    FilterInputs in;
    in.colour = Scene::view(colour, w, h);
    in.albedo = Scene::view(albedo, w, h);
    in.normal = Scene::view(normal, w, h);
    FilterSettings settings;
    settings.highQuality = highQuality;
    settings.cleanAux = true;
    std::vector<float> out(colour.size());
    EXPECT_TRUE(DenoiseFilter().run(in, Scene::view(out, w, h), settings));
    return out;
}

// A diffuse floor of albedo 0.6 lit to 0.6, facing up, with the relative noise given.
struct Floor {
    std::vector<float> colour, albedo, normal;
    Floor(uint32_t w, uint32_t h, float noise, std::mt19937& rng)
        : colour(size_t(w) * h * 4), albedo(colour.size()), normal(colour.size()) {
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        for (size_t i = 0; i < colour.size(); i += 4) {
            for (int c = 0; c < 3; ++c) {
                colour[i + c] = 0.6f * (1.0f + noise * gauss(rng));
                albedo[i + c] = 0.6f;
            }
            colour[i + 3] = albedo[i + 3] = 1;
            normal[i + 2] = 1;
        }
    }
};

}  // namespace

TEST(DenoiseFilter, CheckRefusesImagesThatDoNotFit) {
    std::vector<float> a(64 * 4), b(64 * 4), c(256 * 4), f(64 * 2);
    auto v = [](std::vector<float>& d, uint32_t w, uint32_t h, PixelFormat fmt = PixelFormat::Float4) {
        ImageView i;
        i.data = d.data();
        i.format = fmt;
        i.width = w;
        i.height = h;
        return i;
    };
    struct Case {
        const char* what;
        FilterInputs in;
        ImageView out;
        bool ok;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, bool ok, auto&& edit) {
        Case k{what, {}, v(b, 8, 8), ok};
        k.in.colour = v(a, 8, 8);
        edit(k);
        cases.push_back(k);
    };
    add("colour only", true, [](Case&) {});
    add("no colour", false, [](Case& k) { k.in.colour = ImageView{}; });
    add("two-channel colour", false, [&](Case& k) { k.in.colour = v(f, 8, 8, PixelFormat::Float2); });
    add("albedo of another size", false, [&](Case& k) { k.in.albedo = v(c, 16, 16); });
    add("normal without albedo", false, [&](Case& k) { k.in.normal = v(a, 8, 8); });
    add("normal with albedo", true, [&](Case& k) { k.in.albedo = k.in.normal = v(a, 8, 8); });
    add("no output", false, [](Case& k) { k.out = ImageView{}; });
    add("output twice the size", true, [&](Case& k) { k.out = v(c, 16, 16); });
    add("output of another size", false, [&](Case& k) { k.out = v(c, 16, 8); });
    add("previous of the output's size", true, [&](Case& k) { k.in.previous = v(b, 8, 8); });
    add("previous of another size", false, [&](Case& k) { k.in.previous = v(c, 16, 16); });
    add("flow that is not two floats", false, [&](Case& k) {
        k.in.previous = v(b, 8, 8);
        k.in.flow = v(a, 8, 8);
    });
    add("flow of two floats", true, [&](Case& k) {
        k.in.previous = v(b, 8, 8);
        k.in.flow = v(f, 8, 8, PixelFormat::Float2);
    });
    add("sample statistics of two floats", true,
        [&](Case& k) { k.in.samples = v(f, 8, 8, PixelFormat::Float2); });
    add("sample statistics that are not two floats", false, [&](Case& k) { k.in.samples = v(a, 8, 8); });
    add("sample statistics of another size", false,
        [&](Case& k) { k.in.samples = v(f, 16, 4, PixelFormat::Float2); });
    for (Case& k : cases) {
        const char* why = "unset";
        EXPECT_EQ(DenoiseFilter::check(k.in, k.out, &why), k.ok) << k.what;
        EXPECT_EQ(why == nullptr, k.ok) << k.what;
        DenoiseFilter filter;
        EXPECT_EQ(filter.run(k.in, k.out, FilterSettings{}), k.ok) << k.what;
    }
}

TEST(DenoiseFilter, RemovesMostOfTheNoiseAndKeepsTheEdgesTheGuidesShow) {
    Scene s;
    std::vector<float> out(s.noisy.size());
    DenoiseFilter filter;
    for (bool high : {false, true}) {
        FilterSettings settings;
        settings.highQuality = high;
        ASSERT_TRUE(filter.run(s.inputs(), Scene::view(out), settings));
        const double before = mse(s.noisy, s.clean), after = mse(out, s.clean);
        EXPECT_LT(after, before / 10) << "quality " << high << ": " << before << " -> " << after;
        // The columns beside the edge between the red and the grey surface keep their own
        // colour: nothing of the other side is averaged in.
        for (uint32_t y = 0; y < Scene::kH; ++y)
            for (uint32_t x : {Scene::kW / 2 - 1, Scene::kW / 2}) {
                const size_t i = (size_t(y) * Scene::kW + x) * 4;
                const float green = out[i + 1], red = out[i];
                if (x < Scene::kW / 2)
                    EXPECT_LT(green, 0.5f * red) << x << "," << y;
                else
                    EXPECT_NEAR(green / red, 1.0f, 0.25f) << x << "," << y;
            }
        for (uint32_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 1.0f);
    }
}

TEST(DenoiseFilter, RunsAreTheSameBitForBitAndMayWriteIntoTheColour) {
    Scene s;
    std::vector<float> first(s.noisy.size()), second(s.noisy.size());
    DenoiseFilter filter;
    ASSERT_TRUE(filter.run(s.inputs(), Scene::view(first), FilterSettings{}));
    ASSERT_TRUE(DenoiseFilter().run(s.inputs(), Scene::view(second), FilterSettings{}));
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
    // In place.
    FilterInputs in = s.inputs();
    ASSERT_TRUE(filter.run(in, in.colour, FilterSettings{}));
    EXPECT_EQ(std::memcmp(first.data(), s.noisy.data(), first.size() * sizeof(float)), 0);
}

TEST(DenoiseFilter, HalvesWithAPixelStrideLeaveTheFourthHalfAlone) {
    Scene s;
    // The colour as four halves per pixel, filtered as three with an 8-byte stride.
    std::vector<uint16_t> halves(s.noisy.size());
    for (size_t i = 0; i < halves.size(); ++i)
        halves[i] = i % 4 == 3 ? uint16_t(0xABCD) : Imath::half(s.noisy[i]).bits();
    FilterInputs in = s.inputs();
    in.colour.data = halves.data();
    in.colour.format = PixelFormat::Half3;
    in.colour.pixelStride = 8;
    ImageView out = in.colour;
    std::vector<float> reference(s.noisy.size());
    ASSERT_TRUE(DenoiseFilter().run(s.inputs(), Scene::view(reference), FilterSettings{}));
    ASSERT_TRUE(DenoiseFilter().run(in, out, FilterSettings{}));
    for (size_t i = 0; i < halves.size(); ++i) {
        if (i % 4 == 3) {
            ASSERT_EQ(halves[i], 0xABCD) << i;
            continue;
        }
        Imath::half h;
        h.setBits(halves[i]);
        ASSERT_NEAR(float(h), reference[i], 0.01f) << i;
    }
}

TEST(DenoiseFilter, AnOutputOfTwiceTheSizeIsTheResultEnlarged) {
    Scene s(0.0f);
    std::vector<float> out(s.noisy.size() * 4);
    ASSERT_TRUE(
        DenoiseFilter().run(s.inputs(), Scene::view(out, Scene::kW * 2, Scene::kH * 2), FilterSettings{}));
    // Away from the edge between the surfaces, each output pixel is near the clean colour
    // of the pixel it covers.
    for (uint32_t y = 0; y < Scene::kH * 2; ++y)
        for (uint32_t x : {4u, 40u, 140u, 180u}) {
            const size_t o = (size_t(y) * Scene::kW * 2 + x) * 4;
            const size_t i = (size_t(y / 2) * Scene::kW + x / 2) * 4;
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(out[o + k], s.clean[i + k], 0.02f) << x << "," << y;
            ASSERT_EQ(out[o + 3], 1.0f);
        }
}

TEST(DenoiseFilter, ValuesThatAreNotFiniteDoNotSpread) {
    Scene s;
    s.noisy[(10 * Scene::kW + 10) * 4] = std::nanf("");
    s.noisy[(20 * Scene::kW + 60) * 4 + 1] = INFINITY;
    s.albedo[(30 * Scene::kW + 30) * 4 + 2] = -INFINITY;
    s.normal[(40 * Scene::kW + 70) * 4] = std::nanf("");
    std::vector<float> out(s.noisy.size());
    ASSERT_TRUE(DenoiseFilter().run(s.inputs(), Scene::view(out), FilterSettings{}));
    for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
    // Those pixels are lowered to their neighbours; the rest denoises as before.
    EXPECT_LT(mse(out, s.clean), mse(Scene().noisy, s.clean) / 5);
}

TEST(DenoiseFilter, AColourBeyondAnyLightIsLoweredAsAFireflyAndLeavesItsNeighboursAlone) {
    // Each row puts one pixel's channels out of bounds; the result must equal the run where
    // that pixel is an ordinary firefly (10,000 in the same channels, all three where a channel
    // has no value, black for negative light), and stay finite everywhere.
    constexpr float kFirefly = 1e4f;
    constexpr float kNoValue = -1.0f;  // in "as": the firefly in all three channels
    struct Case {
        const char* what;
        float colour[3];
        float as[3];
    };
    const Case cases[] = {
        {"a red near the float range's end", {3e38f, 0.4f, 0.4f}, {kFirefly, 0.4f, 0.4f}},
        {"all three near the float range's end", {3e38f, 3e38f, 3e38f}, {kFirefly, kFirefly, kFirefly}},
        {"+infinity in green", {0.4f, INFINITY, 0.4f}, {kNoValue}},
        {"NaN in blue", {0.4f, 0.4f, std::nanf("")}, {kNoValue}},
        {"-infinity in red", {-INFINITY, 0.4f, 0.4f}, {0.0f, 0.4f, 0.4f}},
    };
    const uint32_t px = 70, py = 30;
    const size_t at = (size_t(py) * Scene::kW + px) * 4;
    for (const Case& k : cases) {
        Scene poisoned, plain;
        for (int c = 0; c < 3; ++c) {
            poisoned.noisy[at + c] = k.colour[c];
            plain.noisy[at + c] = k.as[0] == kNoValue ? kFirefly : k.as[c];
        }
        std::vector<float> out(poisoned.noisy.size()), want(out.size());
        ASSERT_TRUE(DenoiseFilter().run(poisoned.inputs(), Scene::view(out), FilterSettings{}));
        ASSERT_TRUE(DenoiseFilter().run(plain.inputs(), Scene::view(want), FilterSettings{}));
        size_t infinite = 0, differ = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            infinite += !std::isfinite(out[i]);
            differ += !(std::fabs(out[i] - want[i]) <= 1e-3f + 1e-3f * std::fabs(want[i]));
        }
        EXPECT_EQ(infinite, 0u) << k.what;
        EXPECT_EQ(differ, 0u) << k.what;
        // The pixel itself no brighter than the lit grey around it.
        for (int c = 0; c < 3; ++c) EXPECT_LT(out[at + c], 2.0f * poisoned.clean[at + c]) << k.what;
    }
}

TEST(DenoiseFilter, ClustersOfColoursBeyondAnyLightAreLoweredToo) {
    // Side by side in a noisy image, such pixels hold each other up: none may keep its value,
    // nor spread it, and the image must denoise as without them.
    struct Case {
        const char* what;
        float value;
        int width, height;
    };
    const Case cases[] = {
        {"two NaNs side by side", std::nanf(""), 2, 1},
        {"a row of three infinities", INFINITY, 3, 1},
        {"a patch of 2 x 2 near the float range's end", 3e38f, 2, 2},
    };
    for (const Case& k : cases) {
        Scene s;
        for (int dy = 0; dy < k.height; ++dy)
            for (int dx = 0; dx < k.width; ++dx)
                for (int c = 0; c < 3; ++c)
                    s.noisy[(size_t(30 + dy) * Scene::kW + 70 + dx) * 4 + c] = k.value;
        std::vector<float> out(s.noisy.size());
        ASSERT_TRUE(DenoiseFilter().run(s.inputs(), Scene::view(out), FilterSettings{}));
        float brightest = 0;
        for (float v : out) brightest = std::isfinite(v) ? std::max(brightest, v) : INFINITY;
        EXPECT_LT(brightest, 2.0f) << k.what;
        EXPECT_LT(mse(out, s.clean), mse(Scene().noisy, s.clean) / 5) << k.what;
    }
}

TEST(DenoiseFilter, AColourPastTheHalvesRangeComesOutAsTheirLargest) {
    std::vector<float> colour(16 * 16 * 4, 1e6f);
    for (size_t i = 3; i < colour.size(); i += 4) colour[i] = 1;
    std::vector<uint16_t> halves(colour.size());
    ImageView out = Scene::view(colour, 16, 16);
    out.data = halves.data();
    out.format = PixelFormat::Half4;
    FilterInputs in;
    in.colour = Scene::view(colour, 16, 16);
    ASSERT_TRUE(DenoiseFilter().run(in, out, FilterSettings{}));
    for (size_t i = 0; i < halves.size(); ++i) {
        Imath::half h;
        h.setBits(halves[i]);
        ASSERT_EQ(float(h), i % 4 == 3 ? 1.0f : 65504.0f) << i;
    }
}

TEST(DenoiseFilter, LowersSparklesOnADiffuseFloorAndKeepsAHighlightsPixels) {
    // A floor of albedo 0.6 lit to 0.6, facing up, with a few bright pixels: a caustic's lone
    // samples at 64 samples are one pixel in a clean floor or a noisy one, or two side by side in
    // a noisy one, and must go; a mirrored light's two brightest pixels, on a rise of their own,
    // must stay, and so must a lamp or a glint of one or two pixels whose albedo or normal differs
    // from the floor's, in a converged image too.
    constexpr uint32_t kW = 48, kH = 40, kX = 20, kY = 18;
    constexpr float kFloor = 0.6f;
    struct Bright {
        int dx, dy;
        float value;
        float albedo = 0.6f;  // the floor's
        bool tilted = false;  // facing 37 degrees away from the floor's normal
    };
    struct Case {
        const char* what;
        float noise;
        std::vector<Bright> pixels;
        bool kept;
    };
    const Case cases[] = {
        {"a lone sparkle on a clean floor", 0.005f, {{0, 0, 2.0f}}, false},
        {"a lone sparkle on a noisy floor", 0.08f, {{0, 0, 2.3f}}, false},
        {"two sparkles one above the other on a noisy floor", 0.08f, {{0, 0, 2.3f}, {0, 1, 2.3f}}, false},
        {"two sparkles corner to corner on a noisy floor", 0.08f, {{0, 0, 2.0f}, {1, 1, 1.9f}}, false},
        {"a mirrored light's two brightest pixels",
         0.08f,
         {{0, 0, 250.0f}, {0, 1, 230.0f}, {1, 1, 87.0f}, {1, 0, 2.6f}, {-1, 0, 1.2f}, {1, 2, 0.9f}},
         true},
        {"a one-pixel lamp of another albedo on a clean floor", 0.005f, {{0, 0, 50.0f, 0.9f}}, true},
        {"a one-pixel glint on a face of its own on a clean floor",
         0.005f,
         {{0, 0, 50.0f, 0.6f, true}},
         true},
        {"a lit window of two pixels on a noisy floor",
         0.08f,
         {{0, 0, 30.0f, 0.2f}, {1, 0, 28.0f, 0.2f}},
         true},
        {"a sparkle of 50 with the floor's guides on a clean floor", 0.005f, {{0, 0, 50.0f}}, false},
    };
    std::mt19937 rng(5);
    for (const Case& k : cases) {
        Floor floor(kW, kH, k.noise, rng);
        std::vector<float>&colour = floor.colour, &albedo = floor.albedo, &normal = floor.normal;
        for (const Bright& b : k.pixels) {
            const size_t i = (size_t(kY + b.dy) * kW + kX + b.dx) * 4;
            for (int c = 0; c < 3; ++c) {
                colour[i + c] = b.value;
                albedo[i + c] = b.albedo;
            }
            if (b.tilted) {
                normal[i] = 0.6f;
                normal[i + 2] = 0.8f;
            }
        }
        for (bool high : {false, true}) {
            const std::vector<float> out = denoiseGuided(colour, albedo, normal, kW, kH, high);
            for (const Bright& b : k.pixels) {
                const float got = out[(size_t(kY + b.dy) * kW + kX + b.dx) * 4];
                if (k.kept && b.value > 10.0f) {
                    EXPECT_NEAR(got, b.value, 0.02f * b.value) << k.what << ", quality " << high;
                } else if (!k.kept) {
                    EXPECT_LT(got, 1.3f * kFloor) << k.what << ", quality " << high;
                }
            }
        }
    }
}

TEST(DenoiseFilter, APixelsOwnSamplesTellALoneSparkleFromAConvergedGlint) {
    // One bright pixel whose albedo and normal are the floor's, as a caustic's sparkle on a
    // diffuse floor and a sun's glint on glass or a clear coat both are. Its relative standard
    // error, against its rise above the floor, says which: about the rise where one of its 256
    // samples made it (lowered, also where the floor makes a third of the pixel), 0.7 of it where
    // two hit the light's image alike and less where more did (kept); fewer than a few samples,
    // or an error that is not a number, say nothing and leave the rules as without statistics.
    constexpr uint32_t kW = 48, kH = 40, kX = 20, kY = 18;
    constexpr float kFloor = 0.6f;
    struct Case {
        const char* what;
        float noise, value, error, count;
        bool kept;
    };
    const Case cases[] = {
        {"a lone sample on a clean floor", 0.005f, 50.0f, 0.97f, 256.0f, false},
        {"a lone sample on a noisy floor", 0.08f, 20.0f, 0.97f, 256.0f, false},
        {"a lone sample that makes most of a noisy pixel", 0.08f, 2.3f, 0.74f, 256.0f, false},
        {"a converged glint on a clean floor", 0.005f, 50.0f, 0.2f, 256.0f, true},
        {"a converged glint on a noisy floor", 0.08f, 20.0f, 0.2f, 256.0f, true},
        {"a glint two alike samples make", 0.005f, 50.0f, 0.7f, 256.0f, true},
        {"a pixel of four samples", 0.005f, 50.0f, 0.2f, 4.0f, false},
        {"an error that is not a number", 0.005f, 50.0f, std::nanf(""), 256.0f, false},
    };
    std::mt19937 rng(11);
    for (const Case& k : cases) {
        Floor floor(kW, kH, k.noise, rng);
        const size_t at = size_t(kY) * kW + kX;
        for (int c = 0; c < 3; ++c) floor.colour[at * 4 + c] = k.value;
        // The floor's pixels: a small error of many samples.
        std::vector<float> samples(size_t(kW) * kH * 2);
        for (size_t i = 0; i < samples.size(); i += 2) {
            samples[i] = k.noise / 16.0f;
            samples[i + 1] = k.count;
        }
        samples[at * 2] = k.error;
        FilterInputs in;
        in.colour = Scene::view(floor.colour, kW, kH);
        in.albedo = Scene::view(floor.albedo, kW, kH);
        in.normal = Scene::view(floor.normal, kW, kH);
        in.samples = Scene::view(samples, kW, kH);
        in.samples.format = PixelFormat::Float2;
        for (bool high : {false, true}) {
            FilterSettings settings;
            settings.highQuality = high;
            settings.cleanAux = true;
            std::vector<float> out(floor.colour.size());
            ASSERT_TRUE(DenoiseFilter().run(in, Scene::view(out, kW, kH), settings)) << k.what;
            const float got = out[at * 4];
            if (k.kept)
                EXPECT_NEAR(got, k.value, 0.02f * k.value) << k.what << ", quality " << high;
            else
                EXPECT_LT(got, 1.3f * kFloor) << k.what << ", quality " << high;
        }
    }
}

TEST(DenoiseFilter, KeepsTheEndsOfThinBrightLinesInNoise) {
    // A neon tube or a specular rim one pixel wide, and a row of three, on a noisy floor: each
    // end has one bright neighbour, as one of two sparkles side by side has, but the line goes on
    // beyond it, and the ends must keep their brightness.
    constexpr uint32_t kW = 48, kH = 40, kX = 14, kY = 18;
    struct Case {
        const char* what;
        int length, stepX, stepY;
    };
    const Case cases[] = {
        {"a line across", 10, 1, 0},
        {"a line down", 10, 0, 1},
        {"a diagonal line", 10, 1, 1},
        {"a row of three", 3, 1, 0},
    };
    std::mt19937 rng(9);
    for (const Case& k : cases) {
        Floor floor(kW, kH, 0.05f, rng);
        std::vector<float>&colour = floor.colour, &albedo = floor.albedo, &normal = floor.normal;
        auto at = [&](int n) { return (size_t(kY + n * k.stepY) * kW + kX + n * k.stepX) * 4; };
        for (int n = 0; n < k.length; ++n)
            for (int c = 0; c < 3; ++c) colour[at(n) + c] = 5.0f;
        for (bool high : {false, true}) {
            const std::vector<float> out = denoiseGuided(colour, albedo, normal, kW, kH, high);
            for (int n = 0; n < k.length; ++n)
                EXPECT_NEAR(out[at(n)], 5.0f, 0.1f) << k.what << ", pixel " << n << ", quality " << high;
        }
    }
}

TEST(DenoiseFilter, APreviousOutputIsBlendedWithinThePresentNeighbourhood) {
    // A flat colour: the previous output far from it is clamped away entirely; one inside the
    // neighbourhood's range (here exactly the colour) leaves it as it is.
    Scene s(0.0f);
    std::vector<float> previous(s.clean.size()), out(s.clean.size()), flow(Scene::kW * Scene::kH * 2, 0.0f);
    for (size_t i = 0; i < previous.size(); ++i) previous[i] = i % 4 == 3 ? 1.0f : 5.0f;
    FilterInputs in = s.inputs();
    in.previous = Scene::view(previous);
    in.flow = Scene::view(flow);
    in.flow.format = PixelFormat::Float2;
    std::vector<float> alone(s.clean.size());
    ASSERT_TRUE(DenoiseFilter().run(s.inputs(), Scene::view(alone), FilterSettings{}));
    ASSERT_TRUE(DenoiseFilter().run(in, Scene::view(out), FilterSettings{}));
    // The light grows downwards, so the clamp range of a pixel reaches one row further down;
    // beside the edge between the surfaces it takes in the other side's colour.
    for (uint32_t y = 0; y < Scene::kH; ++y)
        for (uint32_t x = 0; x < Scene::kW; ++x) {
            if (x + 1 >= Scene::kW / 2 && x <= Scene::kW / 2) continue;
            const size_t i = (size_t(y) * Scene::kW + x) * 4;
            for (int k = 0; k < 3; ++k) ASSERT_LE(out[i + k], alone[i + k] * 1.05f + 1e-6f) << x << "," << y;
        }

    // The previous output moved with the flow: flow (+3, 0) reads it 3 pixels to the left,
    // where a previous equal to this frame's result blends into the same values.
    std::vector<float> shifted(alone.size());
    for (uint32_t y = 0; y < Scene::kH; ++y)
        for (uint32_t x = 0; x < Scene::kW; ++x)
            for (int k = 0; k < 4; ++k)
                shifted[(size_t(y) * Scene::kW + x) * 4 + k] =
                    alone[(size_t(y) * Scene::kW + std::min(x + 3, Scene::kW - 1)) * 4 + k];
    for (size_t i = 0; i < flow.size(); i += 2) flow[i] = 3.0f;
    in.previous = Scene::view(shifted);
    ASSERT_TRUE(DenoiseFilter().run(in, Scene::view(out), FilterSettings{}));
    for (uint32_t y = 0; y < Scene::kH; ++y)
        for (uint32_t x = 4; x < Scene::kW; ++x)
            for (int k = 0; k < 3; ++k) {
                const size_t i = (size_t(y) * Scene::kW + x) * 4 + k;
                ASSERT_NEAR(out[i], alone[i], 1e-5f) << x << "," << y;
            }
}

TEST(DenoiseFilter, LeavesACleanImageAsItIsAndStillSmoothsANoisyOne) {
    // One surface under constant albedo and normal, as a mirror is: what it shows is in the
    // colour only. Clean, its reflected detail must come out as it went in; noisy or with
    // fireflies, the noise must still go.
    constexpr uint32_t kW = 96, kH = 64;
    struct Case {
        const char* what;
        float noise;
        double maxRms;  // of the output against the clean image, over the clean image's range
    };
    const Case cases[] = {
        {"clean, a sharp reflected edge and a smooth gradient", 0.0f, 0.005},
        {"clean, a thin reflected line on a gradient", 0.0f, 0.005},
        {"noisy flat image", 0.3f, 0.02},
        {"fireflies on a noisy flat image", 0.3f, 0.02},
    };
    std::mt19937 rng(11);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (size_t c = 0; c < std::size(cases); ++c) {
        const Case& k = cases[c];
        std::vector<float> clean(kW * kH * 4), colour(clean.size()), albedo(clean.size()),
            normal(clean.size());
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const size_t i = (size_t(y) * kW + x) * 4;
                float v = 0.5f;
                if (c == 0) v = (y < kH / 2 ? 0.2f : 0.9f) + 0.3f * float(x) / kW;
                if (c == 1) v = (y == kH / 3 ? 1.0f : 0.3f) + 0.4f * float(x) / kW;
                for (int ch = 0; ch < 3; ++ch) {
                    albedo[i + ch] = 0.8f;
                    clean[i + ch] = v;
                    colour[i + ch] = std::max(0.0f, v * (1.0f + k.noise * gauss(rng)));
                    // A few samples that found a small bright light.
                    if (c == 3 && (y * kW + x) % 211 == 5) colour[i + ch] = 20.0f;
                }
                clean[i + 3] = colour[i + 3] = albedo[i + 3] = 1;
                normal[i + 2] = 1;
            }
        for (bool high : {false, true}) {
            const std::vector<float> out = denoiseGuided(colour, albedo, normal, kW, kH, high);
            EXPECT_LT(std::sqrt(mse(out, clean)), k.maxRms)
                << k.what << ", quality " << high << ": noisy " << std::sqrt(mse(colour, clean));
        }
    }
}

TEST(DenoiseFilter, KeepsSmallHighlightsInACleanNeighbourhood) {
    // What stands above all its neighbours in a clean image is image, not a firefly: it must
    // keep its peak and its energy, also at the image's border.
    constexpr uint32_t kW = 48, kH = 40;
    struct Spot {
        uint32_t x, y;
        float peak, ring;  // the centre, and its eight neighbours (0: the background)
    };
    struct Case {
        const char* what;
        float background, albedo;  // albedo 0 and no normal: the sky, a light seen directly
        bool surface;
        Spot spot;
    };
    const Case cases[] = {
        {"a star on a clean sky", 0.05f, 0.0f, false, {20, 17, 40.0f, 0.0f}},
        {"a star in the sky's corner", 0.05f, 0.0f, false, {0, 0, 40.0f, 0.0f}},
        {"a star at the sky's lower border", 0.05f, 0.0f, false, {30, kH - 1, 40.0f, 0.0f}},
        {"a glint's peak on a clean surface", 0.5f, 0.8f, true, {21, 14, 12.0f, 6.0f}},
    };
    for (const Case& k : cases) {
        std::vector<float> colour(kW * kH * 4), albedo(colour.size()), normal(colour.size());
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const size_t i = (size_t(y) * kW + x) * 4;
                const int64_t dx = int64_t(x) - k.spot.x, dy = int64_t(y) - k.spot.y;
                float v = k.background;
                if (dx == 0 && dy == 0)
                    v = k.spot.peak;
                else if (k.spot.ring > 0 && std::abs(dx) <= 1 && std::abs(dy) <= 1)
                    v = k.spot.ring;
                for (int ch = 0; ch < 3; ++ch) {
                    colour[i + ch] = v;
                    albedo[i + ch] = k.albedo;
                }
                colour[i + 3] = albedo[i + 3] = 1;
                normal[i + 2] = k.surface ? 1.0f : 0.0f;
            }
        auto energy = [&](const std::vector<float>& img) {
            double sum = 0;
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x)
                    if (std::abs(int64_t(x) - k.spot.x) <= 3 && std::abs(int64_t(y) - k.spot.y) <= 3)
                        sum += img[(size_t(y) * kW + x) * 4] - k.background;
            return sum;
        };
        for (bool high : {false, true}) {
            const std::vector<float> out = denoiseGuided(colour, albedo, normal, kW, kH, high);
            const size_t centre = (size_t(k.spot.y) * kW + k.spot.x) * 4;
            EXPECT_NEAR(out[centre], k.spot.peak, 0.02f * k.spot.peak) << k.what << ", quality " << high;
            EXPECT_NEAR(energy(out), energy(colour), 0.02 * energy(colour)) << k.what << ", quality " << high;
        }
    }
}

namespace {

// A small bright light far behind the focus, as a lens at f/1.4 draws it: a disc on a black
// sky whose each pixel's samples hit the light with a chance of 3 %. A pixel's colour is its
// hits' share of the light, its normal the mean of their normals (the sky has none), its
// albedo the light's and the sky's 0, and its statistics those of its hits.
struct SparseDisc {
    static constexpr uint32_t kW = 64, kH = 48, kCx = 32, kCy = 24;
    static constexpr float kDisc = 0.5f, kChance = 0.03f;
    std::vector<float> colour, albedo, normal, statistics;

    SparseDisc(float samples, float radius, uint32_t seed)
        : colour(size_t(kW) * kH * 4),
          albedo(colour.size()),
          normal(colour.size()),
          statistics(size_t(kW) * kH * 2) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const float light = kDisc / kChance;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const size_t i = size_t(y) * kW + x;
                const bool inside = distance(x, y) < radius;
                int hits = 0;
                float n[3] = {0, 0, 0};
                for (int s = 0; inside && s < int(samples); ++s)
                    if (unit(rng) < kChance) {
                        // A point of the light's sphere facing the camera.
                        const float a = 6.2831853f * unit(rng), z = 0.3f + 0.7f * unit(rng);
                        const float r = std::sqrt(1.0f - z * z);
                        n[0] += r * std::cos(a);
                        n[1] += r * std::sin(a);
                        n[2] += z;
                        ++hits;
                    }
                const float mean = light * float(hits) / samples;
                for (int c = 0; c < 3; ++c) {
                    colour[i * 4 + c] = mean;
                    normal[i * 4 + c] = n[c] / samples;
                }
                colour[i * 4 + 3] = albedo[i * 4 + 3] = 1;
                // The path tracer's relative error of the mean: 1 where no sample brought light.
                const float spread = std::max(0.0f, light * light * float(hits) / samples - mean * mean);
                statistics[i * 2] = hits ? std::sqrt(spread / (samples - 1.0f)) / mean : 1.0f;
                statistics[i * 2 + 1] = samples;
            }
    }
    static float distance(uint32_t x, uint32_t y) { return std::hypot(float(x) - kCx, float(y) - kCy); }

    // The denoised image as the renderer asks for it at that many samples.
    std::vector<float> denoised(float samples, bool highQuality) {
        FilterInputs in;
        in.colour = Scene::view(colour, kW, kH);
        in.albedo = Scene::view(albedo, kW, kH);
        in.normal = Scene::view(normal, kW, kH);
        in.samples = Scene::view(statistics, kW, kH);
        in.samples.format = PixelFormat::Float2;
        FilterSettings settings;
        settings.highQuality = highQuality;
        settings.cleanAux = samples > 19;
        std::vector<float> out(colour.size());
        EXPECT_TRUE(DenoiseFilter().run(in, Scene::view(out, kW, kH), settings));
        return out;
    }

    // The mean and the standard deviation of the image's pixels closer than radius to the middle.
    static std::pair<double, double> within(const std::vector<float>& image, float radius) {
        double sum = 0, squares = 0;
        int n = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                if (distance(x, y) < radius) {
                    const double v = image[(size_t(y) * kW + x) * 4];
                    sum += v;
                    squares += v * v;
                    ++n;
                }
        const double mean = sum / n;
        return {mean, std::sqrt(std::max(0.0, squares / n - mean * mean))};
    }
};

}  // namespace

TEST(DenoiseFilter, SpreadsTheFewHitsOfAnOutOfFocusDiscIntoASmoothDisc) {
    // A disc 24 pixels across must come out smooth, not as the scattered dots of its hits.
    constexpr float kRadius = 12.0f;
    for (const float samples : {16.0f, 64.0f}) {
        SparseDisc disc(samples, kRadius, 3);
        for (bool high : {false, true}) {
            // The disc's core, clear of its rim, as bright as the hits make the disc: its wide
            // passes take in neither the black beyond the rim nor the dimmer rim.
            const auto [mean, deviation] = SparseDisc::within(disc.denoised(samples, high), kRadius - 4.0f);
            const double hits = SparseDisc::within(disc.colour, kRadius).first;
            EXPECT_NEAR(mean, hits, 0.1 * hits) << samples << " samples, quality " << high;
            EXPECT_LT(deviation, 0.25 * mean) << samples << " samples, quality " << high;
        }
    }
}

TEST(DenoiseFilter, AnOutOfFocusDiscKeepsItsBrightness) {
    // A disc larger than the image, over several draws of its hits: what a hit gives to the
    // gaps beside it, it takes back from them, so that the smooth disc is as bright as the
    // hits make it on average, at few samples too.
    for (const float samples : {16.0f, 64.0f})
        for (bool high : {false, true}) {
            double denoised = 0, noisy = 0, deviation = 0;
            constexpr int kDraws = 4;
            for (uint32_t seed = 1; seed <= uint32_t(kDraws); ++seed) {
                SparseDisc disc(samples, 1000.0f, seed);
                const auto out = SparseDisc::within(disc.denoised(samples, high), 1000.0f);
                denoised += out.first / kDraws;
                deviation += out.second / kDraws;
                noisy += SparseDisc::within(disc.colour, 1000.0f).first / kDraws;
            }
            EXPECT_NEAR(denoised, noisy, 0.08 * noisy) << samples << " samples, quality " << high;
            EXPECT_LT(deviation, 0.1 * denoised) << samples << " samples, quality " << high;
        }
}

TEST(DenoiseFilter, TheShortNormalsOfEdgesAreFilteredAsWholeOnes) {
    // Anti-aliased edges average the normals of what their samples hit: a silhouette against the
    // sky, and the edge between two surfaces. Such a pixel lies beside whole ones and is no
    // out-of-focus disc: it is filtered exactly as with its normal at full length.
    Scene scene;
    std::vector<float> unit = scene.normal;
    for (uint32_t x = 0; x < Scene::kW; ++x)
        for (uint32_t y = 0; y < 8; ++y) {
            const size_t i = (size_t(y) * Scene::kW + x) * 4;
            for (int k = 0; k < 3; ++k) {
                // The sky above row 7, row 7 half covered.
                const float share = y == 7 ? 0.5f : 0.0f;
                scene.normal[i + k] *= share;
                unit[i + k] = y == 7 ? unit[i + k] : 0.0f;
            }
        }
    for (uint32_t y = 8; y < Scene::kH; ++y) {
        // The column where the two surfaces meet sees both: its mean normal is 0.71 long.
        const size_t i = (size_t(y) * Scene::kW + Scene::kW / 2) * 4;
        scene.normal[i + 1] = unit[i + 1] = 0.5f;
        scene.normal[i + 2] = unit[i + 2] = 0.5f;
        const float inv = 1.0f / std::sqrt(0.5f);
        unit[i + 1] *= inv;
        unit[i + 2] *= inv;
    }
    for (bool clean : {false, true})
        for (bool high : {false, true}) {
            FilterSettings settings;
            settings.cleanAux = clean;
            settings.highQuality = high;
            std::vector<float> shortOut(scene.noisy.size()), unitOut(scene.noisy.size());
            FilterInputs in = scene.inputs();
            ASSERT_TRUE(DenoiseFilter().run(in, Scene::view(shortOut), settings));
            in.normal = Scene::view(unit);
            ASSERT_TRUE(DenoiseFilter().run(in, Scene::view(unitOut), settings));
            // The same but for the roundings of the normals' lengths.
            float most = 0;
            for (size_t i = 0; i < shortOut.size(); ++i)
                most = std::max(most, std::fabs(shortOut[i] - unitOut[i]));
            EXPECT_LT(most, 1e-4f) << "clean " << clean << ", quality " << high;
        }
}
