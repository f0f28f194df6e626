// pump_load --files: this process runs a pump server on 127.0.0.1 and starts itself again as
// its peer, a pump client. Each round the peer sends a folder of files of mixed sizes (1 byte
// to 4 MiB) up, and this process sends the same files down; every file goes in pieces of whole
// blocks (one of five whole, in a single message) and is received into an asset-file pool on
// the other side. Each side checks every file it received at its path against the original:
// its bytes and its modification time. Reports MB per second each way.
//   build/bin/pump_load --files [--files-per-round N] [--rounds N] [--piece-bytes N] [--quick]
#include "bench/pump_load/pump_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "utils/morvek_networking/include/morvek_networking/asset_file_pool.h"
#include "utils/morvek_networking/include/morvek_networking/asset_pieces.h"
#include "utils/morvek_networking/include/morvek_networking/http_server.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"
#include "utils/morvek_networking/include/morvek_networking/pump_clientside.h"
#include "utils/morvek_networking/include/morvek_networking/pump_serverside.h"

// Measures and checks file transfer between two processes joined by one pump session. runFiles
// starts the server, launches this program again as the peer and steers it with short control
// texts, which runPeer obeys. Both ends send with sendFolder and collect what arrives in a Side,
// whose callback and waiting thread share the list of received files under a lock. In each
// direction the receiving folder is set before the other end is told to send, and files are
// compared after the clock is read. Both processes abort the session before they shut networking
// down.
extern char** environ;

namespace pumpload {
namespace {

using namespace Morvek;

constexpr int32_t kControlCode = 70;
constexpr int32_t kPieceCode = 71;
constexpr uint32_t kBlockSize = 16384;
// The sizes sit on both sides of the block size: 10000 is less than one block, 70000 is four
// blocks and 4464 bytes, 1048699 is 64 blocks and 123 bytes, and 4 MiB is exactly 256 blocks.
constexpr uint64_t kFileSizes[] = {1, 10000, 70000, (1u << 20) + 123, 4u << 20};
// Limit for one await call and for the peer's first connection, not for the whole run.
constexpr double kStepSeconds = 60;
const char kEndpoint[] = "/files/";

// Serves for control texts and for pieces alike; a piece message leaves text empty. It must be
// created with new, because release deletes it.
class TextMessage : public Message {
public:
    explicit TextMessage(int32_t messageCode) { code = messageCode; }
    void release() override { delete this; }
    void serializePayload(Err&, Buffer& out) override { out.append(text.data(), text.size()); }
    Err deserializePayload(DeserializeInfo&, Buffer& payload) override {
        // An empty payload skips the pullup and leaves text empty.
        if (const size_t n = payload.getLength()) text.assign(static_cast<const char*>(payload.pullup(n)), n);
        return Err();
    }
    std::string text;
};

// Installed in both processes and makes a TextMessage for whatever code arrives, which is what
// makes the cast in await valid.
Message* textMessages(PumpSession*, void*, const MessageCode* code) { return new TextMessage(code->code); }

void reportError(PumpSession*, const PumpErrorInfo& info, void*) {
    std::fprintf(stderr, "pump_load: session error (reason %u): %s\n", info.reason,
                 info.error.isError() ? info.error.getErrMsg() : info.text);
}

bool sendText(PumpSession* s, const std::string& text) {
    auto* m = new TextMessage(kControlCode);
    m->text = text;
    m->priority = 2;
    SendMessageOptions o;
    o.convID = 0;
    o.message = m;
    Err err;
    if (s->send(err, o)) return true;
    // A message whose send failed still belongs to the caller; after a successful send it must not
    // be touched here.
    m->release();
    return false;
}

std::string fileName(int i) { return "file-" + std::to_string(i) + ".bin"; }
uint64_t fileSize(int i) { return kFileSizes[i % 5]; }
// Each file gets its own time, 86407 seconds after the one before (file 1 has 1600086407), so a
// file stamped on arrival or with its neighbour's time fails the check.
int64_t fileTime(int i) { return 1600000000 + int64_t(i) * 86407; }

uint64_t folderBytes(int files) {
    uint64_t total = 0;
    for (int i = 0; i < files; ++i) total += fileSize(i);
    return total;
}

// A file that cannot be opened reads as an empty string, so callers that care must test for its
// presence themselves.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool writeOriginals(const std::string& folder, int files) {
    for (int i = 0; i < files; ++i) {
        std::string bytes(size_t(fileSize(i)), '\0');
        // The product alone would repeat every 256 bytes; b >> 11 changes the pattern every 2048
        // bytes, so blocks put in the wrong place show up. The index i makes files of equal size
        // differ.
        for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = char((b * 131 + size_t(i) * 7) ^ (b >> 11));
        const std::string path = folder + "/" + fileName(i);
        // The stream is a temporary that closes at the end of this condition. The time is set
        // afterwards, as a late flush would overwrite it.
        if (!(std::ofstream(path, std::ios::binary) << bytes)) return false;
        FileStatInfo stamp;
        stamp.modTime = fileTime(i);
        if (!stamp.updateFileModTime(path.c_str(), false)) return false;
    }
    return true;
}

// The received files that differ from the originals in their bytes or time, or are missing.
int countBadFiles(const std::string& originals, const std::string& received, int files) {
    int bad = 0;
    for (int i = 0; i < files; ++i) {
        const std::string path = received + "/" + fileName(i);
        // stat comes first, so a missing file counts as bad before its time or bytes are looked
        // at. Times are compared in whole seconds.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || int64_t(st.st_mtim.tv_sec) != fileTime(i) ||
            readWhole(path) != readWhole(originals + "/" + fileName(i))) {
            std::fprintf(stderr, "pump_load: %s did not arrive whole with its time\n", path.c_str());
            ++bad;
        }
    }
    return bad;
}

