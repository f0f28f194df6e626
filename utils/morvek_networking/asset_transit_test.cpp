// Assets in transit: reading streams over files still arriving, and sending files in pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/asset_file_pool.h"
#include "utils/morvek_networking/include/morvek_networking/asset_pieces.h"
#include "utils/morvek_networking/include/morvek_networking/asset_read_stream.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"
#include "utils/morvek_networking/include/morvek_networking_private/fragment_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/message_private.h"
#include "utils/morvek_networking/test_message.h"

using Morvek::AssetFile;
using Morvek::AssetFilePool;
using Morvek::Buffer;
using Morvek::Err;
using Morvek::MessageFullID;
using Morvek::ReadStreamOverAssetFile;
using Morvek::TransmitAssetInPieces;

namespace {

std::string transitBytes(size_t n) {
    std::string s(n, '\0');
    // The alphabet has 26 letters, so blocks of 16 or 1024 bytes start at shifting letters: with
    // 1024, block 0 starts at 'a' and block 1 at 'k'. A block put in the wrong place changes the
    // text.
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
    return s;
}

// A pool with ephemeral files, and helpers for complete and still-arriving files of it.
struct TransitPool {
    TransitPool() { pool.enableEphemeralAndSpillBufferSupport(2); }
    AssetFile::Ref complete(const std::string& data, uint32_t blockSize) {
        Buffer buffer;
        buffer.append(data.data(), data.size());
        Err err;
        // The whole content is supplied at creation, so a sender can get through its plan in one
        // call.
        AssetFile::Ref f = pool.newEphemeralAssetFile(err, blockSize, buffer, 0, nullptr);
        EXPECT_TRUE(f) << err.getFullErrMsg().c_str();
        return f;
    }
    // A receiving file named as a peer's; blocks arrive through writeBlock.
    AssetFile::Ref arriving(uint64_t size, uint32_t blockSize, const char* name) {
        Err err;
        // Only the size and name are known at this point; no block is present until a test writes
        // it.
        AssetFile::Ref f = pool.openEphemeralAssetFile(err, blockSize, size, name, 0, nullptr, nullptr);
        EXPECT_TRUE(f) << err.getFullErrMsg().c_str();
        return f;
    }
    AssetFilePool pool;
};

// Shared by several tests, which is possible because each opens it in a pool of its own.
const char kArrivingName[] = ":1-2-3-4-0000000000000009";

// Records every piece handed to it; fails at the piece given, reports id 0 for one piece.
struct PieceLog {
    // The records are copies that include the file reference, so they count in the file's
    // reference count until the log is gone.
    std::vector<TransmitAssetInPieces::SendPieceMessageInfo> pieces;
    // Index of the piece to refuse; -1 matches none.
    int failAt = -1;
    bool failWithError = false;
    int zeroIdAt = -1;
    static Morvek::mvbool send(Err& err, TransmitAssetInPieces::SendPieceMessageInfo& info,
                               MessageFullID& id) {
        auto* log = static_cast<PieceLog*>(info.userData);
        // The number of pieces recorded so far is the index of the incoming one. A refused piece
        // is not recorded, so failAt = 0 leaves the log empty.
        if (int(log->pieces.size()) == log->failAt) {
            if (log->failWithError) MV_SET_ERROR(err, Morvek::ErrCode::kApplicationError, "peer gone");
            return false;
        }
        log->pieces.push_back(info);
        // Computed after the push, so the first piece gets id 1001. A reported 0 would tell the
        // transmitter that there is no id to keep.
        id = int(log->pieces.size()) - 1 == log->zeroIdAt ? 0 : 1000 + log->pieces.size();
        return true;
    }
};

// A sender of a complete file, planned at bytesPerPiece, that sent what it could through send.
struct SentFile {
    SentFile(const AssetFile::Ref& file, uint32_t requested, TransmitAssetInPieces::SendFunction send,
             void* user)
        : bytesPerPiece(requested) {
        // Sending is tried only if the plan was made; err then holds the reason for whichever step
        // failed.
        ok = sender.initializeAsSender(err, file, bytesPerPiece) &&
             sender.sendPieces(err, remaining, send, user);
    }
    TransmitAssetInPieces sender;
    Err err;
    // Passed by reference to the transmitter, so after construction it holds the rounded piece
    // size rather than the requested one.
    uint32_t bytesPerPiece;
    int remaining = 0;
    bool ok = false;
};

// One hop of a file's journey: the receiving end of a session, whose callbacks take each file
// attachment into an ephemeral file of this side's pool, by the sender's name.
struct ReceivingHop {
    ReceivingHop() {
        pool.enableEphemeralAndSpillBufferSupport(3);
        callbacks.incomingFileAttachmentCb = [](Morvek::PumpSession*,
                                                Morvek::IncomingFileAttachmentInfo& info, void* user) {
            // The lambda captures nothing; it reaches its hop through the user pointer registered
            // below. The hop must therefore stay at the same address while its sessions live.
            auto* hop = static_cast<ReceivingHop*>(user);
            Err err;
            uint32_t blockSize = info.blockSize;
            // Later pieces carry the same name and are written into the same file, which is how a
            // file sent in several messages becomes complete.
            info.file = hop->pool.openEphemeralAssetFile(err, blockSize, info.fileSize, info.name, 0, nullptr,
                                                         nullptr);
            hop->file = info.file;
        };
        callbacks.errorCb = [](Morvek::PumpSession*, const Morvek::PumpErrorInfo& info, void* user) {
            // Joins both parts of the report so that a test can search for either one in a single
            // string.
            static_cast<ReceivingHop*>(user)->errors.push_back(std::string(info.text) + " | " + info.detail);
        };
        Morvek::NewLocalPumpInfo pair;
        // Both directions share one set of callbacks and one user, so it makes no difference which
        // end of the pair applies a message.
        pair.cliToServerCallbacks = &callbacks;
        pair.cliToServerUser = this;
        pair.srvToClientCallbacks = &callbacks;
        pair.srvToClientUser = this;
        Err err;
        EXPECT_TRUE(Morvek::PumpSession::NewInProcessLocal(err, pair, session, peer, nullptr));
    }
    // Applies one message's wire bytes as the session does, and hands it out (its blocks
    // become delivered); the apply status.
    int deliver(std::vector<uint8_t> wire) {
        Morvek::TestMessage m;
        // The chunk points into the wire parameter, which was taken by value and so stays alive
        // for the whole call.
        Morvek::IncomingChunk chunk(wire.data(), uint32_t(wire.size()));
        const int status = Morvek::applyChunkToMessage(chunk, m, session.get());
        // Writing blocks is not enough for a forwarder: sendPieces counts delivered blocks only,
        // so without this step nothing could be passed on from this file.
        if (status == Morvek::kFragmentApplied) m.privatePart()->markFileAttachmentsDelivered();
        return status;
    }
    AssetFilePool pool;
    Morvek::PumpCallbacks callbacks;
    Morvek::PumpSessionRef session, peer;
    AssetFile::Ref file;
    std::vector<std::string> errors;
};

// The sending side of a hop: each piece becomes one free-standing message with a file
// attachment of the piece's blocks, queued as its wire bytes.
struct PieceWires {
    std::deque<std::vector<uint8_t>> inTransit;
    uint32_t nextNumber = 1;
    static Morvek::mvbool send(Err& err, TransmitAssetInPieces::SendPieceMessageInfo& piece,
                               MessageFullID& id) {
        auto* self = static_cast<PieceWires*>(piece.userData);
        // Lives only until its fragments are turned into bytes; nothing goes through a real
        // session on this side.
        Morvek::TestMessage m(64, 3);
        // The running number sits at bit 32 and above, which keeps the ids distinct and nonzero.
        m.id = (1ull << 61) | (uint64_t(self->nextNumber++) << 32);
        if (!m.addFileAttachment(err, 1, piece.file, 0, nullptr, int(piece.startBlock), piece.numBlocks))
            return false;
        Morvek::FragmentList list;
        if (!Morvek::buildFragments(err, m, 0, list, nullptr)) return false;
        std::vector<uint8_t> wire;
        // A message may be split into several fragments; their bytes are joined in order so that
        // the receiver can apply them as one chunk.
        for (Morvek::Fragment* f = list.head; f; f = f->next) {
            Buffer out;
            int failed = 0;
            f->writeTo(out, nullptr, &failed);
            if (failed) return false;
            // The copy below needs the fragment's bytes in one contiguous run.
            const auto* bytes = static_cast<const uint8_t*>(out.pullup(SIZE_MAX));
            wire.insert(wire.end(), bytes, bytes + out.getLength());
        }
        self->inTransit.push_back(std::move(wire));
        id = m.id;
        return true;
    }
};

}  // namespace

