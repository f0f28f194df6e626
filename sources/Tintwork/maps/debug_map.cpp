/*
 * Turns one chosen piece of shading data into a colour. Preparation copies the mode and the UVW
 * channel from the properties into members, and evaluation reads only those, so a changed property
 * shows after the next preparation. Colour and mono evaluation both go through colorOf, which
 * picks the data by mode; the mono value is the mean of the three channels. Ids are hashed into
 * colours, while many measured values are passed on unscaled and may be negative or above 1.
 */
#include "sources/Tintwork/maps/debug_map.h"

#include <cmath>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/maps/misc_maps.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin {

namespace {

const EntityRegistration<DebugMap> s_debugMapClass;

// The numbers must match DebugMap::Mode. A new mode needs a row here, an enumerator and a case in
// colorOf; without the case, evaluating it ends in the exception there.
const GenericEnumItem s_modeItems[] = {
    {0, StringView(u"primitiveType")},
    {1, StringView(u"meshComponent")},
    {2, StringView(u"materialId")},
    {3, StringView(u"primitiveId")},
    {4, StringView(u"sourceNode")},
    {5, StringView(u"dUvw")},
    {6, StringView(u"absDUvw")},
    {7, StringView(u"pixelToWorld")},
    {8, StringView(u"worldPosition")},
    {9, StringView(u"shadingNormal")},
    {10, StringView(u"geometryNormal")},
    {11, StringView(u"dotProductShading")},
    {12, StringView(u"zDepth")},
    {13, StringView(u"backsideHit")},
    {14, StringView(u"tangent")},
    {15, StringView(u"objectSpaceNormal")},
    {16, StringView(u"objectGradient")},
    {17, StringView(u"wireColor")},
    {18, StringView(u"uvw")},
    {19, StringView(u"subPrimitiveId")},
    {20, StringView(u"materialType")},
};

constexpr float kThird = 1.0f / 3.0f;

Rgb grey(float g) { return Rgb{g, g, g, 0}; }
// Brings components from -1..1 into 0..1, so -1 gives 0, 0 gives 0.5 and 1 gives 1.
Rgb halfShifted(const Dir& n) { return Rgb{(n.x + 1) * 0.5f, (n.y + 1) * 0.5f, (n.z + 1) * 0.5f, 0}; }
// A position difference in double precision, then in floats.
Dir difference(const PrecisePos& to, const PrecisePos& from) {
    // Far from the origin floats are too coarse to subtract: near 1e7 their spacing is 1, and a
    // difference of 0.25 would be lost if the positions were rounded first.
    return Dir{float(to.x - from.x), float(to.y - from.y), float(to.z - from.z), 0};
}
// The fallback is hashed like a real id, so with fallback 0 a missing id and id 0 share a colour.
Rgb idColorOr(const Optional<int64_t>& id, int64_t fallback) {
    return DebugMap::idColor(uint64_t(id ? *id : fallback));
}

// A missing type and -1 are both red; grey marks a number without a colour of its own.
Rgb primitiveTypeColor(const Optional<int64_t>& type) {
    if (!type) return Rgb{1, 0, 0, 0};
    switch (*type) {
        case 0:
            return Rgb{0, 1, 0, 0};
        case 1:
            return Rgb{0, 0, 1, 0};
        case 2:
            return Rgb{1, 1, 0, 0};
        case 3:
            return Rgb{1, 0, 1, 0};
        case 4:
            return Rgb{0, 1, 1, 0};
        case -1:
            return Rgb{1, 0, 0, 0};
        default:
            return grey(0.5f);
    }
}

// The material name's UTF-16 units as bytes, low byte first, up to its first zero unit.
uint64_t materialNameHash(const String& name) {
    // Each unit is chained on the hash so far, and an empty name gives the starting value.
    // Splitting units by shifts keeps the result independent of the machine's byte order: u"A"
    // adds 0x41, then 0x00.
    uint64_t h = byteHashBasis;
    for (const char16_t* unit = name.text(); *unit; ++unit) {
        const char bytes[2] = {char(uint8_t(*unit & 0xff)), char(uint8_t(*unit >> 8))};
        h = hashBytes(bytes, 2, h);
    }
    return h;
}

// The shading normal in object space: through the transpose of the inverse of the linear part
// of the world-to-object transform.
Dir objectSpaceNormal(const IShadeContext& context) {
    const Dir n = context.getNormal(1);
    // Normals need the inverse transpose to stay perpendicular under uneven scaling. For an object
    // stretched by 2 in x, the inverse holds 2 there, so (0.6, 0.8, 0) becomes (1.2, 0.8, 0) and,
    // normalised, about (0.83, 0.55, 0). Taking dot products with columns instead of rows does the
    // transposing.
    const AffineTm inv = inverse(context.getWorldToObjectTransform());
    const auto column = [&](int i) {
        const auto lane = [&](const Float4& row) { return i == 0 ? row.x : i == 1 ? row.y : row.z; };
        return lane(inv.rows[0]) * n.x + lane(inv.rows[1]) * n.y + lane(inv.rows[2]) * n.z;
    };
    return normaliseByDivision(Dir{column(0), column(1), column(2), 0});
}

}  // namespace