// One process's end: its session, and the pool its received files go to, each path's pieces
// into the one file of that path below the current round's folder.
struct Side {
    Side() { pool.enableThreadSafety(); }
    // Runs when a file attachment comes in, with the Side given as the session's user pointer.
    // Further pieces of a file land on the same map key, so the map's size counts distinct names.
    // A file that cannot be received is not entered, and allReceived then stays false until the
    // wait runs out.
    static void prepare(PumpSession*, IncomingFileAttachmentInfo& info, void* user) {
        auto* self = static_cast<Side*>(user);
        Err err;
        std::lock_guard<std::mutex> guard(self->lock);
        if (self->pool.receiveAssetFile(err, self->folder.c_str(), info, nullptr))
            self->received[info.name] = info.file;
        else
            std::fprintf(stderr, "pump_load: cannot receive %s: %s\n", info.name, err.getErrMsg());
    }
    // Call this before asking the other end to send, or the first pieces would go to the previous
    // round's folder. The directory is made while the lock is held, so prepare cannot use the new
    // path before mkdir has run.
    void startRound(const std::string& to) {
        std::lock_guard<std::mutex> guard(lock);
        received.clear();
        folder = to;
        ::mkdir(to.c_str(), 0700);
    }
    void letGo() {
        std::lock_guard<std::mutex> guard(lock);
        received.clear();
    }
    bool allReceived(int files) {
        std::lock_guard<std::mutex> guard(lock);
        // Files that have not begun to arrive are missing from the map: with 4 expected and 3
        // complete entries the answer must still be false.
        if (received.size() != size_t(files)) return false;
        for (auto& entry : received)
            if (!(entry.second->state() & AssetFile::State_Complete)) return false;
        return true;
    }
    // The session's user pointer must be a Side, since prepare casts it to one.
    void callbacks(PumpCallbacks& cb) {
        cb.messageFactory = textMessages;
        cb.errorCb = reportError;
        cb.incomingFileAttachmentCb = &Side::prepare;
    }

    // Also opens the originals when this end is the sender.
    AssetFilePool pool;
    std::mutex lock;
    std::string folder;
    // Declared after pool, so on destruction these references are dropped before the pool is.
    std::map<std::string, AssetFile::Ref> received;
    // Stored by the connected callback and polled by runFiles, hence atomic; it stays null in the
    // peer.
    std::atomic<PumpSession*> session{nullptr};
};

// Takes the session's messages, letting piece messages go, until done holds (given each
// control text, and null between messages); false when the wait ran out.
bool await(PumpSession* s, const std::function<bool(const std::string*)>& done) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        ReceiveMessageOptions o;
        Err err;
        if (s->receive(err, o) && o.message) {
            auto* m = static_cast<TextMessage*>(o.message);
            const bool control = m->code == kControlCode;
            // The text is copied out because release deletes the message.
            const std::string text = control ? m->text : std::string();
            m->release();
            if (control && done(&text)) return true;
            continue;
        }
        // The abort test comes before done(nullptr), so a wait for the abort itself also returns
        // false; runFiles ignores that result.
        if (s->isInAbortState() || err.isError()) return false;
        if (done(nullptr)) return true;
        if (kxbench::secondsSince(start) > kStepSeconds) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool awaitText(PumpSession* s, const std::string& expected) {
    return await(s, [&](const std::string* text) { return text && *text == expected; });
}

