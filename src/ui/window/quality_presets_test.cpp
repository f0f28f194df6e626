// The render-quality presets: the documents and their bad forms, the download from a loopback
// HTTP server and an HTTPS one whose certificate authority the test makes (good documents,
// errors, bodies that are not JSON, slowness, dropped connections), and the window's preset
// switching on the real core.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "platform/os/scoped_env_for_tests.h"
#include "platform/os/testdata/fixture_server.h"
#include "platform/os/user_folders.h"
#include "sdkutils/log/log.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"
#include "src/ui/samples/home_log_capture_test.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/window/render_quality_presets.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/testdata/window_on_core.h"

namespace kestrix {
namespace {

// A file that cannot be opened reads as no bytes, the same as an empty one. Where a test has to
// know that a file is absent, it asks QFile::exists() instead.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// The ASSERT leaves this helper only: after a failed open the calling test is marked failed but
// runs on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each member serves a case: 3.7 for an integer option is cut to 3, the null in Medium leaves its
// option alone, and Ultra is absent on purpose for the tests of a missing preset. The cache is
// compared with these bytes exactly, line break and indentation included.
const QByteArray kGoodDocument = R"({"Low": {"num_gi_bounces": 1, "enable_coat": 0},
    "High": {"num_gi_bounces": 3.7, "enable_gi": 0}, "Medium": {"num_gi_bounces": null}})";

// A one-request-at-a-time HTTP server on the loopback interface, plain or over TLS, whose
// answer the test chooses.
class PresetsServer : public QTcpServer {
public:
    // Answer replies at once, Slow after delayMs, and Drop closes the connection without sending a
    // byte.
    enum Mode { Answer, Slow, Drop };
    Mode mode = Answer;
    int status = 200;
    QByteArray body = kGoodDocument;
    int delayMs = 0;
    // Counts the dropped requests too. The switching tests read it to prove that a cached document
    // caused no download, or that a second download did not go out.
    int requests = 0;
    QByteArray lastRequest;
    QSslCertificate certificate;
    // Chooses the protocol as well: while it is null the server speaks plain HTTP, otherwise TLS,
    // and address() changes its scheme to match.
    QSslKey key;

    // Meaningful only after listen(), which lets the system pick a free port; until then
    // serverPort() is 0.
    QString address() const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(key.isNull() ? "http" : "https").arg(serverPort());
    }

protected:
    // Takes the descriptor itself so that one class can serve both protocols; a QSslSocket hands
    // over decrypted bytes through the same readyRead and readAll, so the handler below does not
    // differ. The server has no thread of its own: it gets to answer because download() runs
    // events while it waits.
    void incomingConnection(qintptr handle) override {
        QTcpSocket* socket = nullptr;
        if (key.isNull()) {
            // Owned by the server, so a socket stays until the server goes, even after its
            // connection has closed.
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(handle);
        } else {
            auto* tls = new QSslSocket(this);
            tls->setSocketDescriptor(handle);
            // The certificate and the key have to be set before the handshake starts.
            tls->setLocalCertificate(certificate);
            tls->setPrivateKey(key);
            tls->startServerEncryption();
            socket = tls;
        }
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            lastRequest += socket->readAll();
            if (!lastRequest.contains("\r\n\r\n")) return;
            ++requests;
            if (mode == Drop) {
                socket->abort();
                return;
            }
            // The status and the body are read when the answer is written, not when the request
            // came in, so with Slow a test that changes them in between changes the answer.
            auto answer = [this, socket] {
                const QByteArray reason = status == 200 ? "OK" : "Error";
                socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                              "\r\nContent-Length: " + QByteArray::number(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body);
                // Closes after the written bytes have gone out, unlike the abort() of Drop, which
                // discards them.
                socket->disconnectFromHost();
            };
            // The socket is the timer's context, so a pending answer is dropped together with its
            // socket.
            if (mode == Slow)
                QTimer::singleShot(delayMs, socket, answer);
            else
                answer();
        });
    }
};

