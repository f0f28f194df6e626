/*
 * Turns rectangles of a region channel's stored elements into output pixels, either into one
 * buffer or row by row through a request object. A rectangle is checked, gathered into an
 * Extraction and sent by channel type to a row function, which works in chunks, lets colour
 * callbacks alter a copy and ends in convertPixels. Row delivery is built on this:
 * MTGetChannelPixels extracts single rows on one or more threads and hands each buffer over from
 * the worker or the calling thread. There begin and end of the callbacks bracket the whole job, so
 * the per-row calls leave them out.
 */
#include "sdkutils/render_output/channel_extraction.h"

#include <atomic>
#include <cfenv>
#include <cstring>
#include <memory>
#include <vector>

#include "sdkutils/base/thread_manager.h"
#include "sdkutils/bitmaps/writers/writer_callbacks.h"
#include "sdkutils/render_output/channel_converters.h"
#include "sdkutils/render_output/mbv_table.h"
#include "sdkutils/render_output/region_data.h"
#include "sdkutils/render_output/sync.h"

namespace TsUtils {

namespace {

constexpr const char* kExtractLocation = "TsUtils::TsRegionData::getChannelPixels";
// Largest run handled at once. The row functions keep scratch arrays of this length on the stack,
// 160 KiB in colorAlphaRow (4096 x 10 floats), so raising it costs stack in the threads that run
// rows.
constexpr int32_t kChunkPixels = 4096;
// From this many pixels on, a three-float colour rectangle may be split over threads: 256 x 256
// just qualifies, 256 x 255 does not.
constexpr int64_t kParallelPixels = 65536;

// Inline runs switch the calling thread to the job floating-point mode; the caller's own
// mode comes back afterwards.
class FloatingPointModeScope {
public:
    FloatingPointModeScope() { std::fegetenv(&m_saved); }
    ~FloatingPointModeScope() { std::fesetenv(&m_saved); }

private:
    std::fenv_t m_saved;
};

int runInline(MultiThreaded* job) {
    FloatingPointModeScope scope;
    return MultiThreaded::run(job, nullptr, 1, nullptr, 0);
}

// The elements start .. start + n - 1 of a table as one contiguous run: in place when they
// lie in one chunk, else copied into scratch (room for kChunkPixels elements).
const uint8_t* elementRun(const MBVTable& table, int64_t start, int32_t n, uint8_t* scratch) {
    // Comparing the chunk of the first and the last element needs n of at least 1, which the row
    // loops guarantee. With 1000 elements per chunk, start 990 and n 20 span chunks 0 and 1 and
    // are copied. A copied run lasts only until the same scratch is filled again.
    const int32_t per = table.perChunk();
    if (start / per == (start + n - 1) / per) return table.element(int32_t(start));
    table.copyRange(scratch, int32_t(start), n);
    return scratch;
}

// Everything a row function needs for one rectangle. The pointers are borrowed, so region, tables,
// callbacks and destination must outlive it.
struct Extraction {
    TsRegionData* region;
    const MBVTable* source;
    const MBVTable* alpha;  // three floats per element, or null
    RegionRect rect;
    int32_t format;
    void* dst;
    bool bgr;
    int32_t callbackCount;
    ChannelColorCallback* const* callbacks;
    int32_t modeCode;
    // With 1, the callbacks start from black instead of the stored colours. It is filled in after
    // the callbacks' begin, so it is still 0 when the struct is built.
    int32_t sourceMode;
    const float* const* dither;
};

// Calls go in array order and null entries are skipped, so each callback works on the buffer as
// the one before left it.
void forEachCallback(const Extraction& e, auto&& fn) {
    for (int32_t k = 0; k < e.callbackCount; ++k)
        if (e.callbacks[k]) fn(e.callbacks[k]);
}

// One row of a plain (uncorrected) channel, in chunks, through one converter.
void convertRow(const Extraction& e, ElementKind kind, int32_t y, bool withDither) {
    // The tables hold whole region rows, so elements are found with the region's width, while the
    // output is packed to the rectangle's width. In a region 1920 wide, row 2 from x0 = 100 starts
    // at element 3940.
    const int32_t width = e.region->width();
    // Twelve bytes per element is enough for the widest kind converted here, three floats.
    alignas(16) uint8_t scratch[kChunkPixels * 12];
    alignas(16) uint8_t alphaScratch[kChunkPixels * 12];
    for (int32_t done = 0; done < e.rect.width; done += kChunkPixels) {
        const int32_t n = e.rect.width - done < kChunkPixels ? e.rect.width - done : kChunkPixels;
        const int64_t start = int64_t(y) * width + e.rect.x0 + done;
        const uint8_t* src = elementRun(*e.source, start, n, scratch);
        const float* alpha =
            e.alpha ? reinterpret_cast<const float*>(elementRun(*e.alpha, start, n, alphaScratch)) : nullptr;
        // The output offset counts from the rectangle's corner, but the dither position is in
        // region coordinates, so the pattern does not shift when a region is extracted in separate
        // pieces.
        convertPixels(kind, src, alpha, e.dst, e.format, int64_t(y - e.rect.y0) * e.rect.width + done, n,
                      e.bgr, withDither ? e.dither : nullptr, e.rect.x0 + done, y);
    }
}

// One row of a colour channel with its callbacks.
void correctColorRow(const Extraction& e, int32_t y) {
    const int32_t width = e.region->width();
    // The callbacks get copies because they may change the values, and the table's own elements
    // must stay as they are.
    float colors[kChunkPixels * 3];
    float alphas[kChunkPixels * 3];
    for (int32_t done = 0; done < e.rect.width; done += kChunkPixels) {
        const int32_t n = e.rect.width - done < kChunkPixels ? e.rect.width - done : kChunkPixels;
        const int64_t start = int64_t(y) * width + e.rect.x0 + done;
        if (e.sourceMode == 1)
            std::memset(colors, 0, sizeof(float) * 3 * size_t(n));
        else
            e.source->copyRange(colors, int32_t(start), n);
        if (e.alpha) e.alpha->copyRange(alphas, int32_t(start), n);
        const float* alpha = e.alpha ? alphas : nullptr;
        forEachCallback(e, [&](ChannelColorCallback* c) {
            c->process(colors, alpha, n, e.rect.x0 + done, y, e.modeCode);
        });
        convertPixels(ElementKind::kColor, colors, alpha, e.dst, e.format,
                      int64_t(y - e.rect.y0) * e.rect.width + done, n, e.bgr, e.dither, e.rect.x0 + done, y);
    }
}

// One row of a four-float channel: colour and alpha split, the callbacks, then the colour
// converter with the fourth float as alpha.
void colorAlphaRow(const Extraction& e, int32_t y) {
    // The alpha table of the Extraction is not used here, as the element carries its own alpha.
    const int32_t width = e.region->width();
    float elements[kChunkPixels * 4];
    float colors[kChunkPixels * 3];
    float alphas[kChunkPixels * 3];
    for (int32_t done = 0; done < e.rect.width; done += kChunkPixels) {
        const int32_t n = e.rect.width - done < kChunkPixels ? e.rect.width - done : kChunkPixels;
        e.source->copyRange(elements, int32_t(int64_t(y) * width + e.rect.x0 + done), n);
        for (int32_t k = 0; k < n; ++k) {
            const float* s = elements + 4 * k;
            for (int32_t j = 0; j < 3; ++j) {
                colors[3 * k + j] = e.sourceMode == 1 ? 0.0f : s[j];
                // convertPixels takes the mean of three floats as alpha, so the fourth float is
                // written three times: (a + a + a) / 3 is a again. Source mode 1 blanks only the
                // colour and keeps this alpha.
                alphas[3 * k + j] = s[3];
            }
        }
        forEachCallback(e, [&](ChannelColorCallback* c) {
            c->process(colors, alphas, n, e.rect.x0 + done, y, e.modeCode);
        });
        convertPixels(ElementKind::kColor, colors, alphas, e.dst, e.format,
                      int64_t(y - e.rect.y0) * e.rect.width + done, n, e.bgr, e.dither, e.rect.x0 + done, y);
    }
}

// The colour conversion of a three-float channel, slices of rows per thread.
class Copy_RDCT_3FLOAT : public MultiThreaded {
public:
    explicit Copy_RDCT_3FLOAT(const Extraction& e) : m_e(e) {}
    int threadProc(int*, int*, int threadIndex, int numThreads) override {
        const int64_t h = m_e.rect.height;
        // The bounds come from a 64-bit product, so neighbouring slices meet exactly and the last
        // ends at the height. Ten rows on four threads give the bounds 0, 2, 5, 7, 10. Threads
        // write separate rows of the destination and need no lock.
        const int32_t from = m_e.rect.y0 + int32_t(threadIndex * h / numThreads);
        const int32_t to = m_e.rect.y0 + int32_t((threadIndex + 1) * h / numThreads);
        for (int32_t y = from; y < to; ++y) {
            // Without callbacks no copy is altered, so the plain path can read the table in place;
            // the source mode has an effect only in correctColorRow.
            if (m_e.callbackCount > 0)
                correctColorRow(m_e, y);
            else
                convertRow(m_e, ElementKind::kColor, y, true);
        }
        return 0;
    }

private:
    Extraction m_e;
};

// A region channel's storage when it covers the whole region.
const MBVTable* storageOf(TsRegionData* region, int32_t index) {
    const RegionChannel* c = region->channel(index);
    if (!c || !c->storage) return nullptr;
    const int64_t pixels = int64_t(region->width()) * region->height();
    return c->storage->capacity() >= pixels ? c->storage : nullptr;
}

}  // namespace

// Maps the request's mode to the code the callbacks receive. Values without a case of their own
// give 1, including 2, which selects raw vectors elsewhere.
int32_t colorCallbackMode(int32_t mode) {
    switch (mode) {
        case 0:
            return 0;
        case 4:
            return 2;
        case 5:
            return 3;
        default:
            return 1;
    }
}

// ---- MTCreateCCPreviewBase

int32_t MTCreateCCPreviewBase::threadCount() {
    const int32_t t = getNumThreads();
    const int32_t w = getX1() - getX0();
    int32_t m = 2;
    if (w > 0 && 4096 / w > m) m = 4096 / w;
    const int32_t r = (y1 - y0) / m;
    if (r > t) return t;
    return r > 1 ? r : 1;
}

// The slice is rounded down and the last thread takes the remainder: 10 rows on 4 threads split
// into 2, 2, 2 and 4.
void MTCreateCCPreviewBase::rowRange(int32_t i, int32_t n, int32_t& from, int32_t& to) const {
    const int32_t slice = (y1 - y0) / (n > 0 ? n : 1);
    from = y0 + i * slice;
    to = i == n - 1 ? y1 : y0 + (i + 1) * slice;
}

void MTCreateCCPreviewBase::run(ThreadManager* threads) {
    // The count is worked out again here, while deliverOnCaller sizes its per-thread arrays from
    // an earlier call. Both must agree, because threadProc indexes those arrays by thread number.
    const int32_t n = threadCount();
    if (threads && n > 1)
        MultiThreaded::run(this, threads, n, nullptr, 0);
    else
        runInline(this);
}

// ---- The full conversion

int32_t TsRegionData::getChannelSourceMode(int32_t channel) {
    auto* modes = static_cast<ChannelSourceModeInterface*>(newInterface(kChannelSourceModeInterfaceID));
    return modes ? modes->getSourceMode(channel) : 0;
}

void TsRegionData::getChannelPixels(ErrorCode& error, int32_t index, int32_t alphaIndex,
                                    const RegionRect& rect, int32_t format, int64_t bufferSize, void* dst,
                                    int32_t bgr, int32_t callbackCount,
                                    ChannelColorCallback* const* callbacks, int32_t mode,
                                    ThreadManager* threads, bool beginAndEnd, const void* ditherTable) {
    error = ErrorCode();
    // Rows are read from x0 for width elements: a rectangle whose size disagrees with its
    // corners would read beyond them.
    if (rect.x0 < 0 || rect.y0 < 0 || rect.x1 > m_width || rect.y1 > m_height ||
        rect.width != rect.x1 - rect.x0 || rect.height != rect.y1 - rect.y0 || rect.width < 0 ||
        rect.height < 0) {
        error = makeError(kExtractLocation, -1, "Region is outside of the image size");
        return;
    }
    // A format unknown to bytesPerPixel needs 0 bytes, so it passes this check and the converter
    // then writes nothing.
    if (bufferSize < int64_t(rect.width) * rect.height * bytesPerPixel(format)) {
        error = makeError(kExtractLocation, -2, "Buffer size is not large enough to hold the result");
        return;
    }
    const MBVTable* source = storageOf(this, index);
    if (!source) {
        error =
            makeError(kExtractLocation, -3,
                      "The specified color channel with index %i does not exist or has no storage", index);
        return;
    }
    const RegionChannel& c = m_channels[index];
    // An alpha source is three floats per element; any other channel is no alpha source.
    const MBVTable* alpha = storageOf(this, alphaIndex);
    // The row functions read alpha as 12 bytes per element, so a channel of another type would be
    // misread. It is dropped without an error and alpha becomes 1.
    if (alpha && m_channels[alphaIndex].type != kRegionColor) alpha = nullptr;
    // A count of 0 sends a colour channel down the plain path and also turns its begin and end
    // loops into no-ops.
    if (c.alias == kAliasAlphaChannel || (c.flags & kChannelNoColorCallbacks)) callbackCount = 0;
    if (!callbacks) callbackCount = 0;

    // Built only after callbackCount has its final value. Only a bgr of exactly 1 swaps the
    // components.
    Extraction e{this,      source,
                 alpha,     rect,
                 format,    dst,
                 bgr == 1,  callbackCount,
                 callbacks, colorCallbackMode(mode),
                 0,         static_cast<const float* const*>(ditherTable)};
    switch (c.type) {
        case kRegionFloat:
        case kRegionInt:
            for (int32_t y = rect.y0; y < rect.y0 + rect.height; ++y)
                convertRow(e, c.type == kRegionFloat ? ElementKind::kFloat : ElementKind::kInt, y, false);
            return;
        case kRegionFloat2:
        case kRegionVector: {
            // Tests the caller's mode, not the mapped code, where 2 is no longer distinct from 1.
            const bool raw = mode == 2;
            const ElementKind kind = c.type == kRegionFloat2
                                         ? (raw ? ElementKind::kVector2 : ElementKind::kDisplayVector2)
                                         : (raw ? ElementKind::kVector : ElementKind::kDisplayVector);
            for (int32_t y = rect.y0; y < rect.y0 + rect.height; ++y) convertRow(e, kind, y, false);
            return;
        }
        case kRegionColor: {
            const bool parallel = threads && int64_t(rect.width) * rect.height >= kParallelPixels;
            if (beginAndEnd)
                forEachCallback(
                    e, [&](ChannelColorCallback* cb) { cb->begin(e.modeCode, parallel, userValue); });
            // Must be set before the job is built, since the job keeps its own copy of e and would
            // miss a later change.
            e.sourceMode = getChannelSourceMode(index) == 1 ? 1 : 0;
            Copy_RDCT_3FLOAT job(e);
            if (parallel)
                MultiThreaded::run(&job, threads, 0, nullptr, 0);
            else
                runInline(&job);
            if (beginAndEnd) forEachCallback(e, [&](ChannelColorCallback* cb) { cb->end(e.modeCode); });
            return;
        }
        case kRegionColorAlpha:
            if (beginAndEnd)
                forEachCallback(e,
                                [&](ChannelColorCallback* cb) { cb->begin(e.modeCode, false, userValue); });
            e.sourceMode = getChannelSourceMode(index) == 1 ? 1 : 0;
            {
                // The inner block ends before the callbacks' end is called, so they run in the
                // caller's floating-point mode again.
                FloatingPointModeScope scope;
                setJobFloatingPointMode();
                for (int32_t y = rect.y0; y < rect.y0 + rect.height; ++y) colorAlphaRow(e, y);
            }
            if (beginAndEnd) forEachCallback(e, [&](ChannelColorCallback* cb) { cb->end(e.modeCode); });
            return;
        default:
            error = makeError(kExtractLocation, -4, "Input channel type %i is not supported", c.type);
            return;
    }
}

// Runs on the calling thread without dithering, calls begin and end itself and reduces the error
// to a yes or no.
bool TsRegionData::getChannelPixels(int32_t index, int32_t alphaIndex, const RegionRect& rect, int32_t format,
                                    int64_t bufferSize, void* dst, int32_t bgr, int32_t callbackCount,
                                    ChannelColorCallback* const* callbacks, int32_t mode) {
    ErrorCode error;
    getChannelPixels(error, index, alphaIndex, rect, format, bufferSize, dst, bgr, callbackCount, callbacks,
                     mode, nullptr, true, nullptr);
    return error.isOk();
}

bool TsRegionData::readChannel(int32_t index, int32_t part, const PixelRect& rect,
                               const PixelDestination& destination) {
    RegionRect r;
    r.x0 = rect.x0;
    r.y0 = rect.y0;
    r.x1 = rect.x1;
    r.y1 = rect.y1;
    r.width = rect.width;
    r.height = rect.height;
    // The part goes in as the alpha channel index. Mode 1 is not raw, so vector channels come out
    // as display colours.
    return getChannelPixels(index, part, r, destination.pixelFormat, destination.byteSize, destination.buffer,
                            0, 0, nullptr, 1);
}

// ---- Row delivery

namespace {

class MTGetChannelPixels;

// Runs the job's rows on the thread manager while the calling thread delivers them.
class RunGetChanPixelsTask : public ThreadProcedure {
public:
    RunGetChanPixelsTask(MTGetChannelPixels* owner, ThreadManager* threads)
        : m_owner(owner), m_threads(threads) {}
    void run(uint64_t) override;
    // Set as the last step of run(). The task lives on the stack of deliverOnCaller, which may
    // return once it sees this, so nothing of the task may be touched afterwards.
    Event done{true, false};
    int32_t result = 0;

private:
    MTGetChannelPixels* m_owner;
    ThreadManager* m_threads;
};

// One row-delivery job for a request. Rows go out in one of three ways: directly from the
// extracting thread, through the calling thread in whatever order they finish, or through it in
// strict rounds of one row per thread.
class MTGetChannelPixels : public PluginBase, public MTCreateCCPreviewBase, public ZelkSetErrorCallback {
public:
    MTGetChannelPixels(TsRegionData* region, GetChannelPixelsCb* request)
        : m_request(request), m_region(region) {
        x0 = request->region[0];
        y0 = request->region[1];
        x1 = request->region[2];
        y1 = request->region[3];
        spare = request->reserved[0];
        // The request's reserved slots carry extra inputs: slot 2 is the dither table and slot 1,
        // read by manager(), the thread manager.
        ditherTable = static_cast<const float* const*>(request->reserved[2]);
    }

