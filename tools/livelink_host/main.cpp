// livelink_host: a small content-creation host of our own for the second live-link protocol, so
// that the live link can be tried and tested without one. It reads a tsscene file through the
// SDK, connects to a running Kestrix on the live-link port + 1, streams the whole scene in a
// BeginLiveLinkJob and then plays edits read from its standard input, one a line, each sent as
// a ClientBeginFrame with its change buffer. Every object move Kestrix sends back is printed.
// Files the scene names relative to its own folder (textures, meshes, IES files) go as paths
// joined to that folder, as a content-creation host sends them.
//
//   livelink_host [--host ADDRESS] [--port N] [--plugins FILE] [--no-job] SCENE.tsscene
//
//   --host     the server's address, default 127.0.0.1
//   --port     the second live-link server's port, default 20702 (the live-link port 20701 + 1)
//   --plugins  the plug-in library with the plugin types, default plugins/plugshells.so beside
//              this program
//   --no-job   connects only: the scene goes with a "raw" job, or not at all
//
// Edits (standard input):
//   color PLUGIN PARAM R G B   sets a colour parameter
//   float PLUGIN PARAM V       sets a float parameter (the units' meters_scale, a light's size)
//   int PLUGIN PARAM N         sets an integer parameter (the current frame's current_frame)
//   move NODE X Y Z            moves a node: its transform keeps the matrix, takes the offset
//   delete PLUGIN              deletes a plugin
//   recreate PLUGIN            creates a deleted plugin again, under its id, with its parameters
//   append FILE                appends a scene file (sent as an absolute path: the server
//                              reads it from its own working folder); FILE is the rest of
//                              the line, spaces and all, and may be quoted with "...")
//   quit                       ends the session (so does the end of the input)
//
// And for tests of what a server does with what a host should never send:
//   raw CODE WHERE HEX [ID=DATA ...]
//       a message of any code, unchecked: WHERE is job (the job's conversation), free
//       (freestanding) or new (a new conversation); HEX the payload's bytes ("-" for none); each
//       ID=DATA a memory attachment: "scene" the whole scene's buffer, "zeros:N" N zero bytes,
//       "hex:BYTES" the bytes
//   drop                       ends the connection at once
//
// Output: "connected", "job accepted", "applied N" after each edit (N its buffer's end index),
// "sent" after a raw message, "dropped",
// "moved NAME X Y Z" for each move received, "error TEXT" for an edit that could not be made
// (an unknown verb, an edit short of its words or naming no plugin of the scene; an appended
// file that does not read as a scene is not sent),
// "disconnected" when the server ends the session. The exit status is 0 after quit, 1 when the
// session could not start or was lost.
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/process.h"
#include "platform/zelk/change_buffer.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/value.h"
#include "platform/zelk/value_param.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "protobuf_messages/livelink.pb.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/plugin_manager.h"
#include "utils/live_link_utils/livelink_messages.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"
#include "utils/morvek_networking/include/morvek_networking/pump_clientside.h"

namespace {

using namespace Morvek;
using Morvek::LiveLink::MessagePtr;

// How long to wait for the job's reply.
constexpr int kJobReplyMs = 20000;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// A message of any code whose payload is the given bytes, sent without the checks of its kind.
class RawMessage final : public Message {
public:
    RawMessage(int32_t messageCode, std::string bytes) : m_bytes(std::move(bytes)) {
        code = messageCode;
        priority = 3;
    }
    void release() override { delete this; }
    void serializePayload(Err&, Buffer& out) override { out.append(m_bytes.data(), m_bytes.size()); }
    Err deserializePayload(DeserializeInfo&, Buffer&) override { return Err(); }
    mvbool validateBeforeSend(Err&, PumpSession*, SendMessageOptions&) override { return true; }

private:
    std::string m_bytes;
};

// "-" for none, else pairs of hexadecimal digits; false for anything else.
bool fromHex(const std::string& text, std::string& out) {
    out.clear();
    if (text == "-") return true;
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        const long byte = std::strtol(pair.c_str(), &end, 16);
        if (*end) return false;
        out += char(byte);
    }
    return true;
}

class CollectParams : public TsUtils::EnumParamsCallback {
public:
    int process(TsUtils::ZelkPluginParameter* param) override {
        if (auto* p = dynamic_cast<TsUtils::ZelkValueParam*>(param)) params.push_back(p);
        return 1;
    }
    std::vector<TsUtils::ZelkValueParam*> params;
};

class Host {
public:
    Host(TsUtils::ZelkScene& scene, TsUtils::PluginManager& types) : m_scene(scene), m_types(types) {}

