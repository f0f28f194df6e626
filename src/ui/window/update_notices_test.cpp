// The update notices on the offscreen platform: an automatic notice in the top bar, the question
// of an interactive check, the answer that no update exists, and the rule that only web
// addresses are opened.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVersionNumber>

#include "platform/os/testdata/fixture_server.h"
#include "src/app/app_message_box.h"
#include "src/app/update_check_downloader.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/home_screen_link.h"
#include "src/ui/window/tamiro_main_window.h"

namespace kestrix {

// Catches the addresses handed to the desktop instead of opening them.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

namespace {

struct Box {
    QString title, text;
    int buttons;
};
std::vector<Box> g_noticeBoxes;
int g_noticeAnswer = kButtonCancel;
int answerNoticeBox(QWidget*, const QString& title, const QString& text, int buttons, AppMessageKind) {
    g_noticeBoxes.push_back({title, text, buttons});
    return g_noticeAnswer;
}

class UpdateNotices : public ::testing::Test {
protected:
    void SetUp() override {
        TamiroQMainWindow::downloadPresetsAtStart = false;
        window = std::make_unique<TamiroQMainWindow>(nullptr, &appProps, &sceneProps);
        m_previous = setAppMessageBoxHandler(answerNoticeBox);
        g_noticeBoxes.clear();
        // A test that points the check elsewhere and stops at a failed assertion must not
        // leave the address to the tests after it.
        m_hadServer = qEnvironmentVariableIsSet("KESTRIX_CONFIG_SERVER");
        m_server = qgetenv("KESTRIX_CONFIG_SERVER");
        for (const char* scheme : {"http", "https", "file", "custom"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &urls, "open");
    }
    void TearDown() override {
        for (const char* scheme : {"http", "https", "file", "custom"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        setAppMessageBoxHandler(m_previous);
        TamiroQMainWindow::downloadPresetsAtStart = true;
        if (m_hadServer)
            qputenv("KESTRIX_CONFIG_SERVER", m_server);
        else
            qunsetenv("KESTRIX_CONFIG_SERVER");
    }
    QHBoxLayout* row() const { return window->panels().topBar->findChild<QHBoxLayout*>("updateNoticeRow"); }

    AppProps appProps;
    SceneProps sceneProps;
    std::unique_ptr<TamiroQMainWindow> window;
    UrlCatcher urls;

private:
    AppMessageBoxHandler m_previous = nullptr;
    bool m_hadServer = false;
    QByteArray m_server;
};

TEST_F(UpdateNotices, AnAutomaticNoticeIsALabelThatOpensThePage) {
    QSignalSpy clicked(window.get(), &TamiroQMainWindow::updateLinkClicked);
    window->onUpdateAvailable(QVersionNumber(2, 1), "Kestrix 2.1", "https://example.com/download");
    EXPECT_TRUE(g_noticeBoxes.empty());
    auto* label = qobject_cast<TamiroClickableLabel*>(window->homeLink().updateLabel());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QString("Kestrix 2.1 is available"));
    EXPECT_EQ(label->objectName(), QString("updateTag"));
    EXPECT_EQ(label->toolTip(), QString("Click to open the download page"));
    ASSERT_TRUE(row());
    EXPECT_GE(row()->indexOf(label), 0);
    Q_EMIT label->clicked();
    EXPECT_EQ(window->homeLink().updateLabel(), nullptr);
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened[0], QUrl("https://example.com/download"));
    EXPECT_EQ(clicked.count(), 1);
    // No update, not asked for: nothing shows.
    window->onUpdateNotAvailable();
    EXPECT_TRUE(g_noticeBoxes.empty());
}

// A name with markup in it is shown as the text it is, not rendered into the top bar.
TEST_F(UpdateNotices, TheNoticeShowsTheNameAsPlainText) {
    window->onUpdateAvailable(QVersionNumber(2), "<h1>Kestrix</h1> <a href='file:///etc'>2</a>",
                              "https://example.com/download");
    auto* label = qobject_cast<TamiroClickableLabel*>(window->homeLink().updateLabel());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QString("<h1>Kestrix</h1> <a href='file:///etc'>2</a> is available"));
}

TEST_F(UpdateNotices, AnInteractiveCheckAsksAndRemovesTheNotice) {
    window->onUpdateAvailable(QVersionNumber(2, 1), "Kestrix 2.1", "https://example.com/a");
    ASSERT_TRUE(window->homeLink().updateLabel());
    QSignalSpy requested(window.get(), &TamiroQMainWindow::updateCheckRequested);
    window->homeLink().checkForUpdates();
    EXPECT_EQ(requested.count(), 1);
    EXPECT_TRUE(window->homeLink().interactiveUpdateCheck());
    QSignalSpy clicked(window.get(), &TamiroQMainWindow::updateLinkClicked);
    g_noticeAnswer = kButtonCancel;
    window->onUpdateAvailable(QVersionNumber(2, 2), "Kestrix 2.2", "https://example.com/b");
    EXPECT_EQ(window->homeLink().updateLabel(), nullptr);
    ASSERT_EQ(g_noticeBoxes.size(), 1u);
    EXPECT_EQ(g_noticeBoxes[0].title, QString("Update check"));
    EXPECT_EQ(g_noticeBoxes[0].text, QString("Kestrix 2.2 available.\nOpen download page?"));
    EXPECT_EQ(g_noticeBoxes[0].buttons, 0x2000 | kButtonCancel);
    EXPECT_TRUE(urls.opened.isEmpty());  // Cancel opens nothing
    EXPECT_EQ(clicked.count(), 0);
    g_noticeAnswer = 0x2000;
    window->homeLink().checkForUpdates();
    window->onUpdateAvailable(QVersionNumber(2, 2), "Kestrix 2.2", "https://example.com/b");
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(clicked.count(), 1);
    window->homeLink().checkForUpdates();
    window->onUpdateNotAvailable();
    ASSERT_EQ(g_noticeBoxes.size(), 3u);
    EXPECT_EQ(g_noticeBoxes[2].text, QString("No updates found. You are running the latest version."));
    EXPECT_EQ(g_noticeBoxes[2].buttons, kButtonOk);
}

TEST_F(UpdateNotices, OnlyWebAddressesAreOpened) {
    g_noticeAnswer = 0x2000;
    const struct {
        const char* url;
        bool opened;
    } cases[] = {{"https://example.com/x", true}, {"http://example.com/y", true},
                 {"file:///etc/passwd", false},   {"custom:run?cmd=calc", false},
                 {"HTTPS://EXAMPLE.COM/z", true}, {"", false}};
    for (const auto& c : cases) {
        urls.opened.clear();
        window->homeLink().checkForUpdates();
        window->onUpdateAvailable(QVersionNumber(9), "Kestrix 9", QString::fromLatin1(c.url));
        EXPECT_EQ(urls.opened.size(), c.opened ? 1 : 0) << c.url;
    }
}

// A question is answered once: an answer that comes after it (the start-up check's, late) was
// not asked for, so it adds the tag, and its failure says nothing; the next question is
// answered in a box again.
TEST_F(UpdateNotices, OnlyTheAnswerToAQuestionComesInABox) {
    window->homeLink().checkForUpdates();
    window->onUpdateNotAvailable();
    ASSERT_EQ(g_noticeBoxes.size(), 1u);
    EXPECT_FALSE(window->homeLink().interactiveUpdateCheck());
    window->onUpdateAvailable(QVersionNumber(2, 1), "Kestrix 2.1", "https://example.com/a");
    EXPECT_EQ(g_noticeBoxes.size(), 1u);
    auto* label = qobject_cast<TamiroClickableLabel*>(window->homeLink().updateLabel());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QString("Kestrix 2.1 is available"));
    window->homeLink().showUpdateCheckFailed();
    EXPECT_EQ(g_noticeBoxes.size(), 1u);