KESTRIX_ENTITY_CLASS(DebugMap, s_debugMapClass)

EnumItems getEnumItems(DebugMap::Mode) { return EnumItems(s_modeItems); }

DebugMap::Data::Data() {
    registerEnumProperty(mode, u"mode", Mode::PrimitiveType);
    registerProperty(uvwChannel, u"uvwChannel", int32_t{0});
}

Rgb DebugMap::idColor(uint64_t id) noexcept {
    char bytes[8];
    // Written out low byte first, so an id has the same colour whatever the machine's byte order.
    for (int i = 0; i < 8; ++i) bytes[i] = char(uint8_t(id >> (8 * i)));
    const uint64_t h = stringHash64(bytes, 8);
    constexpr float kByte = 1.0f / 255.0f;
    // Dividing by 255 lets a byte of 0xff reach exactly the full range: low bytes ff, 80, 00 give
    // 1, about 0.5 and 0.
    return Rgb{float(h & 0xff) * kByte, float((h >> 8) & 0xff) * kByte, float((h >> 16) & 0xff) * kByte, 0};
}

void DebugMap::prepareForRendering() const {
    const GenericDataObject& data = *getData();
    m_mode = readProperty<Mode>(data, u"mode");
    m_uvwChannel = readProperty<int32_t>(data, u"uvwChannel");
}

// Read from the property and not from m_uvwChannel, which may be out of date until the next
// preparation.
Optional<int> DebugMap::getUsedMapChannel() const { return readProperty<int32_t>(*getData(), u"uvwChannel"); }