    bool connect(const std::string& address, int port) {
        Err err;
        if (!LiveLink::connectHostSession(err, address.c_str(), port, m_session)) {
            say(std::string("error cannot connect: ") + (err.isError() ? err.getErrMsg() : "refused"));
            return false;
        }
        say("connected");
        return true;
    }

    // The whole scene as the job's main scene; true once the server accepted the job.
    bool beginJob() {
        m_writer.writeScene(m_scene);
        auto* job = new LiveLink::BeginLiveLinkJob;
        if (!attach(*job, LiveLink::kMainSceneAttachment)) return false;
        if (!sendOwned(job, ConvID_Start, &m_job)) return false;
        Err err;
        for (int waited = 0; waited < kJobReplyMs; waited += 10) {
            ReceiveMessageOptions receive;
            receive.convID = m_job;
            if (m_session->receive(err, receive) && receive.message) {
                MessagePtr reply(receive.message);
                if (reply->code == LiveLink::kJobAcceptedByLiveLinkServer) {
                    say("job accepted");
                    return true;
                }
            }
            if (m_session->isInAbortState()) break;
            printMoves();
            usleep(10000);
        }
        say("error the job was not accepted");
        return false;
    }

    // One edit line; false ends the session.
    bool edit(const std::string& line) {
        std::istringstream in(line);
        std::string verb, name;
        in >> verb;
        if (verb.empty()) return true;
        if (verb == "quit") return false;
        if (verb == "drop") {
            m_session->abort();
            say("dropped");
            return false;
        }
        if (verb == "raw") return raw(in);
        const char* usage = editUsage(verb);
        if (!usage) return fail("unknown edit " + verb);
        if (verb == "append" ? !readPath(in, name) : !(in >> name)) return fail(usage);
        TsUtils::ZelkPlugin* plugin = verb == "append" ? nullptr : m_scene.findPlugin(name.c_str());
        if (verb != "append" && !plugin) return fail("no plugin " + name);
        if (verb == "color") {
            std::string param;
            TsUtils::Color c;
            if (!(in >> param >> c.r >> c.g >> c.b)) return fail(usage);
            m_writer.setParameter(plugin->getPluginID(), param.c_str(), TsUtils::ZelkValue::fromColor(c));
        } else if (verb == "float") {
            std::string param;
            float v = 0;
            if (!(in >> param >> v)) return fail(usage);
            m_writer.setParameter(plugin->getPluginID(), param.c_str(), TsUtils::ZelkValue::fromFloat(v));
        } else if (verb == "int") {
            std::string param;
            int32_t v = 0;
            if (!(in >> param >> v)) return fail(usage);
            m_writer.setParameter(plugin->getPluginID(), param.c_str(), TsUtils::ZelkValue::fromInt(v));
        } else if (verb == "move") {
            double offset[3];
            if (!(in >> offset[0] >> offset[1] >> offset[2])) return fail(usage);
            // A transform keeps its own matrix (a camera's turn), a matrix value is taken as one.
            TsUtils::Transform transform;
            TsUtils::Matrix matrix = TsUtils::Matrix::identity();
            auto* p = dynamic_cast<TsUtils::ZelkValueParam*>(plugin->getParameter("transform"));
            if (p && p->valueAt(0.0).get(transform)) {
                for (int i = 0; i < 3; ++i) transform.offset[i] = offset[i];
                m_writer.setParameter(plugin->getPluginID(), "transform",
                                      TsUtils::ZelkValue::fromTransform(transform));
            } else {
                if (p) p->valueAt(0.0).get(matrix);
                m_writer.setParameter(plugin->getPluginID(), "transform",
                                      TsUtils::ZelkValue::fromTransform(matrix, offset));
            }
        } else if (verb == "delete") {
            m_writer.deletePlugin(plugin->getPluginID());
        } else if (verb == "recreate") {
            TsUtils::PluginDesc* desc = plugin->getPluginDesc();
            m_writer.newPlugin(desc ? desc->getTypeID() : 0, plugin->getPluginID(), plugin->getPluginName());
            CollectParams params;
            if (plugin->parameterList()) plugin->parameterList()->enumParams(params);
            for (TsUtils::ZelkValueParam* p : params.params)
                m_writer.setParameter(plugin->getPluginID(), p->name(), p->valueAt(0.0));
        } else if (verb == "append") {
            // The protocol has no answer for a file the server could not read: one it could not
            // is not sent, and said, rather than "applied" for a change that never shows.
            std::string why;
            if (!readsAsScene(name, why)) return fail("cannot append " + name + ": " + why);
            // The server reads the file itself, from a working folder of its own.
            m_writer.appendFile(absolute(name).c_str());
        }
        m_writer.changeComplete();
        auto* frame = new LiveLink::ClientBeginFrame;
        frame->payload().set_has_scene_changes(true);
        if (!attach(*frame, LiveLink::kFrameChangesAttachment)) return false;
        if (!sendOwned(frame, m_job)) return false;
        say("applied " + std::to_string(m_endIndex));
        return true;
    }