// A file still arriving over one session is read as one stream and forwarded in pieces over
// another, while it arrives; at the far end it is byte-identical.
TEST(AssetTransit, FileArrivingOverOneSessionIsReadAndForwarded) {
    const std::string data = transitBytes(10000);
    TransitPool source;
    AssetFile::Ref original = source.complete(data, 1024);
    PieceWires firstLeg;
    SentFile sent(original, 3072, &PieceWires::send, &firstLeg);
    ASSERT_TRUE(sent.ok) << sent.err.getFullErrMsg().c_str();
    // 10000 bytes are 10 blocks of 1024; at 3 blocks to a piece they travel as 3, 3, 3 and 1.
    ASSERT_EQ(firstLeg.inTransit.size(), 4u);
    Err err;
    int remaining = 0;

    ReceivingHop relay, far;
    // The relay has no file until the first message has been applied, because its attachment
    // callback is what opens it. The forwarder and the stream below both need that file.
    ASSERT_EQ(relay.deliver(firstLeg.inTransit.front()), Morvek::kFragmentApplied);
    firstLeg.inTransit.pop_front();
    ASSERT_TRUE(relay.file);
    EXPECT_STREQ(relay.file->getSpecificPath(), original->getSpecificPath()) << "the sender's name";
    // Same name, but a separate object in the relay's own pool.
    EXPECT_NE(relay.file.get(), original.get());

    struct Forwarding {
        PieceWires* in;
        ReceivingHop* relay;
        TransmitAssetInPieces forward;
        PieceWires out;
        int arrivals = 0;
    } f{&firstLeg, &relay, {}, {}};
    // The piece size differs from the first leg's 3072 on purpose of the check: blocks arriving in
    // threes must be regrouped into twos.
    ASSERT_TRUE(f.forward.initializeAsIntermediary(err, relay.file, 2048));
    // The stream waits for a missing block by letting the next piece arrive, and forwards what
    // was delivered so far.
    auto arriveAndForward = [](ReadStreamOverAssetFile*, void* user, TsUtils::ErrorCode& failed) {
        auto* fw = static_cast<Forwarding*>(user);
        Err e;
        int left = 0;
        // Forwards first and lets the next piece arrive afterwards. With 3, 6 and 9 blocks
        // delivered, the three calls bring the forwarded total to 1, 3 and 4 pieces; an odd block
        // waits for its partner.
        if (!fw->forward.sendPieces(e, left, &PieceWires::send, &fw->out) || fw->in->inTransit.empty()) {
            failed = TsUtils::makeError("test", -1, "no piece left in transit");
            return;
        }
        fw->relay->deliver(fw->in->inTransit.front());
        fw->in->inTransit.pop_front();
        ++fw->arrivals;
    };
    ReadStreamOverAssetFile stream;
    // One byte of head and one of tail around 10000 bytes give the 10002 read below.
    ASSERT_TRUE(stream.initialize("[", 1, relay.file, "]", 1, arriveAndForward, &f));
    std::string read(10002, '\0');
    uint64_t got = 0;
    TsUtils::ErrorCode error = stream.read(reinterpret_cast<uint8_t*>(&read[0]), read.size(), got);
    ASSERT_TRUE(error.isOk()) << error.toString().c_str();
    EXPECT_EQ(read, "[" + data + "]");
    // The first piece was already there, so the stream had to wait once for each of the other
    // three.
    EXPECT_EQ(f.arrivals, 3);
    EXPECT_GT(f.out.inTransit.size(), 0u) << "pieces went on before the file was complete";
    // The last arrival came after the last forwarding inside the callback, so one more call is
    // needed to send blocks 8 and 9.
    ASSERT_TRUE(f.forward.sendPieces(err, remaining, &PieceWires::send, &f.out));
    EXPECT_EQ(remaining, 0);
    ASSERT_EQ(f.out.inTransit.size(), 5u) << "10,000 bytes in pieces of 2048";

    for (std::vector<uint8_t>& wire : f.out.inTransit) ASSERT_EQ(far.deliver(wire), Morvek::kFragmentApplied);
    ASSERT_TRUE(far.file);
    // The far end saw only the forwarded messages, so completeness here means the regrouped pieces
    // covered every block.
    EXPECT_TRUE(far.file->state() & AssetFile::State_Complete);
    ReadStreamOverAssetFile atTheEnd;
    ASSERT_TRUE(atTheEnd.initialize(nullptr, 0, far.file, nullptr, 0, nullptr, nullptr));
    std::string arrived(data.size(), '\0');
    ASSERT_TRUE(atTheEnd.read(reinterpret_cast<uint8_t*>(&arrived[0]), arrived.size(), got).isOk());
    EXPECT_EQ(got, data.size());
    EXPECT_EQ(arrived, data);
    EXPECT_TRUE(relay.errors.empty() && far.errors.empty());
}

