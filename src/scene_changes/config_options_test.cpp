// "options", "post_process" and "additional_options": the save rule, the environment rule,
// older versions and members, and a byte-equal round trip.
#include <gtest/gtest.h>

#include <QPixmap>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/scene_changes/config_file.h"
#include "src/scene_types/transform.h"

namespace nebx {
namespace {

// A relative path, so the test finds the file only when run from a directory that lies at the
// right depth.
constexpr char kGoldenDefaults[] = "../../tests/data/kestrix/defaults.kestrix";

// Lists of two managers hold equal values, index by index (the descriptions differ).
::testing::AssertionResult sameValues(const PropertyList& a, const PropertyList& b) {
    // Checked first, because the loop takes its bound from a and would otherwise index past the
    // end of a shorter b.
    if (a.count() != b.count()) return ::testing::AssertionFailure() << "counts differ";
    for (int32_t i = 0; i < a.count(); ++i)
        if (!(a.at(i)->value() == b.at(i)->value()))
            return ::testing::AssertionFailure() << a.at(i)->description().name.c_str() << " differs";
    return ::testing::AssertionSuccess();
}

// One complete set of options with its own descriptions manager. The manager must stay the first
// member: renderer and post are built from it, and members are constructed in the order of
// declaration and destroyed in reverse.
struct Options {
    PropertyDescriptionsManager manager;
    RendererOptions renderer{manager};
    PostProcessOptions post{manager};
    AdditionalOptions additional;

