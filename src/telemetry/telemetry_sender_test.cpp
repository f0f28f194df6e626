/*
 * Runs the real sender against local servers and checks what arrives there, what the message log
 * holds and which developer log lines a failure leaves. The fixture gives each test a scratch home
 * and captures the log. Consent and the server address are normally put in place before the sender
 * is constructed, because its pre-connection at construction already needs both. Uploads finish on
 * another thread, so arrivals are awaited with eventually(), while the message signal and the log
 * file are checked straight after a send.
 */
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <set>
#include <string>

#include "platform/os/registry.h"
#include "platform/os/scratch_home_for_tests.h"
#include "sdkutils/log/log.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/telemetry/testdata/telemetry_sink.h"
#include "tamiro.pb.h"
#include "telemetrics_message.pb.h"

namespace kestrix {
namespace {

using testing::SinkAnswer;
using testing::SinkArrival;
using testing::TelemetrySink;

// The front of a type URL as PackFrom writes it: the library's default host and slash, then the
// records' package. A message name appended to it gives the whole URL.
const char* const kTypePrefix = "type.googleapis.com/morvekgroup.telemetrics.tamiro.";

class TelemetrySender : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept for TearDown, because startSink() and some tests overwrite the address for the
        // whole process.
        m_server = qgetenv("KESTRIX_TELEMETRY_SERVER");
        ::unsetenv("MORVEK_KESTRIX_SEND_FEEDBACK");
        LogHandler capture;
        // The callback captures nothing and gets the fixture back through userData. Lines can come
        // from the upload worker's thread while the test reads them, so the list is touched only
        // under the mutex.
        capture.callback = [](int level, const char* text, void* self) {
            auto* test = static_cast<TelemetrySender*>(self);
            std::lock_guard<std::mutex> lock(test->m_linesMutex);
            if (level == kLogDev) test->m_devLines.emplace_back(text);
        };
        capture.userData = this;
        m_previousLog = setLogHandler(capture);
    }
    void TearDown() override {
        // The sender ends before the handler is restored, so the lines its end may log still reach
        // this fixture and not the previous handler.
        telemetry.reset();
        setLogHandler(m_previousLog);
        qputenv("KESTRIX_TELEMETRY_SERVER", m_server);
    }

    void agree() {
        // Has to come before the sender is constructed for the consent to count from the start; a
        // sender already running is switched with setOptIn instead.
        ASSERT_EQ(kxos::writeUserRegistryString("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", "1"), 0);
    }
    void startSink() {
        sink = std::make_unique<TelemetrySink>(home.root() + "/certificates");
        // Adds the sink's authority to the process's default TLS configuration; without it every
        // handshake with the sink would fail as untrusted.
        sink->trust();
        qputenv("KESTRIX_TELEMETRY_SERVER", QByteArray::fromStdString(sink->baseUrl()));
    }
    // An agreed sender on a started sink, its first message (the one that takes the
    // pre-connection) delivered: every later one connects anew.
    void startWithTheFirstMessageDelivered() {
        agree();
        startSink();
        telemetry = std::make_unique<TamiroTelemetry>();
        telemetry->sendSessionEnd();
        // A failed ASSERT leaves only this function, which is why the callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(eventually([&] { return sink->arrivalCount() == 1; }));
    }
    // Generous: the upload crosses a thread, a TLS handshake and a loaded machine.
    static bool eventually(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }
    // Returns a copy made under the lock, so a caller can walk the lines while the worker's thread
    // adds more. Two calls may therefore see different lists.
    std::vector<std::string> devLines() {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        return m_devLines;
    }
    void clearDevLines() {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        m_devLines.clear();
    }
    // rfind with position 0 can match only at the very start of the line, so this is a prefix test
    // that does not search the rest.
    bool anyLineStartsWith(const std::string& prefix) {
        for (const std::string& line : devLines())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }
    QString logPath() const { return TamiroTelemetry::statisticsFolder() + "/kestrix.message.log"; }

