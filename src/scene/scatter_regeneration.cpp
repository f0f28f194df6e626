// The scene update's first step: the scatter objects whose result is stale generate their
// instances again, so that the acceleration-structure update of the same frame builds them.
#include <bit>
#include <algorithm>
#include <exception>
#include <vector>

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "sources/ScatterCore/scatter_core.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "src/properties/property.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/scatter_object.h"
#include "src/scene/scatter_property_bridge.h"
#include "src/scene/scatter_regeneration.h"
#include "src/scene/scatter_target_triangles.h"
#include "src/scene/scene.h"
#include "src/scene/scene_node_pool.h"
#include "src/scene/scene_services.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

ScatterCoreFactory g_coreFactory = nullptr;

constexpr uint32_t kSkippedMaterialBits = 0x01000000u | kMaterialLocked;

float component(const TsUtils::Vector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

ScatterTransform scatterTransformOf(const Transform& t) {
    ScatterTransform s;
    for (int i = 0; i < 3; ++i) {
        s.x[i] = component(t.m.col[0], i);
        s.y[i] = component(t.m.col[1], i);
        s.z[i] = component(t.m.col[2], i);
        s.t[i] = component(t.offs, i);
    }
    return s;
}

float floatOf(const Property* p) { return p ? p->value().asFloat() : 0.0f; }

// The core scatters about +Z: its normal alignment, its "World" slope and its turns about the
// surface normal take Z as up. A Y-up scene (a glTF's) is handed to it turned a quarter about X,
// +Y onto +Z, and its copies are turned back, so that they stand along +Y as they do along +Z.
Verrin::AffineTm toScatterFrame(const Verrin::AffineTm& tm, bool yUp) {
    if (!yUp) return tm;
    Verrin::AffineTm out = tm;
    out.rows[1] = tm.rows[2] * -1.0f;
    out.rows[2] = tm.rows[1];
    return out;
}

Verrin::AffineTm fromScatterFrame(const Verrin::AffineTm& tm, bool yUp) {
    if (!yUp) return tm;
    Verrin::AffineTm out = tm;
    out.rows[1] = tm.rows[2];
    out.rows[2] = tm.rows[1] * -1.0f;
    return out;
}

}  // namespace

void setScatterCoreFactoryForTesting(ScatterCoreFactory factory) { g_coreFactory = factory; }

Verrin::AffineTm affineFromTransform(const Transform& t) {
    Verrin::AffineTm tm;
    for (int i = 0; i < 3; ++i)
        tm.rows[i] = Verrin::Float4{component(t.m.col[0], i), component(t.m.col[1], i),
                                    component(t.m.col[2], i), component(t.offs, i)};
    return tm;
}

Transform transformFromAffine(const Verrin::AffineTm& tm) {
    Transform t;
    const auto column = [&](int c) {
        const auto lane = [&](int i) {
            const Verrin::Float4& r = tm.rows[i];
            return c == 0 ? r.x : c == 1 ? r.y : c == 2 ? r.z : r.w;
        };
        return TsUtils::Vector{lane(0), lane(1), lane(2)};
    };
    for (int c = 0; c < 3; ++c) t.m.col[c] = column(c);
    t.offs = column(3);
    return t;
}

