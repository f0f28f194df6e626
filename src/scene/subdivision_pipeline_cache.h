// The GPU subdivision pipelines of a top-level structure's devices, each made on first use
// and kept until the structure goes.
#pragma once

#include <cstdint>

#include "sdkutils/base/table.h"

namespace nebx {

class Device;
struct SubdivisionPipeline;

class SubdivisionPipelineCache {
public:
    // devices is the owner's list; it outlives the cache.
    explicit SubdivisionPipelineCache(const TsUtils::Table<Device*>& devices) : m_devices(devices) {}
    ~SubdivisionPipelineCache();
    SubdivisionPipelineCache(const SubdivisionPipelineCache&) = delete;
    SubdivisionPipelineCache& operator=(const SubdivisionPipelineCache&) = delete;

    // The device's pipeline, made on first use; null when it cannot be made.
    const SubdivisionPipeline* get(int32_t device);

private:
    const TsUtils::Table<Device*>& m_devices;
    TsUtils::Table<SubdivisionPipeline*> m_pipelines{-1};  // owned, per device
};

}  // namespace nebx
