// TLS settings of HTTP clients. Clients only point to a configuration; its owner keeps it
// alive while any client may connect with it.
#pragma once

#include <cstdint>

#include "utils/morvek_networking/include/morvek_networking/err.h"

struct ssl_ctx_st;

namespace Morvek {

struct ClientSSLConfigurationState;

class MORVEK_API ClientSSLConfiguration {
public:
    // Exactly one remote type: plain, TLS, or TLS falling back to plain.
    static constexpr uint32_t kRemotePlain = 0x1;
    static constexpr uint32_t kRemoteTLS = 0x2;
    static constexpr uint32_t kRemoteTLSOrPlain = 0x4;
    static constexpr uint32_t kVerifyServer = 0x8;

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
    // Trusts the system's CA store (OpenSSL's default paths); false without a context.
    mvbool useSystemCAStore();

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

}  // namespace Morvek