// A piece announcing blocks the receiving file does not have fails that transfer only: the
// session hears a clear error and goes on taking the other transfers.
TEST(AssetTransit, PieceBeyondTheReceivingFileFailsOnlyItsTransfer) {
    TransitPool source;
    AssetFile::Ref big = source.complete(transitBytes(4096), 1024);
    AssetFile::Ref other = source.complete(transitBytes(2048), 1024);
    PieceWires wires;
    // Both files fit in one piece. The smaller one is planned at 4 blocks a piece but has only 2,
    // so its single message announces 2.
    SentFile first(big, 4096, &PieceWires::send, &wires), second(other, 4096, &PieceWires::send, &wires);
    ASSERT_TRUE(first.ok && second.ok);
    ASSERT_EQ(wires.inTransit.size(), 2u);
    Err err;

    ReceivingHop hop;
    // The receiver already holds a two-block file under the first file's name.
    uint32_t blockSize = 1024;
    // The hop opens incoming files by name, so the first message will meet this file of 2 blocks
    // while announcing 4.
    AssetFile::Ref smaller =
        hop.pool.openEphemeralAssetFile(err, blockSize, 2048, big->getSpecificPath(), 0, nullptr, nullptr);
    ASSERT_TRUE(smaller);
    // Dropped rather than applied, so deliver does not mark anything as delivered either.
    EXPECT_EQ(hop.deliver(wires.inTransit[0]), Morvek::kFragmentDropped);
    ASSERT_EQ(hop.errors.size(), 1u);
    EXPECT_NE(hop.errors[0].find("announces blocks the receiving file does not have"), std::string::npos);
    EXPECT_NE(hop.errors[0].find("blocks 0 to 3 announced, the file has 2"), std::string::npos)
        << hop.errors[0];
    // Passing false counts blocks that are written, delivered or not, so 0 shows that not even the
    // two fitting blocks were stored.
    EXPECT_EQ(smaller->getNumPresentBlocksFromStart(false), 0u) << "nothing written";
    EXPECT_FALSE(hop.session->isInAbortState());

    // The second transfer goes through the same session after the failure, and the error count
    // below must not have grown.
    EXPECT_EQ(hop.deliver(wires.inTransit[1]), Morvek::kFragmentApplied);
    ASSERT_TRUE(hop.file);
    EXPECT_TRUE(hop.file->state() & AssetFile::State_Complete);
    EXPECT_EQ(hop.errors.size(), 1u);
}

