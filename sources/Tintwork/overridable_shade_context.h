// Decorators of a shade context: OverridableShadeContext forwards every operation to the context
// it wraps (but answers null for the native handle), and subclasses change a few answers so that
// a map evaluates its sub-maps as if at another UVW, position or ray. They live on the stack of
// one evaluation, wrap the context the map received and own nothing; sub-maps evaluated through
// one get a fresh MapCache.
#pragma once

#include "sources/Tintwork/shade_context.h"
#include "sources/Tintwork/tintwork_api.h"

namespace Verrin {

class TINTWORK_API OverridableShadeContext : public IShadeContext {
public:
    explicit OverridableShadeContext(const IShadeContext& wrapped) noexcept : m_wrapped(&wrapped) {}
    OverridableShadeContext(const OverridableShadeContext&) = default;
    virtual ~OverridableShadeContext();

    const IShadeContext& wrapped() const noexcept { return *m_wrapped; }

    void* getNativeHandle() const override { return nullptr; }
    Ray getRay() const override { return m_wrapped->getRay(); }
    RayType getRayType() const override { return m_wrapped->getRayType(); }
    int getRayDepth() const override { return m_wrapped->getRayDepth(); }
    Rgb getPathThroughput() const override { return m_wrapped->getPathThroughput(); }
    bool isMaterialPreview() const override { return m_wrapped->isMaterialPreview(); }
    bool isScenelessPreview() const override { return m_wrapped->isScenelessPreview(); }
    HitKind getHitKind() const override { return m_wrapped->getHitKind(); }
    bool isBackFace() const override { return m_wrapped->isBackFace(); }
    PrecisePos getPosition(int space) const override { return m_wrapped->getPosition(space); }
    Pos getDefaultUvw() const override { return m_wrapped->getDefaultUvw(); }
    Dir getNormal(int kind) const override { return m_wrapped->getNormal(kind); }
    Pos getBarycentrics() const override { return m_wrapped->getBarycentrics(); }
    Optional<int64_t> getId(int kind) const override { return m_wrapped->getId(kind); }
    Optional<StaticArray<PrecisePos, 3>> getHitTriangle() const override {
        return m_wrapped->getHitTriangle();
    }
    Optional<HitPrimitiveData> getHitPrimitiveData() const override {
        return m_wrapped->getHitPrimitiveData();
    }
    Matrix33 getBumpBase(int channel) const override { return m_wrapped->getBumpBase(channel); }
    Pos getUvw(int channel) const override { return m_wrapped->getUvw(channel); }
    Dir getDUvw(int channel) const override { return m_wrapped->getDUvw(channel); }
    float getIor() const override { return m_wrapped->getIor(); }
    void traceRay(const TraceQuery& query, TraceHits& hits) const override {
        m_wrapped->traceRay(query, hits);
    }
    Rgb getColorWeight() const override { return m_wrapped->getColorWeight(); }
    bool isTextureFilteringEnabled() const override { return m_wrapped->isTextureFilteringEnabled(); }
    float getPixelFootprint(const Optional<PrecisePos>& point, float factor) const override {
        return m_wrapped->getPixelFootprint(point, factor);
    }
    const String& getMaterialName() const override { return m_wrapped->getMaterialName(); }
    HitDetails getHitDetails() const override { return m_wrapped->getHitDetails(); }
    AffineTm getWorldToObjectTransform() const override { return m_wrapped->getWorldToObjectTransform(); }
    AffineTm getObjectToWorldTransform() const override { return m_wrapped->getObjectToWorldTransform(); }
    OpaqueHandle getHitObject() const override { return m_wrapped->getHitObject(); }
    const void* getGeometry() const override { return m_wrapped->getGeometry(); }
    const IMeshDataSource* getInstance() const override { return m_wrapped->getInstance(); }
    AffineTm getWorldToCameraTransform() const override { return m_wrapped->getWorldToCameraTransform(); }
    AffineTm getCameraToWorldTransform() const override { return m_wrapped->getCameraToWorldTransform(); }
    float getMotionVector() const override { return m_wrapped->getMotionVector(); }
    PrecisePos getCameraPosition() const override { return m_wrapped->getCameraPosition(); }
    float getPositionDerivative() const override { return m_wrapped->getPositionDerivative(); }
    const UserPropertyValue* getUserProperty(const UserPropertyKey& key) const override {
        return m_wrapped->getUserProperty(key);
    }

protected:
    Vector2 unprojectPoint(const Optional<PrecisePos>& point, UnprojectPoint mode) const override;
    BoundingBox<Pos> getObjectBbox() const override;
    Vector2 generateRandom2() const override;
    Pixel getImageSize() const override;
    BoundingBox<Pos> getSceneBbox() const override;
    Rgb colorUnMap(const Rgb& color, Flags<ColorMappingExclude> exclude) const override;

private:
    const IShadeContext* m_wrapped;
};

// Answers one UVW and one footprint for every channel; with rebuildBumpBase set, the bump frame
// of the given triangle about the wrapped context's shading normal.
class TINTWORK_API OverridableUvwShadeContext : public OverridableShadeContext {
public:
    explicit OverridableUvwShadeContext(const IShadeContext& wrapped) noexcept
        : OverridableShadeContext(wrapped) {}
    ~OverridableUvwShadeContext() override;

    Pos getUvw(int) const override { return uvw; }
    Dir getDUvw(int) const override { return dUvw; }
    Matrix33 getBumpBase(int channel) const override;

    Pos uvw;
    Dir dUvw;
    // Filled only when rebuildBumpBase is set.
    StaticArray<Pos, 3> trianglePositions{};
    StaticArray<Pos, 3> triangleUvws{};
    bool rebuildBumpBase = false;
};

// Widens the UVW footprint by a factor, in every component, for every channel.
class TINTWORK_API BlurringShadeContext final : public OverridableShadeContext {
public:
    BlurringShadeContext(const IShadeContext& wrapped, float factor) noexcept
        : OverridableShadeContext(wrapped), factor(factor) {}
    ~BlurringShadeContext() override;

    Dir getDUvw(int channel) const override { return wrapped().getDUvw(channel) * factor; }

    float factor;
};

// One displaced sample of a finite-difference bump: UVW, position, ray direction and image
// position moved together by the offsets; the footprint is the UVW step itself.
class TINTWORK_API BumpConverterShadeContext final : public OverridableShadeContext {
public:
    explicit BumpConverterShadeContext(const IShadeContext& wrapped) noexcept
        : OverridableShadeContext(wrapped) {}
    ~BumpConverterShadeContext() override;

    // The direction normalised after the offset.
    Ray getRay() const override;
    // Spaces 0 and 2 add the offset, space 1 the offset turned into object space; any other space
    // throws the stop exception.
    PrecisePos getPosition(int space) const override;
    Pos getUvw(int channel) const override;
    Dir getDUvw(int channel) const override;
    Vector2 unprojectPoint(const Optional<PrecisePos>& point, UnprojectPoint mode) const override;

    Float4 uvwOffset;
    Dir positionOffset;
    Dir directionOffset;
    Vector2 imageOffset;
};

}  // namespace Verrin
