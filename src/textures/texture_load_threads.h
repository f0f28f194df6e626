// The texture manager's loading threads: a control procedure on the hub's thread manager
// that runs the load job on loadThreadCount threads, each taking requests in queue order.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/os/events.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/table.h"
#include "sdkutils/base/thread_manager.h"
#include "src/textures/texture_data.h"

namespace nebx {

class GenerateMipsPassInstance;
class TextureManager;

class TextureManagerLoadThread final : public TsUtils::MultiThreaded {
public:
    explicit TextureManagerLoadThread(TextureManager* manager);
    ~TextureManagerLoadThread() override;
    int threadProc(int* stopCode, int* progress, int threadIndex, int numThreads) override;
    const char* getThreadName() override { return "nebx TextureManager Load Thread"; }

    // Reads the file or in-memory file of request; the error text, empty on success. The tiles
    // of a set whose files are gone are added to missingTiles when given.
    static TsUtils::CharString loadTexture(TextureData& data, const TextureLoadRequest& request,
                                           std::vector<TsUtils::CharString>* missingTiles = nullptr);
    // Reads the pixels of a RawBitmapBuffer plugin; the error text, empty on success.
    static TsUtils::CharString loadRawBitmapBuffer(TextureData& data, const TextureLoadRequest& request);

    TextureManager* manager;
    kxos::Event loadEvent{false};  // auto-reset
    // Set by the manager when it goes: the thread manager clears the job's own stop code
    // when the job starts, which may be after the manager asked it to stop.
    std::atomic<int32_t> quit{0};
    TsUtils::Table<GenerateMipsPassInstance*> mipPasses{-1};
};

class TextureManagerControlThread final : public TsUtils::ThreadProcedure {
public:
    explicit TextureManagerControlThread(TextureManager* manager);
    ~TextureManagerControlThread() override;
    void run(uint64_t argument) override;
    const char* getThreadName() override { return "nebx TextureManager Ctrl Thread"; }

    TextureManager* manager;
    TextureManagerLoadThread loadJob;
    std::atomic<uint8_t> finished{0};
};

}  // namespace nebx
