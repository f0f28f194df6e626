/*
 * Splits an asset file into pieces of whole blocks and hands them in order to a caller's send
 * function, as far as the file's blocks have been delivered. Initialization works out the plan
 * once and keeps it in the state; sendPieces can then be called repeatedly while the file grows,
 * and resumes at the first unsent piece. Message ids reported by the send function are kept so
 * that queued pieces can be cancelled later. The file reference is dropped once the last piece is
 * sent, a piece fails or the transfer is cancelled.
 */
#include "utils/morvek_networking/include/morvek_networking/asset_pieces.h"

#include <algorithm>

#include "utils/morvek_networking/include/morvek_networking/pump.h"

namespace Morvek {

struct TransmitAssetInPieces::State {
    AssetFile::Ref file;
    int32_t blocksPerPiece = 0;  // -1 one message for the whole file; 0 nothing can be sent
    // Zero when the file size is an exact multiple of bytesPerPiece; sendPieces then expects a
    // full last piece.
    int32_t blocksInLastPiece = 0;
    uint32_t bytesPerPiece = 0;
    // Doubles as the index of the next piece, so that piece starts at block piecesSent *
    // blocksPerPiece.
    int32_t piecesSent = 0;
    int32_t piecesRemaining = 0;
    bool intermediary = false;
    bool singleMessage = false;
    // One slot per piece, indexed by piece number; 0 means unsent, sent without an id, or
    // cancelled. For a single message the list starts empty and gains an entry when an id is
    // reported.
    std::vector<MessageFullID> ids;
};

mvbool TransmitAssetInPieces::initializeAsSender(Err& err, const AssetFile::Ref& file,
                                                 uint32_t& bytesPerPiece) {
    return initialize(err, file, bytesPerPiece, false);
}

mvbool TransmitAssetInPieces::initializeAsIntermediary(Err& err, const AssetFile::Ref& file,
                                                       uint32_t bytesPerPiece) {
    return initialize(err, file, bytesPerPiece, true);
}

mvbool TransmitAssetInPieces::initialize(Err& err, const AssetFile::Ref& file, uint32_t& requested,
                                         bool intermediary) {
    if (err.isError()) return false;
    if (m_state) return MV_SET_ERROR(err, ErrCode::kWrongState, "Already initialized");
    if (!file) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "No file");
    m_state = new State;
    State& s = *m_state;
    s.file = file;
    s.intermediary = intermediary;
    const uint64_t size = file->stat().size;
    // UINT64_MAX stands for an unknown size. In both cases blocksPerPiece stays 0 and
    // initialization still succeeds; it is sendPieces that then reports kNotAllowed.
    if (size == 0 || size == UINT64_MAX) {
        if (!intermediary) requested = 0;
        return true;
    }
    const uint32_t blockSize = file->getBlockSize();
    // A request of 0 means one message for the whole file, which is planned only if the data
    // blocks are already delivered. Otherwise blocksPerPiece stays 0 and nothing can be sent.
    if (requested == 0) {
        if (file->allDataBlocksDelivered()) {
            s.singleMessage = true;
            s.blocksPerPiece = -1;
            s.blocksInLastPiece = -1;
            s.piecesRemaining = 1;
        }
        return true;
    }
    // Rounds up to whole blocks: 3000 bytes with 1024-byte blocks give (3000 + 1023) / 1024 = 3
    // blocks, so pieces of 3072 bytes. The sum is done in 64 bits because it could wrap in 32.
    s.blocksPerPiece = requested < blockSize ? 1 : int32_t((uint64_t(requested) + blockSize - 1) / blockSize);
    s.bytesPerPiece = uint32_t(uint64_t(s.blocksPerPiece) * blockSize);
    if (!intermediary) requested = s.bytesPerPiece;
    const uint64_t pieces = (size + s.bytesPerPiece - 1) / s.bytesPerPiece;
    // 10000 bytes in pieces of 3072 make 4 pieces; 784 bytes are left for the last one, which
    // rounds up to 1 block.
    s.blocksInLastPiece = int32_t(((size % s.bytesPerPiece) + blockSize - 1) / blockSize);
    s.ids.assign(size_t(pieces), 0);
    s.piecesRemaining = int32_t(pieces);
    return true;
}