TEST(ReadStreamOverAssetFile, HeadFileAndTail) {
    TransitPool p;
    // Five bytes in a block of eight: the file's only block is also its last and is short.
    AssetFile::Ref file = p.complete("FILE!", 8);
    ReadStreamOverAssetFile stream;
    uint8_t out[128] = {};
    // A nonzero start shows that read sets the count to 0 even when it fails.
    uint64_t got = 7;
    TsUtils::ErrorCode error = stream.read(out, 4, got);
    ASSERT_TRUE(error.isError());
    EXPECT_STREQ(error.first()->message, "Stream not positioned anywhere");
    EXPECT_STREQ(error.first()->location, "Morvek::Networking::ReadStreamOverAssetFile::read");
    EXPECT_EQ(error.getCode(), -1);
    EXPECT_EQ(got, 0u);

    ASSERT_TRUE(stream.initialize("HD", 2, file, "TAL", 3, nullptr, nullptr));
    EXPECT_EQ(stream.getTotalSize(), 10u);
    // Crosses a boundary in one call: 2 bytes from the head and 2 from the file.
    ASSERT_TRUE(stream.read(out, 4, got).isOk());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(got)), "HDFI");
    EXPECT_EQ(stream.getPos(), 4u);
    // Asks for more than is left; the 3 remaining file bytes and the 3 tail bytes come back
    // without an error.
    ASSERT_TRUE(stream.read(out, 100, got).isOk());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(got)), "LE!TAL");
    EXPECT_TRUE(stream.isEOF());
    EXPECT_TRUE(stream.read(out, 5, got).isOk());
    EXPECT_EQ(got, 0u) << "at the end a read gives nothing and no error";

    struct Seek {
        uint64_t to;
        bool ok;
        uint64_t pos;
        bool eof;
    };
    // The order matters, because each refused seek must leave the position of the case before it:
    // 11 keeps 10 and 12 keeps 7. Position 7 is the first tail byte, after 2 head and 5 file
    // bytes.
    for (const Seek& c : {Seek{10, true, 10, true}, Seek{11, false, 10, true}, Seek{1, true, 1, false},
                          Seek{7, true, 7, false}, Seek{12, false, 7, false}}) {
        EXPECT_EQ(bool(stream.seek(c.to)), c.ok) << c.to;
        EXPECT_EQ(stream.getPos(), c.pos) << c.to;
        EXPECT_EQ(bool(stream.isEOF()), c.eof) << c.to;
    }
    // The last accepted position was 7, so only the tail is left to read.
    ASSERT_TRUE(stream.read(out, 100, got).isOk());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(got)), "TAL");

    // One byte of a longer head is one byte.
    ReadStreamOverAssetFile headOnly;
    AssetFile::Ref none;
    // With a null file the stream consists of the head alone.
    ASSERT_TRUE(headOnly.initialize("0123456789", 10, none, nullptr, 0, nullptr, nullptr));
    ASSERT_TRUE(headOnly.read(out, 1, got).isOk());
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(headOnly.getPos(), 1u);
    ReadStreamOverAssetFile empty;
    // The total size is 0, so position 0 is already the end rather than an error.
    ASSERT_TRUE(empty.initialize(nullptr, 0, none, nullptr, 0, nullptr, nullptr));
    EXPECT_TRUE(empty.isEOF());
}

