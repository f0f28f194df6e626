// "camera", "cameras" and "camera_groups": round trips, defaults, older forms and limits.
#include "src/scene_changes/config_document.h"
// The document before Qt's headers, which define "slots" away.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>

#include "sdkutils/log/log.h"
#include "src/scene/camera_lens.h"
#include "src/scene_changes/config_app_model_test.h"
#include "src/scene_types/transform.h"

namespace nebx {
namespace {

using testing::AppModel;

// The viewport that the loads in these tests fall back on. A value kept from it can be told from a
// zeroed one, since lengths such as 36 and 35 mm are not zero. The scale of 0.01 makes the
// conversions between millimetres and scene units visible: 36 mm is 3.6 units.
CameraSettings viewportSettings() {
    CameraSettings s;
    CameraParams& p = s.params;
    p.metersScale = 0.01f;
    p.fieldOfView = 60;
    p.orthographicWidth = 10;
    p.filmGateMm = 36;
    p.focalLengthMm = 35;
    p.zoom = 1;
    p.focusDistance = 5;
    p.fNumber = 8;
    p.iso = 100;
    p.shutterSpeed = 125;
    p.apertureSides = 6;
    p.whiteBalance[0] = p.whiteBalance[1] = p.whiteBalance[2] = 1;
    p.clipNear = 0.1f;
    p.clipFar = kNoFarClip;
    return s;
}

QPixmap picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 200));
    return QPixmap::fromImage(image);
}

// Writes cameras and then groups with one writer and returns the file's text as a copy, so it can
// be compared or loaded after the writer is gone.
std::string saveCameras(const std::vector<CameraConfig*>& cameras,
                        const std::vector<CameraGroupRecord>& groups = {}) {
    ConfigSaveImpl writer(nullptr);
    writer.addCameras(cameras);
    writer.addCameraGroups(groups);
    return writer.text().c_str();
}

// Pass keep to go on reading other sections, such as the groups, from the same document; otherwise
// a local reader serves and is dropped. The cameras are made under parent, which has to outlive
// their use.
std::vector<CameraConfig*> loadCameras(const std::string& text, QObject* parent,
                                       ConfigLoadImpl* keep = nullptr) {
    ConfigLoadImpl own(nullptr);
    ConfigLoadImpl& reader = keep ? *keep : own;
    EXPECT_TRUE(reader.loadFromMemory(text.data(), text.size(), "c.kestrix").isOk());
    std::vector<CameraConfig*> out;
    reader.loadCameras(out, viewportSettings(), parent);
    return out;
}

// The viewport camera's parameters after reading {"camera": {members}} over viewportSettings().
CameraParams loadViewport(const std::string& members) {
    // The members are spliced in as raw JSON: "zoom_factor": 0 becomes {"camera": {"zoom_factor":
    // 0}}. A faulty piece of JSON fails the load check and is printed with it.
    const std::string text = R"({"camera": {)" + members + "}}";
    ConfigLoadImpl reader(nullptr);
    EXPECT_TRUE(reader.loadFromMemory(text.data(), text.size(), "t.kestrix").isOk()) << members;
    CameraSettings s = viewportSettings();
    Transform t;
    float roll = 0;
    reader.loadCamera(s, t, roll);
    return s.params;
}