    int32_t getX0() override { return x0; }
    int32_t getX1() override { return x1; }
    PluginBase* getPlugin() override { return this; }
    // An error reported through this interface is treated like a failed row: the first one is kept
    // and the row loops stop.
    void setError(const ErrorCode& error) override { record(error); }
    bool hasError() override { return m_errorSet.load() != 0; }

    ErrorCode run();
    int threadProc(int* stopCode, int*, int threadIndex, int numThreads) override;

private:
    friend class RunGetChanPixelsTask;
    // Hand-over slot of one thread. The row is written before state becomes 1 and read only after
    // state is taken back to 0, so the plain integer needs no lock.
    struct Status {
        std::atomic<int32_t> state{0};
        int32_t row = 0;
    };

    void record(const ErrorCode& error) {
        int32_t expected = 0;
        // Only the thread that moves the flag from 0 to 1 writes m_firstError; later errors are
        // dropped.
        if (m_errorSet.compare_exchange_strong(expected, 1)) m_firstError = error;
    }
    ErrorCode extractRow(int32_t row, int32_t threads, void* buffer, void* alphaBuffer, bool alphaWanted);
    void deliverOnCaller(int32_t threads, int32_t flags);
    ThreadManager* manager() const { return static_cast<ThreadManager*>(m_request->reserved[1]); }
    // Row of thread i in the current round. Bottom-up with 100 rows and four threads, the first
    // round is 99, 98, 97, 96 and the next starts at 95.
    int32_t roundRow(int32_t i) const { return m_bottomUp ? m_nextRow.load() - i : m_nextRow.load() + i; }

