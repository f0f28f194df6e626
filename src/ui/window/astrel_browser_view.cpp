#include "src/ui/window/astrel_browser_view.h"

#include <QWebEngineCertificateError>
#include <memory>

#include "sdkutils/log/log.h"
#include "src/app/app_message_box.h"

#include "src/ui/web_view/tamiro_web_engine_view.h"
#include "src/ui/window/asset_browser_dock.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/web_links.h"

namespace kestrix {

std::function<void(const QUrl&)> SameWebEnginePage::openOutside = [](const QUrl& url) {
    openExternalUrl(url);
};

SameWebEnginePage::SameWebEnginePage(QObject* parent) : QWebEnginePage(parent) {}

QWebEnginePage* SameWebEnginePage::createWindow(WebWindowType) {
    auto* page = new SameWebEnginePage(this);
    connect(page, &QWebEnginePage::urlChanged, this, &SameWebEnginePage::onUrlChanged);
    return page;
}

void SameWebEnginePage::onUrlChanged(const QUrl& url) {
    auto* from = qobject_cast<SameWebEnginePage*>(sender());
    if (isLocalServiceUrl(url)) {
        if (from) {
            load(url);
            from->deleteLater();
        }
        return;
    }
    // Anything else leaves the program only as a web address (openExternalUrl logs the rest).
    if (openOutside) openOutside(url);
}

bool SameWebEnginePage::certificateError(const QWebEngineCertificateError& error) {
    if (isLocalServiceUrl(error.url())) return true;
    return QWebEnginePage::certificateError(error);
}

namespace {

// Why the page's drawing process ended, for the note that replaces the page and for the log.
QString pageProcessEnd(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    switch (status) {
        case QWebEnginePage::NormalTerminationStatus:
            break;
        case QWebEnginePage::AbnormalTerminationStatus:
            return QStringLiteral("the web engine's page process ended with exit code %1").arg(exitCode);
        case QWebEnginePage::CrashedTerminationStatus:
            return QStringLiteral("the web engine's page process crashed (code %1)").arg(exitCode);
        case QWebEnginePage::KilledTerminationStatus:
            return QStringLiteral("the web engine's page process was killed (signal %1)").arg(exitCode);
    }
    return QStringLiteral("the web engine's page process ended");
}

}  // namespace

void installAstrelBrowserView() {
    AssetBrowserDock::createView = [](QWidget* dock, const QUrl& url, const QUrl& plainUrl) -> QWidget* {
        // Starting the engine where it refuses to run would end the program, and the scene with it.
        if (const QString refusal = webEngineStartRefusal(); !refusal.isEmpty()) {
            logError("%s", refusal.toUtf8().constData());
            showAppMessageBox(dock ? dock->window() : nullptr, QObject::tr("Astrel Error"), refusal,
                              kButtonOk, AppMessageKind::Alert);
            return nullptr;
        }
        auto* view = new TamiroWebEngineView(dock);
        view->homeUrl = url;
        view->setPage(new SameWebEnginePage(view));
        // A service that serves its interface over plain HTTP alone (ours started without a
        // certificate) leaves the secure address unanswered, and the view would stay blank: the
        // plain address on this machine is tried once, and a page that loads from neither says why.
        auto tried = std::make_shared<int>(0);
        QObject::connect(view, &QWebEngineView::loadFinished, view, [view, url, plainUrl, tried](bool ok) {
            if (*tried >= 2) return;
            if (ok) {
                *tried = 2;
                return;
            }
            if (*tried == 0 && isLocalPlainServiceUrl(plainUrl) && plainUrl != url) {
                *tried = 1;
                view->homeUrl = plainUrl;
                view->load(plainUrl);
                return;
            }
            const QString where =
                *tried == 1 ? url.toString() + " or " + plainUrl.toString() : url.toString();
            *tried = 2;
            logError("The asset library's page could not be loaded from %s", where.toUtf8().constData());
            view->setHtml(QStringLiteral("<html><body style=\"font-family: sans-serif; margin: 24px\">"
                                         "<p>The asset library's page could not be loaded from %1.</p>"
                                         "<p>Is the asset service running there?</p></body></html>")
                              .arg(where.toHtmlEscaped()));
        });
        // A page whose drawing process ends (it crashed, or the system killed it) leaves the view
        // white for good, though the page was fetched: the dock says so instead, and "Go to Astrel
        // Home" starts a new one. Notes whose own processes end are given up after three, until a
        // page of the service loads again.
        auto notes = std::make_shared<int>(0);
        QObject::connect(view, &QWebEngineView::loadFinished, view, [view, notes](bool ok) {
            if (ok && view->url().scheme().startsWith(QLatin1String("http"))) *notes = 0;
        });
        QObject::connect(
            view->page(), &QWebEnginePage::renderProcessTerminated, view,
            [view, notes, tried](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                if (status == QWebEnginePage::NormalTerminationStatus || ++*notes > 3) return;
                // A page killed before its load finished fails that load too: the service answered,
                // so the failure must not replace this note with "is the service running?".
                *tried = 2;
                const QString why = pageProcessEnd(status, exitCode);
                logError("The asset library's page stopped drawing: %s", why.toUtf8().constData());
                view->setHtml(
                    QStringLiteral("<html><head><title>Astrel page ended</title></head>"
                                   "<body style=\"font-family: sans-serif; margin: 24px\">"
                                   "<p>The asset library's page stopped drawing: %1.</p>"
                                   "<p>Right-click it and choose Go to Astrel Home to show it again.</p>"
                                   "</body></html>")
                        .arg(why.toHtmlEscaped()));
            });
        view->load(url);
        return view;
    };
}

}  // namespace kestrix