// Saves, loads and saves again, then compares the two texts. A member that is written but not read
// back, or read into the wrong field, would show as a difference where its value departs from the
// defaults.
TEST(ConfigCameras, SavedCamerasAndGroupsRoundTripByteForByte) {
    AppModel app;
    CameraConfig* walk = app.addCamera("Walk", 3);
    walk->params = viewportSettings().params;
    walk->params.depthOfField = 1;
    walk->params.apertureOverride = 1;
    // Differs from the viewport's 35 mm, so a reader that missed the member would fall back to 35
    // and the second save would not match.
    walk->params.focalLengthMm = 50;
    walk->cameraType = 2;
    walk->keyframes[1].focalLength = 1.4f;
    walk->keyframes[2].position = TsUtils::Vector{1, 2, 3};
    walk->keyframes[1].roll = 12.5f;  // a walkthrough recorded with the view rolled
    walk->keyframes[2].roll = -30.25f;
    walk->linkedSceneState = 2;
    walk->groupIndex = 0;
    walk->renderWidth = 640;
    walk->setThumbnail(picture(144, 81));
    CameraConfig* still = app.addCamera("Still", 1);
    still->params = viewportSettings().params;
    still->keyframes[0].roll = 0.5f;
    still->keyframes[0].focalLength = 35;
    // A camera without keyframes has no placement to save; it has to be absent from the text,
    // which is why two of the three cameras come back.
    app.addCamera("Empty", 0);
    const std::vector<CameraGroupRecord> groups = {{"Outside", false, 1, -1, 0, 2}};
    const std::string first = saveCameras(app.cameras, groups);
    EXPECT_EQ(first.find("\"Empty\""), std::string::npos);
    EXPECT_NE(first.find("\"thumbnail\": \"iVBOR"), std::string::npos);
    // One keyframe: no "keyframes" member.
    EXPECT_EQ(first.find("\"keyframes\"", first.find("\"Still\"")), std::string::npos);

    // Declared before the cameras are loaded and alive to the end of the test, because the loaded
    // cameras belong under it.
    QObject parent;
    // Kept outside the helper so that the groups can be read from the same document further down.
    ConfigLoadImpl reader(nullptr);
    std::vector<CameraConfig*> again = loadCameras(first, &parent, &reader);
    ASSERT_EQ(again.size(), 2u);
    ASSERT_EQ(again[0]->keyframes.size(), 3u);
    EXPECT_EQ(again[0]->keyframes[1].roll, 12.5f);
    EXPECT_EQ(again[0]->keyframes[2].roll, -30.25f);
    EXPECT_EQ(again[1]->keyframes.size(), 1u);
    EXPECT_EQ(again[1]->keyframes[0].roll, 0.5f);
    EXPECT_FALSE(again[0]->thumbnail().isNull());
    // The aperture size the user set stays in force.
    EXPECT_EQ(again[0]->params.apertureOverride, 1);
    EXPECT_EQ(again[1]->params.apertureOverride, 0);
    AppModel app2;
    reader.loadCameraGroups(app2);
    ASSERT_EQ(app2.groups.size(), 1u);
    // The groups go through a second application model, so this compares what the application was
    // handed and not the records the test began with.
    EXPECT_EQ(saveCameras(again, app2.groups), first);
}

// A lens value beyond a float's range reads as infinite; saved again, the file still holds
// every camera and reads back.
TEST(ConfigCameras, ACameraWithANumberBeyondAFloatSavesAFileThatReadsBack) {
    // The two numbers take different ways. 1e300 as a focal length is infinite and is refused on
    // reading. -1e39 lies beyond a float's range of about 3.4e38, but the far clip distance has no
    // such check, so the infinity reaches the camera and the writer has to cope with it.
    QObject parent;
    const std::vector<CameraConfig*> c = loadCameras(
        R"({"cameras": [{"name": "Far", "focal_length": 1e300, "clip_far": -1e39}, {"name": "Next", "ISO": 400}]})",
        &parent);
    ASSERT_EQ(c.size(), 2u);
    const std::string text = saveCameras(c);
    const std::vector<CameraConfig*> again = loadCameras(text, &parent);
    // Two cameras show that the unwritable number did not cut the file short or spoil the entry
    // after it.
    ASSERT_EQ(again.size(), 2u) << text;
    EXPECT_EQ(again[0]->objectName().toStdString(), "Far");
    EXPECT_EQ(again[1]->objectName().toStdString(), "Next");
    EXPECT_EQ(again[1]->params.iso, 400.0f);
    // The lost value reads as absent: the viewport's.
    EXPECT_EQ(again[0]->params.clipFar, viewportSettings().params.clipFar);
}

