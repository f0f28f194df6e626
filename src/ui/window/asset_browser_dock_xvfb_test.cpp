// The asset-browser dock of the real window on a real X server, over a page of our own served
// from loopback over HTTPS with a certificate the test makes: the local certificate is accepted,
// a link asking for a new window stays in the dock, one to an outside host goes to the system's
// browser, and clicking into the page pauses rendering until the focus leaves it. An import the
// service answers slowly keeps the window's events running, its wait window cancels it, and a
// service that is down or too slow is named in the failure's box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <csignal>
#include <memory>

#include "src/app/astrel_client.h"
#include "src/astrel/astrel_client_impl.h"
#include "src/astrel/testdata/asset_service_for_tests.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/ui/window/asset_browser_dock.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/status_area.h"
#include "src/ui/web_view/tamiro_web_engine_view.h"
#include "src/ui/window/astrel_browser_view.h"
#include "src/ui/window/home_screen_link.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/viewport_frame.h"
#include "src/app/testdata/online_astrel_client.h"

namespace kestrix {
namespace {

// HTTPS pages on an ephemeral loopback port, with a self-signed certificate made for the test.
class SecurePages : public QTcpServer {
public:
    explicit SecurePages(const QString& folder) {
        const QString key = folder + "/key.pem", cert = folder + "/cert.pem";
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                  cert, "-days", "1", "-subj", "/CN=127.0.0.1"});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) return;
        QFile k(key), c(cert);
        if (!k.open(QIODevice::ReadOnly) || !c.open(QIODevice::ReadOnly)) return;
        m_key = QSslKey(k.readAll(), QSsl::Rsa);
        m_cert = QSslCertificate(c.readAll());
        if (!m_key.isNull() && !m_cert.isNull()) listen(QHostAddress::LocalHost, 0);
    }
    QUrl page(const QString& path) const {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }
    QString outside = "https://assets.example.invalid/offer";

protected:
    void incomingConnection(qintptr handle) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_cert);
        socket->setPrivateKey(m_key);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            m_request += socket->readAll();
            if (!m_request.contains("\r\n\r\n")) return;
            const QByteArray path = m_request.split(' ').value(1);
            m_request.clear();
            QByteArray body;
            if (path == "/") {
                // Two big links that ask for new windows, and a field to click into.
                body =
                    "<html><head><title>home</title></head><body style='margin:0'>"
                    "<a id='local' href='/second' target='_blank' style='display:block;height:80px;"
                    "font-size:40px'>local</a>"
                    "<a id='outside' href='" +
                    outside.toUtf8() +
                    "' target='_blank' style='display:block;"
                    "height:80px;font-size:40px'>outside</a>"
                    "<input id='field' style='display:block;height:60px;width:300px'></body></html>";
            } else {
                body = "<html><head><title>second</title></head><body>second</body></html>";
            }
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    QSslKey m_key;
    QSslCertificate m_cert;
    QByteArray m_request;
};

class PageAstrel : public testing::OnlineAstrelClient {
public:
    explicit PageAstrel(QUrl url) : m_url(std::move(url)) {}
    QString secureBrowserUrl() override { return m_url.toString(); }

private:
    QUrl m_url;
};

class AssetDockOnX : public testing::WindowOnCore {
protected:
    void TearDown() override {
        AssetBrowserDock::createView = nullptr;
        WindowOnCore::TearDown();
    }
    // The window on the client, its asset browser asked for; realCore: on the real renderer, into
    // whose scene an import loads.
    void open(std::shared_ptr<AstrelClient> client, bool realCore = false) {
        app = std::make_unique<TamiroApp>(windowServices({.realCore = realCore}));
        app->assetLibrary().setClient(std::move(client));
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
        ASSERT_TRUE(window);
        ASSERT_NO_FATAL_FAILURE(showAt(1300, 800));
        // Start-up showed the home window and gave it the focus; the main window takes over.
        window->homeLink().closeHomeWindow();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        installAstrelBrowserView();
        testing::recordedBoxes().clear();
        window->menuBar()->astrelBrowserAction()->trigger();
    }
    // Clicks the page at a point of its content and waits a little for the engine.
    static void click(QWebEngineView* view, QPoint at) {
        QWidget* content = view->focusProxy() ? view->focusProxy() : view;
        QTest::mouseClick(content, Qt::LeftButton, {}, at);
        QTest::qWait(300);
    }
};