// A failed piece ends the transfer: nothing more is sent until the transmitter starts again.
mvbool TransmitAssetInPieces::fail(Err& err, State& s) {
    // An error set by the send function is kept; this general one covers a function that merely
    // returned false.
    if (err.isOk())
        MV_SET_ERROR(err, ErrCode::kUdpOrAssetSendFailed, "Sending piece %d failed", s.piecesSent);
    s.piecesRemaining = 0;
    s.file.reset();
    return false;
}

mvbool TransmitAssetInPieces::sendPieces(Err& err, int& piecesRemaining, SendFunction send, void* userData) {
    if (err.isError()) return false;
    if (!m_state) return MV_SET_ERROR(err, ErrCode::kNotReady, "Not initialized");
    State& s = *m_state;
    if (s.blocksPerPiece == 0) {
        piecesRemaining = -1;
        return MV_SET_ERROR(err, ErrCode::kNotAllowed, "The file has no piece size");
    }
    // Set before anything is sent and lowered after each success, so a failed piece leaves the
    // caller with the count from before that piece.
    piecesRemaining = s.piecesRemaining;
    if (s.piecesRemaining == 0) return true;
    if (!s.file) {
        s.piecesRemaining = 0;
        return true;
    }
    SendPieceMessageInfo info;
    info.userData = userData;
    if (s.singleMessage) {
        if (!(s.file->state() & AssetFile::State_Complete)) return true;
        info.file = s.file;
        info.numPieces = 1;
        MessageFullID id = 0;
        send(err, info, id);
        s.file.reset();
        s.piecesRemaining = 0;
        piecesRemaining = 0;
        if (err.isError()) return false;
        if (id) s.ids.push_back(id);
        return true;
    }
    const uint32_t available = s.file->getNumPresentBlocksFromStart(true);
    const uint32_t perPiece = uint32_t(s.blocksPerPiece);
    if (available == 0 || available <= uint64_t(s.piecesSent) * perPiece) return true;
    const int32_t numPieces = int32_t(s.ids.size());
    while (s.piecesRemaining > 0) {
        const uint64_t sentBlocks = uint64_t(s.piecesSent) * perPiece;
        const bool last = s.piecesSent + 1 == numPieces;
        const uint32_t needed = last && s.blocksInLastPiece > 0 ? uint32_t(s.blocksInLastPiece) : perPiece;
        // A piece waits until it is whole. With 5 blocks available and 3 to a piece, the first
        // goes out and the second, which needs 6, is left for a later call.
        if (available < sentBlocks + needed) return true;
        info.file = s.file;
        info.pieceIndex = uint32_t(s.piecesSent);
        info.numPieces = uint32_t(numPieces);
        info.bytesPerPiece = s.bytesPerPiece;
        info.startBlock = uint32_t(sentBlocks);
        // Cuts the last piece to the blocks that exist: with 10 available and 9 sent it holds 1
        // block, not 3.
        info.numBlocks = std::min<uint32_t>(uint32_t(available - sentBlocks), perPiece);
        MessageFullID id = 0;
        if (!send(err, info, id) || err.isError()) return fail(err, s);
        if (id) s.ids[size_t(s.piecesSent)] = id;
        ++s.piecesSent;
        piecesRemaining = --s.piecesRemaining;
    }
    s.file.reset();
    return true;
}

void TransmitAssetInPieces::cancelAllPieceMessages(const PumpSessionRef& session) {
    // Without a session the ids and the file are left alone, so a later call can still cancel.
    if (!m_state || !session) return;
    for (MessageFullID& id : m_state->ids) {
        if (!id) continue;
        const MessageFullID cancelled = id;
        // Cleared before the cancel so that a repeated call skips this message. The error object
        // is new for each id, so one failed cancel does not stop the next.
        id = 0;
        Err ignored;
        session->cancelFreestandingMessage(ignored, cancelled);
    }
    m_state->file.reset();
}

mvbool TransmitAssetInPieces::sendAsFreestandingMessage(Err& err, PumpSession* session, Message* message,
                                                        SendPieceMessageInfo& info, MessageFullID& id) {
    SendMessageOptions o;
    o.convID = 0;
    o.message = message;
    if (!message->addFileAttachment(err, 1, info.file, 0, nullptr, int(info.startBlock), info.numBlocks) ||
        !session->send(err, o)) {
        // On failure the message is released here, so the caller must not release it again.
        message->release();
        return false;
    }
    id = o.assignedId;
    return true;
}

void TransmitAssetInPieces::freeMem() {
    // Back to the uninitialized state: sendPieces reports kNotReady, and a new plan may be made.
    delete m_state;
    m_state = nullptr;
}

}  // namespace Morvek