// The warnings logged while it lives.
struct WarningCapture {
    // Hooks itself into the process-wide log on construction and puts the former handler back on
    // destruction. The log holds this object's address meanwhile, so it must not be moved, and
    // nested captures have to end in reverse order.
    WarningCapture() : previous(kestrix::setLogHandler({&WarningCapture::take, this})) {}
    ~WarningCapture() { kestrix::setLogHandler(previous); }
    // The log calls a plain function, so the object arrives through the self pointer. Messages of
    // other levels are dropped, and each warning gets a line feed of its own after the text.
    static void take(int level, const char* text, void* self) {
        if (level == kestrix::kLogWarning)
            static_cast<WarningCapture*>(self)->text += std::string(text) + "\n";
    }
    kestrix::LogHandler previous;
    std::string text;
};

// A lens length that is not a positive number, or a field of view not between 0 and 180
// degrees, would trace the sky alone: the camera keeps the viewport's value, and the value is named.
TEST(ConfigCameras, ALensThatShowsNoPictureKeepsTheViewportsValue) {
    // Runs each value through a saved camera and through the viewport, and checks three things:
    // the parameter that results, whether a warning names the camera and member, and what the
    // saved camera's first keyframe plays.
    const CameraParams v = viewportSettings().params;
    const struct {
        const char* member;
        const char* value;
        float CameraParams::*field;
        float read;  // NaN: refused, the viewport's kept
    } cases[] = {
        {"focal_length", "0", &CameraParams::focalLengthMm, NAN},
        {"focal_length", "-18", &CameraParams::focalLengthMm, NAN},
        {"focal_length", "1e300", &CameraParams::focalLengthMm, NAN},
        {"focal_length", "0.5", &CameraParams::focalLengthMm, 0.5f},
        {"film_gate", "0", &CameraParams::filmGateMm, NAN},
        {"zoom_factor", "0", &CameraParams::zoom, NAN},
        {"zoom_factor", "-1", &CameraParams::zoom, NAN},
        // Focused at the lens, it frames as focused far.
        {"focus_dist", "0", &CameraParams::focusDistance, 0.0f},
        {"ortho_width", "0", &CameraParams::orthographicWidth, NAN},
        {"ortho_width", "-20", &CameraParams::orthographicWidth, NAN},
        {"use_fov\": 1, \"hfov_deg", "0", &CameraParams::fieldOfView, NAN},
        {"use_fov\": 1, \"hfov_deg", "180", &CameraParams::fieldOfView, NAN},
        {"use_fov\": 1, \"hfov_deg", "-30", &CameraParams::fieldOfView, NAN},
        {"use_fov\": 1, \"hfov_deg", "179", &CameraParams::fieldOfView, 179.0f},
        // A lens driven by its focal length keeps the angle as written.
        {"use_fov\": 0, \"hfov_deg", "0", &CameraParams::fieldOfView, 0.0f},
    };
    for (const auto& c : cases) {
        // Puts quotes around the member's name. The entries with use_fov carry inner quotes that
        // close and reopen the string, so one entry yields two members: "use_fov": 1, "hfov_deg":
        // 180.
        const std::string member = std::string("\"") + c.member + "\": " + c.value;
        // Takes the part after the last inner quote, here hfov_deg. For a plain name rfind finds
        // nothing and returns npos; adding 1 wraps it to 0, so the whole name is kept.
        const std::string name = std::string(c.member).substr(std::string(c.member).rfind('"') + 1);
        const bool refused = std::isnan(c.read);
        // The table stores a pointer to the field, so one line of code can look up the fallback in
        // the viewport and the result in the camera read.
        const float expected = refused ? v.*c.field : c.read;
        for (const bool saved : {true, false}) {
            const std::string what = member + (saved ? " (saved camera)" : " (viewport)");
            // Made anew for every run, so a warning from an earlier case cannot satisfy a later
            // one.
            WarningCapture log;
            QObject parent;
            CameraParams p{};
            const CameraKeyframe* first = nullptr;
            std::vector<CameraConfig*> cameras;
            if (saved) {
                cameras = loadCameras(R"({"cameras": [{"name": "Odd", )" + member + "}]}", &parent);
                ASSERT_EQ(cameras.size(), 1u) << what;
                p = cameras[0]->params;
                // Points into a camera owned by parent, which lives until the end of this pass. It
                // stays null for the viewport, which has no keyframes to check.
                first = &cameras[0]->keyframes.front();
            } else {
                p = loadViewport(member);
            }
            EXPECT_EQ(p.*c.field, expected) << what;
            const std::string named =
                std::string("camera '") + (saved ? "Odd" : "viewport") + "' has " + name;
            // The two sides are compared as truth values: a refused value must be named, and an
            // accepted one must not be.
            EXPECT_EQ(log.text.find(named) != std::string::npos, refused) << what << ": " << log.text;
            // The lens the saved camera plays is the viewport's too.
            if (!first || !refused) continue;
            if (c.field == &CameraParams::orthographicWidth) {
                EXPECT_EQ(first->orthoWidth, v.orthographicWidth) << what;
            }
            // The keyframe's focal length can be set from either member, so a refusal of either
            // has to leave the 35 mm it started with.
            if (c.field == &CameraParams::focalLengthMm || c.field == &CameraParams::fieldOfView) {
                EXPECT_EQ(first->focalLength, v.focalLengthMm) << what;
            }
        }
    }
}

