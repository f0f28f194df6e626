// A whole run with usage statistics against the loopback statistics server: start-up, a sample
// scene loaded and its changes saved, the scene closed and the application ended.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "src/scene/scene.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/tlas_wrapper.h"
#include "src/app/testdata/real_core_app_test.h"
#include "platform/navlib/testdata/scripted_nav_library.h"
#include "src/app/app_controllers.h"
// clang-format on

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/os/registry.h"
#include "src/app/machine_identity.h"
#include "src/app/render_settings_controller.h"
#include "src/preferences/scene_props.h"
#include "src/app/testdata/file_text.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/telemetry/telemetry_envelope.h"
#include "src/telemetry/testdata/telemetry_sink.h"
#include "tamiro.pb.h"
#include "src/telemetry/testdata/sent_records.h"

namespace kestrix {
namespace {

using testing::SinkArrival;

class UsageStatisticsRun : public testing::RealCoreAppTest {
protected:
    void SetUp() override {
        RealCoreAppTest::SetUp();
        m_server = qgetenv("KESTRIX_TELEMETRY_SERVER");
        sink = std::make_unique<testing::TelemetrySink>(home.root() + "/certificates");
        sink->trust();
        qputenv("KESTRIX_TELEMETRY_SERVER", QByteArray::fromStdString(sink->baseUrl()));
    }
    void TearDown() override {
        RealCoreAppTest::TearDown();
        sink.reset();
        qputenv("KESTRIX_TELEMETRY_SERVER", m_server);
    }
    // Start, load the sample, save its changes, quit.
    void run() {
        ASSERT_NO_FATAL_FAILURE(startRealApp());
        ASSERT_TRUE(
            app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"));
        // The saves carry the camera's clipping and the interactive denoiser in use.
        app->sceneProps()->setCamClipEnabled(true);
        interactiveDenoiser = app->renderSettings().chooseDenoiserMode(false);
        const std::string changes = home.root() + "/saved.kestrix";
        app->sceneFiles().saveConfig(TsUtils::CharString(changes.c_str()), false, false, false);
        app.reset();
    }
    static std::string recordName(const SinkArrival& a) { return a.typeUrl.substr(a.typeUrl.rfind('.') + 1); }

    // The value of a field in a record's text form, "" when absent (its default); the field's
    // indent is two spaces for each message it is nested in.
    static std::string fieldText(const std::string& text, const std::string& field) {
        const size_t at = text.find("\n" + field + ": ");
        if (at == std::string::npos) return std::string();
        const size_t from = at + field.size() + 3;
        return text.substr(from, text.find('\n', from) - from);
    }

    // Waits until count scene starts have arrived; parts holds what part takes of each one's
    // record text.
    template <typename Part>
    bool sceneStartParts(size_t count, Part part, std::vector<std::string>& parts) {
        return QTest::qWaitFor(
            [&] {
                parts.clear();
                for (const SinkArrival& a : sink->arrivals())
                    if (recordName(a) == "EventSceneStart") parts.push_back(part(a.recordText));
                return parts.size() == count;
            },
            30000);
    }

    std::unique_ptr<testing::TelemetrySink> sink;
    int interactiveDenoiser = -1;

private:
    QByteArray m_server;
};

TEST_F(UsageStatisticsRun, AnAgreedRunDeliversSixEventsOfOneSessionAndOneScene) {
    ASSERT_EQ(kxos::writeUserRegistryString("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", "1"), 0);
    ASSERT_NO_FATAL_FAILURE(run());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink->arrivalCount() >= 6; }, 30000)) << sink->arrivalCount();
    const std::vector<SinkArrival> arrivals = sink->arrivals();
    std::string names;
    for (const SinkArrival& a : arrivals) names += recordName(a) + (a.noSave ? "(no_save) " : " ");
    ASSERT_EQ(arrivals.size(), 6u) << names;
    std::multimap<std::string, const SinkArrival*> byRecord;
    for (const SinkArrival& a : arrivals) {
        EXPECT_TRUE(a.headersMatchBody) << a.contentLength << " " << a.body.size() << " " << a.contentHash;
        ASSERT_TRUE(a.parsed) << a.typeUrl;
        EXPECT_EQ(a.nanos, 0);
        byRecord.emplace(recordName(a), &a);
    }
    for (const char* name : {"EventSessionStart", "EventSceneStart", "EventSceneEnd", "EventSessionEnd"})
        EXPECT_EQ(byRecord.count(name), 1u) << name;
    ASSERT_EQ(byRecord.count("EventSceneSave"), 2u);
    int closing = 0;
    for (auto [it, end] = byRecord.equal_range("EventSceneSave"); it != end; ++it)
        closing += it->second->noSave;
    EXPECT_EQ(closing, 1) << "one save by the user, one at the close";
    // One session, one scene: ids of 36 characters.
    const std::string session = byRecord.find("EventSessionStart")->second->sessionId;
    const std::string scene = byRecord.find("EventSceneStart")->second->sceneId;
    EXPECT_EQ(session.size(), 36u);
    EXPECT_EQ(scene.size(), 36u);
    for (const SinkArrival& a : arrivals) {
        EXPECT_EQ(a.sessionId, session) << recordName(a);
        if (recordName(a).rfind("EventScene", 0) == 0) {
            EXPECT_EQ(a.sceneId, scene) << recordName(a);
        }
    }