    window->homeLink().checkForUpdates();
    window->homeLink().showUpdateCheckFailed();
    ASSERT_EQ(g_noticeBoxes.size(), 2u);
    EXPECT_TRUE(g_noticeBoxes[1].text.startsWith("The update check failed"))
        << g_noticeBoxes[1].text.toStdString();
    window->onUpdateNotAvailable();
    EXPECT_EQ(g_noticeBoxes.size(), 2u);

    g_noticeAnswer = kButtonCancel;
    window->homeLink().checkForUpdates();
    window->onUpdateAvailable(QVersionNumber(2, 2), "Kestrix 2.2", "https://example.com/b");
    ASSERT_EQ(g_noticeBoxes.size(), 3u);
    EXPECT_EQ(g_noticeBoxes[2].text, QString("Kestrix 2.2 available.\nOpen download page?"));
    EXPECT_EQ(window->homeLink().updateLabel(), nullptr) << "the answer asked for takes the tag's place";
    EXPECT_FALSE(window->homeLink().interactiveUpdateCheck());
}

// The real checker against a server whose answer names no version, then against none at all: a
// user who asked is told the check failed (before, a version that was not a number said "latest"
// and a dead server said nothing); the automatic check at start-up stays quiet.
TEST_F(UpdateNotices, AFailedCheckIsToldOnlyToAUserWhoAsked) {
    kxtest::FixtureServer server;
    ASSERT_TRUE(server.start());
    server.setJson("/kestrix/version.json",
                   "{\"VersionChecker\": {\"Name\": \"Kestrix\", \"LastVersion\": \"soon\", \"DownloadURL\": "
                   "\"https://example.com/x\"}}");
    qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(server.baseUrl()));
    UpdateCheckDownloader checker;
    window->homeLink().connectUpdateChecker(&checker);
    auto failedOnce = [&](int before) {
        return QTest::qWaitFor([&] { return checker.failedChecks() > before; }, 10000);
    };
    auto check = [&] {
        const int before = checker.failedChecks();
        checker.checkVersion();
        return failedOnce(before);
    };
    ASSERT_TRUE(check());
    EXPECT_TRUE(g_noticeBoxes.empty());
    EXPECT_EQ(window->homeLink().updateLabel(), nullptr);

    const int before = checker.failedChecks();
    window->homeLink().checkForUpdates();
    ASSERT_TRUE(failedOnce(before));
    ASSERT_EQ(g_noticeBoxes.size(), 1u);
    EXPECT_EQ(g_noticeBoxes[0].title, QString("Update check"));
    EXPECT_TRUE(g_noticeBoxes[0].text.startsWith("The update check failed"))
        << g_noticeBoxes[0].text.toStdString();
    EXPECT_EQ(g_noticeBoxes[0].buttons, kButtonOk);

    kxtest::ClosedPort closed;
    ASSERT_GT(closed.port(), 0);
    qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(closed.url()));
    ASSERT_TRUE(check());
    EXPECT_EQ(g_noticeBoxes.size(), 1u) << "the question had its answer; this check was not asked for";
    const int unanswered = checker.failedChecks();
    window->homeLink().checkForUpdates();
    ASSERT_TRUE(failedOnce(unanswered));
    EXPECT_EQ(g_noticeBoxes.size(), 2u);
    for (const Box& box : g_noticeBoxes) EXPECT_FALSE(box.text.contains("latest version"));
}

}  // namespace
}  // namespace kestrix

#include "update_notices_test.moc"