    // The moves received so far; false once the session is lost.
    bool printMoves() {
        for (;;) {
            ReceiveMessageOptions receive;
            receive.convID = 0;
            Err err;
            if (!m_session->receive(err, receive) || !receive.message) break;
            MessagePtr message(receive.message);
            if (auto* moved = dynamic_cast<LiveLink::ObjectManipulation*>(message.get())) {
                const auto& p = moved->payload().position();
                char text[160];
                std::snprintf(text, sizeof text, " %g %g %g", double(p.x()), double(p.y()), double(p.z()));
                say("moved " + moved->payload().name() + text);
            }
        }
        return !m_session->isInAbortState();
    }

    void end() {
        if (m_session) m_session->abort();
    }

private:
    // The form of an edit, null for a verb that is none.
    static const char* editUsage(const std::string& verb) {
        static const std::pair<const char*, const char*> kEdits[] = {{"color", "color PLUGIN PARAM R G B"},
                                                                     {"float", "float PLUGIN PARAM V"},
                                                                     {"int", "int PLUGIN PARAM N"},
                                                                     {"move", "move NODE X Y Z"},
                                                                     {"delete", "delete PLUGIN"},
                                                                     {"recreate", "recreate PLUGIN"},
                                                                     {"append", "append FILE"}};
        for (const auto& [name, usage] : kEdits)
            if (verb == name) return usage;
        return nullptr;
    }
    // A file's path is the rest of the line, spaces and all; quotes around it are dropped.
    static bool readPath(std::istringstream& in, std::string& path) {
        std::getline(in >> std::ws, path);
        while (!path.empty() && std::isspace(static_cast<unsigned char>(path.back()))) path.pop_back();
        if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
            path = path.substr(1, path.size() - 2);
        return !path.empty();
    }
    static std::string absolute(const std::string& path) {
        if (TsUtils::isAbsolutePath(path.c_str())) return path;
        char* here = ::getcwd(nullptr, 0);
        if (!here) return path;
        const TsUtils::CharString joined = TsUtils::joinPath(here, path.c_str());
        std::free(here);
        return joined.c_str();
    }
    // Whether the file appends as the server's mirror appends it, read with the host's plugin
    // types into a scene of its own; why it does not in why.
    bool readsAsScene(const std::string& path, std::string& why) {
        TsUtils::LocalPluginManager* probe = TsUtils::newLocalPluginManager(&m_types);
        if (!probe) {
            why = "out of memory";
            return false;
        }
        TsUtils::ErrorCode err;
        {
            TsUtils::ZelkScene scene(*probe);
            scene.appendSceneFile(err, path.c_str(), 0, 1, 0);
        }
        probe->deleteAllPlugins();
        TsUtils::deletePluginManager(probe);
        if (!err) return true;
        why = err.first() && err.first()->message[0] ? err.first()->message : err.toString().c_str();
        return false;
    }
    bool raw(std::istringstream& in) {
        int32_t code = 0;
        std::string where, hex, payload;
        if (!(in >> code >> where >> hex) || !fromHex(hex, payload) ||
            (where != "job" && where != "free" && where != "new"))
            return fail("raw CODE job|free|new HEX [ID=DATA ...]");
        auto* message = new RawMessage(code, payload);
        for (std::string spec; in >> spec;) {
            const size_t eq = spec.find('=');
            const AttachmentID id = AttachmentID(std::strtoul(spec.substr(0, eq).c_str(), nullptr, 10));
            const std::string data = eq == std::string::npos ? std::string() : spec.substr(eq + 1);
            std::string bytes;
            if (data == "scene") {
                m_writer.writeScene(m_scene);
                bytes = m_writer.take(++m_endIndex);
            } else if (data.rfind("zeros:", 0) == 0) {
                bytes.assign(std::strtoull(data.c_str() + 6, nullptr, 10), '\0');
            } else if (data.rfind("hex:", 0) != 0 || !fromHex(data.substr(4), bytes)) {
                message->release();
                return fail("attachment " + spec);
            }
            Buffer buffer;
            buffer.append(bytes.data(), bytes.size());
            Err err;
            if (!message->addMemAttachment(err, id, buffer)) {
                message->release();
                return fail(err.getErrMsg());
            }
        }
        // A failed send is said like any failed command; the session goes on.
        const ConversationID conversation = where == "job" ? m_job : where == "new" ? ConvID_Start : 0;
        if (!sendOwned(message, conversation, where == "new" ? &m_job : nullptr)) return true;
        say("sent");
        return true;
    }
    // Sends the message, which the session then owns, on the conversation; says the error and
    // gives false when it is not sent. The conversation the server assigned goes to *assigned.
    bool sendOwned(Message* message, ConversationID conversation, ConversationID* assigned = nullptr) {
        SendMessageOptions options;
        options.flags = SendMessageOptions::OwnsMessage;
        options.convID = conversation;
        options.message = message;
        Err err;
        if (!m_session->send(err, options)) {
            fail(err.getErrMsg());
            return false;
        }
        if (assigned) *assigned = ConversationID(options.assignedId & 0xFFFFFFFFu);
        return true;
    }
    bool fail(const std::string& text) {
        say("error " + text);
        return true;
    }
    bool attach(Message& message, LiveLink::AttachmentIds id) {
        const std::string bytes = m_writer.take(++m_endIndex);
        Buffer data;
        data.append(bytes.data(), bytes.size());
        message.priority = 3;
        Err err;
        if (message.addMemAttachment(err, id, data)) return true;
        say(std::string("error ") + err.getErrMsg());
        message.release();
        return false;
    }

