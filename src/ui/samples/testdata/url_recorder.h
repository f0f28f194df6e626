// Takes the addresses the desktop services would open, for the tests of links and buttons that
// hand an address to the desktop: QDesktopServices::setUrlHandler(scheme, &recorder, "record").
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace kxtest {

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void record(const QUrl& url) { urls.append(url); }
};

}  // namespace kxtest
