/*
 * Drives a receiver with hand-made change buffers and checks what its mirror, its change sets, its
 * change records and its catch-up state hold afterwards. Most tests write records with a
 * ChangeBufferWriter and send them with a rising end index; the malformed ones build the bytes by
 * hand to control sizes and counts. markChangesApplied then plays the scene's part: it closes a
 * batch, so that what follows is judged against a scene that already knows the earlier plugins.
 * The later tests read the same state through collectChanges, and through the mirror's own editing
 * and highlighting calls.
 */
#include "src/live_link/live_link_receiver.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/zelk/change_buffer.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/value.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "src/live_link/live_link_receiver_test.h"
#include "src/live_link/live_link_scene.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/tlas_wrapper.h"

using namespace nebx;
using TsUtils::ChangeBufferWriter;
using TsUtils::ZelkParameterType;
using TsUtils::ZelkPlugin;
using TsUtils::ZelkValue;

namespace {

// Each test starts with an active receiver, an empty plugin-id space of its own choosing (10, 11,
// ...) and an activation still pending. Tests that look at ordinary changes therefore call
// markChangesApplied first, which settles the activation as well as the change sets.
class Receiver : public nebx::testing::MirrorAndReceiver {
protected:
    // A fatal assertion in the base only returns from the base's SetUp, so the failure has to be
    // asked for here; without the early return a receiver that was not made would be used in the
    // next line.
    void SetUp() override {
        MirrorAndReceiver::SetUp();
        if (HasFatalFailure()) return;
        receiver->activate();
    }

    // Type ids come from the loaded plugin descriptions, since a new-plugin record names its type
    // by number. An unknown name gives 0.
    static uint64_t type(const char* name) {
        TsUtils::PluginDesc* d = manager->findPluginDesc(name);
        return d ? d->getTypeID() : 0;
    }
    // The writer's records as one buffer with the next end index.
    void send(ChangeBufferWriter& w) {
        // The index is raised before it is written, so the first buffer carries 1 and each later
        // one is newer than the last applied. Taking the buffer also empties the writer, which
        // lets a test keep one writer and send only what it wrote since.
        const std::string b = w.take(++endIndex);
        receiver->applyPreRenderSceneChanges(b.data(), int64_t(b.size()), 0);
    }
    // Sends bytes exactly as built. The end index is whatever the caller put in the header;
    // endIndex does not move unless the caller raises it.
    void sendRaw(const std::string& b) {
        receiver->applyPreRenderSceneChanges(b.data(), int64_t(b.size()), 0);
    }
    // The set's find returns its capacity for a missing key, so that is the value to compare with.
    bool isIn(PluginIdSet& set, uint64_t id) { return set.find(id) != set.capacity(); }
    // Looks the id up afresh on each call and gives null for an absent plugin. Tests call it again
    // after a buffer instead of keeping the pointer, as a deletion ends the plugin's life.
    ZelkPlugin* plugin(uint64_t id) { return mirror->getZelkScene()->findPlugin(id); }

