#include "zelk_dr1/session/stand_in_scene.h"

#include "zelk_dr1/transport/frame.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace zdr {

namespace {

struct Vec {
    float x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec normalized(Vec a) { return a * (1.0f / std::sqrt(dot(a, a))); }

// A small generator per pixel (a 64-bit LCG with PCG's output permutation), its state made of the
// seed, the frame and the pixel.
struct Random {
    Random(uint32_t seed, uint32_t frame, uint32_t x, uint32_t y)
        : state(uint64_t(seed) << 32 ^ uint64_t(frame) * 0x9E3779B97F4A7C15ull ^
                (uint64_t(y) << 16 | x) * 0xD1B54A32D192ED03ull) {
        // Drops the first value, so the combined seed has been multiplied twice before a number is
        // used.
        next();
    }
    float next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t word = std::rotr(uint32_t(((state >> 18) ^ state) >> 27), int(state >> 59));
        // Keeps the top 24 bits, which a float holds exactly, so the largest value is
        // 16777215/16777216 and 1 is never returned.
        return float(word >> 8) * (1.0f / 16777216.0f);
    }
    uint64_t state;
};

constexpr int kBounces = 3;
constexpr float kNoHit = 1e30f;
constexpr float kTextureScale = 0.5f;  // texture repeats per unit of the plane

struct Hit {
    float distance = kNoHit;
    Vec normal{0, 1, 0};
    Vec albedo{0, 0, 0};
};

Vec textureAt(const StandInTexture& texture, float u, float v) {
    // A texture that was not loaded has width 0, which makes the plane an even grey.
    if (texture.width <= 0 || texture.height <= 0) return {0.5f, 0.5f, 0.5f};
    u -= std::floor(u);
    v -= std::floor(v);
    // The wrapped u can still round up to 1, for example from -1e-9, and the clamp then picks the
    // last column instead of one past it.
    const int32_t x = std::min(texture.width - 1, int32_t(u * float(texture.width)));
    const int32_t y = std::min(texture.height - 1, int32_t(v * float(texture.height)));
    const float* p = &texture.rgb[size_t(y * texture.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// Expects a direction of unit length: the quadratic leaves out its leading factor, and the
// distance is in scene units only then.
Hit intersect(const StandInScene& scene, const StandInTexture& texture, Vec origin, Vec direction) {
    Hit hit;
    for (const StandInScene::Sphere& sphere : scene.spheres) {
        const Vec center{sphere.center[0], sphere.center[1], sphere.center[2]};
        const Vec offset = origin - center;
        const float b = dot(offset, direction);
        const float c = dot(offset, offset) - sphere.radius * sphere.radius;
        const float disc = b * b - c;
        if (disc < 0) continue;
        const float root = std::sqrt(disc);
        float t = -b - root;
        // The nearer root lies behind the origin or on the surface just left, so the far side is
        // tried. The 1e-4 margin keeps a bounced ray from hitting its own starting point again.
        if (t < 1e-4f) t = -b + root;
        if (t < 1e-4f || t >= hit.distance) continue;
        hit.distance = t;
        hit.normal = normalized(origin + direction * t - center);
        hit.albedo = {sphere.albedo[0], sphere.albedo[1], sphere.albedo[2]};
    }
    // The plane is y = 0 and is met only by rays going down: from height 1 with direction.y =
    // -0.5, t is 2. It replaces a sphere's hit only when it is nearer.
    if (direction.y < 0) {
        const float t = -origin.y / direction.y;
        if (t > 1e-4f && t < hit.distance) {
            const Vec at = origin + direction * t;
            hit.distance = t;
            hit.normal = {0, 1, 0};
            hit.albedo = textureAt(texture, at.x * kTextureScale, at.z * kTextureScale);
        }
    }
    return hit;
}

// Follows one path until it leaves for the sky, the only light. Each surface multiplies throughput
// by its albedo alone, because the cosine and the diffuse 1/pi cancel against the density of the
// cosine-weighted directions.
Vec radiance(const StandInScene& scene, const StandInTexture& texture, Vec origin, Vec direction,
             Random& random) {
    Vec throughput{1, 1, 1};
    for (int bounce = 0; bounce <= kBounces; ++bounce) {
        const Hit hit = intersect(scene, texture, origin, direction);
        // The exact comparison works because intersect changes distance only to a value below
        // kNoHit.
        if (hit.distance == kNoHit) {
            const float light = 0.5f + 0.5f * std::max(0.0f, direction.y);
            return {throughput.x * scene.sky[0] * light, throughput.y * scene.sky[1] * light,
                    throughput.z * scene.sky[2] * light};
        }
        throughput = {throughput.x * hit.albedo.x, throughput.y * hit.albedo.y, throughput.z * hit.albedo.z};
        // A cosine-weighted direction about the normal.
        const float r = std::sqrt(random.next()), phi = 6.2831853f * random.next();
        const Vec n = hit.normal;
        // The helper axis must not be parallel to the normal, or the cross product would be zero
        // and normalizing would divide by it. The plane's normal (0, 1, 0) takes the x axis and
        // gives t = (0, 0, -1).
        const Vec t = normalized(std::fabs(n.x) > 0.5f ? cross(n, Vec{0, 1, 0}) : cross(n, Vec{1, 0, 0}));
        const Vec s = cross(n, t);
        origin = origin + direction * hit.distance;
        direction = normalized(t * (r * std::cos(phi)) + s * (r * std::sin(phi)) +
                               n * std::sqrt(std::max(0.0f, 1 - r * r)));
    }
    // A path that meets a surface at all four steps (bounce 0 to 3) has found no light and counts
    // as black.
    return {0, 0, 0};
}

bool readFloats(std::istringstream& in, float* out, int count) {
    for (int i = 0; i < count; ++i)
        if (!(in >> out[i])) return false;
    return true;
}

constexpr size_t kBucketHeader = 16;
constexpr int32_t kLargestBucket = 256;

}  // namespace

std::string StandInScene::text() const {
    std::ostringstream out;
    // Nine significant digits bring each float back to the same value, so a scene rebuilt from its
    // text renders with the same numbers.
    out.precision(9);
    out << "size " << width << " " << height << "\nsamples " << samples << "\nbucket " << bucket << "\nseed "
        << seed << "\nsky " << sky[0] << " " << sky[1] << " " << sky[2] << "\n";
    // apply refuses a texture line without a path, so an empty one is left out.
    if (!texturePath.empty()) out << "texture " << texturePath << "\n";
    for (size_t i = 0; i < spheres.size(); ++i) {
        const Sphere& s = spheres[i];
        out << "sphere " << i << " " << s.center[0] << " " << s.center[1] << " " << s.center[2] << " "
            << s.radius << " " << s.albedo[0] << " " << s.albedo[1] << " " << s.albedo[2] << "\n";
    }
    return out.str();
}

bool StandInScene::apply(const std::string& lines) {
    std::istringstream all(lines);
    std::string line;
    while (std::getline(all, line)) {
        if (line.empty()) continue;
        // Each line gets a stream of its own, so a line short of values fails instead of taking
        // them from the next. Lines applied before a failing one stay in effect.
        std::istringstream in(line);
        std::string key;
        in >> key;
        bool read = false;
        if (key == "size") {
            read = bool(in >> width >> height) && width > 0 && height > 0 && width <= 4096 && height <= 4096;
        } else if (key == "samples") {
            read = bool(in >> samples) && samples > 0;
        } else if (key == "bucket") {
            // The same limit as in readBucketAnswer, so the buckets imageBuckets cuts from an
            // applied scene pass that check.
            read = bool(in >> bucket) && bucket > 0 && bucket <= kLargestBucket;
        } else if (key == "seed") {
            read = bool(in >> seed);
        } else if (key == "sky") {
            read = readFloats(in, sky, 3);
        } else if (key == "texture") {
            in >> std::ws;
            // Takes the rest of the line, so a path may contain spaces, as in "/tmp/a b.ppm".
            std::getline(in, texturePath);
            read = !texturePath.empty();
        } else if (key == "sphere") {
            size_t index = 0;
            Sphere sphere;
            // Reads into a local sphere, so a broken line leaves the stored one as it was. With
            // two spheres, index 2 adds a third and index 3 is refused.
            read = bool(in >> index) && index <= spheres.size() && readFloats(in, sphere.center, 3) &&
                   bool(in >> sphere.radius) && readFloats(in, sphere.albedo, 3);
            if (read && index == spheres.size()) spheres.push_back(sphere);
            if (read) spheres[index] = sphere;
        }
        if (!read) return false;
    }
    return true;
}

bool StandInTexture::load(const std::string& path) {
    // Emptied first, so after a failed load the texture counts as absent and the plane turns grey.
    width = height = 0;
    rgb.clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    int w = 0, h = 0, top = 0;
    // fgetc takes exactly the one whitespace byte that ends the header. Skipping whitespace in the
    // format instead could swallow first pixel bytes that happen to look like it.
    bool ok = std::fscanf(file, "P6 %d %d %d", &w, &h, &top) == 3 && std::fgetc(file) != EOF && w > 0 &&
              h > 0 && w <= 4096 && h <= 4096 && top == 255;
    std::vector<uint8_t> bytes(ok ? size_t(w) * size_t(h) * 3 : 0);
    ok = ok && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!ok) return false;
    width = w;
    height = h;
    rgb.resize(bytes.size());
    // Undoes the display gamma, since light is summed linearly: byte 128 becomes about 0.22 and
    // 255 becomes 1.
    for (size_t i = 0; i < bytes.size(); ++i) rgb[i] = std::pow(float(bytes[i]) / 255.0f, 2.2f);
    return true;
}

bool StandInTexture::writeChecker(const std::string& path, int32_t size, int32_t cells,
                                  const uint8_t first[3], const uint8_t second[3]) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", int(size), int(size));
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
            std::fwrite(((x / cells + y / cells) % 2) ? second : first, 1, 3, file);
    return std::fclose(file) == 0;
}

std::vector<Bucket> imageBuckets(const StandInScene& scene) {
    std::vector<Bucket> buckets;
    // Needs a positive bucket edge to advance, which apply ensures. Buckets at the right and
    // bottom are cut to fit: 40 x 30 with edge 16 gives six, the last being 8 x 14 at (32, 16).
    for (int32_t y = 0; y < scene.height; y += scene.bucket)
        for (int32_t x = 0; x < scene.width; x += scene.bucket)
            buckets.push_back(
                {x, y, std::min(scene.bucket, scene.width - x), std::min(scene.bucket, scene.height - y)});
    return buckets;
}

// The caller provides room for width * height * 3 floats in rgb, which is indexed from the
// bucket's own corner.
void renderBucket(const StandInScene& scene, const StandInTexture& texture, int32_t frame,
                  const Bucket& bucket, float* rgb) {
    const Vec eye{0, 1.0f, -3.5f};
    const Vec forward = normalized(Vec{0, 0.4f, 0} - eye);
    const Vec right = normalized(cross(Vec{0, 1, 0}, forward));
    const Vec up = cross(forward, right);
    // Half of a 40 degree vertical field of view, about 0.364; aspect widens it horizontally.
    const float halfHeight = std::tan(0.5f * 40.0f * 3.14159265f / 180.0f);
    const float aspect = float(scene.width) / float(scene.height);
    for (int32_t j = 0; j < bucket.height; ++j) {
        for (int32_t i = 0; i < bucket.width; ++i) {
            const int32_t x = bucket.x + i, y = bucket.y + j;
            // Seeded with image coordinates, not those inside the bucket; otherwise the pixels
            // would depend on how the image is cut.
            Random random(scene.seed, uint32_t(frame), uint32_t(x), uint32_t(y));
            Vec sum{0, 0, 0};
            for (int32_t s = 0; s < scene.samples; ++s) {
                const float u =
                    (2 * (float(x) + random.next()) / float(scene.width) - 1) * halfHeight * aspect;
                // Flipped against u, because row 0 is the top of the image while up is positive.
                const float v = (1 - 2 * (float(y) + random.next()) / float(scene.height)) * halfHeight;
                sum = sum + radiance(scene, texture, eye, normalized(forward + right * u + up * v), random);
            }
            float* out = rgb + size_t(j * bucket.width + i) * 3;
            out[0] = sum.x / float(scene.samples);
            out[1] = sum.y / float(scene.samples);
            out[2] = sum.z / float(scene.samples);
        }
    }
}

std::vector<uint8_t> buildBucketRequest(int32_t frame) {
    std::vector<uint8_t> out(16, 0);
    // The first word is the block's own length, which StandInServerRenderer::dataRequest reads to
    // know how much to send.
    writeU32(out.data(), 16);
    writeU32(out.data() + 4, 2);
    writeU32(out.data() + 8, kBucketRequestKind);
    writeU32(out.data() + 12, uint32_t(frame));
    return out;
}

bool readBucketRequest(const uint8_t* data, size_t length, int32_t& frame) {
    // The length is checked before the kind is read, and frame keeps its value when the request is
    // refused.
    if (data == nullptr || length < 16 || readU32(data + 8) != kBucketRequestKind) return false;
    frame = int32_t(readU32(data + 12));
    return true;
}

std::vector<uint8_t> buildBucketAnswer(const Bucket& bucket) {
    std::vector<uint8_t> out(kBucketHeader);
    writeU32(out.data(), uint32_t(bucket.x));
    writeU32(out.data() + 4, uint32_t(bucket.y));
    writeU32(out.data() + 8, uint32_t(bucket.width));
    writeU32(out.data() + 12, uint32_t(bucket.height));
    return out;
}

bool readBucketAnswer(const uint8_t* data, size_t length, Bucket& bucket) {
    // Accepts longer blocks, because readBucketResult passes a whole result here to read its
    // leading bucket.
    if (data == nullptr || length < kBucketHeader) return false;
    Bucket read{int32_t(readU32(data)), int32_t(readU32(data + 4)), int32_t(readU32(data + 8)),
                int32_t(readU32(data + 12))};
    // Words above 0x7FFFFFFF turn negative in the cast and are refused. The limit on the sides
    // keeps a bucket to 196608 floats at most, so the size computed from it in readBucketResult
    // stays small.
    if (read.x < 0 || read.y < 0 || read.width <= 0 || read.height <= 0 || read.width > kLargestBucket ||
        read.height > kLargestBucket)
        return false;
    bucket = read;
    return true;
}

std::vector<uint8_t> buildBucketResult(const Bucket& bucket, const float* rgb) {
    std::vector<uint8_t> out = buildBucketAnswer(bucket);
    const size_t count = size_t(bucket.width) * size_t(bucket.height) * 3;
    // A 2 x 3 bucket has 18 floats and makes a block of 16 + 72 = 88 bytes.
    out.resize(kBucketHeader + count * 4);
    for (size_t i = 0; i < count; ++i)
        writeU32(out.data() + kBucketHeader + i * 4, std::bit_cast<uint32_t>(rgb[i]));
    return out;
}

bool readBucketResult(const uint8_t* data, size_t length, Bucket& bucket, std::vector<float>& rgb) {
    Bucket read;
    if (!readBucketAnswer(data, length, read)) return false;
    const size_t count = size_t(read.width) * size_t(read.height) * 3;
    // Checked before rgb is resized, so a cut or overlong block leaves both outputs untouched and
    // the loop stays within the data.
    if (length != kBucketHeader + count * 4) return false;
    rgb.resize(count);
    for (size_t i = 0; i < count; ++i) rgb[i] = std::bit_cast<float>(readU32(data + kBucketHeader + i * 4));
    bucket = read;
    return true;
}

}  // namespace zdr
