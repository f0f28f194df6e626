// RIFileMT: the tsimg file with the compression of a region's channels spread over worker
// threads, and a reader that inflates channel data on a pool of workers while the calling
// thread reads on. The tags are those of RIFile; only the order of the channel-data tags in
// the file depends on which thread finishes first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/base/zstream.h"
#include "sdkutils/render_output/job_queue.h"
#include "sdkutils/render_output/ri_file.h"

namespace TsUtils {

class RIFileMT : public RIFile, public MultiThreadedFor {
public:
    // No manager: one of its own. A thread count of 0 or less: the process default.
    RIFileMT(ThreadManager* threads, int32_t threadCount);
    ~RIFileMT() override;

    // Uncompressed files and a thread count of 1 read on the calling thread (RIFile).
    ErrorCode ParseFile(RIFileCallback* callback) override;
    ErrorCode WTRegionMT(TsRegionData* region, int32_t channels, int32_t flags, int32_t value,
                         ProgressCallback* progress) override;
    ErrorCode WTChanMT(int32_t thread, MBVTable* table, int32_t channel, const char* name, int32_t alias,
                       int32_t type, int32_t x0, int32_t y0, int32_t width, int32_t height, int32_t userValue,
                       int32_t flags, int32_t value, MBVTable* alphaTable);

    // The channel-data job of one parse slot: 0, or -101 stop asked, -102 read failure,
    // -103 element count mismatch, -104 sizes beyond the payload, -105 data refused.
    int32_t decodeChannelTag(int32_t slot);
    int32_t threadCount() const { return m_threadCount; }

private:
    struct ParseSlot {
        RITagHeader header = {};
        ZMemStream stream;
    };
    struct Entry {
        const RegionChannel* channel;  // null: an index without data
        int32_t regionIndex;
    };

    void processIndex(int index, int* stopCode, int threadIndex, int numThreads) override;
    void writeChannelEntry(int32_t index, int32_t thread);
    void recordRegionError(ErrorCode& error);
    void recordJobError(const ErrorCode& error);
    ErrorCode parseThreaded(RIFileCallback* callback);

    JobQueue m_queue;
    JobGroup m_group;
    std::vector<std::unique_ptr<ParseSlot>> m_parseSlots;
    int32_t m_threadCount;
    RIFileCallback* m_parseCallback = nullptr;
    TsRegionData* m_region = nullptr;
    int32_t m_regionFlags = 0;
    int32_t m_regionValue = 0;
    MBVTable* m_alpha = nullptr;
    // One compression stream per thread, made when first needed.
    void makeThreadStreams();
    std::vector<std::unique_ptr<ZMemStream>> m_threadStreams;
    std::vector<Entry> m_entries;
    ErrorCode m_firstError;
    ErrorCode m_jobError;
    bool m_jobFailed = false;
    CriticalSection m_lock;
    bool m_ownsThreads = false;
    friend class RIFileJobProc;
};

}  // namespace TsUtils
