// A small scene of our own for the stand-in renderers: diffuse spheres over a plane that carries
// a texture from a file, seen by a pinhole camera and lit by the sky. Each pixel takes a few
// samples from a generator seeded by the scene's seed, the frame and the pixel, so that any
// split of the image into buckets, over any number of servers, renders the same pixels.
// The scene travels as text (the scene stream) and changes as text too (change buffers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zdr {

struct StandInScene {
    struct Sphere {
        float center[3] = {0, 0, 0};
        float radius = 1;
        float albedo[3] = {0.8f, 0.8f, 0.8f};
    };
    int32_t width = 64, height = 48;
    int32_t samples = 8;  // per pixel
    int32_t bucket = 16;  // edge of a bucket in pixels
    uint32_t seed = 1;
    float sky[3] = {0.7f, 0.8f, 1.0f};
    std::string texturePath;  // a file of the client's: servers receive it as an asset
    std::vector<Sphere> spheres;

    // Lines "size W H", "samples N", "bucket N", "seed N", "sky R G B", "texture PATH" and
    // "sphere I X Y Z RADIUS R G B" (I: the sphere replaced, or the count to add one).
    std::string text() const;
    // Applies such lines over this scene; false at the first line it cannot read, which stops it.
    bool apply(const std::string& lines);
};

// A texture in binary PPM (P6, 8 bits), kept as linear floats.
struct StandInTexture {
    int32_t width = 0, height = 0;
    std::vector<float> rgb;

    bool load(const std::string& path);
    // A checker of two colours, cells pixels wide, written as binary PPM.
    static bool writeChecker(const std::string& path, int32_t size, int32_t cells, const uint8_t first[3],
                             const uint8_t second[3]);
};

struct Bucket {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Bucket& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// The scene's image cut into buckets, row by row.
std::vector<Bucket> imageBuckets(const StandInScene& scene);
// The bucket's pixels, RGB floats row by row. Without texture pixels the plane is grey.
void renderBucket(const StandInScene& scene, const StandInTexture& texture, int32_t frame,
                  const Bucket& bucket, float* rgb);

// The data request of a bucket (a kind of the stand-in renderers' own), 16 bytes like a frame's.
constexpr uint32_t kBucketRequestKind = 0x100;
std::vector<uint8_t> buildBucketRequest(int32_t frame);
bool readBucketRequest(const uint8_t* data, size_t length, int32_t& frame);
// The client's answer: the bucket to render.
std::vector<uint8_t> buildBucketAnswer(const Bucket& bucket);
bool readBucketAnswer(const uint8_t* data, size_t length, Bucket& bucket);
// The rendered bucket posted back as TM_DATA_RESULT of kBucketResultKind: the bucket, then its
// pixels. False unless the block holds exactly the pixels of a bucket of at most 256 x 256.
constexpr int32_t kBucketResultKind = 9;
std::vector<uint8_t> buildBucketResult(const Bucket& bucket, const float* rgb);
bool readBucketResult(const uint8_t* data, size_t length, Bucket& bucket, std::vector<float>& rgb);

}  // namespace zdr