bool waitFor(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (done()) return true;
        QTest::qWait(50);
    }
    return done();
}

TEST_F(AssetDockOnX, TheLocalPageLoadsNewWindowLinksStayOrLeaveAndFocusPausesRendering) {
    QTemporaryDir folder;
    SecurePages pages(folder.path());
    if (!pages.isListening()) GTEST_SKIP() << "no certificate could be made (openssl)";
    QUrl openedOutside;
    SameWebEnginePage::openOutside = [&](const QUrl& url) { openedOutside = url; };

    open(std::make_shared<PageAstrel>(pages.page("/")));
    if (HasFatalFailure()) return;
    QDockWidget* dock = window->assetBrowser()->dock();
    ASSERT_TRUE(dock);
    auto* view = qobject_cast<QWebEngineView*>(window->assetBrowser()->view());
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->title() == "home"; }, 30000)) << view->title().toStdString();
    QTest::qWait(500);

    click(view, QPoint(60, 40));  // the local link asks for a new window
    EXPECT_TRUE(waitFor([&] { return view->title() == "second"; }, 20000)) << view->title().toStdString();
    EXPECT_EQ(view->url(), pages.page("/second"));
    EXPECT_TRUE(openedOutside.isEmpty());

    view->load(pages.page("/"));
    ASSERT_TRUE(waitFor([&] { return view->title() == "home"; }, 20000));
    QTest::qWait(300);
    click(view, QPoint(60, 120));  // the outside link
    EXPECT_TRUE(waitFor([&] { return !openedOutside.isEmpty(); }, 20000));
    EXPECT_EQ(openedOutside, QUrl(pages.outside));
    EXPECT_EQ(view->url(), pages.page("/")) << "the dock stays on the asset page";

    // Focus: into the page pauses with flag 4, back to the viewport resumes.
    window->viewport().viewportWidget()->setFocus();
    QTest::qWait(100);
    ASSERT_EQ(app->pauseFlags(), 0u);
    click(view, QPoint(100, 190));

    EXPECT_TRUE(waitFor([&] { return app->pauseFlags() == 4u; }, 5000)) << app->pauseFlags();
    window->viewport().viewportWidget()->setFocus();
    QTest::qWait(100);
    EXPECT_EQ(app->pauseFlags(), 0u);
    if (qEnvironmentVariableIsSet("KESTRIX_ASTREL_DOCK_GRAB"))
        window->screen()->grabWindow(0).save(qEnvironmentVariable("KESTRIX_ASTREL_DOCK_GRAB"));
    SameWebEnginePage::openOutside = nullptr;
}

// The real client against our asset service: the dock shows the service's own page over
// HTTPS; without the service it shows its alert instead.
class AssetDockOnTheService : public AssetDockOnX {
protected:
    void grab(const char* variable) {
        if (qEnvironmentVariableIsSet(variable))
            window->screen()->grabWindow(0).save(qEnvironmentVariable(variable));
    }
};