// Fewer than 3 blades shape no polygon: the aperture renders round, and the camera that asked
// is named, saved or the viewport, as a scene file's camera is.
TEST(ConfigCameras, AnApertureOfTooFewBladesIsToldOf) {
    // Covers both sides of the limit of 3 as well as zero and a negative count. Two blades with
    // "sides_on" at 0 bring no warning, since no polygon was asked for.
    const struct {
        const char* dof;
        const char* told;  // nullptr: nothing
    } cases[] = {
        {R"("sides_on": 1, "num_sides": 2)", "has an aperture of 2 blades"},
        {R"("sides_on": 1, "num_sides": 0)", "has an aperture of 0 blades"},
        {R"("sides_on": 1, "num_sides": -4)", "has an aperture of -4 blades"},
        {R"("sides_on": 1, "num_sides": 3)", nullptr},
        {R"("sides_on": 0, "num_sides": 2)", nullptr},
    };
    for (const auto& c : cases) {
        for (const bool saved : {true, false}) {
            const std::string dof = std::string(R"("dof": {)") + c.dof + "}";
            const std::string what = dof + (saved ? " (saved camera)" : " (viewport)");
            WarningCapture log;
            QObject parent;
            if (saved) {
                ASSERT_EQ(loadCameras(R"({"cameras": [{"name": "Odd", )" + dof + "}]}", &parent).size(), 1u)
                    << what;
            } else {
                loadViewport(dof);
            }
            if (!c.told) {
                // Looks for the word alone, so a blade warning in other words or for another
                // camera would fail too.
                EXPECT_EQ(log.text.find("blades"), std::string::npos) << what << ": " << log.text;
                continue;
            }
            // One entry, its own line feed and the capture's after it.
            const std::string line = std::string("Camera '") + (saved ? "Odd" : "viewport") + "' " + c.told +
                                     ", which shape no polygon (it takes at least 3); its aperture stays "
                                     "round.\n\n";
            // Compares the whole captured text, so a second warning or a repeated one fails as
            // well as a wrong wording.
            EXPECT_EQ(log.text, line) << what;
        }
    }
}