// Runs the presets against a temporary folder, a local server and a bare option list, with no
// window or renderer core. Each test gets new ones, so the cache and the Custom document are
// absent at its start.
class QualityPresets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Set before anything is downloaded or saved, which keeps the tests out of the user's own
        // data folder.
        presets.setFolder(folder.path());
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        presets.setServer(server.address());
    }
    nebx::Property* option(const char* name) { return options.list->findProperty(name); }

    QTemporaryDir folder;
    RenderQualityPresets presets;
    PresetsServer server;
    // Has to stay above options, which is built from it: members are initialized in the order of
    // declaration and destroyed in reverse.
    nebx::PropertyDescriptionsManager descriptions;
    nebx::RendererOptions options{descriptions};
};

// A document counts as usable when it is a JSON object with at least one of the built-in presets;
// Custom alone is not enough, as the user's preset lives in a document of its own. For addresses,
// plain http is kept for the loopback hosts and turned into https for others, a path is kept, a
// trailing slash is not doubled, and schemes other than http, https and file are refused.
TEST(QualityPresetRules, UsableDocumentsAndAddresses) {
    const struct {
        const char* body;
        bool usable;
    } bodies[] = {{R"({"Low": {}})", true},
                  {R"({"Ultra": {"enable_gi": 1}})", true},
                  {"{}", false},
                  {R"({"Custom": {}})", false},
                  {"[1, 2]", false},
                  {"<html>Service unavailable</html>", false},
                  {"", false},
                  {R"({"Low": {"enable_gi": )", false}};
    for (const auto& b : bodies) EXPECT_EQ(isUsablePresetsDocument(QByteArray(b.body)), b.usable) << b.body;

    RenderQualityPresets p;
    const struct {
        const char* server;
        const char* url;  // empty: refused
    } servers[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/kestrix/render_quality_presets.json"},
        {"http://localhost/", "http://localhost/kestrix/render_quality_presets.json"},
        {"http://presets.example.com", "https://presets.example.com/kestrix/render_quality_presets.json"},
        {"https://presets.example.com/base",
         "https://presets.example.com/base/kestrix/render_quality_presets.json"},
        {"file:///opt/kestrix/quality", "file:///opt/kestrix/quality/kestrix/render_quality_presets.json"},
        {"ftp://presets.example.com", ""},
        {"javascript:alert(1)", ""},
        {"not a url at all", ""},
    };
    for (const auto& s : servers) {
        p.setServer(QString::fromLatin1(s.server));
        EXPECT_EQ(p.documentUrl().toString(), QString::fromLatin1(s.url)) << s.server;
    }
    // With no server set, the document is looked for in a local folder, not on the network.
    p.setServer(QString());
    EXPECT_TRUE(p.documentUrl().isLocalFile());
    EXPECT_TRUE(
        p.documentUrl().toLocalFile().endsWith("/quality_presets/kestrix/render_quality_presets.json"));
}

TEST_F(QualityPresets, AGoodDocumentReplacesTheCacheAndBadAnswersKeepIt) {
    // A good document is cached first, so that each bad answer below has something to spoil.
    ASSERT_TRUE(presets.download(5000));
    EXPECT_EQ(readAll(presets.presetsPath()), kGoodDocument);
    EXPECT_TRUE(server.lastRequest.startsWith("GET /kestrix/render_quality_presets.json HTTP/1.1"));

    // The last two rows carry usable documents: only the dropped connection and the time-out can
    // be the reason for refusing them.
    const struct {
        PresetsServer::Mode mode;
        int status;
        QByteArray body;
        const char* what;
    } bad[] = {
        {PresetsServer::Answer, 404, "not found", "an error status"},
        {PresetsServer::Answer, 200, "<html><body>Maintenance</body></html>",
         "an HTML page served with success"},
        {PresetsServer::Answer, 200, "", "an empty body"},
        {PresetsServer::Answer, 200, R"({"Low": {"num_gi)", "a truncated document"},
        {PresetsServer::Answer, 200, "[]", "an array"},
        {PresetsServer::Drop, 200, kGoodDocument, "a dropped connection"},
        {PresetsServer::Slow, 200, R"({"Low": {}})", "an answer after the time-out"},
    };
    for (const auto& b : bad) {
        server.mode = b.mode;
        server.status = b.status;
        server.body = b.body;
        // Set for every row but read in Slow mode only, where 1500 ms lies well past the 300 ms
        // that download() is given.
        server.delayMs = 1500;
        EXPECT_FALSE(presets.download(300)) << b.what;
        EXPECT_EQ(readAll(presets.presetsPath()), kGoodDocument) << b.what;
    }
    // Slow but within the wait.
    server.mode = PresetsServer::Slow;
    // Now 100 ms against a wait of 3000. The body differs from kGoodDocument, so the comparison
    // below shows that the cache was really replaced.
    server.delayMs = 100;
    server.body = R"({"Ultra": {}})";
    EXPECT_TRUE(presets.download(3000));
    EXPECT_EQ(readAll(presets.presetsPath()), QByteArray(R"({"Ultra": {}})"));
}