TEST_F(AssetDockOnTheService, ShowsTheServicesPage) {
    QTemporaryDir folder;
    const QString key = folder.path() + "/key.pem", cert = folder.path() + "/cert.pem";
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                              "-days", "1", "-subj", "/CN=localhost"});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "no certificate could be made (openssl)";
    kestrix::testing::AssetServiceForTests service;
    service.stop();
    ASSERT_TRUE(service.start(0, cert, key));
    AstrelSettings settings = service.settings();
    settings.secureBrowserBase = QStringLiteral("https://localhost:%1").arg(service.httpsPort());
    auto client = std::make_shared<AstrelClientImpl>(settings);
    open(client);
    if (HasFatalFailure()) return;
    auto* view = qobject_cast<QWebEngineView*>(window->assetBrowser()->view());
    ASSERT_TRUE(view) << "no dock: " << testing::recordedBoxes().size() << " boxes";
    // The catalogue's packages are listed on the page.
    QString text;
    ASSERT_TRUE(waitFor(
        [&] {
            view->page()->toPlainText([&](const QString& t) { text = t; });
            return text.contains("Oak Planks") && text.contains("Oak Wall Shelf");
        },
        30000))
        << text.toStdString();
    EXPECT_EQ(view->url().toString().toStdString(), client->secureBrowserUrl().toStdString());
    QTest::qWait(500);
    // What the page draws: not one colour all over.
    const QImage shot = view->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 3);
    // And what the X server shows there: the view drawing itself on request is not the page on
    // the screen, which on a loaded machine shows it a while after the view has it.
    const QRect onScreen(view->mapToGlobal(QPoint(0, 0)), view->size());
    QSet<QRgb> shownColours;
    waitFor(
        [&] {
            const QImage screen =
                window->screen()
                    ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                    .toImage();
            shownColours.clear();
            for (int y = 0; y < screen.height(); y += 7)
                for (int x = 0; x < screen.width(); x += 7) shownColours.insert(screen.pixel(x, y));
            return shownColours.size() > 3;
        },
        10000);
    EXPECT_GT(shownColours.size(), 3);
    grab("KESTRIX_ASTREL_DOCK_PAGE_GRAB");
}

// Started without a certificate, the service serves its page over plain HTTP alone: the dock
// shows it from there rather than stay blank at the unanswered secure address, and a page that
// loads from neither address says so.
class AssetDockOnPlainHttp : public AssetDockOnTheService {
protected:
    // A port nothing listens on: one the system gave and took back.
    static int closedPort() {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
        const int port = server.serverPort();
        server.close();
        return port;
    }
    // The dock opened on the service at these web addresses; its view's text once it holds
    // every part, or what it held when the wait ran out.
    QString shownText(const QString& secureBase, const QString& plainBase,
                      const std::vector<const char*>& parts) {
        AstrelSettings settings = service.settings();
        settings.secureBrowserBase = secureBase;
        settings.browserBase = plainBase;
        client = std::make_shared<AstrelClientImpl>(settings);
        open(client);
        auto* view = window ? qobject_cast<QWebEngineView*>(window->assetBrowser()->view()) : nullptr;
        if (!view) return QStringLiteral("no dock");
        // An answer may come after the wait: it writes to text it shares.
        auto text = std::make_shared<QString>();
        waitFor(
            [&] {
                view->page()->toPlainText([text](const QString& t) { *text = t; });
                for (const char* part : parts)
                    if (!text->contains(part)) return false;
                return true;
            },
            30000);
        shownUrl = view->url();
        return *text;
    }
    kestrix::testing::AssetServiceForTests service;
    std::shared_ptr<AstrelClientImpl> client;
    QUrl shownUrl;
};

TEST_F(AssetDockOnPlainHttp, TheDockShowsThePageFromThePlainAddress) {
    ASSERT_TRUE(service.running());
    const QString secure = QString("https://localhost:%1").arg(closedPort());
    const QString text = shownText(secure, service.settings().browserBase, {"Oak Planks", "Oak Wall Shelf"});
    EXPECT_TRUE(text.contains("Oak Planks") && text.contains("Oak Wall Shelf")) << text.toStdString();
    EXPECT_EQ(shownUrl.toString().toStdString(), client->browserUrl().toStdString());
}

TEST_F(AssetDockOnPlainHttp, APageFromNeitherAddressSaysWhereItWasLookedFor) {
    ASSERT_TRUE(service.running());
    const int port = closedPort();
    const std::string secure = "https://localhost:" + std::to_string(port);
    const std::string plain = "http://localhost:" + std::to_string(port);
    const std::vector<const char*> parts = {"could not be loaded from", secure.c_str(), plain.c_str()};
    const QString text = shownText(QString::fromStdString(secure), QString::fromStdString(plain), parts);
    for (const char* part : parts) EXPECT_TRUE(text.contains(part)) << part << "\n" << text.toStdString();
}

