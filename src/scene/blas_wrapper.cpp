/*
 * Keeps the geometries of one structure together with its per-device buffers, and answers
 * questions about their bounds, addresses and memory. Adding a geometry registers it under the
 * lock, builds it outside the lock, and then either finishes it or takes it out again, so several
 * threads can add at once. The `building` and `dropSubdivision` marks let two such threads agree
 * on who switches off subdivision of the first geometry. Clearing returns the structure to its
 * empty state.
 */
#include "src/scene/blas_wrapper.h"

#include <new>

#include "sdkutils/base/timers_locks.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/geom_desc.h"
#include "src/scene/mesh_buffers.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {
// Holds the critical section for a scope, but only if asked to; with `take` false it does nothing,
// and the caller answers for exclusive access.
class Guard {
public:
    Guard(kxos::CriticalSection& section, bool take) : m_section(take ? &section : nullptr) {
        if (m_section) m_section->enter();
    }
    ~Guard() {
        if (m_section) m_section->leave();
    }

private:
    kxos::CriticalSection* m_section;
};

}  // namespace

BLASWrapper::BLASWrapper(TLASWrapper* owner, uint32_t blasId, const TsUtils::CharString& blasName)
    : tlas(owner), name(blasName), id(blasId) {
    // One entry per device of the owner, in the same order, so a device index means the same in
    // both.
    devices.setCount(owner->devices.count());
    for (int32_t d = 0; d < devices.count(); ++d) devices[d].device = owner->devices[d];
    TsUtils::initCriticalSectionWithSpin(&lock);
}

BLASWrapper::~BLASWrapper() {
    clear();
    TsUtils::deleteCriticalSection(&lock);
}

BLASGeometry* BLASWrapper::geometry(uint32_t index) const {
    uint32_t slot = geometries.find(index);
    return slot == geometries.capacity() ? nullptr : geometries.valueAt(slot);
}

// Appends to `out` without emptying it. The stored order is used only while it covers as many
// geometries as the map holds; otherwise, as after a new geometry, the map's own order is used.
void BLASWrapper::geometriesInBuildOrder(TsUtils::Table<BLASGeometry*>& out) const {
    if (buildOrder.count() == int32_t(geometries.count())) {
        for (BLASGeometry* g : buildOrder) out.add(g);
        return;
    }
    for (auto e : geometries) out.add(e.value);
}

// Returns the new geometry's index, or kRejected or kOutOfMemory. The lock is taken only for
// `lockMode` 1, and just around the shared state, not during the build itself.
int32_t BLASWrapper::addGeomDesc(const GeomDesc& desc, int lockMode) {
    const GeometryChannel* positions = desc.firstChannel(kChannelPositions);
    if (desc.faceCount <= 0 || !positions || !positions->isValid(desc.faceCount)) return kRejected;

    auto* geometry = new BLASGeometry;
    uint32_t index;
    uint32_t held;
    BLASGeometry* disableNow = nullptr;
    {
        Guard guard(lock, lockMode == 1);
        // Counted before this geometry is inserted, so 1 means that it is the second. Later ones
        // find the matter already settled.
        held = geometries.count();
        if (held == 1) {
            // A second geometry switches subdivision off for the first one for good; if
            // the first is still being built, its builder does it when it is done.
            BLASGeometry* first = (*geometries.begin()).value;
            if (first->building)
                first->dropSubdivision = true;
            else
                disableNow = first;
        }
        index = geometryCounter++;
        geometries.insert(index, geometry);
        // Set in the same locked section as the insertion, so another thread cannot find the
        // geometry without its mark.
        geometry->building = true;
    }

    TsUtils::Table<Device*> deviceList;
    for (const BLASDeviceEntry& e : devices) deviceList.add(e.device);
    if (disableNow) disableNow->disableSubdivision(deviceList);

    // Every mesh sums its surface, light or not: the import makes a mesh a light (its mode) on
    // the loading thread while this build may already run on a task's thread.
    float area = 0;
    bool built = false;
    try {
        built = BLASGeometry::build(*geometry, deviceList, id, index, desc, area, held > 0);
    } catch (const std::bad_alloc&) {
        // The welding's arrays did not fit: as a failed upload, the geometry goes.
    }
    bool drop;
    {
        Guard guard(lock, lockMode == 1);
        geometry->building = false;
        // Read in the section that clears `building`. A thread adding the second geometry
        // therefore either set the mark in time to be seen here, or finds the build finished and
        // switches subdivision off itself.
        drop = geometry->dropSubdivision;
        if (!built) {
            // Without its upload copies the geometry cannot take part in any build.
            geometries.erase(index);
            delete geometry;
            return kOutOfMemory;
        }
        surfaceArea += area;
    }
    if (drop) geometry->disableSubdivision(deviceList);
    return int32_t(index);
}

// Takes no lock, so no other thread may be adding a geometry meanwhile. Indices start from 0 again
// afterwards.
void BLASWrapper::clear() {
    for (auto e : geometries) delete e.value;
    geometries.clear();
    buildOrder.setCount(0);
    geometryCounter = 0;
    mode = Mesh;
    surfaceArea = 0;
    for (BLASDeviceEntry& d : devices) {
        d.built = false;
        d.compactable = false;
        d.subdivided = false;
        d.structure.reset();
        for (int32_t g = 0; g < kGroupBufferCount; ++g) {
            d.groups[g].reset();
            d.groupSizes[g] = 0;
        }
    }
    // With the lists emptied, the next upload sees every group that has entries as changed and
    // fills it anew.
    for (auto& list : groupLists) list.clear();
}

// The union of the geometries' boxes. Without geometries the result is a default BLASBounds.
BLASBounds BLASWrapper::computeBounds() const {
    BLASBounds b;
    for (auto e : geometries) {
        const HLSLConstGeometryData& c = e.value->constants;
        for (int k = 0; k < 3; ++k) {
            b.min[k] = c.bboxMin[k] < b.min[k] ? c.bboxMin[k] : b.min[k];
            b.max[k] = c.bboxMax[k] > b.max[k] ? c.bboxMax[k] : b.max[k];
        }
    }
    return b;
}

softgpu::Ref<softgpu::Resource> BLASWrapper::getBLAS(int32_t device) const {
    if (device < 0 || device >= devices.count() || !devices[device].built) return nullptr;
    return devices[device].structure.getD3D12Resource();
}

// Gives 0 for an index out of range and for a device whose structure is not built.
uint64_t BLASWrapper::structureAddress(int32_t device) const {
    if (device < 0 || device >= devices.count() || !devices[device].built) return 0;
    return devices[device].structure.gpuAddress();
}

// Bit 1 asks for the geometries and group buffers, bit 4 for the structure itself. Group buffers
// and structure are counted on the first device only.
MemoryUsage BLASWrapper::getMemoryUsage(uint32_t flags) const {
    MemoryUsage sum;
    if (devices.count() == 0 || !devices[0].device) return sum;
    const softgpu::Ref<softgpu::Device>& d3d = devices[0].device->device;
    if (flags & 1) {
        for (auto e : geometries) addUsage(sum, e.value->getMemoryUsage(d3d));
        for (const ResourceRef& g : devices[0].groups) addUsage(sum, meshBufferUsage(d3d, g));
    }
    if (flags & 4) addUsage(sum, meshBufferUsage(d3d, devices[0].structure));
    return sum;
}

}  // namespace nebx
