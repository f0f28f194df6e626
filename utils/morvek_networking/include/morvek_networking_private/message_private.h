// The part of a Message behind its pointer: attachments, the payload bytes and the wait list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/message.h"

namespace Morvek {

struct SendOptionsExtension;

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

    // File attachments: what is sent, or what the received descriptor said.
    AssetFile::Ref file;
    uint32_t hint1 = 0;
    uint32_t startBlock = 0;
    uint32_t blockCount = 0;
    uint8_t fileFlags = 0;  // bit 0: the file is ephemeral
    Buffer hint2;           // sent, or received
    uint8_t descriptor[36] = {};
    std::string name;
    uint32_t complete = 0;
};

struct MessagePrivate {
    AttachmentRecord* head = nullptr;
    AttachmentRecord* tail = nullptr;
    Message* owner = nullptr;
    Buffer payload;
    int32_t fragmentsExpected = -1;
    PumpSession* session = nullptr;
    std::vector<uint32_t> waitList;
    // What this message, while incomplete, counts against its session's incoming bound.
    uint64_t heldIncompleteBytes = 0;

    AttachmentRecord* find(AttachmentID id) const;
    void append(AttachmentRecord* record);
    // The received block range of every file still held counts as delivered in its file.
    void markFileAttachmentsDelivered();
    // A message handed over inside the process: what was sent is what is received, and the
    // send options' wait list and kind travel with it.
    void adoptInProcessAttachments(SendOptionsExtension* extension);
};

}  // namespace Morvek