void MorvekScatterEx::regenerate() {
    removeGeneratedInstances();
    if (!cachedEnabled || !cachedEnabled->getBool()) return;
    TLASWrapper* tlas = m_scene.tlas();
    if (!tlas) return;
    Verrin::SharedPtr<Verrin::Scatter::IScatterCore> core =
        g_coreFactory ? g_coreFactory() : Verrin::Scatter::createScatterCore();
    if (!core) return;

    Verrin::Scatter::InputData input;
    Verrin::GenericDataObject configuration =
        Verrin::GenericDataObject::construct(Verrin::DataObjects::TypeDatabase::lookupNativeGroupDefinition(
            Verrin::TypeIndex::of<Verrin::Scatter::UserConfigData>()));
    copyPropertiesToVerrinDataObject(configuration, properties());
    input.config.group.assign(configuration, false);

    Graph& graph = m_scene.graph();
    const SceneObjectTree& tree = m_scene.objectTree();
    const bool yUp = m_scene.upAxisFlags()[0] != 0;
    const auto scatterFrame = [&](int32_t instance) {
        return toScatterFrame(affineFromTransform(tlas->findInstance(instance)->transform), yUp);
    };
    // A linked object without a mesh of its own (a group, an instancer, a light) gives nothing:
    // the user hears of it, once while it stays linked so. A deleted one is left out quietly.
    std::vector<int64_t> unusable;
    // slotIndex 4: a target that the UV distribution cannot use.
    const auto leaveOut = [&](int32_t slotIndex, int32_t object) {
        const int64_t key = int64_t(slotIndex) << 32 | uint32_t(object);
        unusable.push_back(key);
        if (std::find(m_unusableLinks.begin(), m_unusableLinks.end(), key) != m_unusableLinks.end()) return;
        static const char* const kRoles[5] = {"target", "model", "include area", "exclude area", "target"};
        kestrix::LogHandler::log(kestrix::globalLogHandler(), kestrix::kLogWarning,
                                 "Scatter object \"%s\" leaves out its %s \"%s\": %s",
                                 tree.objectName(m_id).c_str(), kRoles[slotIndex],
                                 tree.objectName(object).c_str(),
                                 slotIndex == 4 ? "its mesh has no texture coordinates to place by UV"
                                                : "it has no mesh of its own");
        m_scene.stats().countChanged();
    };
    const Property* surfaceMode = properties().findProperty("surfaceScattering.mode");
    const Property* selection = properties().findProperty("common.scatteringSelection");
    const bool byUv = surfaceMode && selection &&
                      surfaceMode->getInt() == int32_t(Verrin::Scatter::SurfaceMode::Uv) &&
                      selection->getInt() == int32_t(Verrin::Scatter::ScatteringSelection::TwoD);
    // The TLAS instance of a movable object linked into a slot and its BLAS; -1 and null for
    // a link that cannot be used.
    struct LinkedInstance {
        int32_t instance = -1;
        BLASWrapper* blas = nullptr;
    };
    const auto linkedInstance = [&](const Graph::ConnectionRecord& link, int32_t slotIndex) {
        const Graph::Node& source = link.key.source.node;
        if (source.type != Graph::kMovable || !tree.inRange(source.id) || tree.objects[source.id].deleted())
            return LinkedInstance{};
        const int32_t instance = tree.objects[source.id].instanceId;
        const bool light = m_scene.getLight(source.id) != nullptr;
        if (!light && instance != -1 && tlas->findInstance(instance))
            if (BLASWrapper* blas = tlas->getInstanceBLAS(instance)) return LinkedInstance{instance, blas};
        leaveOut(slotIndex, source.id);
        return LinkedInstance{};
    };

    // Targets, in object space.
    for (Graph::ConnectionIterator it(graph, slot(0), true, false);
         const Graph::ConnectionRecord* link = it.next();) {
        const auto [instance, blas] = linkedInstance(*link, 0);
        if (!blas) continue;
        Verrin::Scatter::DistributionObjectInput& target =
            input.distributionObjects.add(Verrin::Scatter::DistributionObjectInput{});
        target.densityEvaluator.mono = {1, 1};
        target.nativeObject = Verrin::OpaqueHandle::fromIndex(instance);
        target.objectToWorld = scatterFrame(instance);
        collectScatterTriangles(*blas, nullptr, target.triangles);
        bool uvs = false;
        for (int32_t i = 0; byUv && !uvs && i < target.triangles.size(); ++i)
            uvs = target.triangles[i].uvws.size() > 0;
        if (byUv && !uvs) leaveOut(4, link->key.source.node.id);
    }

    // Models: their rotation and scale, not their place.
    for (Graph::ConnectionIterator it(graph, slot(1), true, false);
         const Graph::ConnectionRecord* link = it.next();) {
        const int32_t instance = linkedInstance(*link, 1).instance;
        if (instance == -1) continue;
        Verrin::Scatter::ModelData& model = input.models.add(Verrin::Scatter::ModelData{});
        model.objectIndex = instance;
        const BLASBounds b = tlas->getInstanceBLASBounds(instance);
        model.bounds.min = Verrin::Pos{std::min(b.min[0], b.max[0]), std::min(b.min[1], b.max[1]),
                                       std::min(b.min[2], b.max[2]), 0};
        model.bounds.max = Verrin::Pos{std::max(b.min[0], b.max[0]), std::max(b.min[1], b.max[1]),
                                       std::max(b.min[2], b.max[2]), 0};
        model.transform = scatterFrame(instance);
        for (Verrin::Float4& row : model.transform.rows) row.w = 0;
        model.weight = 1.0f;
        model.cumulativeWeight = std::bit_cast<float>(0x7FC00001u);
    }

    // Include, then exclude areas, in world space, with this object's area settings.
    for (int32_t mode = 0; mode < 2; ++mode)
        for (Graph::ConnectionIterator it(graph, slot(2 + mode), true, false);
             const Graph::ConnectionRecord* link = it.next();) {
            const auto [instance, blas] = linkedInstance(*link, 2 + mode);
            if (!blas) continue;
            Verrin::Scatter::MeshModifier& area = input.meshModifiers.add(Verrin::Scatter::MeshModifier{});
            area.mode = Verrin::Scatter::AreaModifier::Mode(mode);
            area.nearDistance = floatOf(cachedAreaNear);
            area.farDistance = floatOf(cachedAreaFar);
            area.scale = floatOf(cachedAreaScale);
            area.density = floatOf(cachedAreaDensity);
            // The axis the user chose is the scene's: in the turned frame of a Y-up scene its Y is Z.
            const int32_t axis = cachedAreaProjection ? cachedAreaProjection->getInt() : 2;
            area.projection = uint8_t(yUp && (axis == 1 || axis == 2) ? 3 - axis : axis);
            const ScatterTransform world = scatterTransformOf(transformFromAffine(scatterFrame(instance)));
            collectScatterTriangles(*blas, &world, area.triangles);
        }
    m_unusableLinks = std::move(unusable);

    const Verrin::SharedPtr<const Verrin::Scatter::TransformsCachedConfig> transforms =
        Verrin::Scatter::getTransformsCachedConfig(input.config.transforms.getRecord());
    const Verrin::Scatter::ScatterSettings settings = Verrin::Scatter::buildScatterSettings(input.config);
    core->generate(std::move(input), [] { return true; });

    const int32_t count = core->getInstanceCount();
    // The core stops at "Max. instances" without a word: the user hears of it, once while it
    // holds. A count asked for is compared as it stands; a density, pattern or spline shows it
    // by filling the limit as placed, before collision avoidance, slopes and areas thin it.
    const int32_t limit = settings.instanceCountLimit;
    const Verrin::Scatter::RandomInstanceCount* asked =
        settings.random ? settings.random->getIf<Verrin::Scatter::RandomInstanceCount>() : nullptr;
    const bool limited = asked ? asked->count > limit : limit > 0 && core->getPlacedCount() >= limit;
    if (limited && !m_limitReached) {
        // A job's summary counts it among the objects not as the scene has them.
        m_scene.stats().countChanged();
        const TsUtils::CharString& name = m_scene.objectTree().objectName(m_id);
        if (asked)
            kestrix::LogHandler::log(kestrix::globalLogHandler(), kestrix::kLogWarning,
                                     "Scatter object \"%s\" asks for %d instances, more than its "
                                     "\"Max. instances\" (%d): at most %d are placed",
                                     name.c_str(), int(asked->count), int(limit), int(limit));
        else
            kestrix::LogHandler::log(kestrix::globalLogHandler(), kestrix::kLogWarning,
                                     "Scatter object \"%s\" reached its \"Max. instances\" (%d): no "
                                     "more are placed",
                                     name.c_str(), int(limit));
    }
    m_limitReached = limited;
    for (int32_t j = 0; j < count; ++j) {
        const Verrin::Scatter::ScatterInstance generated = core->getInstance(j, *transforms);
        const Verrin::Scatter::ModelData* model = core->getModel(generated.modelIndex);
        if (!model) continue;
        BLASWrapper* blas = tlas->getInstanceBLAS(model->objectIndex);
        const TLASInstance* record = tlas->findInstance(model->objectIndex);
        if (!blas || !record || (record->materialWord & kSkippedMaterialBits)) continue;
        const Transform world = transformFromAffine(fromScatterFrame(generated.transform, yUp));
        // A copy is its model in the masks and ids a compositor keys on, as an instancer's are.
        InstanceUserInfo info;
        info.flags = InstanceUserInfo::kObjectId;
        info.objectId = record->objectId;
        const int32_t id =
            tlas->addInstance(blas, &world, record->materialWord | kMaterialForceNonOpaque, &info);
        if (id == -1) continue;
        SceneListNode* node = m_scene.nodePool().allocate();
        node->first = id;
        node->next = m_generatedInstances;
        m_generatedInstances = node;
    }
}

