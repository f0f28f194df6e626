// The read-only view of one shading point that every texture map is evaluated against, and the
// records of its operations. Hosts implement IShadeContext; maps only read it. Light: no heavy
// header, so every map and every host may include it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/static_array.h"
#include "sources/VerrinLib/utility/byte_hash.h"
#include "sources/VerrinLib/utility/opaque_handle.h"

namespace Verrin {

class String;

struct Ray {
    PrecisePos origin;
    Dir direction;  // unit length
};

enum class RayType : uint8_t { Base = 0, Reflect = 1, Refract = 2, Direct = 3 };

// Maps compare only against these two codes; any other counts as neither.
enum class HitKind : uint8_t { Surface = 38, Environment = 93 };

// Every caller asks for mode 1.
enum class UnprojectPoint : int32_t { ImagePlane = 1 };

struct TraceQuery {
    PrecisePos origin;
    Dir direction;   // unit length
    float tMin = 0;  // where the search starts along the ray; 0 for a new ray
    float tMax = 0;
    float epsilon = 1e-6f;
    uint32_t lastWord = 0;
};

struct TraceHit {
    Dir normal;  // shading normal
    Dir geometricNormal;
    PrecisePos position;  // world space
    Rgb transmission;     // every component 0 or less: opaque
    OpaqueHandle object;
    const String* materialName = nullptr;
    float distance = 0;  // from the query's origin
};

// Maps keep this on the stack, so its capacity is fixed.
struct TraceHits {
    static constexpr int32_t kCapacity = 8;
    int32_t count = 0;  // 0 or less: nothing hit
    TraceHit entries[kCapacity];
};

// The name's hash, the same as the type system's type-name hash. The text pointer is always null
// from this library.
struct UserPropertyKey {
    const char16_t* text = nullptr;
    uint64_t hash = 0;
};

// The type-erased answer of getUserProperty: the first word points to the stored data.
enum class UserPropertyType : uint32_t { UInt64 = 0, UInt32 = 1, Rgb = 2, Records = 3 };
struct UserPropertyValue {
    const void* data = nullptr;
    UserPropertyType type = UserPropertyType::UInt64;
    uint32_t recordSize = 0;  // bytes of one record (Records)
    int64_t count = 1;        // values or records at data
};

// Host records that no map reads; their contents are the host's choice.
struct HitPrimitiveData {
    uint64_t words[2] = {0, 0};
};
struct HitDetails {
    float values[4] = {0, 0, 0, 0};
};

// The stages of the colour mapping that an inverse mapping may leave out.
enum class ColorMappingExclude : uint32_t {
    Exposure = 0x1,
    WhiteBalance = 0x2,
    GreenMagentaTint = 0x4,
    Saturation = 0x8,
    Reinhard = 0x10,
    Filmic = 0x20,
    Contrast = 0x40,
    Lut = 0x80,
    Tint = 0x100,
    SrgbConversion = 0x200,
    Curves = 0x400,
    AdvancedFilmic = 0x800,
    ToneCurve = 0x1000,
    AcesOt = 0x2000,
};
// Every stage left out: nothing is undone, and callers skip the call.
constexpr Flags<ColorMappingExclude> kExcludeAllColorMapping{0x3fffu, 0};

// The name-key hash of user-property names over the name's bytes (for UTF-16 names the bytes of
// the text, low byte first): the type system's type-name hash, so both always agree.
constexpr uint64_t stringHash64(const char* bytes, std::size_t length) noexcept {
    return hashBytes(bytes, length);
}
constexpr uint64_t stringHash64(const char* zeroTerminated) noexcept {
    return hashZeroTerminated(zeroTerminated);
}
inline UserPropertyKey userPropertyKey(const char* name) noexcept { return {nullptr, stringHash64(name)}; }

// Packed mesh values of a geometry, as long as the geometry lives.
template <class T>
struct MeshDataView {
    const T* data = nullptr;
    int64_t count = 0;
};

// What getInstance answers: the host's source of the hit geometry's mesh data. Normals are
// three floats each, like the positions.
class IMeshDataSource {
public:
    virtual MeshDataView<CompressedPos> getPackedPositions() const = 0;
    virtual MeshDataView<CompressedPos> getPackedNormals() const = 0;

protected:
    ~IMeshDataSource() = default;
};

// Positions: 0 world, 1 the hit object's space, 2 as 0. Normals: 0 geometric, 1 shading, 2 the
// wireframe variant. Ids: 0 primitive, 1 sub-primitive, 2 mesh component, 3 polygon, 4 material
// id, 5 material G-buffer id, 6 decal, 7 material type, 8 primitive type.
class IShadeContext {
public:
    virtual void* getNativeHandle() const = 0;
    virtual Ray getRay() const = 0;
    virtual RayType getRayType() const = 0;
    virtual int getRayDepth() const = 0;
    virtual Rgb getPathThroughput() const = 0;
    virtual bool isMaterialPreview() const = 0;
    virtual bool isScenelessPreview() const = 0;
    virtual HitKind getHitKind() const = 0;
    virtual bool isBackFace() const = 0;
    virtual PrecisePos getPosition(int space) const = 0;
    virtual Pos getDefaultUvw() const = 0;
    virtual Dir getNormal(int kind) const = 0;
    virtual Pos getBarycentrics() const = 0;
    virtual Optional<int64_t> getId(int kind) const = 0;
    virtual Optional<StaticArray<PrecisePos, 3>> getHitTriangle() const = 0;
    virtual Optional<HitPrimitiveData> getHitPrimitiveData() const = 0;
    virtual Matrix33 getBumpBase(int channel) const = 0;
    virtual Pos getUvw(int channel) const = 0;
    virtual Dir getDUvw(int channel) const = 0;
    virtual float getIor() const = 0;
    virtual void traceRay(const TraceQuery& query, TraceHits& hits) const = 0;
    virtual Rgb getColorWeight() const = 0;
    virtual bool isTextureFilteringEnabled() const = 0;
    virtual Vector2 unprojectPoint(const Optional<PrecisePos>& point, UnprojectPoint mode) const = 0;
    virtual float getPixelFootprint(const Optional<PrecisePos>& point, float factor) const = 0;
    virtual const String& getMaterialName() const = 0;
    virtual HitDetails getHitDetails() const = 0;
    virtual AffineTm getWorldToObjectTransform() const = 0;
    virtual AffineTm getObjectToWorldTransform() const = 0;
    virtual BoundingBox<Pos> getObjectBbox() const = 0;
    virtual OpaqueHandle getHitObject() const = 0;
    // The hit Brevik::IGeometryObject, or null; never an Entity.
    virtual const void* getGeometry() const = 0;
    virtual const IMeshDataSource* getInstance() const = 0;
    virtual AffineTm getWorldToCameraTransform() const = 0;
    virtual AffineTm getCameraToWorldTransform() const = 0;
    virtual float getMotionVector() const = 0;
    virtual PrecisePos getCameraPosition() const = 0;
    virtual float getPositionDerivative() const = 0;
    virtual Vector2 generateRandom2() const = 0;
    virtual Pixel getImageSize() const = 0;
    virtual BoundingBox<Pos> getSceneBbox() const = 0;
    virtual Rgb colorUnMap(const Rgb& color, Flags<ColorMappingExclude> exclude) const = 0;
    virtual const UserPropertyValue* getUserProperty(const UserPropertyKey& key) const = 0;

protected:
    ~IShadeContext() = default;
};

// Every operation of IShadeContext, declared as an override: for a context that answers them
// all in its own source.
#define KESTRIX_SHADE_CONTEXT_OPERATIONS                                                           \
    void* getNativeHandle() const override;                                                        \
    Ray getRay() const override;                                                                   \
    RayType getRayType() const override;                                                           \
    int getRayDepth() const override;                                                              \
    Rgb getPathThroughput() const override;                                                        \
    bool isMaterialPreview() const override;                                                       \
    bool isScenelessPreview() const override;                                                      \
    HitKind getHitKind() const override;                                                           \
    bool isBackFace() const override;                                                              \
    PrecisePos getPosition(int space) const override;                                              \
    Pos getDefaultUvw() const override;                                                            \
    Dir getNormal(int kind) const override;                                                        \
    Pos getBarycentrics() const override;                                                          \
    Optional<int64_t> getId(int kind) const override;                                              \
    Optional<StaticArray<PrecisePos, 3>> getHitTriangle() const override;                          \
    Optional<HitPrimitiveData> getHitPrimitiveData() const override;                               \
    Matrix33 getBumpBase(int channel) const override;                                              \
    Pos getUvw(int channel) const override;                                                        \
    Dir getDUvw(int channel) const override;                                                       \
    float getIor() const override;                                                                 \
    void traceRay(const TraceQuery& query, TraceHits& hits) const override;                        \
    Rgb getColorWeight() const override;                                                           \
    bool isTextureFilteringEnabled() const override;                                               \
    Vector2 unprojectPoint(const Optional<PrecisePos>& point, UnprojectPoint mode) const override; \
    float getPixelFootprint(const Optional<PrecisePos>& point, float factor) const override;       \
    const String& getMaterialName() const override;                                                \
    HitDetails getHitDetails() const override;                                                     \
    AffineTm getWorldToObjectTransform() const override;                                           \
    AffineTm getObjectToWorldTransform() const override;                                           \
    BoundingBox<Pos> getObjectBbox() const override;                                               \
    OpaqueHandle getHitObject() const override;                                                    \
    const void* getGeometry() const override;                                                      \
    const IMeshDataSource* getInstance() const override;                                           \
    AffineTm getWorldToCameraTransform() const override;                                           \
    AffineTm getCameraToWorldTransform() const override;                                           \
    float getMotionVector() const override;                                                        \
    PrecisePos getCameraPosition() const override;                                                 \
    float getPositionDerivative() const override;                                                  \
    Vector2 generateRandom2() const override;                                                      \
    Pixel getImageSize() const override;                                                           \
    BoundingBox<Pos> getSceneBbox() const override;                                                \
    Rgb colorUnMap(const Rgb& color, Flags<ColorMappingExclude> exclude) const override;           \
    const UserPropertyValue* getUserProperty(const UserPropertyKey& key) const override

}  // namespace Verrin
