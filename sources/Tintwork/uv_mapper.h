// The UV mapper: turns a shading point into a UVW coordinate and a UVW footprint for the texture
// maps, from a mesh channel, the world or object position or an environment projection of the
// ray, through the placement transform of the standard UV generator. The static bump frame is
// here so that shade contexts that override UVWs build their frame the same way the mapper does.
//
// Several maps may hold one mapper: prepare runs once under the mapper's own lock, so that a
// second map's preparation never rewrites what the first map's threads are reading.
#pragma once

#include <atomic>
#include <cstdint>

#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/static_array.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class IShadeContext;

class TINTWORK_API UvMapper final : public Entity {
public:
    enum class WrapMode : int32_t { NoTiling = 0, Repeat = 1, Mirror = 2, Clamp = 3 };
    enum class Mode : int32_t { Uvw = 0, World = 1, Local = 2, ForceEnviro = 3 };
    enum class EnviroMapping : int32_t { Spherical = 0, Screen = 1, Dome = 2, Cross = 3, MirrorBall = 4 };
    enum class UvPlaneSelection : int32_t { Uv = 0, Vw = 1, Wu = 2 };

    // The placement of the standard UV generator.
    struct TINTWORK_API UvMapping {
        DataObjects::DataObject<UvMapping> group;
        DataObjects::Property<WrapMode> wrapU;
        DataObjects::Property<WrapMode> wrapV;
        DataObjects::Property<Dir> offset;
        DataObjects::Property<Dir> rotation;  // radians about x, y, z
        DataObjects::Property<Dir> scale;
        DataObjects::Property<bool> isOffsetScaled;
        DataObjects::Property<bool> useRealWorldScale;
        DataObjects::Property<bool> forceRotationAroundOrigin;
        DataObjects::Property<Matrix33> enviroTransform;
        DataObjects::Property<float> rotateEnviro;
        DataObjects::Property<int32_t> uvwMapChannel;
        DataObjects::Property<UvPlaneSelection> uvPlaneSelection;
        UvMapping();

        // Composed once per preparation; rows of (linear part, translation).
        AffineTm compute3dsMaxStdUvGenTransform() const;
    };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<EnviroMapping> enviroMode;
        DataObjects::Property<UvMapping> mapping;
        DataObjects::Property<Mode> mode;
        DataObjects::Property<float> blur;
        DataObjects::Property<Pos> dome_origin;
        DataObjects::Property<float> dome_radius;
        DataObjects::Property<float> dome_cameraHeight;
        Data();
    };

    // The working values that evaluation reads; NaN and channel -1 until the first prepare.
    struct Prepared {
        EnviroMapping enviroMode = EnviroMapping::Spherical;
        Mode mode = Mode::Uvw;
        float blur = kNan;
        Pos domeOrigin{kNan, kNan, kNan, 0};
        float domeRadius = kNan;
        float domeCameraHeight = kNan;
        AffineTm uvwTransform;
        WrapMode wrapU = WrapMode::Repeat;
        WrapMode wrapV = WrapMode::Repeat;
        int32_t mapChannel = -1;
        Matrix33 enviroTransform;
        float enviroRotation = kNan;
    };

    UvMapper();
    ~UvMapper() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // Copies the data into the working values, the first time only: later calls (from every
    // other map that holds this mapper) return at once.
    void prepare() const;
    bool isPrepared() const noexcept { return m_prepared.load(std::memory_order_acquire); }
    const Prepared& prepared() const noexcept { return m_state; }

    // UVW of the shading point (fourth component 0); no allocation, no lock.
    Pos computeUvw(const IShadeContext& context) const;
    // Its footprint in UVW space, non-negative, times blur / 2.
    Dir computeDUvw(const IShadeContext& context) const;

    // The coordinate folded back by the wrap mode; nothing when it lies outside under NoTiling
    // (NaN included). A mode outside the four throws the stop exception.
    static Optional<float> wrapCoordinate(float x, WrapMode mode);
    // The ray's exit position in the image at the given distance, clamped to [0.001, 0.999].
    static Vector2 computeScreenEnviroUv(const IShadeContext& context, float distance);

    // Columns tangent, bitangent and normal of the triangle's UV parameterisation (not
    // normalised), the tangent and bitangent negated when flipped; for degenerate UVWs an
    // orthonormal frame about the normal.
    static Matrix33 bumpBase(const Dir& normal, const StaticArray<Pos, 3>& positions,
                             const StaticArray<Pos, 3>& uvws, bool flip);
    // Normalised dP/du, dP/dv, dP/dw of the triangle's full UVW parameterisation; the fallback
    // frame of bumpBase for degenerate UVWs.
    static Matrix33 generalizedBumpBase(const Dir& normal, const StaticArray<Pos, 3>& positions,
                                        const StaticArray<Pos, 3>& uvws, bool flip);
    // The length of the world-space gradient of each UVW component; zero for a zero-area triangle.
    static Dir computeTriangleDUvw(const StaticArray<Pos, 3>& positions, const StaticArray<Pos, 3>& uvws);

private:
    static constexpr float kNan = __builtin_nanf("");

    Optional<Dir> domeDirection(const Pos& origin, const Dir& d, bool* sphereHit, Dir* hit) const;

    mutable Prepared m_state;
    mutable std::atomic<bool> m_prepared{false};
    mutable Mutex m_prepareMutex;
};

TINTWORK_API EnumItems getEnumItems(UvMapper::WrapMode);
TINTWORK_API EnumItems getEnumItems(UvMapper::Mode);
TINTWORK_API EnumItems getEnumItems(UvMapper::EnviroMapping);
TINTWORK_API EnumItems getEnumItems(UvMapper::UvPlaneSelection);

}  // namespace Verrin