    // The log holds the six text forms in the order of the run.
    QFile log(TamiroTelemetry::statisticsFolder() + "/kestrix.message.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const std::string text = log.readAll().toStdString();
    size_t at = 0;
    for (const char* name : {"EventSessionStart]", "EventSceneStart]", "EventSceneSave]", "EventSceneSave]",
                             "EventSceneEnd]", "EventSessionEnd]"}) {
        const size_t found = text.find(name, at);
        ASSERT_NE(found, std::string::npos) << name;
        at = found + 1;
    }

    // Only what the records send: no path, user or machine name, no raw hardware id, no seed.
    std::vector<std::string> secrets = {home.root(), KESTRIX_SAMPLES_PATH, "render_sample",
                                        std::to_string(kTelemetryHashSeed)};
    for (const char* variable : {"USER", "LOGNAME"})
        if (!qEnvironmentVariable(variable).isEmpty())
            secrets.push_back(qEnvironmentVariable(variable).toStdString());
    if (QSysInfo::machineHostName().size() > 2) secrets.push_back(QSysInfo::machineHostName().toStdString());
    TsUtils::CharString uuid;
    if (getWMISystemUUID(uuid).isOk() && uuid.length() > 0) secrets.emplace_back(uuid.c_str());
    const std::string appLog = testing::readFile(logPath());
    for (const std::string& secret : secrets) {
        for (const SinkArrival& a : arrivals) EXPECT_EQ(a.body.find(secret), std::string::npos) << secret;
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        if (secret == std::to_string(kTelemetryHashSeed)) {
            EXPECT_EQ(appLog.find(secret), std::string::npos);
        }
    }
    // The sample is a still scene with one light.
    const std::string sceneStart = byRecord.find("EventSceneStart")->second->recordText;
    EXPECT_EQ(sceneStart.find("animated"), std::string::npos) << sceneStart;
    EXPECT_NE(sceneStart.find("num_lights: 1\n"), std::string::npos) << sceneStart;
    // A 12-triangle cube and a 2-triangle ground, one instance each, no pivots; the video memory
    // as measured when the load ended.
    EXPECT_GE(std::atoll(fieldText(sceneStart, "  num_unique_triangles").c_str()), 14) << sceneStart;
    EXPECT_EQ(fieldText(sceneStart, "  num_instanced_triangles"), "14") << sceneStart;
    EXPECT_EQ(fieldText(sceneStart, "  with_pivots"), "") << sceneStart;
    EXPECT_GT(std::atof(fieldText(sceneStart, "vram_gb_used").c_str()), 0.0) << sceneStart;
    static const char* const denoisers[] = {"OPTIX", "KESTRIX", "COMBINED", "INTEL", "COMBINED_INTEL"};
    ASSERT_GE(interactiveDenoiser, 0);
    ASSERT_LT(interactiveDenoiser, 5);
    for (auto [it, end] = byRecord.equal_range("EventSceneSave"); it != end; ++it) {
        const std::string& save = it->second->recordText;
        EXPECT_EQ(fieldText(save, "  cam_clipping"), "true") << save;
        EXPECT_EQ(fieldText(save, "    denoiser_mode"),
                  interactiveDenoiser == 0 ? "" : denoisers[interactiveDenoiser])
            << save;
    }
    const std::string start = byRecord.find("EventSessionStart")->second->recordText;
    const size_t id = start.find("machine_id: \"");
    if (id != std::string::npos && start.compare(id + 13, 7, "sha256:") == 0) {
        EXPECT_EQ(start.find('"', id + 13) - (id + 13), 51u);
    }
}

// A statistics server that refuses every upload a moment after it came: each refusal is a line
// of the run's own log. The uploads still running as the application ended were answered after
// it had handed the log back, and their failures went to no log at all.
TEST_F(UsageStatisticsRun, EveryRefusedUploadIsALineOfTheRunsLogTheLastOnesToo) {
    ASSERT_EQ(kxos::writeUserRegistryString("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", "1"), 0);
    sink->answer(testing::SinkAnswer::ErrorLate);
    ASSERT_NO_FATAL_FAILURE(run());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink->arrivalCount() >= 6; }, 30000)) << sink->arrivalCount();
    const std::string log = testing::readFile(logPath());
    size_t refused = 0;
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        refused += line.find("[Telemetry Error] ") != std::string::npos &&
                   line.find("sink refused the message") != std::string::npos;
    }
    EXPECT_EQ(refused, sink->arrivalCount()) << log;
}