// Where the cache cannot be written, the log names the file and the system's reason.
TEST_F(QualityPresets, ACacheThatCannotBeWrittenIsNamedWithItsReason) {
    // A plain file stands where a parent folder is needed, so creating the cache fails with "Not a
    // directory". Unlike a folder without write permission, this also stops a test run as root.
    QFile blocker(folder.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    presets.setFolder(blocker.fileName() + QStringLiteral("/presets"));
    const LogHandler previous = setLogHandler({collectLog, nullptr});
    // The collected lines outlive one test, so they are emptied to let logged() see this
    // download's alone.
    logLines.clear();
    EXPECT_FALSE(presets.download(5000));
    // Put back before the check of the log; the EXPECT above does not end the test, so this line
    // is reached when it fails too.
    setLogHandler(previous);
    EXPECT_TRUE(logged("Failed to write the render quality presets to " +
                       presets.presetsPath().toStdString() + " (Not a directory)"))
        << (logLines.empty() ? std::string() : logLines.back());
}

// The cache stays in the per-user data folder however HOME is set.
TEST(QualityPresetRules, TheDefaultFolderIsThePerUserDataFolder) {
    // By the XDG convention this variable names the data folder directly and would hide the effect
    // of HOME.
    const kxos::ScopedEnv data("XDG_DATA_HOME", nullptr);
    // The cast gives the three elements one type; a bare nullptr would keep the list's type from
    // being deduced.
    for (const char* home : {"relative/home", "", static_cast<const char*>(nullptr)}) {
        const kxos::ScopedEnv scoped("HOME", home);
        // Made inside the loop, after HOME has changed, so that the default folder is worked out
        // under the value being tried.
        const RenderQualityPresets presets;
        EXPECT_EQ(presets.presetsPath().toStdString(),
                  kxos::localAppDataFolder() + "/Morvek Group/Kestrix/render_quality_presets.json")
            << (home ? home : "(unset)");
        // A relative HOME taken as it stands would put the cache under whatever the current
        // directory is.
        EXPECT_TRUE(presets.presetsPath().startsWith('/')) << (home ? home : "(unset)");
    }
}

// An answer far past the limit is given up while it arrives, whether it says its length, is
// chunked or never ends, and even when it would be a usable document: held until its end (or
// the wait's end), it grew in memory without bound.
TEST_F(QualityPresets, AnAnswerPastTheLimitIsGivenUpWhileItArrives) {
    // Caches the document that must survive all the cases below.
    ASSERT_TRUE(presets.download(5000));
    const LogHandler previous = setLogHandler({collectLog, nullptr});
    kxtest::FixtureServer generated;
    ASSERT_TRUE(generated.start());
    // The -1 marks the one case served by the test's own PresetsServer; the others come from the
    // generating server, each under the path that download() asks for.
    std::vector<kxtest::OversizedAnswer> cases = {{"a usable document padded to 2 MB", -1, false}};
    cases.insert(cases.end(), kxtest::oversizedAnswers().begin(), kxtest::oversizedAnswers().end());
    for (const kxtest::OversizedAnswer& c : cases) {
        logLines.clear();
        if (c.bytes < 0) {
            // From the test's own server, which serves a usable document.
            server.body = R"({"Low": {}, "padding": ")" + QByteArray(2 << 20, 'x') + "\"}";
            // Shows that nothing but its size speaks against this body: 2 << 20 is 2097152 padding
            // bytes, twice the limit of 1048576.
            ASSERT_TRUE(isUsablePresetsDocument(server.body));
            presets.setServer(server.address());
        } else {
            generated.set("/kestrix/render_quality_presets.json", kxtest::oversizedJson(c));
            presets.setServer(QString::fromStdString(generated.baseUrl()));
        }
        EXPECT_FALSE(presets.download(5000)) << c.name;
        EXPECT_EQ(readAll(presets.presetsPath()), kGoodDocument) << c.name;
        EXPECT_TRUE(logged("are larger than 1048576 bytes; the cached copy stays.")) << c.name;
        // Tells a refusal for size from one for time. An answer without an end would also fail
        // once the 5000 ms were over, but with this message.
        EXPECT_FALSE(logged("did not arrive within")) << c.name;
    }
    setLogHandler(previous);
}

