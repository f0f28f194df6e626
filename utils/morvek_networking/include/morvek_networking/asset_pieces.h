// Morvek::TransmitAssetInPieces: sends one asset file over a pump session as a series of
// pieces of whole blocks, through a send function the caller supplies. A sender holds the file
// completely; an intermediary forwards a file it is still receiving, a piece as soon as all
// its blocks were delivered. The piece messages in transit can be cancelled at once.
#pragma once

#include <cstdint>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/asset_file.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"
#include "utils/morvek_networking/include/morvek_networking/morvek_api.h"

namespace Morvek {

class Message;
class PumpSession;
class PumpSessionRef;
using MessageFullID = uint64_t;

class MORVEK_API TransmitAssetInPieces {
public:
    struct SendPieceMessageInfo {
        AssetFile::Ref file;
        void* userData = nullptr;
        uint32_t pieceIndex = 0;
        uint32_t numPieces = 0;
        uint32_t bytesPerPiece = 0;  // 0: one message carries the whole file
        uint32_t startBlock = 0;
        uint32_t numBlocks = 0;  // 0: the whole file
    };
    // Sends the piece and stores the full id of the free-standing message it queued (0 for none).
    using SendFunction = mvbool (*)(Err& err, SendPieceMessageInfo& info, MessageFullID& id);

    // For a send function: attaches the piece's blocks to message as attachment 1 and sends it
    // free-standing on session, storing its id; the message is released when that fails.
    static mvbool sendAsFreestandingMessage(Err& err, PumpSession* session, Message* message,
                                            SendPieceMessageInfo& info, MessageFullID& id);

    TransmitAssetInPieces() = default;
    TransmitAssetInPieces(const TransmitAssetInPieces&) = delete;
    TransmitAssetInPieces& operator=(const TransmitAssetInPieces&) = delete;
    ~TransmitAssetInPieces() { freeMem(); }

    // bytesPerPiece is rounded up to whole blocks and written back; 0 on a complete file sends
    // it as one message.
    mvbool initializeAsSender(Err& err, const AssetFile::Ref& file, uint32_t& bytesPerPiece);
    mvbool initializeAsIntermediary(Err& err, const AssetFile::Ref& file, uint32_t bytesPerPiece);
    // Sends every piece whose blocks are present now; piecesRemaining is what is left after.
    mvbool sendPieces(Err& err, int& piecesRemaining, SendFunction send, void* userData);
    void cancelAllPieceMessages(const PumpSessionRef& session);
    void freeMem();

private:
    struct State;
    mvbool initialize(Err& err, const AssetFile::Ref& file, uint32_t& bytesPerPiece, bool intermediary);
    mvbool fail(Err& err, State& s);
    State* m_state = nullptr;
};

}  // namespace Morvek