    // Members are destroyed in reverse order: the sender if a test left one, then the sink, and
    // last the home whose folder holds the sink's certificates.
    kxos::ScratchHome home;
    std::unique_ptr<TelemetrySink> sink;
    std::unique_ptr<TamiroTelemetry> telemetry;

private:
    QByteArray m_server;
    LogHandler m_previousLog;
    std::mutex m_linesMutex;
    std::vector<std::string> m_devLines;
};

// Rebuilds the log's text from the emitted bytes with the same printer setting as
// packTelemetryEvent. Comparing it with the log therefore also shows that the logged text and the
// uploaded body carry the same message.
std::string expandedText(const QByteArray& body) {
    morvekgroup::telemetrics::TelemetricsMessage message;
    EXPECT_TRUE(message.ParseFromArray(body.constData(), body.size()));
    google::protobuf::TextFormat::Printer printer;
    printer.SetExpandAny(true);
    std::string text;
    printer.PrintToString(message, &text);
    return text;
}

// Every sink's authority bears one name: a gone sink's left trusted fails the next sink's
// handshakes in the same process.
TEST(TelemetrySinkTrust, AGoneSinkTakesItsAuthorityBackOut) {
    kxos::ScratchHome home;
    const QList<QSslCertificate> before = QSslConfiguration::defaultConfiguration().caCertificates();
    {
        TelemetrySink sink(home.root() + "/certificates");
        sink.trust();
        EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates().size(), before.size() + 1);
    }
    // Compares the whole list and not just its size, so taking out a wrong certificate would fail
    // as well. The sink's scope has to end before this line.
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates(), before);
}

TEST_F(TelemetrySender, EachMessageIsPostedWithItsLengthAndHashAndLoggedInOrder) {
    agree();
    startSink();
    telemetry = std::make_unique<TamiroTelemetry>();
    ASSERT_TRUE(telemetry->optIn);
    // The worker's bare pre-connection at construction.
    EXPECT_TRUE(eventually([&] { return sink->handshakes() >= 1; }))
        << (devLines().empty() ? "" : devLines().front());
    // The spy records each message as it is emitted, inside the send call, so its count and order
    // do not depend on how the uploads go.
    QSignalSpy spy(telemetry.get(), &TamiroTelemetry::message);
    // Set on the start record alone, yet expected in the end event's body too, since the session
    // id is carried by every event.
    telemetry->sessionStart().set_session_id("5c1d3c0e-8f0e-4a43-9a2e-4f7d8a3b2c11");
    // Two in quick succession: both posted at once, answered in any order.
    EXPECT_EQ(telemetry->sendSessionStart(), 0);
    EXPECT_EQ(telemetry->sendSessionEnd(), 1);
    ASSERT_TRUE(eventually([&] { return sink->arrivalCount() == 2; }));
    // Collected as a set because the two uploads may arrive in either order. Two arrivals of one
    // type would collapse into one entry and fail the comparison below.
    std::set<std::string> types;
    for (const SinkArrival& a : sink->arrivals()) {
        EXPECT_EQ(a.method, "POST");
        EXPECT_EQ(a.path, "/sink");
        EXPECT_EQ(a.contentType, "application/octet-stream");
        EXPECT_TRUE(a.headersMatchBody) << a.contentLength << " " << a.contentHash;
        ASSERT_TRUE(a.parsed) << a.typeUrl;
        EXPECT_EQ(a.eventCount, 1);
        EXPECT_EQ(a.typeCount, 0);
        // Shows that a real clock time was filled in, in seconds: 1600000000 falls in September
        // 2020, while an unset timestamp would read 0.
        EXPECT_GT(a.seconds, 1600000000);
        EXPECT_EQ(a.nanos, 0);
        EXPECT_EQ(a.sessionId, "5c1d3c0e-8f0e-4a43-9a2e-4f7d8a3b2c11");
        types.insert(a.typeUrl);
    }
    EXPECT_EQ(types, (std::set<std::string>{std::string(kTypePrefix) + "EventSessionStart",
                                            std::string(kTypePrefix) + "EventSessionEnd"}));
    // The log: the two text forms, records expanded, in the order sent.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), 0);
    EXPECT_EQ(spy[1][0].toInt(), 1);
    // The texts are joined with nothing between them, so the log may hold no separator, header or
    // trailer of its own.
    const std::string expected =
        expandedText(spy[0][1].toByteArray()) + expandedText(spy[1][1].toByteArray());
    EXPECT_NE(expected.find("[type.googleapis.com/morvekgroup.telemetrics.tamiro.EventSessionStart]"),
              std::string::npos);
    telemetry.reset();  // closing writes the log out
    QFile log(logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().toStdString(), expected);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(logPath()).constData(), &info), 0);
    // The mask drops the file type bits from the mode. 0600 lets only the owner read and write the
    // log, which says what the user did.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The log holds each message as it is sent, not only once the sender ends: held in a buffer
