// The object whose thread runs the client's streaming loop: the loop is connected to the
// client's subscribe() with the worker as its context, so it runs where the worker lives.
#pragma once

#include <QObject>
#include <QString>

namespace kestrix {

class AstrelClientImpl;

namespace detail {

class AstrelAsyncWorker : public QObject {
    Q_OBJECT
public:
    explicit AstrelAsyncWorker(AstrelClientImpl* client) : m_client(client) {}
    AstrelClientImpl* client() const { return m_client; }

Q_SIGNALS:
    void import(QString pkgId);

private:
    AstrelClientImpl* m_client;
};

}  // namespace detail
}  // namespace kestrix
