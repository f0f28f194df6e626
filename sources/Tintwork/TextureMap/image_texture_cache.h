// The process-wide cache of image textures: one shared texture per file, decoded once on the
// cache's loader thread ("Brevik.ImageTextureCache.Loader") in request order, and decoded again
// when the file's time stamp has changed since. The cache only remembers textures weakly: a
// texture lives as long as somebody holds it, and nothing is ever evicted. The loader runs
// between startLoader and stopLoader (the shading library's start and stop); without it a
// texture is decoded when somebody first asks for the texture itself.
//
// Callbacks run once per request with the texture, on the thread that loads it (or at once on
// the requesting thread when it is loaded already; a new record's callback is registered before
// the loader can see the record, so it always runs on the loading thread), while the record's recursive mutex and its
// callback list's lock are held. A callback may ask the cache for textures, its own included;
// it must not end the registration of another callback of the same texture (destroy another
// FutureTexture of it), which needs the list's lock, and must not wait for a texture that
// another thread loads.
#pragma once

#include <cstdint>

#include "sources/Tintwork/TextureMap/image_texture.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"

namespace Verrin {

class IDataSource;

namespace ImageTextureCache {

using LoadCallback = Function<void(const ImageTexture&)>;

class CacheRecord;

// The handle of an asynchronous request. Destroying it first ends its callback's registration
// (a callback that has not run never will), then lets go of the record.
class TINTWORK_API FutureTexture {
public:
    FutureTexture() = default;
    FutureTexture(SharedPtr<CacheRecord> record, CallbackLifetime lifetime);
    FutureTexture(FutureTexture&& o) noexcept;
    FutureTexture& operator=(FutureTexture&& o) noexcept;
    ~FutureTexture();

    // Only on a handle from getOrCreate.
    bool isReady() const;
    // The texture, loaded on this thread if the loader has not built it yet; never empty (it
    // may carry an error). Only on a handle from getOrCreate.
    SharedPtr<ImageTexture> getImageTexture() const;

private:
    SharedPtr<CacheRecord> cacheRecord;
    CallbackLifetime callbackLifetime;
};

// The record of the source's file, queued for the loader if it is new; onLoaded (may be empty)
// is called once with the texture. A request with an empty source is never cached or called
// back; its handle's texture carries the error of an empty source.
TINTWORK_API FutureTexture getOrCreate(const EntityHolder<const IDataSource>& source,
                                       const LoadCallback& onLoaded);
// The texture itself, loaded on this thread if need be.
TINTWORK_API SharedPtr<ImageTexture> getOrCreate(const EntityHolder<const IDataSource>& source);
// The loader takes no new work once its current texture is built; resume undoes any number of
// suspends.
TINTWORK_API void suspend();
TINTWORK_API void resume();
// The bytes of every cached, loaded texture.
TINTWORK_API int64_t getMemoryUsage();

// The start and stop of the shading library's module "Image Texture cache". Stopping finishes
// the texture being built, joins the loader and forgets every record (their holders keep
// them); requests still queued are taken by the next loader.
TINTWORK_API void startLoader();
TINTWORK_API void stopLoader();

namespace Detail {

// The loader thread's record (tests, on the thread that starts and stops the loader): whether a
// loader thread runs, and how many were started and joined.
struct LoaderActivity {
    bool running = false;
    int32_t starts = 0;
    int32_t stops = 0;
};
TINTWORK_API LoaderActivity loaderActivity();

}  // namespace Detail

}  // namespace ImageTextureCache

}  // namespace Verrin