    // The result of findProperty is dereferenced unchecked, here and in p, so a test may use only
    // names the list really has.
    Property& r(const char* name) { return *renderer.list->findProperty(name); }
    Property& p(const char* name) { return *post.list->findProperty(name); }
    // Raises PropModified by hand, as setOption does for values from a file, so a set option looks
    // like a loaded one.
    void setR(const char* name, Variant v) {
        r(name).setValue(std::move(v));
        r(name).setFlags(r(name).flags() | Property::PropModified);
    }
    void setP(const char* name, Variant v) {
        p(name).setValue(std::move(v));
        p(name).setFlags(p(name).flags() | Property::PropModified);
    }
    // A null hub is enough, since options need neither a scene nor materials.
    std::string save() {
        ConfigSaveImpl writer(nullptr);
        writer.addOptions(renderer, post, additional);
        return writer.text().c_str();
    }
    // Loads text as the application does for the options: load, options, additional options.
    void load(const std::string& text) {
        ConfigLoadImpl reader(nullptr);
        // A failed ASSERT leaves only this helper, not the test that called it: the test runs on
        // with its options unloaded, and the streamed text shows which input was refused.
        ASSERT_TRUE(reader.loadFromMemory(text.data(), text.size(), "o.kestrix").isOk()) << text;
        reader.loadOptions(renderer, post);
        reader.loadAdditionalOptions(additional);
    }
};

TEST(ConfigOptions, TheDefaultsFileMatchesItsGoldenForm) {
    Options o;
    ConfigSaveImpl writer(nullptr);
    CameraSettings viewport;
    // The camera's numbers are spelled out because they end up in the golden text; changing one
    // means refreshing that file.
    viewport.params.fieldOfView = 60;
    viewport.params.filmGateMm = 36;
    viewport.params.focalLengthMm = 35;
    viewport.params.zoom = 1;
    viewport.params.whiteBalance[0] = viewport.params.whiteBalance[1] = viewport.params.whiteBalance[2] = 1;
    writer.addCamera(viewport, Transform::identity(), 0, true, QPixmap());
    writer.addOptions(o.renderer, o.post, o.additional);
    const std::string path = ::testing::TempDir() + "defaults.kestrix";
    ASSERT_TRUE(writer.save(path.c_str()).isOk());
    const std::string text = kxos::fileContent(path.c_str());
    // Written before the comparison, so a refreshing run then compares against its own new text.
    // The temporary stream closes at the end of this statement, which gets the text to disk before
    // it is read back, and binary mode keeps the line ends as they are.
    if (std::getenv("KESTRIX_UPDATE_GOLDEN")) std::ofstream(kGoldenDefaults, std::ios::binary) << text;
    EXPECT_EQ(text, kxos::fileContent(kGoldenDefaults))
        << "refresh with KESTRIX_UPDATE_GOLDEN=1 when the change is meant";
    // The camera without its depth of field, the three option objects, then the version.
    EXPECT_EQ(text.find("{\n    \"camera\": {\n        \"cam_type\""), 0u);
    // Searches the whole text, so the key may not turn up in any of the other objects either.
    EXPECT_EQ(text.find("\"dof\""), std::string::npos);
    EXPECT_NE(text.find("\n    \"options\": {"), std::string::npos);
    const size_t post = text.find("\n    \"post_process\": {");
    const size_t more = text.find("\n    \"additional_options\": {");
    const size_t version = text.find("\n    \"version\": 9\n}");
    // A missing part is npos, the largest size_t, so it would pass a "greater than" test. The
    // chain still catches each one: post and version are compared with npos directly, and if more
    // were npos, version could not be greater.
    EXPECT_TRUE(post != std::string::npos && more > post && version > more && version != std::string::npos);
}

// Saves a changed set, loads it into a fresh one and saves again. Equal text shows that writing
// and reading agree; the value comparisons after it also catch an option that both sides would
// drop.
TEST(ConfigOptions, ChangedOptionsRoundTripByteForByte) {
    Options a;
    a.setR("num_gi_bounces", Variant(int32_t(3)));
    a.setR("max_sec_intensity", Variant(1.4f));
    // An intensity other than 1 makes the environment count as the file's own. Were it neutral,
    // the load would hold back "env_color" and the second save would differ.
    a.setR("env_intensity", Variant(2.5f));
    a.setR("env_color", Variant::color(0.25f, 0.5f, 0.75f));
    a.setR("env_use_texture", Variant(int32_t(2)));  // the sky, which a loaded sky sets: no item of the list
    a.setR("bg_image_path", Variant("/images/back ground.png"));
    a.setR("animated_noise_pattern", Variant(false));
    a.setP("exposure", Variant(-1.25f));
    a.setP("bloom_on", Variant(false));
    // The 30 is the frame rate, which is not saved. The speed of 2 lies within the range from 0.01
    // to 10 that loading enforces; one outside it would come back clamped and break the byte
    // comparison.
    a.additional.editor = {12.5, 2.0, 30.0, true, true, 2, 5};
    a.additional.autoUpdateDynamicObjects = true;
    a.additional.camMoveSpeed = 3.3f;
    a.additional.camCollisionsUI = true;
    a.additional.camAvatarHeight = 1.8f;
    a.additional.camStepHeightRatio = 0.4f;
    a.additional.numTestAASamples = 64;
    const std::string first = a.save();
    // The float 1.4 is written as the double it widens to, so its rounding shows in the text and
    // reading it back gives the same float.
    EXPECT_NE(first.find("\"max_sec_intensity\": 1.399999976158142"), std::string::npos);

    Options b;
    b.load(first + "");
    EXPECT_EQ(b.save(), first);
    EXPECT_TRUE(sameValues(*b.renderer.list, *a.renderer.list));
    EXPECT_TRUE(sameValues(*b.post.list, *a.post.list));
    // The frame rate is no member of its own: it comes only from the older key.
    EXPECT_EQ(b.additional.editor.frameRate, 0.0);
    EXPECT_EQ(b.additional.editor.currentTime, 12.5);
    EXPECT_EQ(b.additional.numTestAASamples, 64);
    EXPECT_TRUE(b.additional.camCollisionsUI);
}

TEST(ConfigOptions, NeutralEnvironmentLeavesTheScenesOwn) {
    // Each row gives the start of "options", the whole of "additional_options", and whether the
    // file's environment should replace the scene's. In the row with quoted numbers both are of
    // the wrong type, so mode and intensity stay 1 and nothing is applied. In the last row the
    // empty path in "options" is found first, so the older path is never asked for.
    struct Case {
        const char* options;
        const char* additional;
        bool applied;
    } cases[] = {
        {R"("env_use_texture": 1, "env_intensity": 1)", "{}", false},
        {R"("env_use_texture": 1)", "{}", false},
        {R"("env_use_texture": 1, "env_intensity": 2)", "{}", true},
        {R"("env_use_texture": 0, "env_intensity": 1)", "{}", true},
        {R"("env_image_path": "/sky.hdr")", "{}", true},
        {R"("env_use_texture": "0", "env_intensity": "2")", "{}", false},
        {R"("env_use_texture": 1)", R"({"env_image_path": "/old/sky.hdr"})", true},
        {R"("env_image_path": "", "env_use_texture": 1)", R"({"env_image_path": "/old/sky.hdr"})", false},
    };
    for (const Case& c : cases) {
        Options o;
        // The scene's values differ from those every case puts in the file (0.1 against 1, true
        // against false), so either outcome can be told from the other.
        o.setR("env_color", Variant::color(0.1f, 0.2f, 0.3f));
        o.setR("env_tex_flip_hor", Variant(true));
        // The row's fragment is followed by members common to all cases, so it must not be empty
        // or end in a comma.
        o.load(
            std::string("{\"options\": {") + c.options +
            R"(, "env_color": [1, 1, 1], "env_tex_flip_hor": false, "num_gi_bounces": 4}, "additional_options": )" +
            c.additional + "}");
        SCOPED_TRACE(c.options);
        // Not an environment option, so it has to arrive in every case, applied or not.
        EXPECT_EQ(o.r("num_gi_bounces").getInt(), 4);
        EXPECT_EQ(o.r("env_tex_flip_hor").getBool(), !c.applied);
        EXPECT_EQ(o.r("env_color").getFloats()[0], c.applied ? 1.0f : 0.1f);
    }
    // An older file's path in "additional_options" lands on the option.
    Options o;
    // Mode 1 alone would be neutral; the older path is what makes the environment count, and it is
    // then set on the option.
    o.load(
        R"({"options": {"env_use_texture": 1}, "additional_options": {"env_image_path": "/old/sky.hdr"}})");
    EXPECT_STREQ(o.r("env_image_path").value().string().c_str(), "/old/sky.hdr");
}

TEST(ConfigOptions, PathsTheFileDoesNotNameAreCleared) {
    Options o;
    o.setR("bg_image_path", Variant("/previous/bg.png"));
    o.setP("lut_path", Variant("/previous/grade.cube"));
    // Here "options" is present but empty, which shows that the clearing does not depend on the
    // member being absent.
    o.load(R"({"options": {}, "version": 9})");
    EXPECT_STREQ(o.r("bg_image_path").value().string().c_str(), "");
    EXPECT_STREQ(o.p("lut_path").value().string().c_str(), "");
    // Loads into the same set without any "options" member, so the values can come from
    // "additional_options" alone.
    o.load(
        R"({"additional_options": {"bg_image_path": "/b.png", "lut_path": "/l.cube", "animated_noise_pattern": 0}})");
    EXPECT_STREQ(o.r("bg_image_path").value().string().c_str(), "/b.png");
    EXPECT_STREQ(o.p("lut_path").value().string().c_str(), "/l.cube");
    EXPECT_FALSE(o.r("animated_noise_pattern").getBool());
    // A value set from "additional_options" is marked modified, just like one read by the list
    // itself.
    EXPECT_TRUE(o.r("bg_image_path").isModified());
}

TEST(ConfigOptions, OldFilesResetTheSecondaryClampOf20) {
    // The expected 200 is the option's default, put in place of 20 up to version 3. The first row
    // has no version member and is treated as old too; the 25 shows that other values of old files
    // stay, and version 4 is the first that keeps 20.
    struct Case {
        const char* version;
        float value;
        float expected;
    } cases[] = {
        {"", 20.0f, 200.0f},
        {", \"version\": 3", 20.0f, 200.0f},
        {", \"version\": 3", 25.0f, 25.0f},
        {", \"version\": 4", 20.0f, 20.0f},
        {", \"version\": 9", 20.0f, 20.0f},
    };
    for (const Case& c : cases) {
        Options o;
        o.load("{\"options\": {\"max_sec_intensity\": " + std::to_string(c.value) + "}" + c.version + "}");
        EXPECT_EQ(o.r("max_sec_intensity").getFloat(), c.expected) << c.version << " " << c.value;
    }
}

TEST(ConfigOptions, OlderPostProcessingObjectsAreRead) {
    Options o;
    // There is no "post_process" here, so both values must have come through the older objects
    // into the one post-processing list.
    o.load(R"({"image_options": {"exposure": 2}, "denoiser": {"bloom_on": false}})");
    EXPECT_EQ(o.p("exposure").getFloat(), 2.0f);
    EXPECT_FALSE(o.p("bloom_on").getBool());
}

TEST(ConfigOptions, AdditionalOptionsOfTheWrongTypeLeaveTheirTargets) {
    Options o;
    // A copy taken before the load, so the checks hold whatever the defaults are.
    const AdditionalOptions before = o.additional;
    // Every member has a type or range its reader refuses. 4294967296 is 2 to the power of 32 and
    // -2147483649 is one below the smallest 32-bit integer, so neither may be cut down to fit; 1.5
    // may not be rounded, nor true taken as 1.
    o.load(R"({"additional_options": {"anim_current_time": "1", "anim_mult_playback_speed": true,
        "anim_ed_shot_mode": 1, "anim_ed_auto_transition": null, "anim_ed_time_display": 1.5,
        "anim_ed_snap_frames": 4294967296, "anim_auto_update_objects": "yes", "move_speed": [1],
        "enable_collisions": true, "avatar_height": {}, "step_ratio": "0.5", "num_test_aa_samples": -2147483649,
        "sequence_fps_default": "25"}})");
    const AdditionalOptions& a = o.additional;
    EXPECT_EQ(a.editor.currentTime, before.editor.currentTime);
    EXPECT_EQ(a.editor.playbackSpeed, before.editor.playbackSpeed);
    EXPECT_EQ(a.editor.frameRate, before.editor.frameRate);
    EXPECT_EQ(a.editor.shotMode, before.editor.shotMode);
    EXPECT_EQ(a.editor.autoTransition, before.editor.autoTransition);
    EXPECT_EQ(a.editor.timeDisplay, before.editor.timeDisplay);
    EXPECT_EQ(a.editor.snapFrames, before.editor.snapFrames);
    EXPECT_EQ(a.autoUpdateDynamicObjects, before.autoUpdateDynamicObjects);
    EXPECT_EQ(a.camMoveSpeed, before.camMoveSpeed);
    EXPECT_EQ(a.camCollisionsUI, before.camCollisionsUI);
    EXPECT_EQ(a.camAvatarHeight, before.camAvatarHeight);
    EXPECT_EQ(a.camStepHeightRatio, before.camStepHeightRatio);
    EXPECT_EQ(a.numTestAASamples, before.numTestAASamples);
    // The counterpart with accepted values, loaded into the same set: any integer but 0 switches
    // collisions on, and a whole number will do where a double is read.
    o.load(R"({"additional_options": {"enable_collisions": 2, "sequence_fps_default": 25}})");
    EXPECT_TRUE(o.additional.camCollisionsUI);
    EXPECT_EQ(o.additional.editor.frameRate, 25.0);
}

// A playback speed is one the animation bar offers: none that stands the timeline still or
// plays it backwards, none past the bar's ends.
TEST(ConfigOptions, APlaybackSpeedIsOneTheBarOffers) {
    // For 0 and -2 the expected 1 is the speed a fresh editor starts with, kept because the value
    // is refused. Positive values outside the range are moved to its nearer end instead: 0.001 to
    // 0.01, 25 to 10. The two ends themselves pass unchanged.
    struct Case {
        const char* value;
        double expected;
    } const cases[] = {{"2.5", 2.5},    {"0", 1.0},   {"-2", 1.0},  {"1e300", 10.0},
                       {"0.001", 0.01}, {"25", 10.0}, {"10", 10.0}, {"0.01", 0.01}};
    for (const Case& c : cases) {
        // Made anew for each case; otherwise a refused speed would leave the result of the case
        // before it.
        Options o;
        o.load(std::string(R"({"additional_options": {"anim_mult_playback_speed": )") + c.value + "}}");
        EXPECT_DOUBLE_EQ(o.additional.editor.playbackSpeed, c.expected) << c.value;
    }
}

}  // namespace
}  // namespace nebx
