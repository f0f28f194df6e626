/*
 * Spreads the slow half of a compressed tsimg file over threads: deflating channels on writing,
 * inflating them on reading. WTRegionMT lists the region's channels, MultiThreadedFor hands their
 * indices to processIndex, and WTChanMT builds each payload in the thread's own ZMemStream before
 * it takes m_lock to append to m_stream. For reading, parseThreaded loads each payload into a
 * parse slot and submits the slot; the job comes back through g_jobProc to decodeChannelTag. The
 * first error of either side is kept under the same lock and returned once the threads are done.
 * With one thread or uncompressed channels the RIFile code does the work.
 */
#include "sdkutils/render_output/ri_file_mt.h"

#include <cstring>

#include "sdkutils/base/progress_callback.h"
#include "sdkutils/render_output/channel_extraction.h"
#include "sdkutils/render_output/mbv_table.h"

namespace TsUtils {

namespace {

constexpr int32_t kMaxMtChunkBytes = 0x2000000;
// Deflate expands a byte to about 1032 bytes at the most, so a tag that claims more than this can
// be refused before memory is set aside for it.
constexpr int64_t kMaxMtInflateRatio = 1032;
constexpr const char* kRegionLocation = "RIFileMT::WTRegionMT";
constexpr const char* kChanLocation = "RIFileMT::WTChanMT";
constexpr const char* kParseLocation = "RIFileMT::ParseFile";

// Tags with an element size go to the worker jobs; the others are parsed on the calling thread.
bool isChannelTag(int32_t id) { return channelTagElementSize(id) != 0; }

}  // namespace

// Runs the channel-data job of a parse slot; a failed job's error is kept for the parse.
class RIFileJobProc : public JobProc {
public:
    // The file pointer is the one parseThreaded gave to submit. It has to start out as a
    // RIFileMT*, since the class has two bases and the cast back from void* adjusts nothing.
    int32_t execute(int32_t, int32_t slot, void* file) override {
        auto* owner = static_cast<RIFileMT*>(file);
        const int32_t status = owner->decodeChannelTag(slot);
        if (status != 0) {
            static const char* const kMessages[] = {
                "parseTag() requested stop processing", "Error reading channel data",
                "Unexpected channel data size", "Channel data beyond its payload", "setImageData() failed"};
            // Maps -101 to -105 onto 0 to 4: a status of -103 gives 2, "Unexpected channel data
            // size". Codes outside that range get the general message.
            const int32_t k = -status - 101;
            owner->recordJobError(makeError(kParseLocation, status, "%s (tag %i of channel %i)",
                                            k >= 0 && k < 5 ? kMessages[k] : "Channel data job failed",
                                            owner->m_parseSlots[size_t(slot)]->header.id,
                                            owner->m_parseSlots[size_t(slot)]->header.param[7]));
        }
        return status;
    }
};

namespace {
// One object serves every RIFileMT: it has no state, and the file comes in as an argument.
RIFileJobProc g_jobProc;
}  // namespace

RIFileMT::RIFileMT(ThreadManager* threads, int32_t threadCount)
    : m_group(&g_jobProc), m_threadCount(threadCount > 0 ? threadCount : getNumThreads()) {
    initCriticalSectionWithSpin(&m_lock);
    if (!threads) {
        threads = newThreadManager();
        m_ownsThreads = true;
    }
    m_queue.setThreadManager(threads);
}

// Stops the queue until it counts no users, then deletes the manager if this object made it; a
// caller's manager is left alone.
RIFileMT::~RIFileMT() {
    while (m_queue.users() > 0) m_queue.stop();
    ThreadManager* threads = m_queue.threadManager();
    if (m_ownsThreads) {
        // The queue holds the manager without owning it.
        delete threads;
    }
    deleteCriticalSection(&m_lock);
}

// ---- Writing

void RIFileMT::recordRegionError(ErrorCode& error) {
    // Workers can fail at the same time; the first one in keeps its error and the later ones are
    // dropped.
    CriticalSectionLock lock(m_lock);
    if (m_firstError.isOk()) m_firstError = error;
}

// First in time, which need not be first in the file. The flag is also what parseThreaded polls to
// stop reading early.
void RIFileMT::recordJobError(const ErrorCode& error) {
    CriticalSectionLock lock(m_lock);
    if (!m_jobFailed) {
        m_jobFailed = true;
        m_jobError = error;
    }
}

// Does nothing once the count is right, and that matters: WTChanMT calls it while other threads
// may be using their streams, and a rebuild would destroy those.
void RIFileMT::makeThreadStreams() {
    if (int32_t(m_threadStreams.size()) == m_threadCount) return;
    m_threadStreams.clear();
    for (int32_t i = 0; i < m_threadCount; ++i) m_threadStreams.push_back(std::make_unique<ZMemStream>());
}

ErrorCode RIFileMT::WTRegionMT(TsRegionData* region, int32_t channels, int32_t flags, int32_t value,
                               ProgressCallback* progress) {
    if (m_threadCount < 2 || !m_header.compressed())
        return WTRegion(region, channels, flags, value, progress);
    if (!region) return makeError("RIFile::WTRegion", -1, "No region data specified");
    // processIndex brings only an index, so the arguments travel in members. They are set before
    // the run and only read by the workers.
    m_region = region;
    m_regionFlags = flags;
    m_regionValue = value;
    const RegionChannel* alpha = region->channel(region->findChannelByAlias(kAliasAlphaChannel));
    m_alpha = alpha ? alpha->storage : nullptr;
    makeThreadStreams();
    m_entries.clear();
    // The position in m_entries becomes the channel index in the tags. A channel without data but
    // with 0x20000 still takes a position, otherwise the indices after it would shift. One that
    // meets neither condition takes none: with region channel 8 left out, region channel 9 is
    // written as index 8.
    for (int32_t i = 0; i < region->channelCount(); ++i) {
        const RegionChannel* c = region->channel(i);
        if (c->storage && !(c->flags & 0x200))
            m_entries.push_back({c, i});
        else if (c->flags & 0x20000)
            m_entries.push_back({nullptr, i});
    }
    if (progress) {
        progress->setTotal(int32_t(m_entries.size()));
        progress->setProgress(0);
    }
    // The colour callbacks run on every worker at once.
    struct Corrections {
        const RIFileData& data;
        bool begun = false;
        // Being a destructor, this makes the end calls on the error and abort returns too.
        ~Corrections() {
            if (begun)
                for (int32_t k = 0; k < data.count; ++k)
                    if (data.corrections[k]) data.corrections[k]->end(1);
        }
    } corrections{m_colorData};
    // Bit 0 of the flags asks for corrected colours. The begin calls are made here, once per
    // correction, before the workers start.
    if ((flags & 1) && m_colorData.count > 0 && m_colorData.corrections) {
        for (int32_t k = 0; k < m_colorData.count; ++k)
            if (m_colorData.corrections[k]) m_colorData.corrections[k]->begin(1, true, region->userValue);
        corrections.begun = true;
    }
    // An error left from an earlier call would make writeChannelEntry skip every channel.
    m_firstError.clear();
    MultiThreadedFor::run(this, m_queue.threadManager(), int32_t(m_entries.size()), m_threadCount, progress,
                          0);
    // Close ends the file with the tags that did get written. Its own result is dropped so that
    // the caller sees the channel's error, as the cause of the general one.
    if (m_firstError.isError()) {
        (void)Close();
        ErrorCode cause = m_firstError;
        m_firstError.clear();
        return wrapError(cause, kRegionLocation, -1, "Error writing channel buffer.");
    }
    // Asked after the error check, so a failed channel is reported in preference to an abort.
    if (progress && progress->checkAbort())
        return makeError(kRegionLocation, -1, "Saving file was aborted. File partially saved.");
    return ErrorCode();
}

void RIFileMT::processIndex(int index, int*, int threadIndex, int) { writeChannelEntry(index, threadIndex); }

void RIFileMT::writeChannelEntry(int32_t index, int32_t thread) {
    {
        // The scope ends before the compression starts; a lock held longer would let only one
        // thread compress at a time. After a failure the remaining indices still arrive and return
        // here.
        CriticalSectionLock lock(m_lock);
        if (m_firstError.isError()) return;
    }
    const Entry& e = m_entries[size_t(index)];
    // The index is taken, but there is nothing to write for it.
    if (!e.channel) return;
    const int32_t channelFlags = regionChannelFlags(m_region, e.regionIndex, m_regionFlags);
    ErrorCode error = WTChanMT(thread, e.channel->storage, index, e.channel->name.c_str(), e.channel->alias,
                               e.channel->type, m_region->x0(), m_region->y0(), m_region->width(),
                               m_region->height(), m_region->userValue, channelFlags, m_regionValue, m_alpha);
    if (error.isError()) recordRegionError(error);
}

// Compresses one channel and appends it as one tag, or two for corrected colour. The compression
// stream is not locked, so calls that overlap must pass different thread numbers.
ErrorCode RIFileMT::WTChanMT(int32_t thread, MBVTable* table, int32_t channel, const char*, int32_t alias,
                             int32_t type, int32_t x0, int32_t y0, int32_t width, int32_t height, int32_t,
                             int32_t flags, int32_t value, MBVTable* alphaTable) {
    if (!m_stream) return makeError(kChanLocation, -1, "No file stream");
    if (!table || table->capacity() == 0) return makeError(kChanLocation, -1, "No buffer channel.");
    // A corrected colour channel is written twice, first corrected, then as stored. Any other
    // channel gets one pass with the low four flag bits cleared, so its tag does not claim a
    // correction.
    const bool twoPasses = type == kRegionColor && m_colorData.active() && (flags & 1) &&
                           (alias == kAliasColorChannel || alias == kAliasUnmarked153);
    int32_t passFlags = twoPasses ? flags : flags & ~0xF;
    {
        // WTRegionMT has made the streams already; this serves callers that come here directly.
        CriticalSectionLock lock(m_lock);
        makeThreadStreams();
    }
    if (thread < 0 || thread >= int32_t(m_threadStreams.size()))
        return makeError(kChanLocation, -1, "No compression stream for thread %i", thread);
    ZMemStream& zmem = *m_threadStreams[size_t(thread)];
    for (int32_t pass = 0; pass < (twoPasses ? 2 : 1); ++pass) {
        int32_t tag = 0;
        int64_t bytes = 0;
        // Gives the tag id and the byte count the pass has to produce. Sizes that do not fit a tag
        // end here, before any compression.
        if (ErrorCode e = channelTagFor(kChanLocation, type, pass == 1, width, height, tag, bytes);
            e.isError())
            return e;
        ZStream& compressing = zmem.getZStream();
        ErrorCode error = compressing.Open();
        if (error.isError())
            return wrapError(error, kChanLocation, -3, "Failed to open compressed stream for tag %i", tag);
        int64_t written = 0;
        error = writeChannelBuffer(table, alias, x0, y0, width, height, passFlags, &compressing, &written,
                                   alphaTable);
        if (error.isError())
            return wrapError(error, kChanLocation, -2,
                             "Error writing data into compressed memory stream for tag %i", tag);
        if (written != bytes)
            return makeError(kChanLocation, -1, "Could not write %i bytes (only %i written) for tag %i",
                             int32_t(bytes), int32_t(written), tag);
        // An empty channel still gets a whole zlib stream.
        int32_t none = 0;
        if (bytes == 0) (void)compressing.Write(&none, 0, none);
        // Finishing the zlib stream can fail too: no cut payload is written as a success.
        error = compressing.Close();
        if (error.isError())
            return wrapError(error, kChanLocation, -2, "Error finishing compressed memory stream for tag %i",
                             tag);
        MemoryStream& memory = zmem.getMemoryStream();
        error = memory.Open();
        if (error.isError())
            return wrapError(error, kChanLocation, -4, "Failed to open compressed memory stream for tag %i",
                             tag);
        // The header precedes the payload and holds its size, so the size is taken only after the
        // zlib stream has put out its last bytes.
        const int64_t size = memory.GetSize();
        // The tag's size is a signed 32-bit field.
        if (size > INT32_MAX - kTagHeaderBytes)
            return makeError(kChanLocation, -2, "Compressed data is more than %i bytes (%lld) for tag %i",
                             INT32_MAX - kTagHeaderBytes, (long long)size, tag);
        {
            // Header and payload are written under one lock; otherwise another thread's tag could
            // land between them.
            CriticalSectionLock lock(m_lock);
            error =
                WriteTagHeader(tag, int32_t(size), type, x0, y0, width, height, passFlags, value, channel);
            if (error.isError()) {
                error = wrapError(error, kChanLocation, -1, "Error writing tag header for tag %i.", tag);
            } else {
                int32_t copied = 0;
                // The size check above keeps the payload below this limit, so a smaller count
                // means a short copy.
                error = zmem.writeToStream(m_stream, 0x7fffffff, copied);
                if (error.isOk() && copied != size)
                    error = makeError(kChanLocation, -1, "Written %lli bytes, expected %i for tag %i",
                                      (long long)copied, int32_t(size), tag);
                if (error.isError())
                    error = wrapError(error, kChanLocation, -1, "Error writing data buffer for tag %i", tag);
            }
        }
        (void)memory.Close();
        if (error.isError()) return error;
        // The second pass writes the colours uncorrected and its tag says so.
        passFlags &= ~0xF;
    }
    return ErrorCode();
}

// ---- Reading

int32_t RIFileMT::decodeChannelTag(int32_t slotIndex) {
    // Runs on a worker, so the callback must accept parseTag and setImageData from threads other
    // than the one that called ParseFile.
    ParseSlot& slot = *m_parseSlots[size_t(slotIndex)];
    const RITagHeader& h = slot.header;
    const int32_t answer = m_parseCallback->parseTag(h);
    // An answer of 0 fails the parse; 2 and -1 pass over this channel's data and count as success.
    if (answer == 0) return -101;
    if (answer == 2 || answer == -1) return 0;
    const int32_t elementSize = channelTagElementSize(h.id);
    const int64_t bytes = elementBytes(h.param[3], h.param[4], elementSize);
    const int64_t count = bytes < 0 ? 0 : int64_t(h.param[3]) * h.param[4];
    // A payload of 100 bytes may claim at most 100 * 1032 + 1024 = 104224 bytes. The check comes
    // before the table is set up, so wrong sizes cost no large allocation.
    if (bytes < 0 || bytes > INT32_MAX ||
        bytes > int64_t(h.size - kTagHeaderBytes) * kMaxMtInflateRatio + 1024)
        return -104;
    auto table = std::make_unique<MBVTable>();
    if (!table->setup(int32_t(count), elementSize, kMaxMtChunkBytes, h.param[3])) return -102;
    ZStream& inflating = slot.stream.getZStream();
    int32_t done = 0;
    ErrorCode error = inflating.Open();
    if (error.isOk()) error = table->read(&inflating, 0, int32_t(count), &done);
    // Data beyond the elements means the tag's sizes are wrong.
    uint8_t extra = 0;
    int32_t more = 0;
    if (error.isOk() && done == count) (void)inflating.Read(&extra, 1, more);
    (void)inflating.Close();
    if (error.isError()) return -102;
    if (done != count || more != 0) return -103;
    // The table still belongs to this function and is gone when it returns: a callback that wants
    // the data later has to copy it.
    if (!m_parseCallback->setImageData(table.get(), int32_t(count), h.param[7], h.param[1], h.param[2],
                                       h.param[3], h.param[4], h.param[5], h.param[6]))
        return -105;
    return 0;
}

ErrorCode RIFileMT::ParseFile(RIFileCallback* callback) {
    if (m_threadCount == 1) return RIFile::ParseFile(callback);
    if (!m_stream || !m_stream->IsOpen()) return makeError(kParseLocation, -106, "File not opened");
    if (ErrorCode e = readFileHeader(kParseLocation, -107, -108, "Raw image: unknown magic"); e.isError())
        return e;
    // Channel data stored as it is needs no inflating: the calling thread reads it.
    if (!m_header.compressed()) return RIFile::ParseFile(callback);
    m_queue.start(m_threadCount, m_threadCount + 1);
    // Without a running worker the jobs would never be done, so the start is undone and this
    // thread reads the file.
    if (m_queue.running() == 0) {
        m_queue.stop();
        return RIFile::ParseFile(callback);
    }
    // The number from acquireSlot indexes m_parseSlots, so there must be one for each slot of the
    // queue. An unchanged capacity keeps the streams for the next parse.
    if (int32_t(m_parseSlots.size()) != m_queue.capacity()) {
        m_parseSlots.clear();
        for (int32_t i = 0; i < m_queue.capacity(); ++i)
            m_parseSlots.push_back(std::make_unique<ParseSlot>());
    }
    m_parseCallback = callback;
    {
        CriticalSectionLock lock(m_lock);
        m_jobFailed = false;
        m_jobError.clear();
    }
    ErrorCode error = parseThreaded(callback);
    // Needed after an error as well: submitted jobs still use their slots and m_parseCallback,
    // which is cleared below.
    m_queue.wait(&m_group);
    m_queue.stop();
    // parseThreaded returns success when it stops for a failed job; the job's error is put in
    // here. An error of the reading itself takes precedence.
    if (error.isOk()) {
        CriticalSectionLock lock(m_lock);
        if (m_jobFailed) error = m_jobError;
    }
    m_parseCallback = nullptr;
    return error;
}

// Walks the tags in file order. It may return with jobs still running; ParseFile waits for them.
ErrorCode RIFileMT::parseThreaded(RIFileCallback* callback) {
    const int64_t fileSize = m_stream->GetSize();
    int64_t next = kTsimgHeaderBytes;
    bool outstanding = false;
    auto jobFailed = [&] {
        CriticalSectionLock lock(m_lock);
        return m_jobFailed;
    };
    for (;;) {
        RITagHeader h;
        bool atEnd = false;
        ErrorCode error = readTagHeader(kParseLocation, h, next, fileSize, atEnd);
        if (error.isError() || atEnd) return error;
        next += h.size;
        bool skip = false;
        if (isChannelTag(h.id)) {
            // Corrected colour is stored in two tags, and one of them is delivered. A callback
            // that wants the uncorrected one gets it under the ordinary colour id, so it needs no
            // case of its own.
            if (h.id == kTagChannel3Float && (h.param[5] & 1) && callback->wantsUncorrectedColor())
                skip = true;
            if (h.id == kTagChannelUncorrected) {
                if (!callback->wantsUncorrectedColor())
                    skip = true;
                else
                    h.id = kTagChannel3Float;
            }
            if (!skip) {
                if (jobFailed()) return ErrorCode();
                const int32_t slot = m_queue.acquireSlot();
                outstanding = true;
                ParseSlot& s = *m_parseSlots[size_t(slot)];
                const int32_t payload = h.size - kTagHeaderBytes;
                (void)s.stream.getMemoryStream().Open();
                int32_t count = 0;
                error = s.stream.readFromStream(m_stream, payload, count);
                (void)s.stream.getMemoryStream().Close();
                if (error.isOk() && count != payload)
                    error =
                        makeError(kParseLocation, -1, "Reading compressed data: expected %u bytes, got %lli",
                                  uint32_t(payload), (long long)count);
                if (error.isError()) {
                    // No job will run for this slot, so it is given back here.
                    m_queue.releaseSlot(slot);
                    return error;
                }
                // The copy carries the replaced id, which is what the job and the callback see.
                s.header = h;
                m_queue.submit(&m_group, slot, this);
                // No seek is needed: the whole payload was read, so the stream stands at the next
                // tag.
                continue;
            }
        } else {
            // Other tags are parsed only after the channel data before them is delivered, so the
            // callback is not called from this thread while jobs run.
            if (outstanding) {
                m_queue.wait(&m_group);
                outstanding = false;
                if (jobFailed()) return ErrorCode();
            }
            error = ParseTag(h, callback);
            if (error.isError()) return error;
        }
        // Skipped tags were not read, and ParseTag need not stop at the tag's end, so the position
        // is set from the sizes.
        error = m_stream->Seek(next);
        if (error.isError()) return error;
    }
}

}  // namespace TsUtils