// until then, it was empty for the user reading it during the run, and lost with a crash.
TEST_F(TelemetrySender, EachMessageIsInTheLogAsSoonAsItIsSent) {
    agree();
    startSink();
    telemetry = std::make_unique<TamiroTelemetry>();
    QSignalSpy spy(telemetry.get(), &TamiroTelemetry::message);
    std::string expected;
    // Each round reads the file while the sender still lives and without waiting for an upload.
    // The second round expects both texts, so a message must be appended and must not replace the
    // one before it.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(telemetry->sendSessionEnd(), i);
        expected += expandedText(spy[i][1].toByteArray());
        QFile log(logPath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(log.readAll().toStdString(), expected) << i;
    }
}

TEST_F(TelemetrySender, WithoutConsentNothingIsSentLoggedOrMadeUntilTheUserAgrees) {
    startSink();
    telemetry = std::make_unique<TamiroTelemetry>();
    QSignalSpy spy(telemetry.get(), &TamiroTelemetry::message);
    EXPECT_EQ(telemetry->sendSessionStart(), -1);
    EXPECT_EQ(telemetry->sendSessionEnd(), -1);
    telemetry->sendSceneStart();
    EXPECT_EQ(telemetry->sendSceneSave(), -1);
    telemetry->recordSceneEnd();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(telemetry->lastMessageId(), -1);
    // Holds only because nothing before this point makes the folder: neither constructing the
    // sender nor a refused send may create it.
    EXPECT_FALSE(QDir(TamiroTelemetry::statisticsFolder()).exists());
    EXPECT_EQ(sink->handshakes(), 0) << "no pre-connection without consent";

    // An earlier run's log; agreeing during the run counts from the next send, which truncates it.
    ASSERT_TRUE(QDir().mkpath(TamiroTelemetry::statisticsFolder()));
    {
        // Scoped so that the old file is closed, and its text on disk, before the sender opens the
        // same path.
        QFile old(logPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier run\n");
    }
    telemetry->setOptIn(true);
    // The id is 0 although several sends came before: a refused send returns -1 and uses up no
    // number.
    EXPECT_EQ(telemetry->sendSessionEnd(), 0);
    ASSERT_TRUE(eventually([&] { return sink->arrivalCount() == 1; }));
    telemetry.reset();
    QFile log(logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_FALSE(text.contains("an earlier run"));
    EXPECT_TRUE(text.contains("EventSessionEnd"));
}

TEST_F(TelemetrySender, ALogThatCannotBeOpenedLeavesTheUploadsGoing) {
    agree();
    startSink();
    telemetry = std::make_unique<TamiroTelemetry>();
    // Opening a folder as a file for writing fails for every user, whereas removed write
    // permission would not stop a test run as root.
    ASSERT_TRUE(QDir().mkpath(logPath()));  // a folder where the file would go
    QSignalSpy spy(telemetry.get(), &TamiroTelemetry::message);
    EXPECT_EQ(telemetry->sendSessionStart(), 0);
    EXPECT_EQ(telemetry->sendSessionEnd(), 1);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(eventually([&] { return sink->arrivalCount() == 2; }));
    // The failed opening must not have cleared the way by removing or replacing what stood at the
    // path.
    EXPECT_TRUE(QFileInfo(logPath()).isDir());
}

// One row of the failure table. The name also goes into the session ids, such as "failing dropped"
// and "next dropped", by which the bodies of one round are told apart from those of all earlier
// rounds.
struct FailureCase {
    SinkAnswer answer;
    const char* name;
    const char* linePrefix;    // of the line that must appear
    const char* lineText;      // a part of it, or null
    int minBodies, maxBodies;  // how often the failing message's body reached the sink
};

TEST_F(TelemetrySender, EachSinkFailureLogsItsLineDropsTheMessageAndTheNextOneGoes) {
    // The pre-connection is used up first, because a message travelling on it would make no
    // handshake of its own, and the rows about certificates need one to fail.
    ASSERT_NO_FATAL_FAILURE(startWithTheFirstMessageDelivered());
    // Qt's connection itself sends a request again, up to three times, when the reply could not
    // be read at all; the sender adds no attempt of its own.
    const FailureCase cases[] = {
        {SinkAnswer::ErrorText, "500 text", "[Telemetry Error] ", "sink refused the message", 1, 1},
        {SinkAnswer::ErrorBinary, "500 binary", "[Telemetry Error] ", "\x01\x02", 1, 1},
        {SinkAnswer::ErrorHuge, "500 huge", "[Telemetry Error] ", "hhhhhhhh", 1, 1},
        // The body's start ends between characters.
        {SinkAnswer::ErrorWide, "500 wide", "[Telemetry Error] ", "h\xc3\xa9\xc3\xa9", 1, 1},
        {SinkAnswer::Malformed, "malformed", "[Telemetry Error] ", nullptr, 1, 4},
        {SinkAnswer::Drop, "dropped", "[Telemetry Error] ", nullptr, 0, 0},
        {SinkAnswer::Untrusted, "untrusted", "[Telemetry Error][SSL] ", nullptr, 0, 0},
        {SinkAnswer::WrongName, "wrong name", "[Telemetry Error][SSL] ", nullptr, 0, 0},
    };
    for (const FailureCase& c : cases) {
        // Without this the wait for the failure line would be met at once by a line of the round
        // before.
        clearDevLines();
        sink->answer(c.answer);
        const std::string failing = std::string("failing ") + c.name, next = std::string("next ") + c.name;
        telemetry->sessionStart().set_session_id(failing);
        telemetry->sendSessionEnd();
        ASSERT_TRUE(eventually([&] { return anyLineStartsWith(c.linePrefix); })) << c.name;
        // Only after the failure line has appeared: switching back earlier could let the failing
        // message be answered as a good one.
        sink->answer(SinkAnswer::Ok);
        telemetry->sessionStart().set_session_id(next);
        telemetry->sendSessionEnd();
        // Counts by session id and not by arrival number, since a row may deliver its failing body
        // never, once or several times.
        auto bodiesOf = [&](const std::string& id) {
            int n = 0;
            for (const SinkArrival& a : sink->arrivals()) n += a.sessionId == id;
            return n;
        };
        // Exactly one body of the next message shows that the failure neither blocked the sender
        // nor made it repeat later messages.
        ASSERT_TRUE(eventually([&] { return bodiesOf(next) == 1; }))
            << c.name << ": " << bodiesOf(next) << " bodies of the next message, " << bodiesOf(failing)
            << " of the failing one, " << sink->handshakes() << " handshakes" << [&] {
                   std::string all;
                   for (const std::string& l : devLines()) all += "\n  " + l;
                   return all;
               }();
        EXPECT_GE(bodiesOf(failing), c.minBodies) << c.name;
        // The malformed row allows 1 + 3 = 4 bodies, the first attempt and Qt's three repeats. In
        // the rows with 0 and 0 the exchange breaks before the sink has read any body.
        EXPECT_LE(bodiesOf(failing), c.maxBodies) << c.name;
        // Rows with a null text check only the prefix, because the wording then comes from the
        // network library and not from the sink's answer.
        if (c.lineText) {
            bool found = false;
            for (const std::string& line : devLines())
                found =
                    found || (line.rfind(c.linePrefix, 0) == 0 && line.find(c.lineText) != std::string::npos);
            EXPECT_TRUE(found) << c.name;
        }
        if (c.answer == SinkAnswer::ErrorWide)
            for (const std::string& line : devLines())
                if (line.find(c.lineText) != std::string::npos) {
                    // Seven bytes: two for the last character, one space, three dots and the
                    // newline. A cut in the middle of the character would leave a lone \xc3 before
                    // the space and fail here.
                    EXPECT_EQ(line.substr(line.size() - 7), "\xc3\xa9 ...\n") << line;
                }
        for (const std::string& line : devLines()) {
            // Covers every line of the round, not just the one awaited. The shorter tag also
            // matches the lines that go on with [SSL].
            EXPECT_EQ(line.rfind("[Telemetry Error]", 0), 0u) << c.name << ": " << line;
            // The huge answer has to be cut to keep within this bound; the other rows must keep it
            // too.
            EXPECT_LE(line.size(), 1023u);
        }
    }
}

// An administrator's address may carry credentials: a failure's line names the address without
// its password.
TEST_F(TelemetrySender, AFailureLineLeavesThePasswordOfTheAddressOut) {
    agree();
    startSink();
    QUrl address(QString::fromStdString(sink->baseUrl()));
    address.setUserName("stats");
    address.setPassword("pa55-T0ken");
    // Replaces the address startSink() has just set, and so must come before the sender is
    // constructed. toEncoded() writes the user name and password into the address.
    qputenv("KESTRIX_TELEMETRY_SERVER", address.toEncoded());
    sink->answer(SinkAnswer::ErrorText);
    telemetry = std::make_unique<TamiroTelemetry>();
    telemetry->sendSessionEnd();
    std::string line;
    // Waits for the text of the sink's answer and not just for the prefix, so the line checked
    // below is the one about the refused upload. The predicate keeps that line for the checks.
    ASSERT_TRUE(eventually([&] {
        for (const std::string& l : devLines())
            if (l.find("sink refused the message") != std::string::npos) line = l;
        return !line.empty();
    }));
    EXPECT_EQ(line.rfind("[Telemetry Error] ", 0), 0u) << line;
    // The user name is expected to stay; only the password is left out.
    EXPECT_NE(line.find("stats@localhost:"), std::string::npos) << line;
    EXPECT_EQ(line.find("pa55-T0ken"), std::string::npos) << line;
    EXPECT_EQ(sink->arrivalCount(), 1u);
}

// The render settings as a scene save sends them: each row of the record from its option by name.
TEST_F(TelemetrySender, TheRenderSettingsRecordReadsItsOptionsByName) {
    // No sink is started: the records are read back from the message signal, so nothing here
    // depends on an upload.
    agree();
    telemetry = std::make_unique<TamiroTelemetry>();
    QSignalSpy spy(telemetry.get(), &TamiroTelemetry::message);
    using RS = morvekgroup::telemetrics::tamiro::RenderSettings;
    using Options = std::map<std::string, QVariant>;
    // A save whose settings read the options from the lists, then the preferences given.
    auto sent = [&](const Options& renderer, const Options& post, const std::function<void(RS&)>& more) {
        // The reader refers to its map without copying it; both maps outlive the fill call below.
        // A name not in the map gives an invalid QVariant, which leaves the row at 0.
        const auto reader = [](const Options& options) {
            return [&options](const char* name) {
                const auto it = options.find(name);
                return it == options.end() ? QVariant() : it->second;
            };
        };
        // Asking for the mutable sub-record creates it. The reference is used only up to
        // sendSceneSave(), which empties the record.
        RS& settings = *telemetry->sceneSave().mutable_settings();
        fillRenderSettingsOptions(reader(renderer), reader(post), settings);
        if (more) more(settings);
        telemetry->sendSceneSave();
        morvekgroup::telemetrics::TelemetricsMessage message;
        // takeLast() removes the signal it reads, so each call of this helper sees the message it
        // has just sent.
        EXPECT_TRUE(message.ParseFromString(spy.takeLast()[1].toByteArray().toStdString()));
        morvekgroup::telemetrics::tamiro::EventSceneSave record;
        // Unpacking fails when the type URL names another message, so this also checks that a
        // scene save was sent.
        EXPECT_TRUE(message.events(0).details().UnpackTo(&record));
        return record.settings();
    };
    // Nothing read: the sub-records are there all the same.
    const RS none = sent({}, {}, nullptr);
    // Reading an absent sub-record would give the same defaults as an empty one; only the has_
    // calls tell them apart.
    EXPECT_TRUE(none.has_post() && none.has_adv() && none.has_mtl_override() && none.has_clouds() &&
                none.has_ao());
    EXPECT_TRUE(none.cam_use_focal_length() == false);

    // Some values test a conversion and not a plain copy: the ambient intensity 0.5 and the
    // caustics value 2 must become switches that are on, and the sampling strategy 7 lies outside
    // its enumeration.
    Options renderer = {{"use_rtxdi", true},
                        {"rtxdi_resampling_mode", 2},
                        {"ambient_intensity", 0.5},
                        {"enable_refl_caustics", 2},
                        {"num_gi_bounces", 4},
                        {"noise_threshold", 0.25},
                        {"light_rect_sampling_strategy", 7},
                        {"mis_mode", 1},
                        {"enable_ao", true},
                        {"mtl_override_use_bump", true},
                        {"env_cloud_shadow_enable", true}};
    const Options post = {
        {"denoiser_duration", 0.0}, {"strength", 0.75}, {"iterations", 3}, {"apply_filmic", true}};
    // Writes into adv and post, which the options have already partly filled, so the checks below
    // show that both sources end up in the same sub-records.
    const auto preferences = [](RS& r) {
        r.set_cam_use_focal_length(true);
        r.mutable_adv()->set_dof_polygonal(true);
        r.mutable_post()->set_denoiser_switch_samples(12);
    };
    const RS s = sent(renderer, post, preferences);
    EXPECT_TRUE(s.rtxdi_on());
    EXPECT_EQ(s.rtxdi_resampling_mode(), 2u);
    EXPECT_TRUE(s.lights_ambient_on());
    EXPECT_TRUE(s.render_reflective_caustics());
    EXPECT_EQ(s.render_bounces_gi(), 4u);
    EXPECT_NEAR(s.render_noise_threshold(), 0.25f, 1e-6f);
    EXPECT_EQ(s.adv().area_sampling(), RS::AdvancedSettings::AREA) << "out of range";
    // The option's number becomes an enumeration value: mis_mode 1 has to read back as DIRECT.
    EXPECT_EQ(s.adv().mis_mode(), RS::AdvancedSettings::DIRECT);
    EXPECT_TRUE(s.adv().dof_polygonal());
    EXPECT_TRUE(s.ao().on());
    EXPECT_TRUE(s.mtl_override().use_bump());
    EXPECT_TRUE(s.clouds().ground_shadow_on());
    EXPECT_TRUE(s.cam_use_focal_length());
    EXPECT_FALSE(s.post().denoiser_on()) << "a duration of 0";
    EXPECT_NEAR(s.post().denoiser_strength(), 0.75f, 1e-6f);
    EXPECT_EQ(s.post().denoiser_iterations(), 3u);
    EXPECT_TRUE(s.post().filmic_tonemap_on());
    EXPECT_EQ(s.post().denoiser_switch_samples(), 12u);
    // The resampling mode goes only with RTXDI on.
    renderer["use_rtxdi"] = false;
    // The option still holds 2 here, so the 0 comes from the switch being off and not from a
    // missing value.
    EXPECT_EQ(sent(renderer, post, preferences).rtxdi_resampling_mode(), 0u);
    // A sent save leaves its record empty for the next.
    EXPECT_FALSE(telemetry->sceneSave().has_settings());
}

// A plain-HTTP statistics server on loopback: answers every request 200 and notes each
// connection that opens with a TLS handshake instead.
class PlainHttpSink : public QTcpServer {
public:
    // Lives in the test's thread, so its slots run only while eventually() turns the event loop.
    // That is why the counters need no lock, and why a test that blocked without waiting would get
    // no answers.
    PlainHttpSink() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // A request may come in several pieces, and a kept-alive connection carries more
                // than one. The buffer holds the unread rest between signals and is freed with the
                // connection that captures it.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    QByteArray& seen = *buffer;
                    seen += socket->readAll();
                    if (seen.startsWith('\x16')) {  // a TLS record: a handshake
                        ++tlsHandshakes;
                        socket->abort();
                        return;
                    }
                    // Runs once for each complete request in the buffer and stops when no blank
                    // line ending a head is left.
                    for (int end; (end = seen.indexOf("\r\n\r\n")) >= 0;) {
                        const QByteArray head = seen.left(end);
                        // Header names ignore case, so the search uses a lower-cased copy. The
                        // position fits the original head too, and the value begins 15 characters
                        // on, the length of "content-length:".
                        const int at = head.toLower().indexOf("content-length:");
                        const int length =
                            at < 0 ? 0 : head.mid(at + 15).split('\r').front().trimmed().toInt();
                        // The body is not complete yet: the bytes stay in the buffer and the next
                        // readyRead starts over with the same head. The 4 is the blank line's
                        // \r\n\r\n.
                        if (seen.size() < end + 4 + length) return;
                        requestLines.push_back(head.split('\r').front().toStdString());
                        // The whole request goes, body included, so a following one starts at the
                        // front of the buffer.
                        seen.remove(0, end + 4 + length);
                        // Out at once: the test's thread may block next, ending the sender.
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                        socket->flush();
                    }
                });
            }
        });
        // No port is given, so the system picks a free one, which baseUrl() reads back; the test
        // checks isListening() before using it.
        listen(QHostAddress::LocalHost);
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(serverPort()); }

    int tlsHandshakes = 0;
    std::vector<std::string> requestLines;
};

