// The asset browser's web page and view, on WebEngine: a library of its own, linked by the
// program, so that the window and its tests build without the engine.
#pragma once

#include <QWebEnginePage>
#include <functional>

class QWidget;

namespace kestrix {

// The page of the asset browser: the local service's own certificate is accepted; a link that
// asks for a new window stays in this page when it is local and goes to the system's browser
// otherwise (web addresses only).
class SameWebEnginePage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit SameWebEnginePage(QObject* parent = nullptr);
    // Tests replace how outside addresses leave the program (the default: openExternalUrl).
    static std::function<void(const QUrl&)> openOutside;

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool certificateError(const QWebEngineCertificateError& error) override;

private Q_SLOTS:
    // The page connects its own URL change to it.
    void onUrlChanged(const QUrl& url);
};

// Gives the main window its asset-browser view (a TamiroWebEngineView on a SameWebEnginePage).
void installAstrelBrowserView();

}  // namespace kestrix