TEST_F(QualityPresets, TheDocumentBesideTheProgramServesAllFourPresets) {
    // A file address goes through the same download() and ends in the same cache;
    // /kestrix/render_quality_presets.json is added to the folder as it is to a server.
    presets.setServer(QUrl::fromLocalFile(KESTRIX_PRESETS_FOLDER).toString());
    ASSERT_TRUE(presets.download(5000));
    QString error;
    for (const char* name : {"Low", "Medium", "High", "Ultra"}) {
        EXPECT_TRUE(presets.apply(name, false, *options.list, error)) << name;
        EXPECT_TRUE(option("num_gi_bounces")->isModified()) << name;
    }
    // The last applied, "Ultra", within the options' ranges.
    EXPECT_EQ(option("num_gi_bounces")->getInt(), 4);
    EXPECT_EQ(option("num_total_bounces")->getInt(), 15);
    EXPECT_EQ(option("num_refr_bounces")->getInt(), 12);
}

// The timer fires about 50 ms into a wait of at least 200, so the inner call comes while the outer
// one is still running. It has to return false without sending a request, and the outer one has to
// finish as if alone.
TEST_F(QualityPresets, ADownloadAskedForDuringTheWaitDoesNotRun) {
    server.mode = PresetsServer::Slow;
    server.delayMs = 200;
    // Starts as true, so the test also fails if the timer never fires.
    bool nested = true;
    QTimer::singleShot(50, [&] { nested = presets.download(1000); });
    EXPECT_TRUE(presets.download(3000));
    EXPECT_FALSE(nested);
    EXPECT_EQ(server.requests, 1);
}

