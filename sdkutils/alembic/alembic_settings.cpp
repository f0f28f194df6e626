/*
 * Carries a versioned parameter record over into the file's settings and gives channel names
 * stable numbers, so that voxels can refer to names by number.
 */
#include "sdkutils/alembic/alembic_settings.h"

#include <cmath>

void applyParams(AlembicSettings& s, const AlembicParams& p) {
    // Version blocks add up, and a skipped field keeps its earlier value: 0x104 (260) takes
    // instancing but leaves velocityScale.
    s.sortByName = p.sortByName;
    s.meshFlags = p.meshFlags;
    if (p.version >= 0x102) s.velocityName = p.velocityName;
    if (p.version >= 0x103) {
        s.previewText = p.previewText;
        s.subdivEnable = p.subdivEnable;
        s.subdivSettings = p.subdivSettings;
    }
    if (p.version >= 0x104) s.instancing = p.instancing;
    if (p.version >= 0x105) {
        s.velocityScale = p.velocityScale;
        // Only ever switched on here; a later scale of 1 leaves it set.
        if (std::fabs(p.velocityScale) > 1.0f) s.boundsFlags = 1;
    }
    if (p.version >= 0x106) {
        s.motionBlur = p.motionBlur;
        s.motionSteps = p.motionSteps;
        s.shutterLength = p.shutterLength;
        s.shutterCenter = p.shutterCenter;
    }
    if (p.version >= 0x107) s.hairPadBounds = p.hairPadBounds;
    if (p.version >= 0x108) s.alembicMode = p.alembicMode;
    if (p.version >= 0x109) s.motionSource = p.motionSource;
    // The versions are hexadecimal: 0x110 is 272, not the successor of 0x109 (265).
    if (p.version >= 0x110) s.objectFlags = p.objectFlags;
    if (p.version >= 0x111) s.visibilityCheck = p.visibilityCheck;
    if (p.version >= 0x112) s.particleNormals = p.particleNormals;
    if (p.frameOffsetOut) *p.frameOffsetOut = s.frameOffset;
}

int32_t ChannelNameRegistry::registerName(const TsUtils::CharString& name, int32_t base) {
    const uint32_t at = index.find(name.c_str());
    // The capacity as position means absent. A known name ignores base.
    if (at != index.capacity()) return index.valueAt(at);
    // Taken before names grows: base 3 with two names gives 5.
    const int32_t number = base + names.count();
    index.insert(name.c_str(), number);
    names.add(name);
    return number;
}

int32_t ChannelNameRegistry::find(const char* name) const {
    if (!name || !*name) return -1;
    const uint32_t at = index.find(name);
    return at == index.capacity() ? -1 : index.valueAt(at);
}