// The lights of a tsscene file: each load reports its own scene's, not those of the loads before.
TEST_F(UsageStatisticsRun, ASecondLoadReportsTheLightsOfItsOwnSceneAlone) {
    ASSERT_EQ(kxos::writeUserRegistryString("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", "1"), 0);
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    const QString scene = QString(KESTRIX_SAMPLES_PATH) + "/lights_sample.tsscene";
    ASSERT_TRUE(app->sceneFiles().openSceneFile(scene));
    const int32_t lights = app->core()->tamiroCore()->scene()->lightObjects().count();
    ASSERT_GT(lights, 0);
    ASSERT_TRUE(app->sceneFiles().openSceneFile(scene));
    app.reset();
    std::vector<std::string> counts;
    ASSERT_TRUE(sceneStartParts(
        2,
        [](const std::string& text) {
            const std::string lights = fieldText(text, "  num_lights");
            return lights.empty() ? std::string("0") : lights;
        },
        counts));
    EXPECT_EQ(counts, (std::vector<std::string>{std::to_string(lights), std::to_string(lights)}));
}

// The render settings read the renderer's option lists by name: every name is one of them.
TEST_F(UsageStatisticsRun, EveryOptionTheRenderSettingsNameIsOneOfTheRenderers) {
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    for (const char* const* name = kRenderSettingsRendererOptions; *name; ++name)
        EXPECT_TRUE(app->core()->rendererOption(QByteArray(*name)).isValid()) << *name;
    for (const char* const* name = kRenderSettingsPostOptions; *name; ++name)
        EXPECT_TRUE(app->core()->postOption(QByteArray(*name)).isValid()) << *name;
    // The record reads exactly the names of the lists (every option on, so that none is skipped).
    const auto listed = [](const char* const* names) {
        std::set<std::string> all;
        for (; *names; ++names) all.insert(*names);
        return all;
    };
    std::set<std::string> renderer, post;
    RenderSettings record;
    const auto recordInto = [](std::set<std::string>& names) {
        return [&names](const char* name) {
            names.insert(name);
            return QVariant(1);
        };
    };
    fillRenderSettingsOptions(recordInto(renderer), recordInto(post), record);
    EXPECT_EQ(renderer, listed(kRenderSettingsRendererOptions));
    EXPECT_EQ(post, listed(kRenderSettingsPostOptions));
}

