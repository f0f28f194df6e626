// The scene's live-link sync: the receiver whose batches it applies once per frame
// (live_sync.h), the instancer groups the live link made, and the batch being applied.
// The scene owns one; it works on the scene through the scene's own operations.
#pragma once

#include <cstdint>
#include <memory>

#include "src/scene/scene_part.h"

namespace nebx {

class BLASWrapper;
class LiveLinkReceiver;
class Scene;
struct InstancerGroups;
struct LiveSyncBatch;

class SceneLiveSync : private ScenePart {
public:
    using ScenePart::ScenePart;

    void setReceiver(LiveLinkReceiver* receiver) { m_receiver = receiver; }
    // Applies the receiver's pending batch: LiveSyncResult bits, 0 when the lock stayed
    // busy, no complete batch waited (it stays queued) or a structure build failed (the
    // scene is then broken). hostFrame receives the host's frame of an applied batch;
    // cameraChanged accumulates the batch's.
    uint32_t syncChanges(int32_t& hostFrame, bool& cameraChanged);
    // The instancer groups (made on first use). While a group is current, the conversions
    // register the instances and lights they make under it.
    InstancerGroups& instancerGroups();
    // Registers the instance (lightIndex -1) or light under the current group, if any.
    void addInstancerGroupMember(int32_t instanceId, int32_t lightIndex);
    // As addInstancerGroupMember, only once the groups exist: nothing is made for it.
    void addToExistingGroup(int32_t instanceId, int32_t lightIndex) {
        if (m_instancerGroups) addInstancerGroupMember(instanceId, lightIndex);
    }
    // Removes everything the group made; kLiveSyncLighting when a light went.
    uint32_t deleteInstancerGroup(int32_t groupId);
    // A structure without instances: during a batch it goes at once when its geometry was
    // deleted, else at the end of the batch unless something took it up again; outside a
    // batch it goes at once.
    void releaseBlasIfUnused(BLASWrapper* blas);
    // The groups went with the live-link asset (Scene::clear).
    void forgetInstancerGroups() { m_instancerGroups.reset(); }

private:
    void removeStructure(BLASWrapper* blas);

    LiveLinkReceiver* m_receiver = nullptr;
    std::shared_ptr<InstancerGroups> m_instancerGroups;
    LiveSyncBatch* m_batch = nullptr;  // the batch being applied
};

}  // namespace nebx