// Six cameras come from two slots and four array entries, in that order. Indices 1 to 3 are the
// slot holding 5, the empty name and the bare 7, which must each become a camera called "Camera".
TEST(ConfigCameras, ReadingFollowsTheOlderFormsAndDefaults) {
    QObject parent;
    const std::vector<CameraConfig*> c = loadCameras(R"({
        "camera_slot0": {"name": "Slot"}, "camera_slot11": 5,
        "cameras": [{"name": ""}, 7, {"hfov_deg": 90, "keyframes": [{"time": 1}]},
            {"keyframes": [{"time": 0, "focal_length": 20}, {"time": 500, "hfov": 90}, {"time": 900, "tm": [1, 2]}]}]})",
                                                     &parent);
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0]->objectName().toStdString(), "Slot");
    for (int i = 1; i < 4; ++i) EXPECT_EQ(c[i]->objectName().toStdString(), "Camera") << i;
    // The one-entry "keyframes" array is ignored: the camera keeps the single keyframe made from
    // its own members, with its focal length taken from the 90 degree angle.
    EXPECT_EQ(c[4]->keyframes.size(), 1u);
    // Repeats the reader's conversion by hand with the viewport's lens: 36 and 35 mm at a scale of
    // 0.01 are 3.6 and 3.5 units, with zoom 1 and focus at 5. The last two factors turn the result
    // back into millimetres.
    const float fromFov =
        focalLengthForFov(90 * 3.1415927f / 180,
                          PhysicalCameraSetup{0.036f / 0.01f, 0.035f / 0.01f, 1, 5, 0, 0, 0, 0}) *
        0.01f * 1000;
    EXPECT_NEAR(c[4]->keyframes[0].focalLength, fromFov, 1e-3);
    ASSERT_EQ(c[5]->keyframes.size(), 3u);
    // The first key has a focal length of its own and the second just an angle, so the two ways a
    // key can state its lens are checked side by side.
    EXPECT_EQ(c[5]->keyframes[0].focalLength, 20.0f);
    EXPECT_NEAR(c[5]->keyframes[1].focalLength, fromFov, 1e-3);
    // The third key's "tm" has two numbers, too few for a transform. The key is kept with its
    // time, and its matrix stays as the new keyframe was made.
    EXPECT_EQ(c[5]->keyframes[2].time, 900.0f);
    EXPECT_EQ(c[5]->keyframes[2].matrix.col[0].x, 0.0f);  // added keyframes start as zeros
    EXPECT_EQ(c[0]->groupIndex, -1);
    EXPECT_EQ(c[0]->params.clipping, 0);
}

// Empty objects are enough, because each would become a camera from the defaults. The array is far
// longer than the limit, so the reader has to stop building cameras and not merely trim a little
// at the end.
TEST(ConfigCameras, AtMostAHundredCamerasAreRead) {
    std::string text = "{\"cameras\": [";
    for (int i = 0; i < 100000; ++i) text += i ? ", {}" : "{}";
    text += "]}";
    QObject parent;
    EXPECT_EQ(loadCameras(text, &parent).size(), size_t(kMaxSavedCameras));
}

// Two kinds of bad thumbnail, one refused for its size and one that is no picture. In both cases
// the camera itself must still be read and have an empty thumbnail.
TEST(ConfigCameras, ThumbnailsThatClaimTooMuchOrDoNotDecodeLeaveAnEmptyOne) {
    // A PNG header claiming 60000 x 60000 pixels, and text that is no picture.
    QByteArray png;
    {
        // Starts from a real 4 x 4 picture so that everything but the patched header is a
        // well-formed PNG.
        QImage small(4, 4, QImage::Format_RGB32);
        small.fill(Qt::red);
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        small.save(&b, "PNG");
    }
    // PNG stores its numbers with the highest byte first: 60000 is 0xEA60 and is written as 00 00
    // EA 60.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    // Width and height stand at bytes 16 and 20 of the header chunk. Its checksum at byte 29
    // covers the 17 bytes from 12 on, the chunk's type and its 13 bytes of data. It is computed
    // again so that the header still passes as intact and the claimed size is what gets the
    // picture refused.
    put32(16, 60000);
    put32(20, 60000);
    put32(29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17)));
    for (const QByteArray& thumbnail : {png.toBase64(), QByteArray("bm90IGEgcGljdHVyZQ==")}) {
        const std::string text = "{\"cameras\": [{\"thumbnail\": \"" + thumbnail.toStdString() + "\"}]}";
        ConfigLoadImpl reader(nullptr);
        ASSERT_TRUE(reader.loadFromMemory(text.data(), text.size(), "t.kestrix").isOk());
        QObject parent;
        std::vector<CameraConfig*> out;
        reader.loadCameras(out, viewportSettings(), &parent);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(out[0]->thumbnail().isNull());
    }
}