TEST_F(QualityPresets, AnHttpsServerWithTheTestsCertificateAuthority) {
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS library";
    const QString dir = folder.path();
    // True only if the program ran to its end within 30 seconds and reported success; a missing
    // openssl therefore fails the ASSERT that called it.
    auto openssl = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    writeAll(dir + "/san.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // The three commands depend on their order: the authority's key and certificate, then the
    // server's key and request, then the request signed with the authority's files and given the
    // names in san.cnf.
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
                         "ca.pem", "-days", "2", "-subj", "/CN=Kestrix test CA"}));
    ASSERT_TRUE(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                         "server.csr", "-subj", "/CN=127.0.0.1"}));
    ASSERT_TRUE(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                         "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.cnf"}));
    // A second server beside the fixture's plain one. Its key must be set before address() is
    // called, or the scheme would be http.
    PresetsServer tls;
    tls.certificate = QSslCertificate(readAll(dir + "/server.pem"));
    tls.key = QSslKey(readAll(dir + "/server.key"), QSsl::Rsa);
    ASSERT_FALSE(tls.certificate.isNull());
    ASSERT_FALSE(tls.key.isNull());
    ASSERT_TRUE(tls.listen(QHostAddress::LocalHost));
    presets.setServer(tls.address());

    // Not trusted yet: the certificate authority is unknown, nothing is cached.
    EXPECT_FALSE(presets.download(5000));
    EXPECT_FALSE(QFile::exists(presets.presetsPath()));

    // The default configuration belongs to the whole process, so the old one is put back at the
    // end. Between the two changes there are only EXPECTs, which do not leave the test early.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusted = saved;
    trusted.addCaCertificates(QSslCertificate::fromData(readAll(dir + "/ca.pem")));
    QSslConfiguration::setDefaultConfiguration(trusted);
    EXPECT_TRUE(presets.download(5000));
    EXPECT_EQ(readAll(presets.presetsPath()), kGoodDocument);
    // A trusted connection does not make up for a bad body: the cache is kept, as over plain HTTP.
    tls.body = "not json";
    EXPECT_FALSE(presets.download(5000));
    EXPECT_EQ(readAll(presets.presetsPath()), kGoodDocument);
    QSslConfiguration::setDefaultConfiguration(saved);
}

// The cache file is written directly, with no download, and apply() reads it anew on each call,
// which lets the test swap the document between calls.
TEST_F(QualityPresets, ApplyingConvertsValuesAndRefusesDocumentsThatAreNotObjects) {
    writeAll(presets.presetsPath(), kGoodDocument);
    QString error;
    EXPECT_TRUE(presets.apply("High", false, *options.list, error));
    EXPECT_EQ(option("num_gi_bounces")->getInt(), 3);  // 3.7 truncated
    EXPECT_FALSE(option("enable_gi")->getBool());
    EXPECT_TRUE(option("num_gi_bounces")->isModified());
    // A null member leaves its option; a missing preset applies nothing.
    EXPECT_TRUE(presets.apply("Medium", false, *options.list, error));
    // Still the 3 that High left behind.
    EXPECT_EQ(option("num_gi_bounces")->getInt(), 3);
    // Ultra is not in the document, yet the result is true: a missing preset is not an error. That
    // is why onRenderQualityPresetChange() does not download again for one.
    EXPECT_TRUE(presets.apply("Ultra", false, *options.list, error));
    EXPECT_EQ(option("num_gi_bounces")->getInt(), 3);

    // Three ways to fail, each with a message of its own: valid JSON that is not an object, JSON
    // cut short, and no file.
    writeAll(presets.presetsPath(), "[{\"Low\": {}}]");
    EXPECT_FALSE(presets.apply("Low", false, *options.list, error));
    EXPECT_TRUE(error.contains("does not hold a JSON object")) << error.toStdString();
    writeAll(presets.presetsPath(), "{\"Low\": ");
    EXPECT_FALSE(presets.apply("Low", false, *options.list, error));
    EXPECT_TRUE(error.contains("Failed to parse JSON file")) << error.toStdString();
    QFile::remove(presets.presetsPath());
    EXPECT_FALSE(presets.apply("Low", false, *options.list, error));
    EXPECT_TRUE(error.contains("Failed to open file")) << error.toStdString();
}

TEST_F(QualityPresets, TheCustomDocumentKeepsTheQualityOptionsOnly) {
    // Missing: created as "{}", and nothing more while Custom is not current.
    ASSERT_TRUE(presets.saveCustom(options.list, false));
    EXPECT_EQ(readAll(presets.customPath()), QByteArray("{}"));
    option("enable_coat")->setValue(nebx::Variant(false));
    option("num_gi_bounces")->setValue(nebx::Variant(int32_t(3)));
    option("noise_threshold")->setValue(nebx::Variant(0.5f));  // not a quality option
    for (nebx::Property* p : {option("enable_coat"), option("num_gi_bounces"), option("noise_threshold")})
        p->setFlags(p->flags() | nebx::Property::PropModified);
    // The stored document has a foreign member, which must survive, and an outdated enable_refr of
    // 0, which must give way to the option's present value of 1.
    writeAll(presets.customPath(), R"({"Other": {"kept": 1}, "Custom": {"enable_refr": 0}})");
    ASSERT_TRUE(presets.saveCustom(options.list, true));
    const QByteArray text = readAll(presets.customPath());
    EXPECT_TRUE(text.contains("\"Other\"")) << text.constData();
    EXPECT_TRUE(text.contains("\"enable_coat\": 0")) << text.constData();
    EXPECT_TRUE(text.contains("\"num_gi_bounces\": 3")) << text.constData();
    // The renderer's options are all marked always-saved, so every quality option is written
    // with its present value (the old member's values go); other options never are.
    EXPECT_TRUE(text.contains("\"enable_refr\": 1")) << text.constData();
    EXPECT_FALSE(text.contains("noise_threshold")) << text.constData();
}