Rgb DebugMap::colorOf(const IShadeContext& context) const {
    // Tested before the mode, so no surface data is asked for when there is no surface.
    if (context.getHitKind() != HitKind::Surface) return Rgb{};
    switch (m_mode) {
        case Mode::PrimitiveType:
            return primitiveTypeColor(context.getId(8));
        case Mode::MeshComponent: {
            const Optional<int64_t> component = context.getId(2);
            return component ? idColor(uint64_t(*component)) : Rgb{1, 0, 0, 0};
        }
        case Mode::MaterialId:
            return idColor(materialNameHash(context.getMaterialName()));
        case Mode::PrimitiveId:
            return idColorOr(context.getId(0), 0);
        case Mode::SourceNode:
            // The handle's word is hashed as it is, so a handle that holds an address can change
            // colour from run to run.
            return idColor(uint64_t(reinterpret_cast<uintptr_t>(context.getHitObject().value)));
        case Mode::DUvw: {
            const Dir d = context.getDUvw(m_uvwChannel);
            return Rgb{d.x, d.y, d.z, 0};
        }
        case Mode::AbsDUvw: {
            const Dir d = context.getDUvw(m_uvwChannel);
            return grey(std::sqrt(dot(d, d)));
        }
        case Mode::PixelToWorld: {
            // The blue channel is the logarithm of f + 1 to base 20.
            const float f = context.getPixelFootprint(nullOptional, 3);
            // The factor is 1 / ln 20. A footprint of 19 gives red 19, green 0.19 and blue 1, so
            // the three channels cover very different sizes.
            return Rgb{f, f * 0.01f, std::log(f + 1) * 0.33380818f, 0};
        }
        case Mode::WorldPosition: {
            const PrecisePos p = context.getPosition(0);
            return Rgb{float(p.x), float(p.y), float(p.z), 0};
        }
        case Mode::ShadingNormal:
            return halfShifted(context.getNormal(1));
        case Mode::GeometryNormal:
            return halfShifted(context.getNormal(0));
        case Mode::DotProductShading: {
            const Dir v =
                normaliseByDivision(difference(context.getCameraPosition(), context.getPosition(0)));
            // The absolute value makes a normal facing away from the camera as bright as one
            // facing it.
            return grey(std::fabs(dot(context.getNormal(1), v)));
        }
        case Mode::ZDepth: {
            // The straight-line distance to the camera, not the depth along its viewing axis.
            const Dir d = difference(context.getCameraPosition(), context.getPosition(0));
            return grey(std::sqrt(dot(d, d)));
        }
        case Mode::BacksideHit:
            return context.isBackFace() ? grey(1) : Rgb{};
        case Mode::Tangent: {
            const Matrix33 base = context.getBumpBase(m_uvwChannel);
            const Dir t = normaliseByDivision(columnOf(base, 0));
            return Rgb{t.x, t.y, t.z, 0};
        }
        case Mode::ObjectSpaceNormal: {
            const Dir n = objectSpaceNormal(context);
            // Blue runs the other way from the other normal modes: a normal of (0, 0, 1) gives
            // blue 0, and (0, 0, -1) gives 1.
            return Rgb{(n.x + 1) * 0.5f, (n.y + 1) * 0.5f, (1 - n.z) * 0.5f, 0};
        }
        case Mode::ObjectGradient: {
            const Pos d = context.getDefaultUvw();
            return Rgb{1 - d.x, d.y, 1 - d.z, 0};
        }
        case Mode::WireColor: {
            const UserPropertyValue* wire = context.getUserProperty(userPropertyKey(kWireColorProperty));
            // The data is untyped, so the type must be checked before the cast below. A missing
            // property, another type or null data gives black.
            if (!wire || wire->type != UserPropertyType::Rgb || !wire->data) return Rgb{};
            const Rgb c = *static_cast<const Rgb*>(wire->data);
            return Rgb{c.x, c.y, c.z, 0};
        }
        case Mode::Uvw: {
            const Pos w = context.getUvw(m_uvwChannel);
            return Rgb{w.x, w.y, w.z, 0};
        }
        case Mode::SubPrimitiveId:
            return idColorOr(context.getId(1), 0);
        case Mode::MaterialType:
            // The fallback is -1 here, so a missing id is not mistaken for id 0.
            return idColorOr(context.getId(7), -1);
    }
    // Every case returns, so only a mode value outside the enumeration gets here. Leaving out a
    // default label lets compilers warn when a new mode has no case.
    Detail::throwStopException("sources/Tintwork/maps/DebugMap", 264);
}

RgbAlpha DebugMap::evalColorImpl(const IShadeContext& context, MapCache*) const {
    const Rgb c = colorOf(context);
    // Alpha is 1 even where colorOf gives black for a point that is not on a surface.
    return RgbAlpha{c.x, c.y, c.z, 1};
}

MonoAlpha DebugMap::evalMonoImpl(const IShadeContext& context, MapCache*) const {
    const Rgb c = colorOf(context);
    return MonoAlpha{c.x * kThird + c.y * kThird + c.z * kThird, 1};
}

// No mode bends the normal.
Dir DebugMap::evalBumpImpl(const IShadeContext&, MapCache*) const { return Dir{}; }

}  // namespace Verrin
