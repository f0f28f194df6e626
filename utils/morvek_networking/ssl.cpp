// TLS settings: what start-up needs of the client configuration.
#include "utils/morvek_networking/include/morvek_networking/ssl.h"

#include <openssl/ssl.h>

#include "sdkutils/base/char_string.h"
#include "utils/morvek_networking/include/morvek_networking_private/crt_string.h"

namespace Morvek {

struct ClientSSLConfigurationState {
    uint32_t options = 0;
    SSL_CTX* context = nullptr;
    TsUtils::CharString caFile;
    TsUtils::CharString caDirectory;
    bool systemStore = false;
};

namespace {
bool oneRemoteType(uint32_t options) {
    const uint32_t remote =
        options & (ClientSSLConfiguration::kRemotePlain | ClientSSLConfiguration::kRemoteTLS |
                   ClientSSLConfiguration::kRemoteTLSOrPlain);
    return remote != 0 && (remote & (remote - 1)) == 0;
}
}  // namespace

ClientSSLConfiguration::ClientSSLConfiguration(Err& err, uint32_t options)
    : m_state(new ClientSSLConfigurationState) {
    setOptions(err, options);
    if (err.isError() || (m_state->options & kRemotePlain)) return;
    m_state->context = SSL_CTX_new(TLS_client_method());
    if (!m_state->context)
        MV_SET_ERROR(err, ErrCode::kSslFailed, "SSL_CTX_new() failed for http client context");
}

ClientSSLConfiguration::~ClientSSLConfiguration() {
    if (m_state->context) SSL_CTX_free(m_state->context);
    delete m_state;
}

void ClientSSLConfiguration::Delete(ClientSSLConfiguration*& configuration) {
    delete configuration;
    configuration = nullptr;
}

bool ClientSSLConfiguration::setOptions(Err& err, uint32_t options) {
    if (err.isError()) return false;
    if (!oneRemoteType(options))
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "Exactly one remote type option must be provided");
    m_state->options = options;
    return true;
}

mvbool ClientSSLConfiguration::setCALocations(Err& err, const char* caFile, const char* caDirectory) {
    if (!m_state->context || (!caFile && !caDirectory)) return false;
    m_state->caFile = Networking::crtString(caFile);
    m_state->caDirectory = Networking::crtString(caDirectory);
    if (SSL_CTX_load_verify_locations(m_state->context, caFile, caDirectory) != 1)
        return MV_SET_ERROR(err, ErrCode::kSslFailed,
                            "SSL_CTX_load_verify_locations() failed for http client context.");
    return true;
}

mvbool ClientSSLConfiguration::useSystemCAStore() {
    if (!m_state->context) return false;
    m_state->systemStore = SSL_CTX_set_default_verify_paths(m_state->context) == 1;
    return m_state->systemStore;
}

uint32_t ClientSSLConfiguration::getOptions() const { return m_state->options; }

const char* ClientSSLConfiguration::getCAFile() const { return m_state->caFile.c_str(); }

const char* ClientSSLConfiguration::getCADirectory() const { return m_state->caDirectory.c_str(); }

bool ClientSSLConfiguration::usesSystemCAStore() const { return m_state->systemStore; }

ssl_ctx_st* ClientSSLConfiguration::getSSLContext() const { return m_state->context; }

}  // namespace Morvek