mvbool sendPiece(Err& err, TransmitAssetInPieces::SendPieceMessageInfo& piece, MessageFullID& id) {
    auto* m = new TextMessage(kPieceCode);
    m->priority = 3;
    // userData is the session that sendFolder passed to sendPieces.
    return TransmitAssetInPieces::sendAsFreestandingMessage(err, static_cast<PumpSession*>(piece.userData), m,
                                                            piece, id);
}

// Sends every file of the folder in pieces; every fifth one whole.
bool sendFolder(PumpSession* s, AssetFilePool& pool, const std::string& folder, int files,
                uint32_t bytesPerPiece) {
    for (int i = 0; i < files; ++i) {
        AssetFile::Ref file = pool.newAssetFile(folder.c_str(), fileName(i).c_str(), nullptr);
        Err err;
        uint32_t blockSize = kBlockSize;
        // The pool may hand back a file that is already readable, for instance from an earlier
        // round; it is then not opened again.
        if (!file || (!(file->state() & AssetFile::State_Readable) &&
                      !file->openExisting(err, blockSize, AssetFile::OpenMode_ReadOnly))) {
            std::fprintf(stderr, "pump_load: cannot open %s: %s\n", fileName(i).c_str(), err.getErrMsg());
            return false;
        }
        TransmitAssetInPieces sender;
        // Files 2, 7, 12 and so on, the 70000-byte ones, get piece size 0, which sends them whole.
        uint32_t piece = i % 5 == 2 ? 0 : bytesPerPiece;
        // Starts at -1, so a call that never sets it is not taken for a finished file.
        int remaining = -1;
        if (!sender.initializeAsSender(err, file, piece) ||
            !sender.sendPieces(err, remaining, &sendPiece, s) || remaining != 0) {
            std::fprintf(stderr, "pump_load: sending %s failed: %s\n", fileName(i).c_str(), err.getErrMsg());
            return false;
        }
    }
    return true;
}

bool startNetworking() {
    Err err;
    return getMorvekNetworkingContext()->initializeProcess(err) &&
           getMorvekNetworkingContext()->establishClientRequestPool(err, 2);
}

// The peer process: "up R" sends the originals, "down R" receives them into down-R and
// reports their arrival and then the count of bad files; "end" ends it.
int runPeer(int port, const std::string& root, int files, uint32_t bytesPerPiece) {
    if (!startNetworking()) return 1;
    // Stays 1 unless "end" arrives, so a lost session, a timeout or a failed step shows in the
    // exit code.
    int status = 1;
    {
        // The block makes sure the session, the callbacks and the Side are destroyed, in that
        // order, before networking is shut down.
        Side side;
        PumpCallbacks callbacks;
        side.callbacks(callbacks);
        PumpConnectInfo info;
        info.serverHost = "127.0.0.1";
        info.serverPort = port;
        info.endpoint = kEndpoint;
        PumpSessionRef session;
        Err err;
        if (!PumpSession::NewClientSide(err, info, &callbacks, &side, session, nullptr) ||
            !session->connectToServer(err, nullptr, nullptr) || !session->waitConnectDone()) {
            std::fprintf(stderr, "pump_load: the peer could not connect: %s\n", err.getErrMsg());
            return 1;
        }
        // Both processes run on one machine and read the same originals, so the peer can compare
        // without being sent anything more.
        const std::string originals = root + "/originals";
        std::string command;
        // Returns with the first control text, whatever it says. Without one for kStepSeconds, or
        // after an abort, the loop ends and status stays 1.
        while (await(session.get(), [&](const std::string* text) {
            if (text) command = *text;
            return text != nullptr;
        })) {
            if (command == "end") {
                status = 0;
                break;
            }
            // "down 3" gives "3". A command without a space gives npos + 1, which is 0, hence the
            // whole text, and then neither branch below matches.
            const std::string round = command.substr(command.find(' ') + 1);
            if (command.rfind("up ", 0) == 0) {
                if (!sendFolder(session.get(), side.pool, originals, files, bytesPerPiece)) break;
            } else if (command.rfind("down ", 0) == 0) {
                const std::string into = root + "/down-" + round;
                side.startRound(into);
                // "ready" goes out after startRound, so no piece can arrive before its folder is
                // set. "arrived" goes out before the comparison, which keeps the checking out of
                // the sender's measured time.
                if (!sendText(session.get(), "ready " + round) ||
                    !await(session.get(), [&](const std::string*) { return side.allReceived(files); }) ||
                    !sendText(session.get(), "arrived " + round))
                    break;
                const int bad = countBadFiles(originals, into, files);
                side.letGo();
                if (!sendText(session.get(), "checked " + round + " " + std::to_string(bad))) break;
            }
        }
        session->abort();
    }
    getMorvekNetworkingContext()->deinitializeProcess();
    return status;
}

