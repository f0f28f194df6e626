// The light types the import knows, keyed by plugin type name: each gives the light kind, the
// mesh its instance uses and the conversion of its own parameters. A type missing from the
// table is imported with the common parameters only, and reported.
#pragma once

#include <cstdint>

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class LightEx;
class LightImportContext;
class Scene;
struct LightAnimBinding;

// The instance an area light owns in the top-level structure.
enum class LightShape : uint8_t { None, UnitRectangle, UnitSphere, OwnMesh };

enum LightTypeFlags : uint32_t {
    kLightTypeSun = 1,  // colour from "filter_color", intensity from "intensity_multiplier"
    kLightTypeIes = 2,  // intensity and units from the IES profile
};

// The working record of one light's import.
struct LightConversion {
    Scene& scene;
    LightEx& light;
    TsUtils::ZelkPlugin* plugin;
    LightImportContext& context;
    const LightAnimBinding& binding;
};

struct LightTypeInfo {
    const char* typeName;
    int32_t kind;
    uint32_t flags;
    LightShape shape;
    void (*convert)(LightConversion& c);
};

// The entry of a plugin type, or null.
const LightTypeInfo* findLightType(const char* typeName);

// Sphere lights are built with at least 3 and at most this many segments.
constexpr int32_t kMaxSphereSegments = 256;
// The segment count of a sphere light's unit sphere: its "sphere_segments", kept within
// 3 .. kMaxSphereSegments.
int32_t sphereLightSegments(TsUtils::ZelkPlugin* plugin);

}  // namespace nebx