// Saves the viewport with and without its depth of field and reads it over other settings, then
// reads a file that has almost no members.
TEST(ConfigCameras, TheViewportCamera) {
    CameraSettings s = viewportSettings();
    s.params.depthOfField = 1;
    s.params.clipping = 1;
    Transform t;
    t.offs = TsUtils::Vector{1, 2, 3};
    for (bool withoutDof : {false, true}) {
        ConfigSaveImpl writer(nullptr);
        writer.addCamera(s, t, 0.25f, withoutDof, QPixmap());
        const std::string text = writer.text().c_str();
        EXPECT_EQ(text.find("\"dof\"") != std::string::npos, !withoutDof);
        EXPECT_EQ(text.find("\"thumbnail\""), std::string::npos);
        CameraSettings back = viewportSettings();
        // Set opposite to the saved value, so a 1 after reading can have come only from the file.
        back.params.depthOfField = 0;
        Transform tb;
        float roll = 0;
        ConfigLoadImpl reader(nullptr);
        ASSERT_TRUE(reader.loadFromMemory(text.data(), text.size(), "v.kestrix").isOk());
        reader.loadCamera(back, tb, roll);
        EXPECT_EQ(tb.offs.y, 2.0f);
        EXPECT_EQ(roll, 0.25f);
        EXPECT_EQ(back.params.clipping, 1);
        // Without "dof" the depth of field stays as it was.
        EXPECT_EQ(back.params.depthOfField, withoutDof ? 0 : 1);
    }
    // No "clip_enabled": clipping off; no "transform": the caller's stays.
    const char* text = R"({"camera": {"roll_angle": "x"}})";
    ConfigLoadImpl reader(nullptr);
    ASSERT_TRUE(reader.loadFromMemory(text, std::strlen(text), "v.kestrix").isOk());
    // Starts with clipping on, as s has it, so the 0 expected below proves that a missing member
    // turns it off. The roll in the file is text and not a number, so the caller's 0.75 has to
    // stay.
    CameraSettings back = s;
    Transform tb = t;
    float roll = 0.75f;
    reader.loadCamera(back, tb, roll);
    EXPECT_EQ(back.params.clipping, 0);
    EXPECT_EQ(tb.offs.z, 3.0f);
    EXPECT_EQ(roll, 0.75f);
}

// The nameless group stands first, so if it were dropped "Garden" would move to its place. The
// indices and the second save show that both groups keep their order and values.
TEST(ConfigCameras, AGroupWithoutANameKeepsItsPlace) {
    const std::vector<CameraGroupRecord> groups = {{"", true, -1, -1, 0, 1}, {"Garden", false, 2, -1, 1, 0}};
    const std::string text = saveCameras({}, groups);
    EXPECT_NE(text.find("\"camera_group_name\": \"\""), std::string::npos) << text;
    ConfigLoadImpl reader(nullptr);
    ASSERT_TRUE(reader.loadFromMemory(text.data(), text.size(), "g.kestrix").isOk());
    AppModel app;
    reader.loadCameraGroups(app);
    ASSERT_EQ(app.groups.size(), 2u);
    EXPECT_EQ(app.groups[0].name, QString());
    EXPECT_EQ(app.groups[0].groupIndex, 0);
    EXPECT_EQ(app.groups[1].name, "Garden");
    EXPECT_EQ(saveCameras({}, app.groups), text);
}