// The page's drawing process ending (killed here, as the system would) leaves a fetched page
// white: the dock says why instead, and going home shows the page again.
TEST_F(AssetDockOnPlainHttp, APageWhoseProcessEndsSaysSoAndComesBackHome) {
    ASSERT_TRUE(service.running());
    const QString shown =
        shownText(service.settings().browserBase, service.settings().browserBase, {"Oak Planks"});
    ASSERT_TRUE(shown.contains("Oak Planks")) << shown.toStdString();
    auto* view = qobject_cast<TamiroWebEngineView*>(window->assetBrowser()->view());
    ASSERT_TRUE(view);
    const qint64 pid = view->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);

    auto text = std::make_shared<QString>();
    auto shows = [&](const char* part) {
        return waitFor(
            [&] {
                view->page()->toPlainText([text](const QString& t) { *text = t; });
                return text->contains(part);
            },
            30000);
    };
    EXPECT_TRUE(shows("stopped drawing")) << text->toStdString();
    EXPECT_TRUE(text->contains("was killed (signal 9)")) << text->toStdString();
    EXPECT_TRUE(text->contains("Go to Astrel Home")) << text->toStdString();

    std::unique_ptr<QMenu> menu(view->createContextMenu());
    QAction* home = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Go to Astrel Home") home = action;
    ASSERT_TRUE(home);
    home->trigger();
    EXPECT_TRUE(shows("Oak Wall Shelf")) << text->toStdString();
}

TEST_F(AssetDockOnTheService, WithoutTheServiceTheAlertShows) {
    AstrelSettings settings;
    settings.pointAt("127.0.0.1:1");
    settings.imageName = "no-such-service.exe";
    open(std::make_shared<AstrelClientImpl>(settings));
    if (HasFatalFailure()) return;
    EXPECT_EQ(window->assetBrowser()->view(), nullptr);
    ASSERT_EQ(testing::recordedBoxes().size(), 1u);
    EXPECT_EQ(testing::recordedBoxes()[0].title, "Astrel Error");
}

// The window's import of a catalogue package from a service slowed by a fault; a timer ticks
// meanwhile, as the window's repaints and renders would.
class SlowServiceImports : public AssetDockOnPlainHttp {
protected:
    static constexpr const char* kShelf = "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48";
    // The service's answers to FindPackageById, the import's first call, held that long. The
    // service ends only once the answers it holds are out: the delays are kept short.
    void slowDown(uint32_t delayMs) {
        kestrix::asset_service::Behaviour behaviour;
        kestrix::asset_service::Fault* fault = behaviour.add_faults();
        fault->set_method("FindPackageById");
        fault->set_delay_ms(delayMs);
        ASSERT_TRUE(service.behave(behaviour));
    }
    // The window on its client, the alerts of its start forgotten.
    void openOn(const AstrelSettings& settings, bool realCore = false) {
        client = std::make_shared<AstrelClientImpl>(settings);
        open(client, realCore);
        testing::recordedBoxes().clear();
    }
    // The service's request for the shelf, taken from the event loop as the window takes it;
    // duringWait runs on each tick of the timer while the import waits. The ticks counted while
    // it ran, or -1 when it did not end.
    int importCountingTicks(const std::function<void()>& duringWait = {}) {
        int ticks = 0;
        bool running = false;
        QTimer ticker;
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (!running) return;
            ++ticks;
            if (duringWait) duringWait();
        });
        ticker.start();
        bool done = false;
        QTimer::singleShot(0, [&] {
            AstrelImportUserParameters request;
            request.packageId = kShelf;
            running = true;
            app->assetLibrary().onImportRequest(request);
            running = false;
            done = true;
        });
        if (!waitFor([&] { return done; }, 60000)) return -1;
        return ticks;
    }
    QProgressDialog* waitWindow() const {
        auto* wait = window->findChild<QProgressDialog*>("astrelImportWait");
        return wait && wait->isVisible() ? wait : nullptr;
    }
    // Nothing of the package reached the scene or its records.
    void expectNothingImported() {
        EXPECT_TRUE(app->sceneFiles().importList.empty());
        EXPECT_FALSE(app->assetLibrary().packageImported(kShelf));
    }
};

