/*
 * Counts the users of a shared mesh and decides who builds, revives, keeps or frees it.
 * acquireVoxel adds its user to the state word first and then acts on the value it saw, so a
 * concurrent release can't take the mesh away. releaseVoxelSlot removes a user and lets only the
 * last one change the mesh's state.
 */
#include "sdkutils/proxy/voxel_residency.h"

#include <thread>

#include "sdkutils/proxy/mesh_voxel.h"

namespace TsUtils {

namespace {

void report(int64_t* memory, int64_t bytes) {
    if (memory) std::atomic_ref<int64_t>(*memory).store(bytes);
}

// Spins without a lock; it ends once the thread that revives or builds the mesh sets the live bit.
MeshVoxel* waitUntilLive(VoxelSlot& slot) {
    while (!(slot.state.load() & VoxelSlot::kLive)) std::this_thread::yield();
    return slot.voxel.load();
}

}  // namespace

MeshVoxel* acquireVoxel(VoxelSlot& slot, std::recursive_mutex& buildLock, uint64_t tag, int64_t* memory,
                        VoxelBuilder& builder) {
    const uint32_t old = slot.state.fetch_add(1);
    const uint32_t now = old + 1;
    int64_t bytes = 0;
    MeshVoxel* mesh = nullptr;
    if (now & VoxelSlot::kExists) {
        if (now & VoxelSlot::kLive) {
            mesh = slot.voxel.load();
        } else if (old & VoxelSlot::kUsers) {
            // Another user is reviving the kept mesh.
            mesh = waitUntilLive(slot);
        } else {
            mesh = slot.voxel.load();
            mesh->tag = tag;
            bytes = mesh->getMemorySize();
            // Adding the bit equals setting it, because only the first user of a kept mesh gets
            // here and the bit is clear. It comes after the tag is written, since waiting threads
            // go on as soon as they see it.
            slot.state.fetch_add(VoxelSlot::kLive);
        }
        report(memory, bytes);
        return mesh;
    }
    std::lock_guard<std::recursive_mutex> guard(buildLock);
    if (slot.state.load() & VoxelSlot::kExists) {
        // Built by another thread while this one waited for the lock.
        mesh = waitUntilLive(slot);
    } else {
        mesh = builder.buildVoxel();
        if (!mesh) {
            // Only this call's user is withdrawn; a thread waiting for the lock keeps its own
            // count and tries the build itself.
            slot.state.fetch_sub(1);
            report(memory, 0);
            return nullptr;
        }
        mesh->tag = tag;
        bytes = mesh->getMemorySize();
        // The pointer is stored before the bits are set, because other threads load it once they
        // see the live bit.
        slot.voxel.store(mesh);
        uint32_t current = slot.state.load();
        while (!slot.state.compare_exchange_weak(current, current | VoxelSlot::kExists | VoxelSlot::kLive)) {
        }
    }
    report(memory, bytes);
    return mesh;
}

void releaseVoxelSlot(VoxelSlot& slot, bool keep, int64_t* memory) {
    // Loaded before the count drops, as another thread may change the slot afterwards.
    MeshVoxel* mesh = slot.voxel.load();
    uint32_t current = slot.state.load();
    // A release without a user changes nothing.
    do {
        if (!(current & VoxelSlot::kUsers)) {
            report(memory, 0);
            return;
        }
    } while (!slot.state.compare_exchange_weak(current, current - 1));
    int64_t freed = 0;
    // From 0xC0000001 the count falls to 0xC0000000, so this was the last user. If a new user
    // arrives before the exchange below, the word differs, the exchange fails and the mesh stays
    // live.
    if (current - 1 == (VoxelSlot::kExists | VoxelSlot::kLive)) {
        freed = mesh ? mesh->getMemorySize() : 0;
        uint32_t expected = VoxelSlot::kExists | VoxelSlot::kLive;
        if (keep) {
            slot.state.compare_exchange_strong(expected, VoxelSlot::kExists);
        } else if (slot.state.compare_exchange_strong(expected, 0)) {
            // A builder may already have put a new mesh in the slot: only this one goes.
            MeshVoxel* expectedMesh = mesh;
            slot.voxel.compare_exchange_strong(expectedMesh, nullptr);
            if (mesh) {
                mesh->freeData();
                delete mesh;
            }
        }
    }
    report(memory, freed);
}

void freeVoxelSlot(VoxelSlot& slot) {
    MeshVoxel* mesh = slot.voxel.exchange(nullptr);
    slot.state.store(0);
    if (mesh) {
        mesh->freeData();
        delete mesh;
    }
}

}  // namespace TsUtils
