// Assets between two processes: a child process of this program sends files in pieces over a
// pump client session on 127.0.0.1; this process's pump server takes them into a pool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/http_server_peers_test.h"
#include "utils/morvek_networking/include/morvek_networking/asset_file_pool.h"
#include "utils/morvek_networking/include/morvek_networking/asset_pieces.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking/pump_clientside.h"
#include "utils/morvek_networking/include/morvek_networking/pump_serverside.h"
#include "utils/morvek_networking/test_message.h"
#include "utils/morvek_networking/test_waits.h"

using namespace Morvek;
using namespace Morvek::Networking;

namespace {

// These three variables are how the parent process tells the child its port, its source folder and
// the list of files with their piece sizes.
const char kPortVariable[] = "KESTRIX_ASSET_PEER_PORT";
const char kFolderVariable[] = "KESTRIX_ASSET_PEER_FOLDER";
const char kFilesVariable[] = "KESTRIX_ASSET_PEER_FILES";
constexpr uint32_t kBlockSize = 1024;

// Both ends create messages through this factory, which is what lets takeText cast a received
// message to TestMessage.
Message* pieceMessages(PumpSession*, void*, const MessageCode* code) { return new TestMessage(code->code); }

// Each piece goes as one free-standing message named by its file's path.
mvbool sendPieceMessage(Err& err, TransmitAssetInPieces::SendPieceMessageInfo& piece, MessageFullID& id) {
    auto* m = new TestMessage(64, 3);
    m->text = piece.file->getSpecificPath();
    // userData is the session given to sendPieces. The message needs no release here, because the
    // callee releases it when sending fails.
    return TransmitAssetInPieces::sendAsFreestandingMessage(err, static_cast<PumpSession*>(piece.userData), m,
                                                            piece, id);
}

// The text of a free message: the next one (waiting for it when block), "" when none.
std::string takeText(PumpSession* s, bool block) {
    ReceiveMessageOptions o;
    // Without the Block flag the call does not wait, which lets a caller drain the queue until ""
    // comes back.
    o.inFlags = block ? uint32_t(ReceiveMessageOptions::Block) : 0u;
    Err err;
    if (!s->receive(err, o) || !o.message) return "";
    // Copied out first, since the message must not be touched after its release.
    std::string text = static_cast<TestMessage*>(o.message)->text;
    o.message->release();
    return text;
}

struct PlannedFile {
    std::string name;
    uint64_t size;
    uint32_t bytesPerPiece;  // 0: the whole file in one message
    // Seconds since the epoch, compared with st_mtim.tv_sec at the end.
    int64_t modTime;
};

std::string fileBytes(const PlannedFile& f) {
    std::string s(size_t(f.size), '\0');
    // The content follows from index and size alone, so the check can regenerate it. The shift
    // changes the value at every 1024-byte block: for size 10000, byte 0 is 16 and byte 1024 is
    // 17, so swapped neighbouring blocks would show.
    for (size_t i = 0; i < s.size(); ++i) s[i] = char((i * 131 + f.size) ^ (i >> 10));
    return s;
}

// This side's pump server: the file attachments of its sessions go into a pool's folder, each
// path's pieces into the one file of that path.
struct ReceivingServer {
    ReceivingServer() {
        // The server's callbacks use the pool while the test thread is busy waiting for the files.
        pool.enableThreadSafety();
        auto* endpoint = new ServerPumpEndpoint("/assets/", this);
        endpoint->callbacks.connect = [](IncomingPumpConnectionRequest*, void* self, PumpCallbacks* cb,
                                         void** sessionUser) {
            *sessionUser = self;
            cb->messageFactory = pieceMessages;
            cb->incomingFileAttachmentCb = &ReceivingServer::prepare;
            cb->connectedCb = [](PumpSession* session, void* user) {
                // Taken before the pointer is published, so the test never sees a session it has
                // no hold on. The matching decrement is at the end of the test.
                session->incrementUseCount();
                static_cast<ReceivingServer*>(user)->session.store(session);
            };
            cb->errorCb = [](PumpSession*, const PumpErrorInfo& info, void* user) {
                auto* r = static_cast<ReceivingServer*>(user);
                std::lock_guard<std::mutex> guard(r->lock);
                // Some reports carry only a text and no error object; that text is recorded
                // instead.
                r->errors.push_back(info.error.isError() ? info.error.getErrMsg() : info.text);
            };
            return 0;
        };
        Err err;
        EXPECT_TRUE(server.addEndpoint(err, endpoint));
        EXPECT_TRUE(startOnLoopback(server, err, port)) << err.getErrMsg();
    }
    static void prepare(PumpSession*, IncomingFileAttachmentInfo& info, void* user) {
        auto* self = static_cast<ReceivingServer*>(user);
        Err err;
        const bool ready = self->pool.receiveAssetFile(err, self->folder.c_str(), info, nullptr);
        // Guards the map and the error list, which the test thread reads too. The map is keyed by
        // name, so the 17 pieces of megabyte.bin still make one entry and the map's size counts
        // files, not pieces.
        std::lock_guard<std::mutex> guard(self->lock);
        if (ready)
            self->files[info.name] = info.file;
        else
            self->errors.push_back(err.getErrMsg());
    }
    bool allComplete(size_t expected) {
        std::lock_guard<std::mutex> guard(lock);
        // Without the count, an empty or half-filled map would pass the loop below before the
        // remaining files had been announced.
        if (files.size() != expected) return false;
        for (auto& [name, file] : files)
            if (!(file->state() & AssetFile::State_Complete)) return false;
        return true;
    }
    // Declared first and therefore destroyed last, after the pool, map and lock that its callbacks
    // use; the test has to stop it explicitly before this object goes away.
    HttpServer server;
    int port = 0;
    std::string folder = kxos::freshScratchFolder("assets-received");
    AssetFilePool pool;
    std::mutex lock;
    std::map<std::string, AssetFile::Ref> files;
    std::vector<std::string> errors;
    std::atomic<PumpSession*> session{nullptr};
};

}  // namespace