TEST_F(SlowServiceImports, TheWindowRunsWhileTheServiceWaitsAndCancelImportsNothing) {
    ASSERT_TRUE(service.running());
    slowDown(6000);
    openOn(service.settings());
    if (HasFatalFailure()) return;
    bool cancelSeen = false;
    const int ticks = importCountingTicks([&] {
        QProgressDialog* wait = waitWindow();
        if (!wait || cancelSeen) return;
        auto* cancel = wait->findChild<QPushButton*>();
        ASSERT_TRUE(cancel);
        cancelSeen = true;
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    ASSERT_GE(ticks, 0) << "the import did not end after its cancel";
    EXPECT_GT(ticks, 0) << "no event ran while the import waited";
    EXPECT_TRUE(cancelSeen) << "no wait window with a Cancel button";
    EXPECT_EQ(waitWindow(), nullptr);
    expectNothingImported();
    EXPECT_TRUE(testing::recordedBoxes().empty()) << "a cancel is no failure to tell";
    EXPECT_FALSE(window->statusArea()->progressBar()->isVisible());
}

// On the real renderer an import's load fills the status bar's progress, as a scene load does;
// the bar ends with the import, whether the package or file came or failed part way.
TEST_F(SlowServiceImports, TheStatusBarsProgressEndsWithTheImport) {
    ASSERT_TRUE(service.running());
    openOn(service.settings(), true);
    if (HasFatalFailure()) return;
    QProgressBar* bar = window->statusArea()->progressBar();
    int shownAt = -1;  // the last figure the bar showed
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) { shownAt = value; });
    ASSERT_GE(importCountingTicks(), 0);
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u) << "the package was not imported";
    EXPECT_GT(shownAt, 0) << "the package's load showed no progress";
    EXPECT_FALSE(bar->isVisible()) << "the bar stays at " << bar->value() / 10 << " %";
    QTest::qWait(200);
    if (qEnvironmentVariableIsSet("KESTRIX_ASTREL_IMPORT_GRAB"))
        window->grab().save(qEnvironmentVariable("KESTRIX_ASTREL_IMPORT_GRAB"));

    // Appended files load the same way: one whole, one cut short that fails part way.
    QTemporaryDir folder;
    QFile whole(samplePath("cube.tsscene"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray text = whole.readAll();
    const QString cut = folder.filePath("cut.tsscene");
    QFile cutFile(cut);
    ASSERT_TRUE(cutFile.open(QIODevice::WriteOnly));
    cutFile.write(text.left(text.size() * 2 / 3));
    cutFile.close();
    const struct {
        const char* name;
        QString path;
        bool appended;
    } cases[] = {
        {"whole", whole.fileName(), true},
        {"cut short", cut, false},
    };
    const float none[12] = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shownAt = -1;
        EXPECT_EQ(app->sceneFiles().appendScene(TsUtils::CharString(c.path.toUtf8().constData()), none, true,
                                                false, nullptr),
                  c.appended);
        EXPECT_FALSE(bar->isVisible())
            << "the bar stays at " << bar->value() / 10 << " % (" << shownAt << " shown last)";
    }
}

// A service that is down, or answers after the client's limit, is named in the failure's box.
TEST_F(SlowServiceImports, AServiceDownOrTooSlowIsNamedInTheFailure) {
    ASSERT_TRUE(service.running());
    const std::string down = "127.0.0.1:" + std::to_string(closedPort());
    const struct {
        const char* name;
        bool slow;
        std::string address;
        std::string words;
    } cases[] = {
        {"down", false, down, "The asset service cannot be reached at " + down},
        {"too slow", true, service.address(),
         "The asset service at " + service.address() + " did not answer within 0.5 s."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AstrelSettings settings;
        settings.pointAt(QString::fromStdString(c.address));
        settings.imageName = "no-such-service.exe";
        settings.callLimitMs = 500;
        if (c.slow) slowDown(2500);
        openOn(settings);
        if (HasFatalFailure()) return;
        const int ticks = importCountingTicks();
        ASSERT_GE(ticks, 0);
        if (c.slow) EXPECT_GT(ticks, 0) << "no event ran while the import waited";
        ASSERT_EQ(testing::recordedBoxes().size(), 1u);
        EXPECT_EQ(testing::recordedBoxes()[0].title, "Failed to import Astrel asset");
        const std::string text = testing::recordedBoxes()[0].text.toStdString();
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        expectNothingImported();
        app.reset();
        client.reset();
    }
}

}  // namespace
}  // namespace kestrix