// An address that starts with "http://" is connected without TLS, its pre-connection included.
TEST_F(TelemetrySender, APlainHttpAddressIsUploadedToWithoutAnyHandshake) {
    agree();
    PlainHttpSink plain;
    ASSERT_TRUE(plain.isListening());
    qputenv("KESTRIX_TELEMETRY_SERVER", QByteArray::fromStdString(plain.baseUrl()));
    telemetry = std::make_unique<TamiroTelemetry>();
    // Two uploads one after the other: the pre-connection has long been tried by the second.
    telemetry->sendSessionStart();
    ASSERT_TRUE(eventually([&] { return plain.requestLines.size() == 1; }));
    telemetry->sendSessionEnd();
    ASSERT_TRUE(eventually([&] { return plain.requestLines.size() == 2; }));
    // Ending the sender first means that nothing can still be on its way when the final counts are
    // compared.
    telemetry.reset();
    EXPECT_EQ(plain.requestLines, (std::vector<std::string>(2, "POST /sink HTTP/1.1")));
    EXPECT_EQ(plain.tlsHandshakes, 0);
    // The sender logs at this level when an upload fails, so any line at all counts as a failure
    // here and is shown in full.
    for (const std::string& line : devLines()) ADD_FAILURE() << line;
}

TEST_F(TelemetrySender, AStalledUploadAtTheEndIsAbandonedSilently) {
    ASSERT_NO_FATAL_FAILURE(startWithTheFirstMessageDelivered());
    sink->answer(SinkAnswer::Stall);
    telemetry->sendSessionEnd();
    // The first message and the stalled one make 2. Waiting for the second ensures that an upload
    // really is in flight when the sender ends.
    ASSERT_TRUE(eventually([&] { return sink->arrivalCount() == 2; }));
    clearDevLines();
    // The destructor gives uploads in flight up to kUploadEndMs, 1000 ms, and then the worker's
    // thread up to kWorkerEndMs, so this returns although the sink never answers.
    telemetry.reset();
    // The request was aborted, not left to run out, and said nothing.
    EXPECT_TRUE(eventually([&] { return sink->connectionsClosedByPeer() >= 1; }));
    EXPECT_TRUE(devLines().empty()) << devLines().front();
}

}  // namespace
}  // namespace kestrix
