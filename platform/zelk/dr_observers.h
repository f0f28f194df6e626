// The small objects a distributed session calls back through, and the asset manager that maps
// the asset names a client sends into paths of this machine. Each observer's operations come
// first in its table; they are not deleted through these bases.
#pragma once

#include <cstdint>

#include "platform/zelk/zelk_api.h"

namespace TsUtils {

class CharString;
class ErrorCode;
class ZelkRenderer;

// Kept informed while a session waits; pending non-zero: the wait goes on; aborted non-zero:
// it ends at once.
class DRWaitObserver {
public:
    virtual void update() = 0;
    virtual int pending() = 0;
    virtual int aborted() = 0;

protected:
    ~DRWaitObserver() = default;
};

// The list of a sequence's assets, as text.
class DRAssetsListProvider {
public:
    virtual void list(ErrorCode& error, CharString& assets) = 0;

protected:
    ~DRAssetsListProvider() = default;
};

// Told when an asset transfer has ended.
class DRTransferObserver {
public:
    virtual void transferred() = 0;

protected:
    ~DRTransferObserver() = default;
};

// Rewrites an asset name into the local path it is found at, in place.
class DRAssetPathResolver {
public:
    virtual void resolve(CharString& name) = 0;

protected:
    ~DRAssetPathResolver() = default;
};

// The stand-in's asset manager: the longest matching prefix is replaced; a name no prefix
// matches stays as it is.
class ZELK_API ZelkAssetManager : public DRAssetPathResolver {
public:
    ZelkAssetManager();
    ~ZelkAssetManager();
    ZelkAssetManager(const ZelkAssetManager&) = delete;
    ZelkAssetManager& operator=(const ZelkAssetManager&) = delete;

    void resolve(CharString& name) override;
    // An empty to removes the prefix.
    void setPrefix(const char* from, const char* to);

private:
    struct Prefixes;
    Prefixes* prefixes_;
};

// The asset manager of the renderer (one per renderer, made at first use and kept for the
// process; a null renderer has one too).
ZELK_API ZelkAssetManager* getZelkAssetManager(ZelkRenderer* renderer);

}  // namespace TsUtils