// The exporter of the scene start, from the file's render-engine information, or its absence.
TEST_F(UsageStatisticsRun, TheSceneStartCarriesWhatTheFileRecordsOfItsExporter) {
    ASSERT_EQ(kxos::writeUserRegistryString("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", "1"), 0);
    const std::string exported = home.root() + "/exported.tsscene";
    {
        std::ofstream out(exported);
        out << "InfoRenderEngine info {\n  host=\"MAYA\";\n  host_version=\"2025\";\n  version=\"6.10.02\";\n"
               "  exporter_version=\"1.2\";\n}\n"
            << testing::readFile(std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene");
    }
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString::fromStdString(exported)));
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"));
    app.reset();
    std::vector<std::string> exporters;
    ASSERT_TRUE(sceneStartParts(
        2,
        [](const std::string& text) {
            const size_t at = text.find("exporter {");
            return text.substr(at, text.find('}', at) - at);
        },
        exporters));
    std::sort(exporters.begin(), exporters.end());
    // Without the information: empty texts, no versions and the CPU; with it, a version that
    // has not three parts stays "0.0.0" and a missing engine type is the GPU.
    const std::string none = "exporter {\n  zelkver: \"0.0.0\"\n  engine: CPU\n  exporterver: \"0.0.0\"\n";
    const std::string maya =
        "exporter {\n  hostapp: \"MAYA\"\n  hostver: \"2025\"\n  zelkver: \"6.10.2\"\n  engine: GPU\n"
        "  exporterver: \"0.0.0\"\n";
    EXPECT_EQ(exporters, (std::vector<std::string>{maya, none}));
}