// What a user types as a camera's or a group's name comes back as typed.
TEST(ConfigCameras, NamesComeBackAsTyped) {
    // The names cover scripts outside ASCII with a character beyond 16 bits and right-to-left
    // text, outer spaces, characters that JSON has to escape or that file names and format strings
    // treat specially, line breaks and tabs, and a length of 1000.
    const QString names[] = {QString::fromUtf8("Été 夕方 🌅 שקיעה"), QString("  spaced  "),
                             QString("a/b\\..:*?\"<>|%04d#&;"), QString("line\nbreak\ttab"),
                             QString(1000, QChar('c'))};
    AppModel app;
    std::vector<CameraGroupRecord> groups;
    for (const QString& name : names) {
        // One keyframe is needed for the camera to be saved at all.
        app.addCamera(name.toUtf8().constData(), 1)->params = viewportSettings().params;
        groups.push_back({name, true, -1, -1, int(groups.size()), 0});
    }
    const std::string text = saveCameras(app.cameras, groups);
    QObject parent;
    ConfigLoadImpl reader(nullptr);
    const std::vector<CameraConfig*> again = loadCameras(text, &parent, &reader);
    AppModel back;
    reader.loadCameraGroups(back);
    // The counts are asserted before the loop, since a lost camera or group would otherwise have
    // it index past the end.
    ASSERT_EQ(again.size(), std::size(names)) << text;
    ASSERT_EQ(back.groups.size(), std::size(names)) << text;
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(again[i]->objectName(), names[i]);
        EXPECT_EQ(back.groups[i].name, names[i]);
    }
}

// Of the four records two survive: "A", which is complete, and "Old", which gives its first camera
// in place of an index. The third has no name, and "B" has the number 1 where a boolean is
// required.
TEST(ConfigCameras, GroupRecordsNeedEveryMember) {
    const char* text = R"({"camera_groups": [
        {"camera_group_name": "A", "camera_group_visible": true, "camera_group_ss_idx": -1, "camera_group_index": 3, "camera_group_count": 2},
        {"camera_group_name": "Old", "camera_group_visible": false, "camera_group_ss_idx": 0, "camera_group_first_idx": 4, "camera_group_count": 1},
        {"camera_group_visible": true, "camera_group_ss_idx": -1, "camera_group_index": 3, "camera_group_count": 2},
        {"camera_group_name": "B", "camera_group_visible": 1, "camera_group_ss_idx": -1, "camera_group_index": 3, "camera_group_count": 2}]})";
    ConfigLoadImpl reader(nullptr);
    ASSERT_TRUE(reader.loadFromMemory(text, std::strlen(text), "g.kestrix").isOk());
    AppModel app;
    reader.loadCameraGroups(app);
    ASSERT_EQ(app.groups.size(), 2u);
    EXPECT_EQ(app.groups[0].groupIndex, 3);
    // -2 says that the position is to be taken from the first camera's index, here 4.
    EXPECT_EQ(app.groups[1].groupIndex, -2);
    EXPECT_EQ(app.groups[1].firstCameraIndex, 4);
    // Not an array: the panel is not touched.
    AppModel untouched;
    ConfigLoadImpl none(nullptr);
    // The length is passed by hand and has to match the text, which is 21 characters long.
    ASSERT_TRUE(none.loadFromMemory("{\"camera_groups\": {}}", 21, "g.kestrix").isOk());
    none.loadCameraGroups(untouched);
    // Counts the calls instead of looking at the groups, which would be empty either way if the
    // application had been handed an empty list.
    EXPECT_EQ(untouched.groupRestores, 0);
}

}  // namespace
}  // namespace nebx