// The child's half of the test below: sends the files it is told of from its folder, each in
// pieces of the size given, and ends once the other side says all arrived.
TEST(AssetPeer, DISABLED_SendsFilesInPieces) {
    const char* port = std::getenv(kPortVariable);
    const char* folder = std::getenv(kFolderVariable);
    const char* files = std::getenv(kFilesVariable);
    if (!port || !folder || !files) GTEST_SKIP() << "runs only as the sending process of the test below";
    TestWatchdog watchdog{60, "asset peer"};
    Err err;
    NetworkingContext& library = *getMorvekNetworkingContext();
    ASSERT_TRUE(library.initializeProcess(err) && library.establishClientRequestPool(err, 2));
    {
        // This scope destroys the session, the pool and the files before the library is shut down
        // below.
        PumpCallbacks callbacks;
        callbacks.messageFactory = pieceMessages;
        PumpConnectInfo info;
        info.serverHost = "127.0.0.1";
        info.serverPort = std::atoi(port);
        info.endpoint = "/assets/";
        PumpSessionRef session;
        ASSERT_TRUE(PumpSession::NewClientSide(err, info, &callbacks, nullptr, session, nullptr));
        ASSERT_TRUE(session->connectToServer(err, nullptr, nullptr)) << err.getErrMsg();
        ASSERT_TRUE(session->waitConnectDone());
        AssetFilePool pool;
        pool.enableThreadSafety();
        // Pairs of name and piece size separated by whitespace, so a file name must not contain a
        // space.
        std::istringstream list(files);
        std::string name;
        uint32_t bytesPerPiece = 0;
        while (list >> name >> bytesPerPiece) {
            AssetFile::Ref file = pool.newAssetFile(folder, name.c_str(), nullptr);
            ASSERT_TRUE(file) << name;
            uint32_t blockSize = kBlockSize;
            ASSERT_TRUE(file->openExisting(err, blockSize, AssetFile::OpenMode_ReadOnly)) << err.getErrMsg();
            TransmitAssetInPieces sender;
            // Starts at a value that cannot pass the check below by accident.
            int remaining = -1;
            ASSERT_TRUE(sender.initializeAsSender(err, file, bytesPerPiece) &&
                        sender.sendPieces(err, remaining, &sendPieceMessage, session.get()))
                << name << ": " << err.getErrMsg();
            // The file is complete on disk, so a single sendPieces call must get through the whole
            // plan.
            EXPECT_EQ(remaining, 0) << name;
        }
        // Blocks until the parent has seen the files arrive. Without this wait the abort below
        // could cut off pieces still on their way.
        EXPECT_EQ(takeText(session.get(), true), "all arrived");
        session->abort();
    }
    library.deinitializeProcess();
}