// The user pointer is the Side given to the endpoint; it is passed on as the session's user, so
// the callbacks get it back.
int acceptPeer(Networking::IncomingPumpConnectionRequest*, void* user, PumpCallbacks* callbacks,
               void** sessionUser) {
    *sessionUser = user;
    static_cast<Side*>(user)->callbacks(*callbacks);
    callbacks->connectedCb = [](PumpSession* session, void* side) {
        // Taken before the pointer is published, so the session stays alive while runFiles uses
        // the raw pointer; runFiles gives the count back at the end.
        session->incrementUseCount();
        static_cast<Side*>(side)->session.store(session);
    };
    return 0;
}

struct Figures {
    std::vector<double> up, down;
    int bad = 0;
};

// One round each way on the peer's session; false when a step did not finish.
bool runRound(Side& side, PumpSession* s, const std::string& root, int round, int files,
              uint32_t bytesPerPiece, Figures& figures) {
    const std::string r = std::to_string(round), originals = root + "/originals";
    const double megabytes = double(folderBytes(files)) / 1e6;
    const std::string up = root + "/up-" + r;
    side.startRound(up);
    auto start = std::chrono::steady_clock::now();
    if (!sendText(s, "up " + r) || !await(s, [&](const std::string*) { return side.allReceived(files); }))
        return false;
    // The time runs from sending the command until the last file is complete. Ten files are 10.646
    // MB, so 0.02 seconds would give about 532 MB/s.
    figures.up.push_back(megabytes / kxbench::secondsSince(start));
    const int badUp = countBadFiles(originals, up, files);
    side.letGo();

    // The wait for "ready" lies outside the timed part, so the peer's preparation does not lower
    // the figure.
    if (!sendText(s, "down " + r) || !awaitText(s, "ready " + r)) return false;
    start = std::chrono::steady_clock::now();
    if (!sendFolder(s, side.pool, originals, files, bytesPerPiece) || !awaitText(s, "arrived " + r))
        return false;
    figures.down.push_back(megabytes / kxbench::secondsSince(start));
    // -1 means not reported yet, as 0 is a valid count.
    int badDown = -1;
    // The closing space keeps round 1 from matching "checked 10 0"; for "checked 3 0" atoi starts
    // at the last 0.
    const std::string checked = "checked " + r + " ";
    if (!await(s, [&](const std::string* text) {
            if (text && text->rfind(checked, 0) == 0) badDown = std::atoi(text->c_str() + checked.size());
            return badDown >= 0;
        }))
        return false;
    figures.bad += badUp + badDown;
    std::printf(
        "pump_load: files round %d: %d files (%.1f MB) each way, up %.0f MB/s, down %.0f MB/s, "
        "%d bad up, %d bad down\n",
        round, files, megabytes, figures.up.back(), figures.down.back(), badUp, badDown);
    return true;
}

// Values of 100, 120 and 110 give "110 MB/s (100 to 120)".
std::string range(const std::vector<double>& values) {
    char text[96];
    std::snprintf(text, sizeof text, "%.0f MB/s (%.0f to %.0f)", kxbench::median(values),
                  *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end()));
    return text;
}

}  // namespace

bool wantsFiles(int argc, char** argv) {
    // Matches whole arguments, so --files-per-round alone does not select a file run.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--files") == 0 || std::strcmp(argv[i], "--files-peer") == 0) return true;
    return false;
}

