// Where the bitmap files a scene names are found here: environment variables expanded,
// relative names placed under the scene base folders, then the asset search folders of
// ZELK_ASSETS_PATH; the written form of a frame number; and the asset-transfer callback
// through which the scene import's path resolvers take part.
//
// Scenes are often made on Windows. '/' and '\' both separate; a Windows drive or UNC path
// ("C:\tex\a.png", "\\srv\share\a.png") is never opened as a Linux path: it is looked for
// by its file name in the search folders. A path starting with '/' is a Linux absolute path;
// one starting with a single '\' is taken as relative. Where the exact file name is not
// there, a unique match of the name without regard to case in the same folder is taken.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/table.h"

namespace TsUtils {

class ProgressCallback;

// Told by a transfer callback before it replaces the file of a bitmap entry.
class PreTransferAssetCallback : public PluginBase {
public:
    virtual void beforeTransfer() = 0;
};

// The asset-transfer interface that the scene import's path resolvers implement; the bitmap
// manager asks it about every path it resolved.
class TransferAssetsCallback {
public:
    virtual ~TransferAssetsCallback() = default;
    // The path resolved here; the callback may rewrite it. The resolvers answer true.
    virtual bool checkAsset(CharString& path, PreTransferAssetCallback* pre) = 0;
    // The path did not resolve here: the callback resolves it in place if it can and
    // answers whether the file was found.
    virtual bool transferAsset(CharString& path, int32_t kind, int32_t changeCheck,
                               PreTransferAssetCallback* pre) = 0;
};

// ---- File tests

// True for the drive ("C:\x", "C:/x", "C:x") and UNC ("\\srv", "//srv") forms.
bool isWindowsPath(const char* path);
// False for the empty path, a Linux absolute path ("/x") and the Windows forms.
bool isSceneRelativePath(const char* path);
// The path with every '\' turned into '/'.
CharString unixSeparators(const char* path);
// The readable regular file the path names: the path itself, else the one entry of its
// folder whose name matches the file name without regard to ASCII case. Windows forms and
// the empty path find nothing. found (may be null) gets the file's path.
bool findReadableFile(const char* path, CharString* found);

// ---- Resolution

// True with path replaced by a file that exists here (with noExistenceCheck, by the first
// candidate made); false with path unchanged.
bool resolveBitmapPath(CharString& path, ProgressCallback* log, bool noExistenceCheck, const char* sceneBase);
// base + "/" + path without one leading separator, or the path itself when base is empty or
// the path is not relative.
CharString joinSceneBasePath(const CharString& path, const char* base);

// The process-wide folders of ZELK_ASSETS_PATH (split at ';'), filled on first use; entries
// may be empty. A folder whose existence test takes over a second is reported to log.
const Table<CharString>& getAssetSearchFolders(ProgressCallback* log);
// Looks for the path's file name in each folder, then (for a path without a drive) for the
// whole path under it; true with path replaced by what was found.
bool searchAssetFolders(const Table<CharString>& folders, CharString& path);

// Tests only: forgets the folders so that the variable is read again, and replaces the
// millisecond clock of the folder timing (null restores the real one).
void resetAssetSearchFoldersForTesting();
void setAssetFolderClockForTesting(int64_t (*milliseconds)());

// ---- Frame numbers

// Replaces every "<frameNum>" (any case) of name, at most size bytes, by the frame number
// written with its own digits and then zero-padded up to 6 digits, keeping the first form
// whose file resolves (through sceneBase and the callback). 1 when one was found, else 0.
int32_t tryFrameFile(const char* sceneBase, TransferAssetsCallback* callback, char* name, int32_t size,
                     int32_t frame);
// tryFrameFile, then for "x.ext.<frameNum>" the form "x.<frameNum>.ext"; when neither
// finds a file, every "<frameNum>" is removed from name and 0 is returned.
int32_t findFrameFile(const char* sceneBase, TransferAssetsCallback* callback, char* name, int32_t size,
                      int32_t frame);
// "name.exr.<frameNum>" becomes "name.<frameNum>.exr" in out (at most size bytes).
bool moveFrameTagBeforeExtension(const char* name, char* out, int32_t size);

}  // namespace TsUtils