bool Scene::updateProceduralObjects() {
    TsUtils::IntHashSet& changed = m_edits.changedObjects();
    TsUtils::IntHashSet& dirty = m_edits.scatterToRegenerate();
    if ((changed.count() > 0 || dirty.count() > 0) && m_proceduralUpdateWasSlow &&
        m_services.proceduralUpdateMayWait(*this))
        return false;
    const TsUtils::HighResTimer timer;

    // Objects linked into a scatter object's slots moved or changed material.
    for (auto e : changed) {
        Graph::ConnectionIterator it(graph(), {{Graph::kMovable, int32_t(e.key)}, nullptr}, false, false);
        while (const Graph::ConnectionRecord* link = it.next())
            if (link->key.destination.node.type == Graph::kMovable)
                dirty.insert(uint32_t(link->key.destination.node.id));
    }
    changed.clear();
    if (dirty.count() == 0) return false;

    // The set is emptied whatever happens: an object that fails is left without instances and
    // tried again only after its next change.
    std::vector<int32_t> pending;
    pending.reserve(dirty.count());
    for (auto e : dirty) pending.push_back(int32_t(e.key));
    dirty.clear();
    for (const int32_t id : pending) {
        if (!m_objectTree.inRange(id)) continue;
        MovableObject* object = m_objectTree.objects[id].movable;
        if (!object || object->movableKind() != 2) continue;
        auto& scatter = static_cast<MorvekScatterEx&>(*object);
        // A failed generation is reported and leaves the object without instances.
        const auto failed = [&](const char* what) {
            kestrix::LogHandler::log(kestrix::globalLogHandler(), kestrix::kLogError,
                                     "Scatter object \"%s\" could not be generated: %s",
                                     m_objectTree.objectName(id).c_str(), what);
            scatter.removeGeneratedInstances();
            stats().countDropped();
        };
        try {
            scatter.regenerate();
        } catch (const Verrin::Exception& e) {
            failed(e.what());
        } catch (const std::exception& e) {
            failed(e.what());
        }
    }

    const int64_t ms = timer.elapsed(1);
    if (ms < m_proceduralSlowThresholdMs) {
        m_proceduralUpdateWasSlow = false;
    } else {
        kestrix::LogHandler::log(kestrix::globalLogHandler(),
                                 ms <= 1000 ? kestrix::kLogInfo : kestrix::kLogWarning,
                                 "Procedural objects updated in %d ms.", int(ms));
        m_proceduralUpdateWasSlow = true;
    }
    return true;
}

}  // namespace nebx