    int64_t endIndex = 0;
};

// The argument's type decides the field's width, which is why callers cast their literals:
// le(uint32_t(10)) gives four bytes, le(int64_t(5)) eight. A plain literal of another width would
// shift every field behind it.
template <class T>
std::string le(T v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// A buffer header and one record head, the payload appended by the caller.
std::string header(uint32_t count, int64_t end = 5) { return "ZELK" + le(count) + le(end); }
// Builds a 32-byte head: four zero bytes, the payload size (4), the type id (8), the plugin id
// (8), the code (1) and seven bytes of padding. The size n is taken as given and not measured, so
// a test can make it disagree with the payload.
std::string head(int32_t n, uint8_t code, uint64_t id = 1, uint64_t typeId = 0) {
    return le(uint32_t(0)) + le(n) + le(typeId) + le(id) + std::string(1, char(code)) + std::string(7, '\0');
}

}  // namespace

// Malformed buffers are ignored whole, before anything changes.
TEST_F(Receiver, MalformedBuffersChangeNothing) {
    const uint64_t node = type("Node");
    // The terminator is part of the payload and of its size, so this name takes two bytes. Adding
    // it as a character keeps it; written inside the literal it would be lost when the string is
    // made.
    const std::string name = std::string("n") + '\0';
    const std::string good = head(int32_t(name.size()), 2, 10, node) + name;
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Header, one head and the name come to 16 + 32 + 2 = 50 bytes, against which the sizes are
    // wrong. The last two need 64-bit sums to be caught: in 32 bits, 32 + INT32_MAX becomes
    // -2147483617, and 0xFFFFFFFF heads of 32 bytes become -32, both of which would seem to fit.
    const Case cases[] = {
        {"shorter than the header", std::string("ZELK", 4) + le(uint32_t(1))},
        {"another magic", "KLEZ" + le(uint32_t(1)) + le(int64_t(5)) + good},
        {"count 0", header(0) + good},
        {"header only, count 1", header(1)},
        {"record past the size", header(2) + good},
        {"payload past the size", header(1) + head(100, 2, 10, node) + name},
        {"negative payload size", header(1) + head(-1, 2, 10, node) + name},
        {"sizes that wrap 32 bits", header(3) + head(INT32_MAX, 2, 10, node) + name},
        {"a count that wraps 32 bits", header(0xFFFFFFFFu) + good},
    };
    // Compared with a baseline and not with 0, so the test does not depend on which records exist
    // after the activation.
    const int32_t baseline = receiver->liveRecordCount();
    // One receiver goes through all the cases, so anything a refused buffer left behind would also
    // show in the cases after it. An end index still at 0 shows that not even the header's value
    // of 5 was taken.
    for (const Case& c : cases) {
        sendRaw(c.bytes);
        EXPECT_EQ(receiver->endIndex(), 0) << c.what;
        EXPECT_EQ(plugin(10), nullptr) << c.what;
        EXPECT_EQ(receiver->newPlugins().count(), 0u) << c.what;
        EXPECT_EQ(receiver->liveRecordCount(), baseline) << c.what;
    }
    // The same record under a correct count is accepted, which proves that the refusals above came
    // from the framing and not from the record itself. The 5 is the header's default end index.
    sendRaw(header(1) + good);
    EXPECT_EQ(receiver->endIndex(), 5);
    EXPECT_NE(plugin(10), nullptr);
}

// Inside a well-formed buffer a record whose payload does not hold its fields is skipped;
// nothing is read past the payload and the records around it still apply.
TEST_F(Receiver, RecordsWhoseFieldsRunPastTheirPayloadAreSkipped) {
    const uint64_t node = type("Node");
    ChangeBufferWriter w;
    // Plugin 10 is the target of the bad parameter records and the old id in the bad rename, so it
    // has to exist before them.
    w.newPlugin(node, 10, "n");
    send(w);
    const int32_t baseline = receiver->liveRecordCount();
    // 600 characters are past the limit of 511, while the name is terminated and its payload
    // complete, so the length alone is at issue.
    const std::string longName(600, 'p');
    struct Case {
        const char* what;
        uint8_t code;
        uint64_t id;
        std::string payload;
    };
    // Read past its payload, each would reach into the next record's head (which starts
    // with four zero bytes): a name "m" for plugin 30, old id 10 renamed to 40.
    const Case cases[] = {
        {"name without terminator", 2, 30, "m"},
        {"path without terminator", 10, 0, "/tmp/x.tsscene"},
        {"parameter name without terminator", 3, 10, "visible"},
        {"parameter name past 511 characters", 3, 10, longName + '\0' + le(int32_t(0)) + le(int32_t(0))},
        {"old id cut short", 7, 40, le(uint32_t(10))},
        {"value bytes short for their type", 3, 10,
         std::string("transform") + '\0' + le(int32_t(8)) + le(1.0f)},
        {"string count past the payload", 3, 10,
         std::string("name") + '\0' + le(int32_t(9)) + le(uint32_t(50)) + "ab"},
        {"list count past the payload", 3, 10,
         std::string("visible") + '\0' + le(int32_t(12)) + le(int32_t(0)) + le(uint32_t(0x7FFFFFF0))},
    };
    // The counts and names go wrong in different ways: the string case promises 50 bytes and holds
    // two, the list case promises 0x7FFFFFF0 entries and holds none. The heads' own sizes are
    // right throughout, so the buffer passes the framing checks and the fault is met only when the
    // record's fields are read.
    for (const Case& c : cases) {
        // Each bad record sits between two good ones.
        std::string b = header(3, ++endIndex);
        const std::string before = std::string("before") + '\0';
        const std::string after = std::string("after") + '\0';
        b += head(int32_t(before.size()), 2, 20, node) + before;
        b += head(int32_t(c.payload.size()), c.code, c.id, node) + c.payload;
        b += head(int32_t(after.size()), 2, 21, node) + after;
        sendRaw(b);
        // Plugin 20 shows that the records before the bad one stay applied, and plugin 21 that the
        // reader still finds the next head, as it steps on by the size in the head and not by how
        // far the fields were read.
        EXPECT_NE(plugin(20), nullptr) << c.what;
        EXPECT_NE(plugin(21), nullptr) << c.what;
        EXPECT_NE(plugin(10), nullptr) << c.what;
        // A name read on past its payload would end at the zero byte that starts the next head and
        // make a plugin called "m". The checks below likewise each aim at one case but run for
        // all: 40 is the id the cut rename would give, longName the oversized parameter.
        EXPECT_EQ(mirror->getZelkScene()->findPlugin("m"), nullptr) << c.what;
        EXPECT_EQ(plugin(30), nullptr) << c.what;
        EXPECT_EQ(plugin(40), nullptr) << c.what;
        EXPECT_EQ(plugin(10)->getParameter(longName.c_str()), nullptr) << c.what;
        // Plugins 20 and 21 are in the mirror by now, yet the count is unchanged: making a plugin
        // files no change record.
        EXPECT_EQ(receiver->liveRecordCount(), baseline) << c.what;
        // Removes both neighbours before the next case. If they stayed, the checks that they exist
        // would pass on the plugins of the case before.
        ChangeBufferWriter d;
        d.deletePlugin(20);
        d.deletePlugin(21);
        send(d);
    }
    // The bad parameters left the node's values alone.
    EXPECT_EQ(plugin(10)->getParameter("transform")->getTransform(0, 0).offset[0], 0.0);
}

// A parameter record without its type word marks the plugin changed and sets nothing.
TEST_F(Receiver, AParameterWithoutItsTypeWordOnlyMarksThePlugin) {
    ChangeBufferWriter w;
    w.newPlugin(type("Node"), 10, "n");
    send(w);
    // Plugin 10 must have left the new set first: a parameter sent for a plugin that is still new
    // does not list it as changed.
    receiver->markChangesApplied();
    // The type word takes four bytes and only two follow the name, so the plugin can be found and
    // marked but there is no value to read.
    const std::string payload = std::string("visible") + '\0' + "ab";
    sendRaw(header(1, ++endIndex) + head(int32_t(payload.size()), 3, 10) + payload);
    EXPECT_TRUE(isIn(receiver->changedPlugins(), 10));
}

// A plugin is in one of the two sets at a time: while it is new, its parameters reach the mirror
// at once but do not also list it as changed, so the scene has one conversion to do for it.
TEST_F(Receiver, NewPluginsAndTheirParametersStayNew) {
    ChangeBufferWriter w;
    w.newPlugin(type("Node"), 10, "n");
    w.setParameter(10, "visible", ZelkValue::fromInt(0));
    send(w);
    EXPECT_TRUE(isIn(receiver->newPlugins(), 10));
    EXPECT_FALSE(isIn(receiver->changedPlugins(), 10));
    EXPECT_EQ(plugin(10)->getParameter("visible")->getInt(0, 0), 0);
}

// Deleting 10 and making 11 under the same name amounts to a replacement. The record with instance
// 3 passes from id 10 to id 11, and the new plugin counts as changed, so the scene can update the
// instance it has instead of removing it and making another.
TEST_F(Receiver, ADeletedPluginMadeAgainUnderItsNameIsChangedAndKeepsItsRecord) {
    ChangeBufferWriter w;
    w.newPlugin(type("Node"), 10, "n");
    send(w);
    // Files by hand what the scene would record after making an instance of the node; sending a
    // plugin does not do this.
    receiver->setRecord(receiver->pluginEntry(plugin(10)), LiveLinkRecord::kNodeInstance, 3);
    receiver->markChangesApplied();
    w.deletePlugin(10);
    w.newPlugin(type("Node"), 11, "n");
    send(w);
    EXPECT_FALSE(isIn(receiver->newPlugins(), 11));
    EXPECT_TRUE(isIn(receiver->changedPlugins(), 11));
    EXPECT_FALSE(isIn(receiver->deletedPlugins(), 10));
    EXPECT_EQ(receiver->findRecord(10), nullptr);
    ASSERT_NE(receiver->findRecord(11), nullptr);
    EXPECT_EQ(receiver->findRecord(11)->index, 3);
    // The map from instance to record must follow the move too, or a lookup by instance 3 would
    // still lead to the deleted id.
    EXPECT_EQ(receiver->recordOfInstance(3), receiver->findRecord(11));
}

// Output settings are listed among the camera plugins, but one at a time: out2 displaces out1
// because it came later. The physical camera stays beside it, so the rule concerns that type
// alone.
TEST_F(Receiver, OnlyTheNewerSettingsOutputCountsAsACamera) {
    ChangeBufferWriter w;
    w.newPlugin(type("SettingsOutput"), 10, "out1");
    w.newPlugin(type("SettingsOutput"), 11, "out2");
    w.newPlugin(type("CameraPhysical"), 12, "cam");
    send(w);
    EXPECT_FALSE(isIn(receiver->cameraPlugins(), 10));
    EXPECT_TRUE(isIn(receiver->cameraPlugins(), 11));
    EXPECT_TRUE(isIn(receiver->cameraPlugins(), 12));
    EXPECT_TRUE(receiver->camerasChanged());
}

// Codes without an effect, and the ignored top bits of the code byte.
TEST_F(Receiver, CodesAreReadInTheirLowSixBits) {
    // The records have no payload and name no plugin's type. 63 is the largest value six bits can
    // hold, so the list reaches up to the edge of the range.
    for (int code : {1, 4, 9, 11, 12, 13, 20, 40, 63}) {
        sendRaw(header(1, 9) + head(0, uint8_t(code)));
        EXPECT_FALSE(receiver->sceneSent()) << code;
        EXPECT_FALSE(receiver->changeComplete()) << code;
        EXPECT_EQ(receiver->newPlugins().count() + receiver->changedPlugins().count(), 0u) << code;
    }
    // 0x48 has a bit set above the low six, and 0x48 & 0x3F = 8, the change-complete code. That
    // code also marks the scene as sent, although no record for it came. The name lookup drops the
    // same bits.
    sendRaw(header(1, 10) + head(0, 0x48));
    EXPECT_TRUE(receiver->changeComplete());
    EXPECT_TRUE(receiver->sceneSent());
    EXPECT_STREQ(TsUtils::zelkChangeCodeName(0x48), "AC_CHANGE_COMPLETE");
    EXPECT_STREQ(TsUtils::zelkChangeCodeName(13), "unknown");
}

// Cameras and environments from a file are found by listing the mirror after the append, which
// fills the sets but leaves the flags alone. A camera or environment sent as a plugin record
// raises its flag.
TEST_F(Receiver, AnAppendedFileListsItsCamerasWithoutRaisingTheChangedFlags) {
    const std::string path = ::testing::TempDir() + "live_link_append.tsscene";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("CameraPhysical cam { }\nSettingsEnvironment env { }\nNode n { }\n", f);
        std::fclose(f);
    }
    // Clears the flags first, so that the two expectations of false below speak of the append
    // alone.
    receiver->markChangesApplied();
    ChangeBufferWriter w;
    w.appendFile(path.c_str());
    send(w);
    ZelkPlugin* cam = mirror->getZelkScene()->findPlugin("cam");
    ZelkPlugin* env = mirror->getZelkScene()->findPlugin("env");
    ASSERT_TRUE(cam && env);
    EXPECT_TRUE(isIn(receiver->cameraPlugins(), cam->getPluginID()));
    EXPECT_TRUE(isIn(receiver->environmentPlugins(), env->getPluginID()));
    EXPECT_FALSE(receiver->camerasChanged());
    EXPECT_FALSE(receiver->environmentChanged());
    std::remove(path.c_str());
}