TEST(ReadStreamOverAssetFile, RefusesFilesOfUnknownSize) {
    // A file that was never opened has no known size, which initialize refuses whatever the head
    // contains.
    AssetFile::Ref unopened = AssetFile::New();
    ReadStreamOverAssetFile stream;
    EXPECT_FALSE(stream.initialize("x", 1, unopened, nullptr, 0, nullptr, nullptr));
}

// A file still arriving: a missing block ends the read early, fails it, or waits through the
// caller's function, which here lets the next block arrive.
TEST(ReadStreamOverAssetFile, BlocksStillArriving) {
    TransitPool p;
    const std::string data = transitBytes(40);
    // 40 bytes in blocks of 16 give three blocks of 16, 16 and 8; only the first is written here.
    AssetFile::Ref file = p.arriving(data.size(), 16, kArrivingName);
    ASSERT_EQ(file->writeBlock(0, data.data()), 1);
    uint8_t out[64];
    uint64_t got = 0;

    ReadStreamOverAssetFile stream;
    ASSERT_TRUE(stream.initialize(nullptr, 0, file, nullptr, 0, nullptr, nullptr));
    // Block 0 yields 16 of the 20 bytes; block 1 is missing, and there is neither a threshold nor
    // a function to help.
    TsUtils::ErrorCode error = stream.read(out, 20, got);
    ASSERT_TRUE(error.isError());
    EXPECT_STREQ(error.first()->message, "There are unreceived blocks and no callback was defined");
    EXPECT_EQ(got, 16u) << "the bytes delivered before the error are counted";

    struct Case {
        int threshold;
        uint64_t got;
    };
    // Threshold 1 is met by the 16 bytes of block 0, so the read ends without error. Threshold 0
    // is tried at position 16, where nothing can be read, and still succeeds. Threshold 17 is one
    // more than was gathered, so the read fails while still counting its 16 bytes.
    for (const Case& c : {Case{1, 16}, Case{0, 0}, Case{17, 16}}) {
        ReadStreamOverAssetFile partial;
        ASSERT_TRUE(partial.initialize(nullptr, 0, file, nullptr, 0, nullptr, nullptr));
        partial.enablePartialReadsMode(c.threshold);
        if (c.threshold == 0) partial.seek(16);
        error = partial.read(out, 20, got);
        EXPECT_EQ(error.isError(), c.threshold == 17) << c.threshold;
        EXPECT_EQ(got, c.got) << c.threshold;
    }

    struct Arrival {
        AssetFile* file;
        const std::string* data;
        int calls = 0;
    } arrival{file.get(), &data};
    auto deliverNext = [](ReadStreamOverAssetFile*, void* user, TsUtils::ErrorCode& failed) {
        auto* a = static_cast<Arrival*>(user);
        // Blocks arrive in order here, so the number present from the start is also the index of
        // the first missing one.
        const uint32_t next = a->file->getNumPresentBlocksFromStart(false);
        // The limit on calls ends the test with an error should the stream keep asking without
        // getting on.
        if (++a->calls > 5 || next >= a->file->blockCount()) {
            failed = TsUtils::makeError("test", -1, "nothing more arrives");
            return;
        }
        a->file->writeBlock(next, a->data->data() + next * 16);
    };
    ReadStreamOverAssetFile waiting;
    ASSERT_TRUE(waiting.initialize("<", 1, file, ">", 1, deliverNext, &arrival));
    ASSERT_TRUE(waiting.read(out, sizeof out, got).isOk());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(got)), "<" + data + ">");
    // Block 0 was already present, so only blocks 1 and 2 had to be waited for.
    EXPECT_EQ(arrival.calls, 2);
    EXPECT_TRUE(file->state() & AssetFile::State_Complete);

    AssetFile::Ref stalled = p.arriving(32, 16, ":1-2-3-4-000000000000000A");
    ReadStreamOverAssetFile failing;
    // The function still works on the first file, which is complete by now. It finds nothing to
    // write, reports its error, and the stalled file's block stays missing.
    ASSERT_TRUE(failing.initialize(nullptr, 0, stalled, nullptr, 0, deliverNext, &arrival));
    error = failing.read(out, 8, got);
    ASSERT_TRUE(error.isError());
    EXPECT_STREQ(error.first()->message, "nothing more arrives") << "the function's error ends the read";
}

