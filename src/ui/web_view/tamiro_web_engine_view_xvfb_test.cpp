// The browser view on a real X server with its pages served from loopback: the context menu's
// entries, Back and Forward by the history, the jump home, and the address copied to the clipboard.
#include "src/ui/web_view/tamiro_web_engine_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

namespace kestrix {
namespace {

// A page for every path, on an ephemeral loopback port.
class LoopbackPages : public QTcpServer {
public:
    LoopbackPages() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray request = socket->readAll();
                    const QByteArray path = request.split(' ').value(1);
                    const QByteArray body = "<html><body><p>" + path + "</p></body></html>";
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }
    QUrl page(const char* path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path)));
    }
};

QAction* entry(QMenu* menu, const char* text) {
    for (QAction* a : menu->actions())
        if (a->text() == QLatin1String(text)) return a;
    return nullptr;
}

bool loadAndWait(TamiroWebEngineView& view, const QUrl& url) {
    QSignalSpy finished(&view, &QWebEngineView::loadFinished);
    view.load(url);
    return finished.wait(30000) && finished.first().first().toBool();
}

TEST(WebEngineViewOnX, TheContextMenuNavigatesGoesHomeAndCopiesTheAddress) {
    LoopbackPages pages;
    ASSERT_TRUE(pages.isListening());
    TamiroWebEngineView view;
    view.homeUrl = pages.page("/home");
    view.resize(480, 320);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(loadAndWait(view, QUrl(QStringLiteral("about:blank"))));

    std::unique_ptr<QMenu> menu(view.createContextMenu());
    EXPECT_EQ(menu->parent(), &view);
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"Back", "Forward", "Reload", "-", "Go to Astrel Home", "-", "Copy URL"}));
    EXPECT_FALSE(entry(menu.get(), "Back")->isEnabled());  // a fresh page
    EXPECT_FALSE(entry(menu.get(), "Forward")->isEnabled());
    EXPECT_TRUE(entry(menu.get(), "Reload")->isEnabled());
    EXPECT_FALSE(entry(menu.get(), "Back")->icon().isNull());

    QSignalSpy finished(&view, &QWebEngineView::loadFinished);
    entry(menu.get(), "Go to Astrel Home")->trigger();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(view.url(), pages.page("/home"));
    menu.reset(view.createContextMenu());
    EXPECT_TRUE(entry(menu.get(), "Back")->isEnabled());
    EXPECT_FALSE(entry(menu.get(), "Forward")->isEnabled());

    entry(menu.get(), "Copy URL")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), pages.page("/home").toString());

    // Shown beside the page (not modally), the menu lies on the screen with its seven rows.
    menu->popup(view.mapToGlobal(QPoint(60, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    QTest::qWait(100);
    EXPECT_TRUE(view.screen()->geometry().contains(menu->geometry()));
    EXPECT_GT(menu->actionGeometry(entry(menu.get(), "Copy URL")).top(),
              menu->actionGeometry(entry(menu.get(), "Go to Astrel Home")).bottom());
    if (qEnvironmentVariableIsSet("KESTRIX_WEB_VIEW_GRAB"))
        view.screen()->grabWindow(0).save(qEnvironmentVariable("KESTRIX_WEB_VIEW_GRAB"));
    menu->hide();

    finished.clear();
    entry(menu.get(), "Back")->trigger();
    ASSERT_TRUE(finished.wait(30000));
    menu.reset(view.createContextMenu());
    EXPECT_TRUE(entry(menu.get(), "Forward")->isEnabled());
    EXPECT_FALSE(entry(menu.get(), "Back")->isEnabled());
}

// As root the engine's browser process would end the program: the view is refused with the
// reason unless the sandbox is switched off by the variable or by the flag.
TEST(WebEngineStart, RefusedForRootWithItsSandboxOn) {
    struct Case {
        bool root, sandboxDisabled;
        QStringList flags;
        bool refused;
    };
    const Case cases[] = {
        {false, false, {}, false},
        {true, false, {}, true},
        {true, false, {"--disable-gpu", "kestrix"}, true},
        {true, true, {}, false},
        {true, false, {"--disable-gpu", "--no-sandbox"}, false},
        {true, false, {"--no-sandboxes"}, true},
    };
    for (const Case& c : cases) {
        const QString refusal = webEngineStartRefusal(c.root, c.sandboxDisabled, c.flags);
        EXPECT_EQ(c.refused, !refusal.isEmpty())
            << c.root << c.sandboxDisabled << c.flags.join(' ').toStdString();
        if (c.refused) {
            EXPECT_TRUE(refusal.contains("QTWEBENGINE_DISABLE_SANDBOX=1"));
        }
    }
    // This process: the test environment switches the sandbox off for root, as the engine needs.
    EXPECT_TRUE(webEngineStartRefusal().isEmpty());
}

}  // namespace
}  // namespace kestrix