// The files an appended scene names beside itself are found from its folder, as when it is
// opened; the host's own plugins keep the paths it sent.
TEST_F(Receiver, AnAppendedFilesRelativeFilesAreFoundBesideIt) {
    const std::string folder = ::testing::TempDir() + "live_link_append_beside";
    const std::string path = folder + "/appended.tsscene";
    std::remove((folder + "/mesh.tsmesh").c_str());
    std::remove(path.c_str());
    // The error code is empty when the folder is already there from an earlier run, so only a real
    // failure to make it ends the test.
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    ASSERT_FALSE(made) << made.message();
    for (const auto& [file, text] : {std::pair{path,
                                               "GeomMeshFile beside { file=\"mesh.tsmesh\"; }\n"
                                               "GeomMeshFile elsewhere { file=\"absent.tsmesh\"; }\n"},
                                     std::pair{folder + "/mesh.tsmesh", "mesh"}}) {
        FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    ChangeBufferWriter w;
    // The host's plugin names the same relative file in the same buffer, ahead of the append. Its
    // path must come out unchanged, which shows that the search beside the file is limited to the
    // plugins the append brought.
    w.newPlugin(type("GeomMeshFile"), 10, "hosts");
    ASSERT_TRUE(w.setParameter(10, "file", ZelkValue::fromString("mesh.tsmesh")));
    w.appendFile(path.c_str());
    send(w);
    ZelkPlugin* beside = mirror->getZelkScene()->findPlugin("beside");
    ZelkPlugin* elsewhere = mirror->getZelkScene()->findPlugin("elsewhere");
    ASSERT_TRUE(beside && elsewhere && plugin(10));
    EXPECT_STREQ(beside->getParameter("file")->getString(0, 0), (folder + "/mesh.tsmesh").c_str());
    // A file that is not there stays as named, for the load to say it is missing.
    EXPECT_STREQ(elsewhere->getParameter("file")->getString(0, 0), "absent.tsmesh");
    EXPECT_STREQ(plugin(10)->getParameter("file")->getString(0, 0), "mesh.tsmesh");
    // A missing file named inside the scene is not an append failure; only the scene file itself
    // counts.
    EXPECT_EQ(receiver->appendFailures(), 0);
    std::remove((folder + "/mesh.tsmesh").c_str());
    std::remove(path.c_str());
}

// A file appended that cannot be read is counted with its path and why, for the window to say;
// one that reads counts nothing.
TEST_F(Receiver, AnAppendedFileThatCannotBeReadIsCountedWithWhy) {
    const std::string good = ::testing::TempDir() + "live_link_append_good.tsscene";
    const std::string broken = ::testing::TempDir() + "live_link_append_broken.tsscene";
    const std::string missing = ::testing::TempDir() + "live_link_append_missing.tsscene";
    for (const auto& [path, text] : {std::pair{good, "Node n { }\n"}, std::pair{broken, "Node half {\n"}}) {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    std::remove(missing.c_str());
    // The failure count runs on over the session and is not per buffer, so the order matters: the
    // good file leaves 0, the missing one makes 1, the broken one 2.
    const struct Case {
        const std::string& path;
        int32_t failures;
    } cases[] = {{good, 0}, {missing, 1}, {broken, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ChangeBufferWriter w;
        w.appendFile(c.path.c_str());
        send(w);
        EXPECT_EQ(receiver->appendFailures(), c.failures);
        if (c.failures) {
            const std::string& why = receiver->lastAppendFailure();
            // rfind from position 0 matches only at the start, so this asks for the text "path: "
            // as a prefix. The size check after it allows for the two characters ": " and so asks
            // for a reason that is not empty.
            EXPECT_EQ(why.rfind(c.path + ": ", 0), 0u) << why;
            EXPECT_GT(why.size(), c.path.size() + 2) << why;
        }
    }
    std::remove(good.c_str());
    std::remove(broken.c_str());
}

// The catch-up condition: active, no activation pending, scene sent, a newer end index and
// the change set complete.
TEST_F(Receiver, TheSceneCatchesUpOnlyWithEveryConditionMet) {
    ChangeBufferWriter w;
    w.sceneSent();
    send(w);
    EXPECT_FALSE(receiver->batchReady());  // activation pending, not complete
    w.changeComplete();
    send(w);
    EXPECT_FALSE(receiver->batchReady());  // the activation asks for a reload instead
    EXPECT_TRUE(receiver->activationPending());
    receiver->markChangesApplied();
    // Applying closes the set, so the next batch needs a change-complete record of its own. Here
    // both end indices stand at 2.
    EXPECT_FALSE(receiver->changeComplete());
    EXPECT_EQ(receiver->appliedEndIndex(), receiver->endIndex());
    EXPECT_FALSE(receiver->batchReady());  // nothing newer
    // End index 3 is newer than the applied 2, but the set is still open, so the scene must wait
    // or it would take half an edit. Buffer 4 closes it and both buffers are taken together.
    w.newPlugin(type("Node"), 10, "n");
    send(w);
    EXPECT_FALSE(receiver->batchReady());  // incomplete: no code 8
    w.changeComplete();
    send(w);
    EXPECT_TRUE(receiver->batchReady());
    receiver->deactivate();
    EXPECT_FALSE(receiver->batchReady());
    EXPECT_EQ(plugin(10), nullptr);  // a deactivation clears the mirror
    // A new activation starts over: the host must send its scene again, and the reload is asked
    // for even though an earlier activation had been applied.
    receiver->activate();
    EXPECT_FALSE(receiver->sceneSent());
    EXPECT_TRUE(receiver->activationPending());
}

// The two live-link protocols' servers share the receiver: whichever takes it first keeps it,
// and the other's taking changes nothing (the first host's scene stays), in either order.
TEST_F(Receiver, OneProtocolsSessionHoldsTheReceiverAgainstTheOthers) {
    // The fixture's SetUp has already activated the receiver, and activateIfFree refuses an active
    // one.
    receiver->deactivate();
    ChangeBufferWriter w;
    // The second protocol's session first: the first protocol's server cannot take it.
    ASSERT_TRUE(receiver->activateIfFree());
    // held tells which protocol has the receiver, not whether it is taken: it is 1 for the second
    // protocol's session and stays 0 when the first protocol's server activates it below.
    EXPECT_EQ(receiver->held(), 1);
    w.newPlugin(type("Node"), 10, "n");
    send(w);
    ASSERT_NE(plugin(10), nullptr);
    // 0 means refused and 1 means activated. A refusal must leave the mirror as it is, because an
    // activation that went through would begin with an empty scene.
    EXPECT_EQ(receiver->activateUnlessHeld(), 0);
    EXPECT_NE(plugin(10), nullptr) << "a refused activation cleared the served host's scene";
    EXPECT_TRUE(receiver->active());
    receiver->deactivate();
    EXPECT_EQ(receiver->held(), 0);
    // The first protocol's server first: the second protocol's session cannot take it.
    ASSERT_EQ(receiver->activateUnlessHeld(), 1);
    EXPECT_EQ(receiver->held(), 0);
    w.newPlugin(type("Node"), 11, "m");
    send(w);
    ASSERT_NE(plugin(11), nullptr);
    EXPECT_FALSE(receiver->activateIfFree());
    EXPECT_NE(plugin(11), nullptr);
    EXPECT_EQ(receiver->held(), 0);
}

// Units the host changes after the scene was loaded ask for the whole scene again, as an
// activation does, and so does the scene cleared and sent again whole; the same units sent
// again, or other plugins' edits, stay ordinary changes.
TEST_F(Receiver, ChangedUnitsOrAClearedSceneAskForTheSceneAgainAndUnchangedUnitsDoNot) {
    const uint64_t units = 20, node = 21;
    const struct Case {
        const char* what;
        std::function<void(ChangeBufferWriter&)> edit;
        bool reload;
    } cases[] = {
        {"the same metres scale",
         [&](ChangeBufferWriter& w) { w.setParameter(units, "meters_scale", ZelkValue::fromFloat(1.0f)); },
         false},
        {"another plugin's edit",
         [&](ChangeBufferWriter& w) { w.setParameter(node, "visible", ZelkValue::fromInt(0)); }, false},
        {"the units plugin made again alike",
         [&](ChangeBufferWriter& w) {
             // The plugin is replaced, but the units are compared by value: 1 and 0.001 again
             // equal what the load took, so no reload follows.
             w.newPlugin(type("SettingsUnitsInfo"), units, "units");
             w.setParameter(units, "meters_scale", ZelkValue::fromFloat(1.0f));
             w.setParameter(units, "photometric_scale", ZelkValue::fromFloat(0.001f));
         },
         false},
        {"centimetres",
         [&](ChangeBufferWriter& w) { w.setParameter(units, "meters_scale", ZelkValue::fromFloat(0.01f)); },
         true},
        {"another photometric scale",
         [&](ChangeBufferWriter& w) {
             w.setParameter(units, "photometric_scale", ZelkValue::fromFloat(1.0f));
         },
         true},
        {"another up axis",
         [&](ChangeBufferWriter& w) {
             w.setParameter(units, "scene_upDir", ZelkValue::fromVector(TsUtils::Vector{0, 1, 0}));
         },
         true},
        {"the units deleted", [&](ChangeBufferWriter& w) { w.deletePlugin(units); }, true},
        {"the scene cleared and sent again alike",
         [&](ChangeBufferWriter& w) {
             // Everything comes back with the same ids and values, so the units compare equal here
             // too; it is the clearing after the load that asks for the reload.
             w.clearScene();
             w.newPlugin(type("SettingsUnitsInfo"), units, "units");
             w.setParameter(units, "meters_scale", ZelkValue::fromFloat(1.0f));
             w.setParameter(units, "photometric_scale", ZelkValue::fromFloat(0.001f));
             w.newPlugin(type("Node"), node, "n");
             w.sceneSent();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A session's scene in metres, loaded.
        receiver->deactivate();
        // The deactivation before this empties the mirror and the activation starts a fresh
        // session, so the cases can use the same ids and do not affect each other.
        receiver->activate();
        ChangeBufferWriter w;
        w.newPlugin(type("SettingsUnitsInfo"), units, "units");
        w.setParameter(units, "meters_scale", ZelkValue::fromFloat(1.0f));
        w.setParameter(units, "photometric_scale", ZelkValue::fromFloat(0.001f));
        w.newPlugin(type("Node"), node, "n");
        w.sceneSent();
        w.changeComplete();
        send(w);
        ASSERT_TRUE(receiver->activationPending());
        // These two calls do what a whole load of the scene would: the present units become the
        // ones later changes are measured against, then the pending activation is settled.
        receiver->noteUnitsLoaded();
        receiver->markChangesApplied();
        ASSERT_FALSE(receiver->activationPending());

        // The edit goes out without a change-complete record. Units may arrive in pieces, as when
        // the plugin is made again and its scales follow one by one, and a comparison halfway
        // would see a difference that is gone by the end.
        c.edit(w);
        send(w);
        // Units are compared once the host says its changes are complete.
        EXPECT_FALSE(receiver->unitsChanged());
        w.changeComplete();
        send(w);
        EXPECT_EQ(receiver->activationPending(), c.reload);
        // A pending reload holds the catch-up back, so for a completed batch exactly one of the
        // two is due.
        EXPECT_EQ(receiver->batchReady(), !c.reload);
        // The scene loaded again takes the new units: later edits are ordinary ones.
        receiver->noteUnitsLoaded();
        receiver->markChangesApplied();
        EXPECT_FALSE(receiver->activationPending());
        w.setParameter(node, "visible", ZelkValue::fromInt(1));
        w.changeComplete();
        send(w);
        EXPECT_TRUE(receiver->batchReady());
    }
}

// A deleted plugin leaves no parameter pointing at it: what named it names nothing and counts
// as changed, until a plugin made again under the name takes the reference back, also when the
// deletion and the new plugin come in one buffer or a plugin is replaced under its name.
TEST_F(Receiver, ReferencesToADeletedPluginAreCutAndTakenBackByItsNewPlugin) {
    const uint64_t brdf = 10, material = 11, again = 12;
    // Gives null both when the material is absent and when its parameter names nothing, so the
    // tests below check that the expected plugin exists before comparing with it.
    const auto referenced = [&] {
        ZelkPlugin* m = plugin(material);
        return m ? getPluginParamPluginByName(m, "brdf") : nullptr;
    };
    // The second case has no removal step: a new plugin with another id but the name "b" itself
    // pushes out the old one, and the reference has to follow without having been cut in a buffer
    // of its own.
    const struct Case {
        const char* what;
        std::function<void(ChangeBufferWriter&)> remove, makeAgain;
    } cases[] = {
        {"deleted, then made again", [&](ChangeBufferWriter& w) { w.deletePlugin(brdf); },
         [&](ChangeBufferWriter& w) { w.newPlugin(type("BRDFDiffuse"), again, "b"); }},
        {"replaced under its name", nullptr,
         [&](ChangeBufferWriter& w) { w.newPlugin(type("BRDFDiffuse"), again, "b"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        receiver->deactivate();
        receiver->activate();
        ChangeBufferWriter w;
        w.newPlugin(type("BRDFDiffuse"), brdf, "b");
        w.newPlugin(type("MtlSingleBRDF"), material, "m");
        w.changeComplete();
        send(w);
        ASSERT_NE(plugin(brdf), nullptr);
        receiver->markChangesApplied();
        // Sent in a second buffer because the value holds the mirror's own pointer, which exists
        // only once the first buffer has been applied.
        w.setParameter(material, "brdf", ZelkValue::fromPlugin(plugin(brdf), "b"));
        w.changeComplete();
        send(w);
        ASSERT_EQ(referenced(), plugin(brdf));
        receiver->markChangesApplied();
        if (c.remove) {
            c.remove(w);
            w.changeComplete();
            send(w);
            EXPECT_EQ(referenced(), nullptr);
            EXPECT_TRUE(isIn(receiver->changedPlugins(), material));
            receiver->markChangesApplied();
        }
        c.makeAgain(w);
        w.changeComplete();
        send(w);
        ASSERT_NE(plugin(again), nullptr);
        EXPECT_EQ(referenced(), plugin(again));
        // No record in this buffer touches the material. It is listed because its reference was
        // bound again, and without that the scene would keep what it converted before.
        EXPECT_TRUE(isIn(receiver->changedPlugins(), material));
        receiver->markChangesApplied();
        // In one buffer: deleted and made again.
        w.deletePlugin(again);
        // The reference goes from id 12 to id 13 within one buffer. Plugins made in a buffer are
        // bound by name at its end, so the material never has to be seen with an empty parameter
        // by the scene.
        w.newPlugin(type("BRDFDiffuse"), again + 1, "b");
        w.changeComplete();
        send(w);
        EXPECT_EQ(referenced(), plugin(again + 1));
    }
}

// The sky's sun is the light the environment picks: a sun light made, changed or deleted has
// the environment converted again; another light does not.
TEST_F(Receiver, ASunLightTouchedHasTheEnvironmentConvertedAgain) {
    const uint64_t sun = 10, rect = 11;
    ChangeBufferWriter w;
    w.newPlugin(type("SunLight"), sun, "sun");
    w.newPlugin(type("LightRectangle"), rect, "rect");
    w.changeComplete();
    send(w);
    // Making the sun raises the flag, so it is cleared before the cases.
    EXPECT_TRUE(receiver->environmentChanged());
    receiver->markChangesApplied();
    // The cases build on one another in this order: the last makes the sun that the one before
    // deleted. The flag is cleared after each, or a true from one would carry over into the next.
    const struct Case {
        const char* what;
        std::function<void(ChangeBufferWriter&)> edit;
        bool environment;
    } cases[] = {
        {"another light's edit",
         [&](ChangeBufferWriter& w) { w.setParameter(rect, "intensity", ZelkValue::fromFloat(2)); }, false},
        {"the sun's edit",
         [&](ChangeBufferWriter& w) { w.setParameter(sun, "intensity_multiplier", ZelkValue::fromFloat(2)); },
         true},
        {"the sun deleted", [&](ChangeBufferWriter& w) { w.deletePlugin(sun); }, true},
        {"the sun made again", [&](ChangeBufferWriter& w) { w.newPlugin(type("SunLight"), sun, "sun"); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit(w);
        w.changeComplete();
        send(w);
        EXPECT_EQ(receiver->environmentChanged(), c.environment);
        receiver->markChangesApplied();
    }
}

TEST_F(Receiver, MarkingAppliedDropsTheRecordsOfDeletedPlugins) {
    ChangeBufferWriter w;
    w.newPlugin(type("Node"), 10, "n");
    send(w);
    const int32_t baseline = receiver->liveRecordCount();
    // pluginEntry adds the record, which is the one counted in the next line.
    receiver->setRecord(receiver->pluginEntry(plugin(10)), LiveLinkRecord::kNodeInstance, 4);
    EXPECT_EQ(receiver->liveRecordCount(), baseline + 1);
    receiver->markChangesApplied();
    w.deletePlugin(10);
    w.changeComplete();
    send(w);
    EXPECT_TRUE(isIn(receiver->deletedPlugins(), 10));
    // The record outlives its plugin until this call, because the scene still has to read from it
    // which instance to remove. Dropping it already at the deletion would leave that instance in
    // the scene.
    receiver->markChangesApplied();
    EXPECT_EQ(receiver->liveRecordCount(), baseline);
    EXPECT_EQ(receiver->deletedPlugins().count(), 0u);
}

// ---- Collection

TEST_F(Receiver, ANodeMadeAndChangedBeforeCatchingUpIsListedOnceAsNew) {
    // The node is listed once, from the new set, and its parameter is already in the mirror when
    // the scene converts it.
    ChangeBufferWriter w;
    w.newPlugin(type("Node"), 10, "n");
    w.setParameter(10, "visible", ZelkValue::fromInt(1));
    send(w);
    LiveLinkChangeSet c;
    receiver->collectChanges(c);
    ASSERT_EQ(c.newNodes.count(), 1);
    EXPECT_EQ(c.newNodes[0], plugin(10));
    EXPECT_EQ(c.changedNodes.count(), 0);
}

// Neither plugin has a record, so there is no instance or mesh to update: the mesh's edit lists
// nothing. Cameras are handled without a record, by the flag and the list of cameras.
TEST_F(Receiver, AChangedPluginWithoutRecordOnlyRaisesItsState) {
    ChangeBufferWriter w;
    w.newPlugin(type("CameraPhysical"), 10, "cam");
    w.newPlugin(type("GeomStaticMesh"), 11, "mesh");
    send(w);
    receiver->markChangesApplied();
    w.setParameter(10, "fov", ZelkValue::fromFloat(1.0f));
    w.setParameter(11, "faces", ZelkValue::fromInt(0));
    send(w);
    LiveLinkChangeSet c;
    receiver->collectChanges(c);
    EXPECT_TRUE(c.cameraChanged);
    ASSERT_EQ(c.cameras.count(), 1);
    EXPECT_EQ(c.newNodes.count() + c.newLights.count() + c.changedNodes.count() + c.changedGeometry.count(),
              0);
}

TEST_F(Receiver, ADeletedLightMeshYieldsItsInstanceAndMaterial) {
    ChangeBufferWriter w;
    w.newPlugin(type("Node"), 10, "lm_node");
    send(w);
    // The record's kind and not the plugin's type decides what a deletion yields, so a Node with a
    // light mesh record serves here: index 7 is the instance, second index 33 the material.
    receiver->setRecord(receiver->pluginEntry(plugin(10)), LiveLinkRecord::kLightMesh, 7, 33);
    receiver->markChangesApplied();
    w.deletePlugin(10);
    send(w);
    LiveLinkChangeSet c;
    receiver->collectChanges(c);
    ASSERT_EQ(c.deletedNodes.count(), 1);
    EXPECT_EQ(c.deletedNodes[0], 7);
    ASSERT_EQ(c.deletedMaterials.count(), 1);
    EXPECT_EQ(c.deletedMaterials[0], 33);
}

TEST_F(Receiver, DeletingACameraListsTheCamerasThatRemain) {
    ChangeBufferWriter w;
    w.newPlugin(type("CameraPhysical"), 10, "a");
    w.newPlugin(type("RenderView"), 11, "b");
    send(w);
    receiver->markChangesApplied();
    w.deletePlugin(10);
    send(w);
    EXPECT_TRUE(receiver->camerasChanged());
    LiveLinkChangeSet c;
    // The collected list holds the cameras present now, not the ones that changed: plugin 11 was
    // not touched by the last buffer, but it is what the scene has left to choose from.
    receiver->collectChanges(c);
    EXPECT_TRUE(c.cameraChanged);
    ASSERT_EQ(c.cameras.count(), 1);
    EXPECT_EQ(c.cameras[0], plugin(11));
}

// ---- The mirror's own edits and highlight

TEST_F(Receiver, TheMirrorsEditsReachTheReceiverAsABufferWould) {
    // Settles the activation and its sets, so the end index read next is the point the edits below
    // are counted from.
    receiver->markChangesApplied();
    const int64_t end = receiver->endIndex();
    ZelkPlugin* node = mirror->newPlugin("Node", "n");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->getPluginName(), "n");
    EXPECT_TRUE(isIn(receiver->newPlugins(), node->getPluginID()));
    EXPECT_EQ(receiver->endIndex(), end + 1);
    // A direct edit completes its own change set, as no host will send a change-complete record
    // for it.
    EXPECT_TRUE(receiver->changeComplete());
    mirror->setHovered(node);
    mirror->changeSelectionState(node, true);
    // Deleting the plugin also takes it out of the hover and the selection, which would otherwise
    // keep an id that names nothing. The end index rises by one for the creation and one for the
    // deletion; hovering and selecting do not count.
    mirror->deletePlugin(node);
    EXPECT_EQ(receiver->hoveredPlugin(), -1);
    EXPECT_EQ(receiver->selectedPlugins().count(), 0u);
    EXPECT_EQ(receiver->endIndex(), end + 2);
}

// The highlight is a bit in an instance's mask, so it needs a plugin whose record names an
// instance. The structures are built without devices, since only the masks and the gizmo manager's
// fields are read.
TEST_F(Receiver, SelectionHighlightsNodeInstancesOnly) {
    TsUtils::Table<Device*> devices;
    TLASWrapper tlas(devices, "t", nullptr, nullptr);
    BLASWrapper* blas = tlas.addBLAS("mesh", nullptr);
    const int32_t a = tlas.addInstance(blas, nullptr, 0, nullptr);
    GizmoManager gizmos;
    mirror->setTLASWrapperAndGizmoManager(&tlas, &gizmos);
    ChangeBufferWriter w;
    w.newPlugin(type("Node"), 10, "n");
    w.newPlugin(type("MtlSingleBRDF"), 11, "m");
    w.newPlugin(type("Node"), 12, "bare");
    send(w);
    receiver->setRecord(receiver->pluginEntry(plugin(10)), LiveLinkRecord::kNodeInstance, a);
    // Material index 0 is a number an instance could have as well, so the record's kind must be
    // looked at before its index is taken for an instance.
    receiver->setRecord(receiver->pluginEntry(plugin(11)), LiveLinkRecord::kMaterial, 0);
    const uint32_t mask = tlas.findInstance(a)->instanceMask;
    // A material, or a plugin without record, touches neither masks nor the gizmo flags.
    for (uint64_t id : {11ull, 12ull}) {
        mirror->changeSelectionState(plugin(id), true);
        EXPECT_EQ(tlas.findInstance(a)->instanceMask, mask);
        EXPECT_EQ(gizmos.changed, 0);
    }
    mirror->changeSelectionState(plugin(10), true);
    EXPECT_EQ(tlas.findInstance(a)->instanceMask, mask | kLiveLinkHighlightBit);
    EXPECT_EQ(gizmos.changed, 1);
    mirror->setHovered(plugin(10));
    EXPECT_EQ(gizmos.externalHover, a);
    // Reset by hand, so that a second hover over the same node would show if it marked the gizmos
    // dirty again.
    gizmos.dirty = 0;
    mirror->setHovered(plugin(10));  // already hovered: nothing
    EXPECT_EQ(gizmos.dirty, 0);
    mirror->setHovered(nullptr);
    EXPECT_EQ(gizmos.externalHover, -1);
    mirror->changeSelectionState(plugin(10), false);
    EXPECT_EQ(tlas.findInstance(a)->instanceMask, mask & ~kLiveLinkHighlightBit);
    // The acceleration structure and the gizmo manager are locals that end with this test, while
    // the mirror belongs to the fixture and outlives them, so it must let go of both pointers
    // first.
    mirror->setTLASWrapperAndGizmoManager(nullptr, nullptr);
}