TEST(TransmitAssetInPieces, SenderPlansWholeBlocks) {
    TransitPool p;
    AssetFile::Ref file = p.complete(transitBytes(10000), 1024);
    TransmitAssetInPieces sender;
    Err err;
    uint32_t bytesPerPiece = 3000;
    ASSERT_TRUE(sender.initializeAsSender(err, file, bytesPerPiece));
    EXPECT_EQ(bytesPerPiece, 3072u);
    // A transmitter takes one plan only; a second attempt must not replace the first.
    EXPECT_FALSE(sender.initializeAsSender(err, file, bytesPerPiece));
    EXPECT_EQ(err.getCode(), Morvek::ErrCode::kWrongState);
    // The error has to be cleared, since sendPieces returns at once when handed one that is
    // already set.
    err = Err();
    PieceLog log;
    int remaining = -5;
    ASSERT_TRUE(sender.sendPieces(err, remaining, &PieceLog::send, &log)) << err.getFullErrMsg().c_str();
    EXPECT_EQ(remaining, 0);
    ASSERT_EQ(log.pieces.size(), 4u);
    // Three full pieces of 3 blocks cover blocks 0 to 8; the fourth holds block 9 alone.
    const uint32_t starts[] = {0, 3, 6, 9}, counts[] = {3, 3, 3, 1};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log.pieces[i].pieceIndex, i);
        EXPECT_EQ(log.pieces[i].numPieces, 4u);
        EXPECT_EQ(log.pieces[i].bytesPerPiece, 3072u);
        EXPECT_EQ(log.pieces[i].startBlock, starts[i]);
        EXPECT_EQ(log.pieces[i].numBlocks, counts[i]);
        EXPECT_EQ(log.pieces[i].file.get(), file.get());
    }
    // One reference is this test's own and four are in the log. A fifth would mean that the
    // transmitter kept its reference after the last piece.
    EXPECT_EQ(file->debugGetCurrentRefCount(), 1 + 4) << "the log's records; the sender let go";

    struct Plan {
        uint32_t requested;
        uint32_t back;
    };
    // Anything below one block becomes one block, an exact block stays as it is, and one byte more
    // takes a second block.
    for (const Plan& c : {Plan{100, 1024}, Plan{1024, 1024}, Plan{1025, 2048}}) {
        TransmitAssetInPieces t;
        uint32_t requested = c.requested;
        ASSERT_TRUE(t.initializeAsSender(err, file, requested));
        EXPECT_EQ(requested, c.back) << c.requested;
    }
}

