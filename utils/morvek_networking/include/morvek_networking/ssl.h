// TLS settings of HTTP clients. Clients only point to a configuration; its owner keeps it
// alive while any client may connect with it.
#pragma once

#include <cstdint>

#include "utils/morvek_networking/include/morvek_networking/err.h"

struct ssl_ctx_st;
struct evhtp_ssl_cfg;

namespace Morvek {

struct ClientSSLConfigurationState;

class MORVEK_API ClientSSLConfiguration {
public:
    // Exactly one remote type: plain, TLS, or TLS falling back to plain.
    static constexpr uint32_t kRemotePlain = 0x1;
    static constexpr uint32_t kRemoteTLS = 0x2;
    static constexpr uint32_t kRemoteTLSOrPlain = 0x4;
    static constexpr uint32_t kVerifyServer = 0x8;
    // A self-signed server certificate is accepted when it verifies with its own key.
    static constexpr uint32_t kAcceptSelfSigned = 0x10;

    // Makes an OpenSSL client context unless the remote type is plain; -812 when OpenSSL
    // cannot (the object then stays an empty configuration).
    ClientSSLConfiguration(Err& err, uint32_t options);
    ~ClientSSLConfiguration();
    ClientSSLConfiguration(const ClientSSLConfiguration&) = delete;
    ClientSSLConfiguration& operator=(const ClientSSLConfiguration&) = delete;

    static void Delete(ClientSSLConfiguration*& configuration);

    // -815 unless exactly one remote type is set.
    bool setOptions(Err& err, uint32_t options);
    // Trusts the CA file and folder (either may be null); false without an error when there
    // is no context or both are null; -812 when OpenSSL cannot load them.
    mvbool setCALocations(Err& err, const char* caFile, const char* caDirectory);
    // Trusts the system's CA store (OpenSSL's default paths, read when getSSLContext() is first
    // called); false without a context.
    mvbool useSystemCAStore();

    // Trusts the first PEM certificate of a zero-terminated text; false without a context or
    // when the store does not take it.
    mvbool addCACertificate(const void* pemText);
    // Nothing without a context.
    void setVerifyDepth(unsigned depth);
    int getVerifyDepth() const;
    // With kAcceptSelfSigned: whether an OpenSSL X509 certificate verifies with its own key.
    mvbool verifySelfSignedCert(const void* certificate) const;
    // A new configuration (the caller's) with these options, CA locations and verify depth;
    // certificates added by text are not carried over. A remote of 0 or more settles a TLS-or-
    // plain type: TLS for non-zero, plain for 0. Failures inside leave the copy without context.
    ClientSSLConfiguration* makeCopy(int remote) const;

    uint32_t getOptions() const;
    // "" when none was given.
    const char* getCAFile() const;
    const char* getCADirectory() const;
    // Whether the system's store is trusted.
    bool usesSystemCAStore() const;
    ssl_ctx_st* getSSLContext() const;

private:
    ClientSSLConfigurationState* m_state;
};

// TLS settings of the HTTP server: libevhtp's SSL record with SSL 3.0 and TLS 1.0 disabled and
// the certificate, key and CA files given here; nothing else is set.
class MORVEK_API ServerSSLConfiguration {
public:
    enum CertificateKind : unsigned { kCertificateFile = 1, kPrivateKeyFile = 2, kCAFile = 3 };
    static constexpr long kDisabledProtocols = 0x02000000 | 0x04000000;

    ServerSSLConfiguration();
    ~ServerSSLConfiguration();
    ServerSSLConfiguration(const ServerSSLConfiguration&) = delete;
    ServerSSLConfiguration& operator=(const ServerSSLConfiguration&) = delete;

    // -815 for an unknown kind, -813 when nothing of that name exists.
    bool setCertificate(Err& err, unsigned kind, const char* path);
    evhtp_ssl_cfg* getConfig() const { return m_config; }

private:
    evhtp_ssl_cfg* m_config;
};

}  // namespace Morvek