TEST_F(UsageStatisticsRun, AnAnimatedSceneIsReportedAsAnimated) {
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    app->telemetry().optIn = true;
    testing::SentRecords sent(app->telemetry());
    for (const char* file : {"cube_animated.tsscene", "render_sample.tsscene"})
        ASSERT_TRUE(app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/" + file)) << file;
    ASSERT_EQ(sent.sceneStarts.size(), 2u);
    EXPECT_TRUE(sent.sceneStarts[0].scene_stats().animated());
    EXPECT_FALSE(sent.sceneStarts[1].scene_stats().animated());
}

// The triangles of a load, counted before the top-level structure is built for it, are the
// figures its build then shows: each mesh once (the lights' shapes among them) and each instance
// of it. A node's pivot offset is seen; each load reports its own scene, not the one before.
TEST_F(UsageStatisticsRun, TheSceneStartCountsTrianglesAsTheBuiltStructureAndSeesPivots) {
    const std::string pivoted = home.root() + "/pivoted.tsscene";
    {
        std::ofstream out(pivoted);
        out << testing::readFile(std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene")
            << "Node second_cube@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
               "Vector(0, 0, 1)), Vector(4, 0, 1));\n  geometry=cube_mesh;\n  material=red_mtl;\n"
               "  pivot_offset=Vector(0.5, 0, 0);\n}\n";
    }
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    app->telemetry().optIn = true;
    testing::SentRecords sent(app->telemetry());
    const struct Row {
        QString file;
        int64_t instanced;  // the cube's 12 triangles and the ground's 2, per instance
        bool pivots;
    } rows[] = {{QString::fromStdString(pivoted), 26, true},
                {QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene", 14, false}};
    for (const Row& row : rows) {
        ASSERT_TRUE(app->sceneFiles().openSceneFile(row.file)) << row.file.toStdString();
        const nebx::TLASWrapper* tlas = app->core()->tamiroCore()->scene()->tlas();
        ASSERT_NE(tlas, nullptr);
        ASSERT_FALSE(sent.sceneStarts.empty());
        const auto start = sent.sceneStarts.back().scene_stats();
        EXPECT_EQ(start.num_instanced_triangles(), row.instanced) << row.file.toStdString();
        EXPECT_EQ(start.with_pivots(), row.pivots) << row.file.toStdString();
        // The build's figures, once it has run for this scene.
        for (int i = 0; i < 5; ++i) app->frameLoop().renderFrame();
        ASSERT_GT(tlas->statistics.blasCount, 0);
        EXPECT_EQ(start.num_unique_triangles(), int64_t(tlas->statistics.uniqueTriangles))
            << row.file.toStdString();
        EXPECT_EQ(start.num_instanced_triangles(), int64_t(tlas->statistics.instancedTriangles))
            << row.file.toStdString();
    }
    EXPECT_EQ(sent.sceneStarts.size(), 2u);
}

TEST_F(UsageStatisticsRun, ACameraMovedByA3DMouseMarksItsNavigation) {
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"));
    auto library = std::make_shared<navlib::testing::ScriptedNavLibrary>();
    ASSERT_TRUE(app->controllers().mouse3DLink.enable(library));
    navlib::Matrix view = std::get<navlib::Matrix>(library->get("view.affine").value);
    view.m[3] += 1.0;
    ASSERT_EQ(library->set("view.affine", view), navlib::Status::ok);
    EXPECT_FALSE(app->telemetry().sessionEnd().has_features()) << "not agreed";
    app->telemetry().optIn = true;
    view.m[3] += 1.0;
    ASSERT_EQ(library->set("view.affine", view), navlib::Status::ok);
    ASSERT_TRUE(app->telemetry().sessionEnd().has_features());
    EXPECT_TRUE(app->telemetry().sessionEnd().features().space_mouse_navigation());
    EXPECT_FALSE(app->telemetry().sessionEnd().features().space_mouse_shortcut());
    app->controllers().mouse3DLink.reset();
}

// The transparency overlay counts when it is switched on, not when it goes off, and, as the
// window's marks, only in a run that started with the user's consent.
TEST_F(UsageStatisticsRun, SwitchingTheTransparencyOverlayOnMarksItsFeature) {
    ASSERT_EQ(kxos::writeUserRegistryString("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", "1"), 0);
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    ASSERT_TRUE(app->telemetry().optIn);
    ASSERT_TRUE(app->core()->setRendererOption("hilight_transp_pixels", false));
    EXPECT_FALSE(app->telemetry().sessionEnd().features().highlight_transparent());
    ASSERT_TRUE(app->core()->setRendererOption("hilight_transp_pixels", true));
    EXPECT_TRUE(app->telemetry().sessionEnd().features().highlight_transparent());
}

TEST_F(UsageStatisticsRun, AnOverlaySwitchedOnAfterALaterConsentMarksNothing) {
    ASSERT_NO_FATAL_FAILURE(startRealApp());
    app->telemetry().optIn = true;
    ASSERT_TRUE(app->core()->setRendererOption("hilight_transp_pixels", true));
    EXPECT_FALSE(app->telemetry().sessionEnd().has_features());
}

TEST_F(UsageStatisticsRun, WithoutConsentARunSendsAndWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(run());
    // Every send is a direct emission on this thread: had one happened, the sink would be
    // reached after it; none was, and nothing was connected to the server either.
    EXPECT_EQ(sink->handshakes(), 0);
    EXPECT_EQ(sink->arrivalCount(), 0u);
    EXPECT_FALSE(QDir(TamiroTelemetry::statisticsFolder()).exists());
}

}  // namespace
}  // namespace kestrix