// Files of several sizes, sent in pieces or whole by another process, arrive complete at
// their paths in the receiving pool's folder, byte-identical, with the sender's times.
TEST(AssetsBetweenProcesses, FilesSentInPiecesArriveWholeWithTheirTimes) {
    TestWatchdog watchdog{60, "assets between processes"};
    // The sizes cover different plans: 1 byte is less than a block; 10000 bytes at 3000 round up
    // to 3072 and make 4 pieces; 70000 go as one message; 5000 at 2048 make 3 pieces, the last
    // with 904 bytes. The time 4102444800 does not fit a signed 32-bit integer.
    const std::vector<PlannedFile> planned = {
        {"one-byte.bin", 1, 1000, 1500000007},
        {"ten-thousand.bin", 10000, 3000, 1600000011},
        {"whole.bin", 70000, 0, 1700000013},
        {"megabyte.bin", (1u << 20) + 123, 65536, 4102444800},
        {"nested/deeper/five-thousand.bin", 5000, 2048, 1234567890},
    };
    const std::string sending = kxos::freshScratchFolder("assets-sending");
    // Only the sending side gets its subfolders from the test; the nested file must still land at
    // the same relative path on the receiving side.
    std::filesystem::create_directories(sending + "/nested/deeper");
    std::string list;
    for (const PlannedFile& f : planned) {
        // The temporary stream is closed at the end of this statement, so no later write can
        // disturb the modification time set next.
        std::ofstream(sending + "/" + f.name, std::ios::binary) << fileBytes(f);
        FileStatInfo stamp;
        stamp.modTime = f.modTime;
        ASSERT_TRUE(stamp.updateFileModTime((sending + "/" + f.name).c_str(), false));
        list += f.name + " " + std::to_string(f.bytesPerPiece) + " ";
    }
    Err err;
    NetworkingContext& library = *getMorvekNetworkingContext();
    ASSERT_TRUE(library.initializeProcess(err) && library.establishClientRequestPool(err, 2));
    {
        ReceivingServer receiver;
        kxos::ChildProcess peer;
        // Runs this same executable again, limited to the sending test; that test is disabled by
        // name, so it needs the extra flag.
        ASSERT_TRUE(peer.start("/proc/self/exe",
                               {"asset-peer", "--gtest_also_run_disabled_tests",
                                "--gtest_filter=AssetPeer.DISABLED_SendsFilesInPieces"},
                               {{kPortVariable, std::to_string(receiver.port)},
                                {kFolderVariable, sending},
                                {kFilesVariable, list}}));
        // Kept as a value rather than asserted here, so that the child is told the outcome and can
        // exit in either case.
        const bool arrived = waitUntil([&] { return receiver.allComplete(planned.size()); }, 30000);
        PumpSession* session = receiver.session.load();
        ASSERT_NE(session, nullptr);
        Err sent;
        auto* done = new TestMessage(64, 3);
        done->text = arrived ? "all arrived" : "not all arrived";
        SendMessageOptions o;
        o.message = done;
        o.convID = 0;
        // A message the session did not accept still belongs to this side.
        if (!session->send(sent, o)) done->release();
        const kxos::ChildResult result = peer.finish(30000);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        // The exit code alone is not enough: gtest also returns 0 when the filter matches nothing
        // or the test skips itself.
        EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
        ASSERT_TRUE(arrived);
        for (const PlannedFile& f : planned) {
            const std::string path = receiver.folder + "/" + f.name;
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
            EXPECT_EQ(int64_t(st.st_mtim.tv_sec), f.modTime) << f.name;
            EXPECT_EQ(uint64_t(st.st_size), f.size) << f.name;
            std::string arrived(size_t(f.size), '\0');
            std::ifstream(path, std::ios::binary).read(&arrived[0], std::streamsize(arrived.size()));
            // Compares through a bool, so a mismatch prints the file's name and not a megabyte of
            // content.
            EXPECT_TRUE(arrived == fileBytes(f)) << f.name << " differs";
            // The file must have left its temporary name once it is complete.
            EXPECT_NE(::stat((path + ".in-progress.tmp").c_str(), &st), 0) << f.name;
        }
        // The piece messages hold the files until taken.
        while (!takeText(session, false).empty()) {
        }
        {
            std::lock_guard<std::mutex> guard(receiver.lock);
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(receiver.errors.empty()) << receiver.errors.front();
            receiver.files.clear();
        }
        session->abort();
        session->decrementUseCount();
        // Done while the receiver's members still exist, since the server's callbacks refer to
        // them.
        receiver.server.stop(0);
    }
    library.deinitializeProcess();
}