TEST(TransmitAssetInPieces, WholeFileAsOneMessage) {
    TransitPool p;
    AssetFile::Ref file = p.complete(transitBytes(5000), 1024);
    PieceLog log;
    // Size 0 is accepted because the file's blocks are already there.
    SentFile sent(file, 0, &PieceLog::send, &log);
    ASSERT_TRUE(sent.ok);
    EXPECT_EQ(sent.bytesPerPiece, 0u);
    EXPECT_EQ(sent.remaining, 0);
    Err err;
    int remaining = 0;
    ASSERT_EQ(log.pieces.size(), 1u);
    EXPECT_EQ(log.pieces[0].numPieces, 1u);
    // In this mode the piece carries no block range or piece size; the fields keep their initial
    // zeros.
    EXPECT_EQ(log.pieces[0].numBlocks, 0u);
    EXPECT_EQ(log.pieces[0].bytesPerPiece, 0u);
    // With nothing remaining, a further call succeeds without calling the send function.
    ASSERT_TRUE(sent.sender.sendPieces(err, remaining, &PieceLog::send, &log));
    EXPECT_EQ(log.pieces.size(), 1u);

    // Nothing to plan by: an empty file, or size 0 asked of a file still arriving.
    AssetFile::Ref arriving = p.arriving(3000, 1024, kArrivingName);
    AssetFile::Ref empty = p.complete("", 1024);
    for (AssetFile::Ref* f : {&arriving, &empty}) {
        TransmitAssetInPieces t;
        uint32_t zero = 0;
        // Initialization succeeds for both files; the refusal comes from sendPieces, which also
        // sets the count to -1.
        ASSERT_TRUE(t.initializeAsSender(err, *f, zero));
        EXPECT_FALSE(t.sendPieces(err, remaining, &PieceLog::send, &log));
        EXPECT_EQ(err.getCode(), Morvek::ErrCode::kNotAllowed);
        EXPECT_EQ(remaining, -1);
        // Needed before the next round, because initialization refuses to start with an error
        // already set.
        err = Err();
    }
    TransmitAssetInPieces unset;
    EXPECT_FALSE(unset.sendPieces(err, remaining, &PieceLog::send, &log));
    EXPECT_EQ(err.getCode(), Morvek::ErrCode::kNotReady);
}

// An intermediary forwards a file while it arrives: a piece goes once all its blocks are delivered.
TEST(TransmitAssetInPieces, IntermediaryForwardsDeliveredBlocks) {
    TransitPool p;
    const std::string data = transitBytes(10000);
    AssetFile::Ref file = p.arriving(data.size(), 1024, kArrivingName);
    // From here on, writing a block and delivering it are separate steps, which the checks below
    // tell apart.
    file->beginDeliveryTracking();
    for (uint32_t i = 0; i < 5; ++i) file->writeBlock(i, data.data() + i * 1024);
    file->markBlocksDelivered(0, 5);
    TransmitAssetInPieces relay;
    Err err;
    ASSERT_TRUE(relay.initializeAsIntermediary(err, file, 3072));
    PieceLog log;
    int remaining = 0;
    ASSERT_TRUE(relay.sendPieces(err, remaining, &PieceLog::send, &log));
    // Five delivered blocks are enough for the first piece of 3 but not for the second, which
    // needs 6. Three of the four pieces stay open.
    EXPECT_EQ(remaining, 3);
    ASSERT_EQ(log.pieces.size(), 1u);
    EXPECT_EQ(log.pieces[0].numBlocks, 3u);
    for (uint32_t i = 5; i < 10; ++i) file->writeBlock(i, data.data() + i * 1024);
    ASSERT_TRUE(relay.sendPieces(err, remaining, &PieceLog::send, &log));
    EXPECT_EQ(log.pieces.size(), 1u) << "written but not delivered";
    file->markBlocksDelivered(5, 5);
    // With all 10 blocks delivered, the same transmitter resumes at piece 1 and sends the
    // remaining three in one call.
    ASSERT_TRUE(relay.sendPieces(err, remaining, &PieceLog::send, &log));
    EXPECT_EQ(remaining, 0);
    ASSERT_EQ(log.pieces.size(), 4u);
    // Three pieces of 3 blocks come before it, so the last starts at block 9 and holds just that
    // one.
    EXPECT_EQ(log.pieces[3].startBlock, 9u);
    EXPECT_EQ(log.pieces[3].numBlocks, 1u);
}

