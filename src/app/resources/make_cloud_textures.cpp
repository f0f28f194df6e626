// Makes the application's cloud and atmosphere resources at build time:
//
//   make_cloud_textures OUTPUT_DIR
//
// writes cloudShape.raw (a tiling 128^3 volume of Perlin-Worley noise, one byte per voxel),
// curl.png (128 x 128 RGB: the curl of a tiling noise field), weather.png (512 x 512 RGBA:
// coverage, precipitation and cloud type), cirrus.png (1024 x 1024 RGB: streaks) and the
// three tables of a clear atmosphere in the layout of precomputed atmospheric scattering:
// transmittance.raw (256 x 64), inscatter.raw (256 x 128 x 32, single scattering, Rayleigh in
// RGB and Mie red in alpha) and irradiance.raw (64 x 16), all of four 32-bit floats per texel.
// Everything is computed here from fixed seeds, so that the files are the same on every build.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/math/vector_math.h"

namespace {

// ---- Tiling noise

uint32_t hash(uint32_t x) {
    // Each step can be undone (a shift-xor or an odd multiplier), so two different inputs never
    // give the same result; zero stays zero. Changing a constant changes every image built from
    // this noise.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
uint32_t hash3(int x, int y, int z, uint32_t seed) {
    // The coordinates are folded in one after another, z with the seed first, so swapping two
    // coordinates gives another value. The casts to unsigned make the large products wrap around
    // in a defined way.
    return hash(uint32_t(x) * 73856093U ^
                hash(uint32_t(y) * 19349663U ^ hash(uint32_t(z) * 83492791U ^ seed)));
}
float unitHash(int x, int y, int z, uint32_t seed) {
    // 24 bits is what a float holds exactly, so the result spans 0 to 1 with both ends reachable.
    return float(hash3(x, y, z, seed) & 0xFFFFFF) / 16777215.0f;
}
// The remainder in C++ keeps the sign of i, hence the second step: wrap(-1, 4) goes -1, 3, 3, and
// wrap(4, 4) gives 0. The period must be positive.
int wrap(int i, int period) { return ((i % period) + period) % period; }
// Goes from 0 to 1 with 0.5 at the middle, and its first and second derivatives are zero at both
// ends, so neighbouring lattice cells join without a visible crease.
float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }
using kxmath::lerp;

// Value noise in [0, 1] with a lattice of `period` cells over the unit cube, tiling.
float valueNoise(float x, float y, float z, int period, uint32_t seed) {
    x *= float(period);
    y *= float(period);
    z *= float(period);
    // Floor, not a plain cast, so that a negative coordinate falls into the cell below it and the
    // fraction stays between 0 and 1.
    const int ix = int(std::floor(x)), iy = int(std::floor(y)), iz = int(std::floor(z));
    const float fx = fade(x - float(ix)), fy = fade(y - float(iy)), fz = fade(z - float(iz));
    float c[2][2][2];
    for (int dz = 0; dz < 2; ++dz)
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                c[dz][dy][dx] =
                    unitHash(wrap(ix + dx, period), wrap(iy + dy, period), wrap(iz + dz, period), seed);
    // Blends along x, then y, then z. The corners were hashed by wrapped indices: with a period of
    // 4, the right corner of cell 3 is lattice point 0, the same one the left edge starts from,
    // which makes the noise tile.
    const float a = lerp(lerp(c[0][0][0], c[0][0][1], fx), lerp(c[0][1][0], c[0][1][1], fx), fy);
    const float b = lerp(lerp(c[1][0][0], c[1][0][1], fx), lerp(c[1][1][0], c[1][1][1], fx), fy);
    return lerp(a, b, fz);
}

float fbm(float x, float y, float z, int period, int octaves, uint32_t seed) {
    float sum = 0, weight = 0, amplitude = 1;
    for (int o = 0; o < octaves; ++o) {
        // Doubling the period keeps it whole, so every octave tiles and so does the sum. A period
        // of 4 with 3 octaves uses lattices of 4, 8 and 16 cells, each with a seed of its own.
        sum += amplitude * valueNoise(x, y, z, period << o, seed + uint32_t(o) * 101U);
        weight += amplitude;
        amplitude *= 0.5f;
    }
    // Dividing by the summed weights (1 + 0.5 + 0.25 = 1.75 for three octaves) keeps the result
    // within 0 to 1. At least one octave is needed, or this divides zero by zero.
    return sum / weight;
}

// Inverted distance to the nearest of one random point per cell (1 at a point), tiling.
float worley(float x, float y, float z, int cells, uint32_t seed) {
    x *= float(cells);
    y *= float(cells);
    z *= float(cells);
    const int ix = int(std::floor(x)), iy = int(std::floor(y)), iz = int(std::floor(z));
    // Distances are compared squared. 3 is the largest possible squared distance to the point in
    // the sample's own cell, so the start value never wins wrongly.
    float nearest = 3.0f;
    // One ring of neighbours is enough: a point outside these 27 cells is at least a whole cell
    // away, and such a distance gives 0 in the end anyway.
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int cx = ix + dx, cy = iy + dy, cz = iz + dz;
                const int wx = wrap(cx, cells), wy = wrap(cy, cells), wz = wrap(cz, cells);
                // The random offset comes from the wrapped cell but is added to the unwrapped one,
                // so a neighbour across the border keeps its true distance while repeating the
                // point of the opposite side. The three axes use seed, seed + 1 and seed + 2, so
                // callers' seeds should lie at least 3 apart.
                const float px = float(cx) + unitHash(wx, wy, wz, seed);
                const float py = float(cy) + unitHash(wx, wy, wz, seed + 1);
                const float pz = float(cz) + unitHash(wx, wy, wz, seed + 2);
                const float d = (px - x) * (px - x) + (py - y) * (py - y) + (pz - z) * (pz - z);
                nearest = std::min(nearest, d);
            }
    return 1.0f - std::min(1.0f, std::sqrt(nearest));
}

