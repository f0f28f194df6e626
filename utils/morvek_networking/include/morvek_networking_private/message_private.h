// The part of a Message behind its pointer: attachments, the payload bytes and the wait list.
#pragma once
#include <cstdint>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/message.h"

namespace Morvek {

struct AttachmentRecord {
    AttachmentRecord* next = nullptr;
    AttachmentID id = 0;
    uint32_t kind = 0;  // bit 0: file attachment
    Buffer data;
    // Reassembly of a received memory attachment: the size and piece count announced by the
    // first piece, the length every piece but the last has (0 until one arrived) and the last
    // piece's length (0 until it arrived).
    uint64_t announcedSize = 0;
    uint32_t pieceCount = 0;
    uint32_t pieceLength = 0;
    uint32_t lastPieceLength = 0;
    bool receiving = false;
};

struct MessagePrivate {
    AttachmentRecord* head = nullptr;
    AttachmentRecord* tail = nullptr;
    Message* owner = nullptr;
    Buffer payload;
    int32_t fragmentsExpected = -1;
    PumpSession* session = nullptr;
    std::vector<uint32_t> waitList;

    AttachmentRecord* find(AttachmentID id) const;
    void append(AttachmentRecord* record);
};

}  // namespace Morvek