    GetChannelPixelsCb* m_request;
    TsRegionData* m_region;
    ErrorCode m_firstError;
    std::atomic<int32_t> m_errorSet{0};
    int32_t m_deliverViaCaller = 0;
    std::unique_ptr<Status[]> m_status;
    Event m_rowReady{false, false};
    std::vector<std::unique_ptr<Event>> m_events;
    int32_t m_ordered = 0;
    std::atomic<int32_t> m_nextRow{0};
    int32_t m_bottomUp = 0;
    // Threads that have reported in this round, whether with a row or because they are leaving.
    std::atomic<int32_t> m_readyCount{0};
    int32_t m_threads = 1;
};

void RunGetChanPixelsTask::run(uint64_t) {
    m_owner->MTCreateCCPreviewBase::run(m_threads);
    result = 1;
    done.set();
}

ErrorCode MTGetChannelPixels::extractRow(int32_t row, int32_t threads, void* buffer, void* alphaBuffer,
                                         bool alphaWanted) {
    RegionRect rect;
    rect.x0 = x0;
    rect.y0 = row;
    rect.x1 = x1;
    rect.y1 = row + 1;
    rect.width = x1 - x0;
    rect.height = 1;
    const int64_t size = m_request->getLineBytes();
    // Only a job on a single thread passes the manager on, so rows already running in parallel do
    // not start further parallel work.
    ThreadManager* nested = threads == 1 ? manager() : nullptr;
    auto* callbacks = static_cast<ChannelColorCallback* const*>(m_request->colorCorrections);
    ErrorCode error;
    m_region->getChannelPixels(error, m_request->colorChannel, m_request->alphaChannel, rect,
                               m_request->pixelFormat, size, buffer, m_request->componentOrder,
                               m_request->colorCorrectionCount, callbacks, m_request->colorCorrectionMode,
                               nested, false, ditherTable);
    if (error.isError()) return error;
    // The alpha channel is converted as an ordinary channel into its own buffer, in the same
    // format, without an alpha source or dithering.
    if (alphaWanted && alphaBuffer)
        m_region->getChannelPixels(error, m_request->alphaChannel, -1, rect, m_request->pixelFormat, size,
                                   alphaBuffer, m_request->componentOrder, m_request->colorCorrectionCount,
                                   callbacks, m_request->colorCorrectionMode, nested, false, nullptr);
    return error;
}

int MTGetChannelPixels::threadProc(int* stopCode, int*, int i, int n) {
    void* buffer = m_request->getBuffer(i);
    const bool alphaWanted = (m_request->getFlags() & kDeliverAlphaBuffer) && m_request->alphaChannel >= 0;
    void* alphaBuffer = alphaWanted ? m_request->getAlphaBuffer(i) : nullptr;
    // The stop code is a plain int that other threads may write, hence the atomic access.
    auto aborted = [&] { return std::atomic_ref<int>(*stopCode).load() != 0; };
    if (m_ordered) {
        // The row is computed afresh after each wait, because the calling thread moves m_nextRow
        // between rounds.
        for (int32_t row = roundRow(i); row >= y0 && row < y1 && !aborted() && !m_errorSet.load();
             row = roundRow(i)) {
            ErrorCode error = extractRow(row, n, buffer, alphaBuffer, alphaWanted);
            if (error.isError()) {
                record(error);
                break;
            }
            // The order matters: row, state, count, signal. Counting before the state is set could
            // let the calling thread see a full round and still skip this row.
            m_status[i].row = row;
            m_status[i].state.store(1);
            m_readyCount.fetch_add(1);
            m_rowReady.set();
            m_events[size_t(i)]->wait();
        }
        // A leaving thread still counts itself. With 10 rows and four threads the last round has
        // only rows 8 and 9, and the calling thread would wait for four reports without end.
        m_readyCount.fetch_add(1);
        m_rowReady.set();
        return 0;
    }
    int32_t from = 0, to = 0;
    rowRange(i, n, from, to);
    for (int32_t row = from; row < to; ++row) {
        if (aborted() || m_errorSet.load()) break;
        ErrorCode error = extractRow(row, n, buffer, alphaBuffer, alphaWanted);
        if (error.isError()) {
            record(error);
            break;
        }
        if (m_deliverViaCaller) {
            m_status[i].row = row;
            m_status[i].state.store(1);
            m_rowReady.set();
            // The next row reuses the same buffer, so the thread waits until this one has been
            // delivered.
            m_events[size_t(i)]->wait();
        } else {
            // Called on the extracting thread, so with several threads these calls can overlap; i
            // tells the buffers apart.
            m_request->bufferReady(x0, x1, row, buffer, alphaBuffer, i, n);
        }
    }
    return 0;
}

void MTGetChannelPixels::deliverOnCaller(int32_t threads, int32_t flags) {
    const int32_t step = m_bottomUp ? -threads : threads;
    m_nextRow.store(m_bottomUp ? y1 - 1 : y0);
    m_events.clear();
    // Events, slots and the first row must be ready before the task starts, as its threads use
    // them at once.
    for (int32_t i = 0; i < threads; ++i) m_events.push_back(std::make_unique<Event>(false, false));
    m_status = std::make_unique<Status[]>(size_t(threads));
    m_rowReady.reset();
    m_readyCount.store(0);
    RunGetChanPixelsTask task(this, manager());
    if (manager()->runProcedure(&task, 0) != 0) {
        // No thread to run the rows on: the calling thread extracts and delivers them itself.
        m_ordered = m_deliverViaCaller = 0;
        MTCreateCCPreviewBase::run(nullptr);
        return;
    }
    const bool alpha = flags & kDeliverAlphaBuffer;
    // A thread does not go on until its row is delivered, so done cannot be set while a finished
    // row is pending. The short wait below lets the loop notice done when no further row arrives.
    while (task.done.wait(0) != kxos::WAIT_OBJECT_0) {
        if (m_rowReady.wait(16) != kxos::WAIT_OBJECT_0) continue;
        if (m_ordered && m_readyCount.load() < threads) continue;
        // One signal can stand for several finished rows, so all slots are looked at; those
        // without a new row are skipped by the exchange.
        for (int32_t i = 0; i < threads; ++i) {
            int32_t expected = 1;
            if (!m_status[i].state.compare_exchange_strong(expected, 0)) continue;
            m_request->bufferReady(x0, x1, m_status[i].row, m_request->getBuffer(i),
                                   alpha ? m_request->getAlphaBuffer(i) : nullptr, i, 1);
            if (!m_ordered) m_events[size_t(i)]->set();
        }
        if (m_ordered) {
            // The count is cleared and the row advanced before any thread is released. Otherwise a
            // fast thread could extract its old row again, or have its new report wiped out.
            m_rowReady.reset();
            m_readyCount.store(0);
            m_nextRow.fetch_add(step);
            for (auto& event : m_events) event->set();
        }
    }
}

ErrorCode MTGetChannelPixels::run() {
    m_request->addInterface(static_cast<ZelkSetErrorCallback*>(this), 0);
    PluginInterfaceAttachment attachment(m_request, static_cast<ZelkSetErrorCallback*>(this));
    const int32_t flags = m_request->getFlags();
    m_bottomUp = (flags & 0x8) && (flags & 0x20);
    m_threads = 1;
    // Several threads need both a manager and one of the three delivery flags; without them the
    // rows run one after another on the calling thread.
    if (manager() && (flags & (0x2 | 0x4 | 0x8))) m_threads = threadCount();
    // Flag 0x2 wins over 0x4 and 0x8: both members then stay 0 and the workers deliver directly.
    if (m_threads > 1 && !(flags & 0x2)) {
        m_ordered = (flags & 0x8) ? 1 : 0;
        m_deliverViaCaller = (flags & (0x4 | 0x8)) ? 1 : 0;
    }
    // One buffer set per thread. A failure returns before begin has been called, so no callback is
    // left waiting for its end.
    ErrorCode begun = m_request->allocateBuffers(x1 - x0, m_threads);
    if (begun.isError()) return begun;
    const int32_t modeCode = colorCallbackMode(m_request->colorCorrectionMode);
    auto* callbacks = static_cast<ChannelColorCallback* const*>(m_request->colorCorrections);
    const int32_t count = callbacks ? m_request->colorCorrectionCount : 0;
    for (int32_t k = 0; k < count; ++k)
        if (callbacks[k]) callbacks[k]->begin(modeCode, m_threads > 1, m_region->userValue);
    if (m_threads == 1) {
        int stop = 0, progress = 0;
        FloatingPointModeScope scope;
        setJobFloatingPointMode();
        threadProc(&stop, &progress, 0, 1);
    } else if (flags & 0x2) {
        MultiThreaded::run(this, manager(), m_threads, nullptr, 0);
    } else {
        deliverOnCaller(m_threads, flags);
    }
    // Reached after a failed row too, so each begin is matched by an end.
    for (int32_t k = 0; k < count; ++k)
        if (callbacks[k]) callbacks[k]->end(modeCode);
    return m_firstError;
}

}  // namespace

void TsRegionData::getChannelPixelsMT(ErrorCode& error, GetChannelPixelsCb* request) {
    error = ErrorCode();
    // A null request is not an error: the caller gets the cleared error code.
    if (!request) return;
    {
        MTGetChannelPixels job(this, request);
        error = job.run();
        // Comes after run() has returned, when no row uses the buffers any more, and also follows
        // a failed allocation.
        request->freeBuffers();
    }
}

void TsRegionData::getChannelPixels(ErrorCode& error, GetChannelPixelsCb* request) {
    getChannelPixelsMT(error, request);
}

}  // namespace TsUtils