float remap(float v, float lo, float hi, float newLo, float newHi) {
    // The result is not clamped, so a v outside lo to hi lands outside the new range; callers
    // clamp where it matters. lo and hi must differ.
    return newLo + (v - lo) / (hi - lo) * (newHi - newLo);
}
// Clamps first, then rounds to nearest, so out-of-range noise saturates instead of wrapping
// around: 0.25 becomes 64, 1.3 becomes 255.
uint8_t toByte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// ---- Files

bool writeFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // The close comes first in the condition so that it runs even after a short write. Its result
    // counts too, as buffered data may only reach the disk, and fail, there.
    return std::fclose(f) == 0 && ok;
}

void putBig32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void chunk(std::vector<uint8_t>& png, const char* kind, const std::vector<uint8_t>& body) {
    putBig32(png, uint32_t(body.size()));
    // Taken after the length is written: a PNG chunk's checksum covers its four-letter kind and
    // its body, but not the length.
    const size_t start = png.size();
    png.insert(png.end(), kind, kind + 4);
    png.insert(png.end(), body.begin(), body.end());
    putBig32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

// An 8-bit PNG of 3 (RGB) or 4 (RGBA) channels, rows top first.
bool writePng(const std::string& path, int width, int height, int channels,
              const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> raw;
    // Each row is preceded by one filter byte; a 128 x 128 RGB image takes 128 * (384 + 1) = 49280
    // bytes before compression.
    raw.reserve(size_t(height) * (size_t(width) * channels + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        const uint8_t* row = pixels.data() + size_t(y) * width * channels;
        raw.insert(raw.end(), row, row + size_t(width) * channels);
    }
    // The bound is the worst case for this input, so the buffer is large enough. compress2 then
    // overwrites packedSize with the real size, and the buffer must be cut to it or unused bytes
    // would end up in the image chunk.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK) return false;
    packed.resize(packedSize);
    std::vector<uint8_t> header;
    putBig32(header, uint32_t(width));
    putBig32(header, uint32_t(height));
    header.push_back(8);
    // PNG colour type 6 is RGB with alpha, 2 is RGB without. The three zeros that follow are the
    // compression method, the filter method and no interlacing.
    header.push_back(channels == 4 ? 6 : 2);
    header.push_back(0);
    header.push_back(0);
    header.push_back(0);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return writeFile(path, png.data(), png.size());
}

// ---- The cloud images

std::vector<uint8_t> cloudShape() {
    const int n = 128;
    std::vector<uint8_t> out(size_t(n) * n * n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Samples lie at voxel centres, from 0.5/128 to 127.5/128, so the step across the
                // tiling border is the same as between any two neighbours.
                const float u = (x + 0.5f) / n, v = (y + 0.5f) / n, w = (z + 0.5f) / n;
                const float perlin = fbm(u, v, w, 4, 3, 11);
                // The weights add up to 1, which keeps cells within 0 to 1 and the lower bound of
                // the remap below within -1 to 0, never equal to its upper bound of 1. For a noise
                // value of 0.5, the shape is 0.5 where cells is 1 and 0.75 where cells is 0.
                const float cells = worley(u, v, w, 4, 21) * 0.625f + worley(u, v, w, 8, 31) * 0.25f +
                                    worley(u, v, w, 16, 41) * 0.125f;
                // Perlin-Worley: the billows of the cells eroding the smooth noise.
                const float shape = std::clamp(remap(perlin, cells - 1.0f, 1.0f, 0.0f, 1.0f), 0.0f, 1.0f);
                // x runs fastest, then y, then z.
                out[(size_t(z) * n + y) * n + x] = toByte(shape);
            }
    return out;
}

std::vector<uint8_t> curl() {
    const int n = 128;
    // The whole potential is computed before any difference is taken, because each texel reads its
    // four neighbours.
    std::vector<float> potential(size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            potential[size_t(y) * n + x] = fbm((x + 0.5f) / n, (y + 0.5f) / n, 0.5f, 4, 3, 51);
    std::vector<uint8_t> out(size_t(n) * n * 3);
    // Wrapped indices let the differences at the border read the opposite side, so the curl tiles
    // like its potential.
    auto at = [&](int x, int y) { return potential[size_t(wrap(y, n)) * n + wrap(x, n)]; };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The curl of the potential: its gradient turned by a quarter.
            const float dx = (at(x + 1, y) - at(x - 1, y)) * n * 0.5f,
                        dy = (at(x, y + 1) - at(x, y - 1)) * n * 0.5f;
            // The small addend avoids a division by zero where the potential is flat; both
            // direction channels then hold the middle value 128.
            const float cx = dy, cy = -dx, length = std::sqrt(cx * cx + cy * cy) + 1e-6f;
            uint8_t* p = &out[(size_t(y) * n + x) * 3];
            p[0] = toByte(cx / length * 0.5f + 0.5f);
            p[1] = toByte(cy / length * 0.5f + 0.5f);
            // Red and green hold only the direction; the strength goes here and saturates at 8, so
            // a length of 4 is stored as about half.
            p[2] = toByte(std::min(1.0f, length / 8.0f));
        }
    return out;
}

std::vector<uint8_t> weather() {
    const int n = 512;
    std::vector<uint8_t> out(size_t(n) * n * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            uint8_t* p = &out[(size_t(y) * n + x) * 4];
            // Summed octaves crowd around the middle, so a narrower band is stretched over the
            // full range and toByte clips the rest: 0.35 and below gives 0, 0.45 gives 64, 0.75
            // and above gives 255. Each channel has its own seed, so they vary independently.
            p[0] = toByte(remap(fbm(u, v, 0.25f, 4, 4, 61), 0.35f, 0.75f, 0.0f, 1.0f));  // coverage
            p[1] = toByte(remap(fbm(u, v, 0.5f, 2, 3, 71), 0.45f, 0.8f, 0.0f, 1.0f));    // precipitation
            p[2] = toByte(fbm(u, v, 0.75f, 2, 2, 81));                                   // cloud type
            p[3] = 255;
        }
    return out;
}

std::vector<uint8_t> cirrus() {
    const int n = 1024;
    std::vector<uint8_t> out(size_t(n) * n * 3);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Multiplying v by a whole number below keeps the streaks tiling: a lattice of 32
            // cells along u has 128 along v. The three weights add up to 1.
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            // Streaks: a lattice sixteen times finer across than along.
            const float streak = valueNoise(u, v, 0.5f, 4, 91) * 0.5f +
                                 valueNoise(u, v * 4.0f, 0.5f, 32, 93) * 0.35f +
                                 valueNoise(u, v * 4.0f, 0.25f, 64, 95) * 0.15f;
            const float patch = fbm(u, v, 0.1f, 4, 3, 97);
            // The clamp must come before the power, since a negative base with a fractional
            // exponent gives NaN. A product of 0.4 remaps to 0.5, and the power darkens it to
            // about 0.35, stored as 90.
            const uint8_t b =
                toByte(std::pow(std::clamp(remap(streak * patch, 0.2f, 0.6f, 0, 1), 0.0f, 1.0f), 1.5f));
            uint8_t* p = &out[(size_t(y) * n + x) * 3];
            p[0] = p[1] = p[2] = b;
        }
    return out;
}

// ---- A clear atmosphere (kilometres)

constexpr float kGround = 6360.0f, kTop = 6420.0f;
// Heights over which the density of each kind of particle falls by a factor of e.
constexpr float kRayleighHeight = 8.0f, kMieHeight = 1.2f;
// Scattering per kilometre in red, green and blue, so lengths must stay in kilometres throughout.
constexpr float kRayleigh[3] = {5.8e-3f, 1.35e-2f, 3.31e-2f};
// Extinction exceeds scattering because part of the Mie loss is absorbed; Rayleigh uses one
// coefficient for both.
constexpr float kMieScattering = 4e-3f, kMieExtinction = kMieScattering / 0.9f;
constexpr int kTransmittanceW = 256, kTransmittanceH = 64;
constexpr int kResR = 32, kResMu = 128, kResMuS = 32, kResNu = 8;
constexpr int kIrradianceW = 64, kIrradianceH = 16;

struct Rgb {
    float r, g, b;
};

// Distance from radius r along the direction of cosine mu to the top of the atmosphere.
float distanceToTop(float r, float mu) {
    // The far intersection of the ray with the outer sphere. Straight up from the ground, d is
    // 6420 squared and the result is 6420 - 6360 = 60. The clamps catch small negative values from
    // rounding.
    const float d = r * r * (mu * mu - 1.0f) + kTop * kTop;
    return std::max(0.0f, -r * mu + std::sqrt(std::max(0.0f, d)));
}
// Distance to the ground, or a negative value when the ray misses it.
float distanceToGround(float r, float mu) {
    const float d = r * r * (mu * mu - 1.0f) + kGround * kGround;
    // The near intersection, and only for a ray that points downwards: from the top straight down
    // it is 6420 - 6360 = 60.
    return mu < 0 && d >= 0 ? -r * mu - std::sqrt(d) : -1.0f;
}

// Transmittance from radius r to the top along mu, integrated in 64 steps.
Rgb integrateTransmittance(float r, float mu) {
    const float length = distanceToTop(r, mu);
    const int steps = 64;
    const float dt = length / steps;
    float rayleigh = 0, mie = 0;
    for (int i = 0; i < steps; ++i) {
        const float t = (i + 0.5f) * dt;
        // The law of cosines gives the radius at distance t, without tracking a position. The
        // ground is not tested for: below it h turns negative, the density grows steeply and the
        // transmittance falls towards zero.
        const float h = std::sqrt(r * r + t * t + 2.0f * r * mu * t) - kGround;
        rayleigh += std::exp(-h / kRayleighHeight) * dt;
        mie += std::exp(-h / kMieHeight) * dt;
    }
    // Each sum is a path length weighted by density; times its coefficient it is an optical depth,
    // and the exponential turns that into the fraction of light left.
    return {std::exp(-(kRayleigh[0] * rayleigh + kMieExtinction * mie)),
            std::exp(-(kRayleigh[1] * rayleigh + kMieExtinction * mie)),
            std::exp(-(kRayleigh[2] * rayleigh + kMieExtinction * mie))};
}

// The transmittance table's parameters: altitude squared over y, the view cosine over x.
float transmittanceR(float y) { return kGround + y * y * (kTop - kGround); }
// Runs from -0.15 at x = 0 to 1 at x = 1, with the texels packed densest near the horizon, where
// transmittance changes fastest. lookupTransmittance inverts this and the altitude mapping, so
// they must change together.
float transmittanceMu(float x) { return -0.15f + std::tan(1.5f * x) / std::tan(1.5f) * 1.15f; }

std::vector<Rgb> transmittanceTable() {
    std::vector<Rgb> t(size_t(kTransmittanceW) * kTransmittanceH);
    for (int y = 0; y < kTransmittanceH; ++y)
        for (int x = 0; x < kTransmittanceW; ++x)
            t[size_t(y) * kTransmittanceW + x] = integrateTransmittance(
                transmittanceR((y + 0.5f) / kTransmittanceH), transmittanceMu((x + 0.5f) / kTransmittanceW));
    return t;
}

// Transmittance to the top from radius r along mu, looked up bilinearly in the table.
Rgb lookupTransmittance(const std::vector<Rgb>& table, float r, float mu) {
    const float y = std::sqrt(std::clamp((r - kGround) / (kTop - kGround), 0.0f, 1.0f));
    // The inverse of transmittanceMu. Cosines below -0.15 lie outside the table and end up in its
    // first column.
    const float x = std::atan(std::clamp((mu + 0.15f) / 1.15f, -1.0f, 1.0f) * std::tan(1.5f)) / 1.5f;
    // Half a texel is taken off because values sit at texel centres. The upper limit of 254.999
    // keeps ix at 254 or less, so that the neighbour ix + 1 stays inside the row; the same holds
    // for fy.
    const float fx = std::clamp(x * kTransmittanceW - 0.5f, 0.0f, kTransmittanceW - 1.001f);
    const float fy = std::clamp(y * kTransmittanceH - 0.5f, 0.0f, kTransmittanceH - 1.001f);
    const int ix = int(fx), iy = int(fy);
    const float ax = fx - ix, ay = fy - iy;
    auto at = [&](int i, int j) { return table[size_t(j) * kTransmittanceW + i]; };
    const Rgb a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
    auto blend = [&](float p, float q, float s, float u) { return lerp(lerp(p, q, ax), lerp(s, u, ax), ay); };
    return {blend(a.r, b.r, c.r, d.r), blend(a.g, b.g, c.g, d.g), blend(a.b, b.b, c.b, d.b)};
}

// Single scattering towards radius r, view cosine mu, sun cosine muS and view-sun cosine nu.
void singleScattering(const std::vector<Rgb>& table, float r, float mu, float muS, float nu, float out[4]) {
    // The view ray ends at the ground if it hits it, otherwise at the top of the atmosphere.
    const float ground = distanceToGround(r, mu);
    const float length = ground > 0 ? ground : distanceToTop(r, mu);
    const int steps = 16;
    const float dt = length / steps;
    const Rgb fromEye = lookupTransmittance(table, r, mu);
    float rayleigh[3] = {0, 0, 0}, mie = 0;
    for (int i = 0; i < steps; ++i) {
        const float t = (i + 0.5f) * dt;
        const float ri = std::sqrt(r * r + t * t + 2.0f * r * mu * t);
        // The view and sun cosines measured against the vertical at the sample point, which tilts
        // as the ray moves along the curved planet. At t = 0 they equal mu and muS.
        const float muI = (r * mu + t) / ri, muSI = (nu * t + muS * r) / ri;
        if (distanceToGround(ri, muSI) > 0) continue;  // the sun is below this point's horizon
        const Rgb toSun = lookupTransmittance(table, ri, muSI);
        // Transmittance from the eye to the point: the ratio of the two paths to the top.
        const Rgb toTop = lookupTransmittance(table, ri, muI);
        const float h = ri - kGround;
        const float dr = std::exp(-h / kRayleighHeight) * dt, dm = std::exp(-h / kMieHeight) * dt;
        // Dividing the eye's transmittance to the top by the point's leaves the stretch between
        // them: 0.5 over 0.8 gives 0.625. The floor avoids a division by zero, and the cap at 1
        // stops interpolation errors from adding light.
        const float view[3] = {std::min(1.0f, fromEye.r / std::max(toTop.r, 1e-6f)),
                               std::min(1.0f, fromEye.g / std::max(toTop.g, 1e-6f)),
                               std::min(1.0f, fromEye.b / std::max(toTop.b, 1e-6f))};
        const float sun[3] = {toSun.r, toSun.g, toSun.b};
        for (int c = 0; c < 3; ++c) rayleigh[c] += view[c] * sun[c] * dr;
        // Mie light keeps only its red channel, so that it fits into the single alpha value beside
        // the Rayleigh RGB.
        mie += view[0] * sun[0] * dm;
    }
    // The scattering coefficients are constant along the ray, so they are applied once after the
    // sum. No phase function is applied: nu enters only through the sun's angle at each sample.
    for (int c = 0; c < 3; ++c) out[c] = rayleigh[c] * kRayleigh[c];
    out[3] = mie * kMieScattering;
}

std::vector<float> scatteringTable(const std::vector<Rgb>& table) {
    std::vector<float> out(size_t(kResNu) * kResMuS * kResMu * kResR * 4);
    for (int layer = 0; layer < kResR; ++layer) {
        // Layers are evenly spaced in altitude, unlike the squared spacing of the transmittance
        // table; the first lies about 0.94 km up.
        const float r = kGround + (layer + 0.5f) / kResR * (kTop - kGround - 0.01f);
        for (int y = 0; y < kResMu; ++y) {
            const float mu = -1.0f + 2.0f * (y + 0.5f) / kResMu;
            for (int x = 0; x < kResNu * kResMuS; ++x) {
                // Two parameters share the x axis: the whole-number quotient picks nu, the
                // remainder picks muS. For x = 40 these are 1 and 8, giving nu = -0.625 and muS =
                // 0.11875. The division must stay an integer one.
                const float nu = -1.0f + 2.0f * ((x / kResMuS) + 0.5f) / kResNu;
                const float muS = -0.2f + 1.2f * ((x % kResMuS) + 0.5f) / kResMuS;
                float* texel = &out[((size_t(layer) * kResMu + y) * kResNu * kResMuS + x) * 4];
                singleScattering(table, r, mu, muS, nu, texel);
            }
        }
    }
    return out;
}

std::vector<float> irradianceTable(const std::vector<Rgb>& table) {
    std::vector<float> out(size_t(kIrradianceW) * kIrradianceH * 4);
    for (int y = 0; y < kIrradianceH; ++y)
        for (int x = 0; x < kIrradianceW; ++x) {
            const float r = kGround + (y + 0.5f) / kIrradianceH * (kTop - kGround);
            const float muS = -0.2f + 1.2f * (x + 0.5f) / kIrradianceW;
            const Rgb t = lookupTransmittance(table, r, muS);
            // A sun below the horizontal gives no light on a level surface; without the clamp
            // these texels would be negative. Only direct sunlight is counted.
            const float cosine = std::max(muS, 0.0f);
            float* texel = &out[(size_t(y) * kIrradianceW + x) * 4];
            texel[0] = t.r * cosine;
            texel[1] = t.g * cosine;
            texel[2] = t.b * cosine;
            texel[3] = 1.0f;
        }
    return out;
}

std::vector<float> withAlpha(const std::vector<Rgb>& rgb) {
    std::vector<float> out;
    out.reserve(rgb.size() * 4);
    // Pads each texel to four floats, the layout the other two tables already have.
    for (const Rgb& c : rgb) out.insert(out.end(), {c.r, c.g, c.b, 1.0f});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_cloud_textures OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    // Comes first because the scattering and irradiance tables both look their transmittance up in
    // it.
    const std::vector<Rgb> transmittance = transmittanceTable();
    const std::vector<uint8_t> shape = cloudShape();
    const std::vector<float> table = withAlpha(transmittance), scattering = scatteringTable(transmittance),
                             irradiance = irradianceTable(transmittance);
    // The chain stops at the first failure: later images are not even computed, while files
    // already written stay. The output folder must exist, since opening a file does not create it.
    // The raw floats are written in the byte order of the building machine.
    const bool ok = writeFile(dir + "cloudShape.raw", shape.data(), shape.size()) &&
                    writePng(dir + "curl.png", 128, 128, 3, curl()) &&
                    writePng(dir + "weather.png", 512, 512, 4, weather()) &&
                    writePng(dir + "cirrus.png", 1024, 1024, 3, cirrus()) &&
                    writeFile(dir + "transmittance.raw", table.data(), table.size() * sizeof(float)) &&
                    writeFile(dir + "inscatter.raw", scattering.data(), scattering.size() * sizeof(float)) &&
                    writeFile(dir + "irradiance.raw", irradiance.data(), irradiance.size() * sizeof(float));
    if (!ok) {
        std::fprintf(stderr, "make_cloud_textures: could not write into %s\n", dir.c_str());
        // 1 means a file could not be written, 2 above means wrong usage, so a build step fails on
        // either.
        return 1;
    }
    return 0;
}