    TsUtils::ZelkScene& m_scene;
    TsUtils::PluginManager& m_types;
    TsUtils::ChangeBufferWriter m_writer;
    PumpSessionRef m_session;
    ConversationID m_job = 0;
    int64_t m_endIndex = 0;
};

// The lines of standard input as they come, between looks at the session; false at its end.
bool nextLine(Host& host, std::string& line, bool& lost) {
    static std::string pending;
    for (;;) {
        const size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
            line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return true;
        }
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char b[4096];
            const ssize_t n = ::read(0, b, sizeof b);
            if (n <= 0) return false;
            pending.append(b, size_t(n));
        }
        if (!host.printMoves()) {
            lost = true;
            return false;
        }
    }
}

std::string besideProgram(const char* relative) {
    std::string path;
    if (!kxos::processExecutablePath(int32_t(getpid()), path)) return relative;
    return path.substr(0, path.find_last_of('/') + 1) + relative;
}

int usage() {
    std::fprintf(stderr,
                 "usage: livelink_host [--host ADDRESS] [--port N] [--plugins FILE] [--no-job] SCENE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string address = "127.0.0.1", plugins = besideProgram("plugins/plugshells.so"), scenePath;
    int port = 20702;
    bool job = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--host" && i + 1 < argc)
            address = argv[++i];
        else if (a == "--port" && i + 1 < argc) {
            // Digits and nothing else: "4x" is no port 4.
            const char* text = argv[++i];
            char* end = nullptr;
            const long value = std::strtol(text, &end, 10);
            port = *text >= '0' && *text <= '9' && !*end && value >= 1 && value <= 65535 ? int(value) : 0;
        } else if (a == "--plugins" && i + 1 < argc)
            plugins = argv[++i];
        else if (a == "--no-job")
            job = false;
        else if (a.rfind("--", 0) != 0 && scenePath.empty())
            scenePath = a;
        else {
            return usage();
        }
    }
    if (scenePath.empty() || port < 1 || port > 65535) {
        return usage();
    }

    TsUtils::DefaultPluginManager types;
    TsUtils::PluginLibDesc* library = types.loadLibrary(plugins.c_str(), nullptr, nullptr);
    if (!library) {
        std::fprintf(stderr, "livelink_host: cannot load the plugin types from %s\n", plugins.c_str());
        return 1;
    }
    int status = 1;
    {
        TsUtils::LocalPluginManager* local = TsUtils::newLocalPluginManager(&types);
        {
            TsUtils::ZelkScene scene(*local);
            TsUtils::ErrorCode err;
            if (scene.parse(err, scenePath.c_str(), nullptr)) {
                std::fprintf(stderr, "livelink_host: %s\n", err.toString().c_str());
            } else {
                TsUtils::anchorRelativeFiles(scene, TsUtils::getFileDirectory(scenePath.c_str()).c_str());
                Err netErr;
                Networking::NetworkingContext& net = *getMorvekNetworkingContext();
                if (!net.initializeProcess(netErr) || !net.establishClientRequestPool(netErr, 2)) {
                    std::fprintf(stderr, "livelink_host: %s\n", netErr.getErrMsg());
                } else {
                    Host host(scene, types);
                    if (host.connect(address, port) && (!job || host.beginJob())) {
                        std::string line;
                        bool lost = false;
                        bool more = true;
                        while (more && nextLine(host, line, lost)) more = host.edit(line);
                        if (lost) say("disconnected");
                        status = lost ? 1 : 0;
                    }
                    host.end();
                }
            }
        }
        local->deleteAllPlugins();
        TsUtils::deletePluginManager(local);
    }
    types.unloadLibrary(library, nullptr);
    return status;
}