int runFiles(int argc, char** argv) {
    // The count and order of these arguments must match the list given to runChild below.
    if (argc == 6 && std::strcmp(argv[1], "--files-peer") == 0)
        return runPeer(std::atoi(argv[2]), argv[3], std::atoi(argv[4]), uint32_t(std::atoi(argv[5])));
    std::vector<char*> args;
    // --files is taken out because the option table below does not know it.
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--files") != 0) args.push_back(argv[i]);
    int32_t files = 10, rounds = 5, bytesPerPiece = 256 * 1024;
    const char* usage = "pump_load --files [--files-per-round N] [--rounds N] [--piece-bytes N] [--quick]";
    if (!kxbench::readQuickBenchArgs(
            int(args.size()), args.data(), usage,
            [&] {
                files = 4;
                rounds = 1;
            },
            {{"--files-per-round", files}, {"--rounds", rounds}, {"--piece-bytes", bytesPerPiece}}))
        return 2;
    // A piece size of 0 would send every file whole, and with no files each wait would succeed at
    // once.
    if (files < 1 || rounds < 1 || bytesPerPiece < 1) return kxbench::benchUsage(usage);

    std::string root = kxbench::tempFolder() + "/pump_load_files_XXXXXX";
    // mkdtemp writes the real name over the X characters in root, so the paths built afterwards
    // point into the new folder.
    if (!::mkdtemp(root.data()) || ::mkdir((root + "/originals").c_str(), 0700) != 0 ||
        !writeOriginals(root + "/originals", files) || !startNetworking())
        return 1;
    bool sound = false;
    Figures figures;
    {
        // Declared before the server, so it outlives the server whose endpoint holds its address.
        Side side;
        Networking::HttpServer server;
        auto* endpoint = new Networking::ServerPumpEndpoint(kEndpoint, &side);
        endpoint->callbacks.connect = acceptPeer;
        Networking::HttpServer::ServerSettings settings;
        settings.workerThreads = 2;
        Networking::HttpServer::ListeningAt& at = settings.listening.add();
        at.address.set("127.0.0.1");
        // The peer is given the port read back from getListeningOn after the start, not this
        // value.
        at.port = -1;
        Err err;
        const Networking::HttpServer::ListeningAt* bound = nullptr;
        if (!server.addEndpoint(err, endpoint) || !server.start(err, settings) ||
            server.getListeningOn(bound) < 1) {
            std::fprintf(stderr, "pump_load: no server: %s\n", err.getErrMsg());
            return 1;
        }
        char self[4096];
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        // readlink does not terminate the string, which is why one byte was held back above; a
        // failure (-1) gives an empty path.
        self[std::max<ssize_t>(length, 0)] = '\0';
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::string output, why;
        int status = -1;
        bool started = false;
        // started, status and why are written on this thread and may be read only after the join.
        std::thread peer([&] {
            started = kxbench::runChild({self, "--files-peer", std::to_string(bound[0].port), root,
                                         std::to_string(files), std::to_string(bytesPerPiece)},
                                        env, "", output, status, why);
        });
        PumpSession* s = nullptr;
        const auto start = std::chrono::steady_clock::now();
        while (!(s = side.session.load()) && kxbench::secondsSince(start) < kStepSeconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool rounded = s != nullptr;
        // Stops at the first unfinished round, because the two ends may no longer agree on the
        // step they are at.
        for (int r = 0; r < rounds && rounded; ++r)
            rounded = runRound(side, s, root, r, files, uint32_t(bytesPerPiece), figures);
        // Sent after a failed round too, so that a peer still waiting for a command can leave.
        if (s) {
            sendText(s, "end");
            // The end must reach the peer before the session goes.
            await(s, [&](const std::string*) { return s->isInAbortState(); });
        }
        peer.join();
        if (!started) std::fprintf(stderr, "pump_load: %s\n", why.c_str());
        // The peer's exit code counts as well: it is 0 only if the peer got as far as "end".
        sound = rounded && started && WIFEXITED(status) && WEXITSTATUS(status) == 0 && figures.bad == 0;
        if (s) {
            s->abort();
            s->decrementUseCount();
        }
        server.stop(0);
    }
    getMorvekNetworkingContext()->deinitializeProcess();
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, so cleaning up cannot
    // change the result.
    std::filesystem::remove_all(root, ignored);
    if (!figures.up.empty())
        std::printf("pump_load: files between two processes, median up %s, down %s over %zu round%s\n",
                    range(figures.up).c_str(), range(figures.down).c_str(), figures.up.size(),
                    figures.up.size() == 1 ? "" : "s");
    if (!sound) {
        std::printf("pump_load: files were lost, damaged or late\n");
        return 1;
    }
    std::printf("pump_load: every file arrived complete at its path, byte-identical, with its time\n");
    return 0;
}

}  // namespace pumpload
