// Morvek::ReadStreamOverAssetFile: one byte sequence made of a head in caller memory, an asset
// file's content and a tail in caller memory. The file may still be arriving: at a block not
// yet received the read returns early or waits through the caller's function.
#pragma once

#include <cstdint>

#include "sdkutils/base/error_code.h"
#include "utils/morvek_networking/include/morvek_networking/asset_file.h"
#include "utils/morvek_networking/include/morvek_networking/morvek_api.h"

namespace Morvek {

class MORVEK_API ReadStreamOverAssetFile {
public:
    enum FallsIn {
        FallsIn_Nowhere = 0,
        FallsIn_Head = 1,
        FallsIn_File = 2,
        FallsIn_Tail = 3,
        FallsIn_End = 4
    };
    // Returns once more of the file may have arrived; an error set in it ends the read.
    using MissingBlockFunction = void (*)(ReadStreamOverAssetFile* stream, void* user,
                                          TsUtils::ErrorCode& error);

    ReadStreamOverAssetFile();
    ReadStreamOverAssetFile(const ReadStreamOverAssetFile&) = delete;
    ReadStreamOverAssetFile& operator=(const ReadStreamOverAssetFile&) = delete;
    ~ReadStreamOverAssetFile();

    // Head and tail stay as they were unless given with a length above 0; false for a file of
    // unknown size. Positions the stream at 0.
    mvbool initialize(const void* head, int headLength, AssetFile::Ref& file, const void* tail,
                      int tailLength, MissingBlockFunction missing, void* user);
    // False, with the stream unchanged, beyond the end.
    mvbool seek(uint64_t position);
    // All bits set when not positioned.
    uint64_t getPos() const;
    uint64_t getTotalSize() const;
    mvbool isEOF() const;
    // A read may return early at a missing block once it delivered at least threshold bytes
    // (compared unsigned: -1 never, 0 at once).
    void enablePartialReadsMode(int threshold);
    // got holds the bytes delivered, also when an error is returned.
    TsUtils::ErrorCode read(uint8_t* buffer, uint64_t count, uint64_t& got);

private:
    struct State;
    FallsIn posFallsIn(uint64_t position, uint64_t& offset) const;
    State* m_state;
};

}  // namespace Morvek