// The old text is kept before a new document is written, so a user's damaged presets can still be
// recovered from lastBackup().
TEST_F(QualityPresets, AnUnreadableCustomDocumentIsKeptAside) {
    writeAll(presets.customPath(), "{\"Custom\": {\"enable_gi\": 0,");
    ASSERT_TRUE(presets.saveCustom(options.list, true));
    ASSERT_FALSE(presets.lastBackup().isEmpty());
    EXPECT_EQ(readAll(presets.lastBackup()), QByteArray("{\"Custom\": {\"enable_gi\": 0,"));
    EXPECT_TRUE(readAll(presets.customPath()).startsWith("{"));
    // A second broken document does not overwrite the first one kept.
    writeAll(presets.customPath(), "broken again");
    // Noted before the next save, after which lastBackup() names the newer copy.
    const QString first = presets.lastBackup();
    ASSERT_TRUE(presets.saveCustom(options.list, true));
    EXPECT_NE(presets.lastBackup(), first);
    EXPECT_EQ(readAll(first), QByteArray("{\"Custom\": {\"enable_gi\": 0,"));
    EXPECT_EQ(readAll(presets.lastBackup()), QByteArray("broken again"));
}

// ---- The window's switching, on the real core

class PresetSwitching : public testing::WindowOnCore {
protected:
    // Called by each test, not by SetUp(). The panel exists once startWindow() has run, and the
    // folder is redirected before any switch can write to the user's own.
    void start() {
        ASSERT_TRUE(folder.isValid());
        startWindow();
        window->panels().renderSettingsPanel->qualityPresets().setFolder(folder.path());
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        window->panels().renderSettingsPanel->qualityPresets().setServer(server.address());
        // Needed besides the call above: downloadRenderQualityPresets() takes the address from the
        // preferences again before each download and would otherwise replace the test's server.
        app->appProps()->setQualityPresetsServer(server.address());
    }
    nebx::Property* option(const char* name) { return app->core()->rendererOptionList()->findProperty(name); }
    QTemporaryDir folder;
    PresetsServer server;
};