TEST(TransmitAssetInPieces, FailedSendEndsTheTransfer) {
    TransitPool p;
    AssetFile::Ref file = p.complete(transitBytes(10000), 1024);
    struct Case {
        bool withError;
        int code;
    };
    // When the send function only returns false, the transmitter supplies its own code; when the
    // function sets an error, that error has to survive.
    for (const Case& c : {Case{false, Morvek::ErrCode::kUdpOrAssetSendFailed},
                          Case{true, Morvek::ErrCode::kApplicationError}}) {
        PieceLog log;
        // Refuses the very first piece, so none of the four goes out.
        log.failAt = 0;
        log.failWithError = c.withError;
        SentFile sent(file, 3000, &PieceLog::send, &log);
        EXPECT_FALSE(sent.ok);
        EXPECT_EQ(sent.err.getCode(), c.code);
        EXPECT_EQ(sent.remaining, 4) << "the count reported before the failure stays";
        // A new error object, because the old one would make sendPieces return false before it
        // looked at the state.
        Err next;
        int remaining = 0;
        // The ended transfer reports success with nothing remaining and does not retry, which is
        // why the log stays empty.
        EXPECT_TRUE(sent.sender.sendPieces(next, remaining, &PieceLog::send, &log));
        EXPECT_EQ(remaining, 0);
        EXPECT_TRUE(log.pieces.empty());
    }
    // Failed transmitters must not hold on to the file either; only this test's reference is left.
    EXPECT_EQ(file->debugGetCurrentRefCount(), 1);
}

// Cancelling reaches the piece messages still queued on the session, each once, and only those
// whose id was reported.
TEST(TransmitAssetInPieces, CancelReachesReportedPieces) {
    TransitPool p;
    AssetFile::Ref file = p.complete(transitBytes(4096), 1024);
    Morvek::PumpCallbacks callbacks;
    Morvek::NewLocalPumpInfo info;
    info.cliToServerCallbacks = &callbacks;
    info.srvToClientCallbacks = &callbacks;
    Morvek::PumpSessionRef cli, srv;
    Err err;
    ASSERT_TRUE(Morvek::PumpSession::NewInProcessLocal(err, info, cli, srv, nullptr));
    struct Sending {
        Morvek::PumpSession* session;
        int released = 0;
        // Number of pieces sent so far, used as a zero-based index when choosing which id to
        // withhold.
        int sent = 0;
    } sending{cli.get()};
    auto send = [](Err& e, TransmitAssetInPieces::SendPieceMessageInfo& piece,
                   MessageFullID& id) -> Morvek::mvbool {
        auto* s = static_cast<Sending*>(piece.userData);
        auto* m = new Morvek::TestMessage(64, 3);
        m->text = "piece " + std::to_string(piece.pieceIndex);
        // Lets the test count releases from outside, after the session has taken the messages.
        m->released = &s->released;
        Morvek::SendMessageOptions o;
        o.message = m;
        o.convID = 0;
        if (!s->session->send(e, o)) return false;
        // The second piece reports no id: it cannot be cancelled.
        id = s->sent++ == 1 ? 0 : o.assignedId;
        return true;
    };
    // 4096 bytes at one block per piece give four queued messages.
    SentFile sent(file, 1024, send, &sending);
    ASSERT_TRUE(sent.ok) << sent.err.getFullErrMsg().c_str();
    TransmitAssetInPieces& sender = sent.sender;
    EXPECT_EQ(sending.sent, 4);
    // An empty session reference must leave the ids in place, or the next call would have nothing
    // to cancel.
    sender.cancelAllPieceMessages(Morvek::PumpSessionRef());
    EXPECT_EQ(sending.released, 0) << "no session, nothing cancelled";
    sender.cancelAllPieceMessages(cli);
    // Three of the four messages had their ids reported.
    EXPECT_EQ(sending.released, 3);
    sender.cancelAllPieceMessages(cli);
    EXPECT_EQ(sending.released, 3) << "each id once";
    Morvek::ReceiveMessageOptions o;
    // The one message that could not be cancelled is still delivered, and its text shows that it
    // is the second piece.
    ASSERT_TRUE(srv->receive(err, o));
    ASSERT_NE(o.message, nullptr);
    EXPECT_EQ(static_cast<Morvek::TestMessage*>(o.message)->text, "piece 1");
    o.message->release();
}