// The window starts on Custom, number 4. The test then walks through 2 (High), 3 (Ultra), back to
// 4 and on to 0 (Low), checking the options, the files and the signal along the way.
TEST_F(PresetSwitching, SwitchingPresetsFromTheSlider) {
    start();
    QSignalSpy changed(window, &TamiroQMainWindow::qualityPresetChanged);
    RenderQualityPresets& presets = window->panels().renderSettingsPanel->qualityPresets();
    // The same preset again: no file, no signal.
    window->onRenderQualityPresetChange(4);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(QFile::exists(presets.customPath()));

    // Leaving Custom saves it first; the missing cache is downloaded once.
    ASSERT_TRUE(app->core()->setRendererOption("enable_coat", false));
    option("enable_coat")->setFlags(option("enable_coat")->flags() | nebx::Property::PropModified);
    // Moves the real slider with its signals on, so the change arrives the way a user's does:
    // Custom is saved, apply() finds no cache, the document is downloaded, and High is applied
    // with 3.7 cut to 3.
    window->settingsPopups()->qualitySlider->slider()->setValue(2);
    EXPECT_EQ(window->panels().renderSettingsPanel->currentQualityPreset(), 2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toInt(), 2);
    EXPECT_TRUE(readAll(presets.customPath()).contains("\"enable_coat\": 0"));
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(option("num_gi_bounces")->getInt(), 3);
    EXPECT_FALSE(option("enable_gi")->getBool());

    // A preset the document lacks applies nothing, but the slider and the signal move.
    window->onRenderQualityPresetChange(3);
    EXPECT_EQ(window->settingsPopups()->qualitySlider->slider()->value(), 3);
    EXPECT_EQ(changed.last().at(0).toInt(), 3);
    // High's value, as Ultra brought none of its own.
    EXPECT_EQ(option("num_gi_bounces")->getInt(), 3);

    // Back to Custom: its values come back; saving a scene's settings meanwhile under another
    // preset leaves the Custom document alone.
    window->onRenderQualityPresetChange(4);
    EXPECT_FALSE(option("enable_coat")->getBool());
    window->onRenderQualityPresetChange(0);
    // Read after the switch to Low, because leaving Custom has just written the document again.
    const QByteArray custom = readAll(presets.customPath());
    window->panels().renderSettingsPanel->saveCustomRenderQualityPreset();
    EXPECT_EQ(readAll(presets.customPath()), custom);
    // Outside 0 to 4: nothing.
    const int before = changed.count();
    window->onRenderQualityPresetChange(9);
    EXPECT_EQ(window->panels().renderSettingsPanel->currentQualityPreset(), 0);
    EXPECT_EQ(changed.count(), before);
}

TEST_F(PresetSwitching, ChoosingCustomWithoutItsDocumentCreatesItAndKeepsTheValues) {
    start();
    // Leaves Custom without saving or applying anything. A real switch away from it would already
    // have written the document whose absence is tested here.
    window->panels().renderSettingsPanel->showRenderQualityPreset(1);
    ASSERT_TRUE(app->core()->setRendererOption("num_refl_bounces", 5));
    // The first apply() fails for want of a file, saveCustom() creates "{}", and the second finds
    // no Custom member in it, so the 5 set above stays.
    window->onRenderQualityPresetChange(4);
    EXPECT_EQ(readAll(window->panels().renderSettingsPanel->qualityPresets().customPath()), QByteArray("{}"));
    EXPECT_EQ(option("num_refl_bounces")->getInt(), 5);
    EXPECT_EQ(window->panels().renderSettingsPanel->currentQualityPreset(), 4);
}

TEST_F(PresetSwitching, AnOfflineJobsPresetGoesThroughTheWindow) {
    start();
    // With the cache already in place the first apply() succeeds, so the server is not asked.
    writeAll(window->panels().renderSettingsPanel->qualityPresets().presetsPath(), kGoodDocument);
    app->mainWindow()->applyQualityPreset(0);
    EXPECT_EQ(app->mainWindow()->renderQualityPreset(), 0);
    EXPECT_EQ(option("num_gi_bounces")->getInt(), 1);
    EXPECT_EQ(server.requests, 0);
}

TEST_F(PresetSwitching, AChangeAskedForDuringADownloadIsIgnored) {
    start();
    server.mode = PresetsServer::Slow;
    server.delayMs = 300;
    QSignalSpy changed(window, &TamiroQMainWindow::qualityPresetChanged);
    // Fires during the 300 ms that the server holds its answer, while the switch to 2 is still in
    // progress.
    QTimer::singleShot(50, window, [this] { window->onRenderQualityPresetChange(1); });
    window->onRenderQualityPresetChange(2);  // no cache yet: downloads, waiting
    EXPECT_EQ(window->panels().renderSettingsPanel->currentQualityPreset(), 2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
    // Medium's null would leave this 3 as well, so the proof that the change to 1 was ignored is
    // the current preset and the single signal.
    EXPECT_EQ(option("num_gi_bounces")->getInt(), 3);
    EXPECT_EQ(server.requests, 1);
}

}  // namespace
}  // namespace kestrix
