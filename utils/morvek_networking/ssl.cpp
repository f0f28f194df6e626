// TLS settings: what start-up needs of the client configuration.
#include "utils/morvek_networking/include/morvek_networking/ssl.h"

#include <evhtp/evhtp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/files.h"
#include "utils/morvek_networking/include/morvek_networking/utils.h"
#include "utils/morvek_networking/include/morvek_networking_private/crt_string.h"

namespace Morvek {

// The paths, the depth and the store choice are kept beside the context so that makeCopy() and the
// getters can read them back. context is null for a plain-only configuration and when
// SSL_CTX_new() failed; the setters for certificates and depth return early then.
struct ClientSSLConfigurationState {
    uint32_t options = 0;
    SSL_CTX* context = nullptr;
    TsUtils::CharString caFile;
    TsUtils::CharString caDirectory;
    int verifyDepth = 0;
    bool systemStore = false;
    // The system's store is read when a connection first asks for the context: parsing its
    // hundred-odd certificates cost every start of the program some 40 ms, headless jobs that
    // never connect included.
    std::once_flag systemStoreRead;
};

namespace {
// Keeps the remote bits and clears the lowest one set: the rest is zero exactly when one bit was
// set. Two bits, binary 101 & 100, leave 100 and are refused; one bit, 100 & 011, leaves 0 and
// passes. No bit at all fails the first test.
bool oneRemoteType(uint32_t options) {
    const uint32_t remote =
        options & (ClientSSLConfiguration::kRemotePlain | ClientSSLConfiguration::kRemoteTLS |
                   ClientSSLConfiguration::kRemoteTLSOrPlain);
    return remote != 0 && (remote & (remote - 1)) == 0;
}
}  // namespace

// The state is made first because setOptions() writes into it. With an err already in error, or
// options that setOptions() refuses, the options stay 0 and no context is made.
ClientSSLConfiguration::ClientSSLConfiguration(Err& err, uint32_t options)
    : m_state(new ClientSSLConfigurationState) {
    setOptions(err, options);
    if (err.isError() || (m_state->options & kRemotePlain)) return;
    m_state->context = SSL_CTX_new(TLS_client_method());
    if (!m_state->context)
        MV_SET_ERROR(err, ErrCode::kSslFailed, "SSL_CTX_new() failed for http client context");
}

// SSL_CTX_free() drops one reference: connections already made from the context hold their own and
// keep it alive.
ClientSSLConfiguration::~ClientSSLConfiguration() {
    if (m_state->context) SSL_CTX_free(m_state->context);
    delete m_state;
}

void ClientSSLConfiguration::Delete(ClientSSLConfiguration*& configuration) {
    delete configuration;
    configuration = nullptr;
}

// Refused options leave the earlier ones in place.
bool ClientSSLConfiguration::setOptions(Err& err, uint32_t options) {
    if (err.isError()) return false;
    if (!oneRemoteType(options))
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "Exactly one remote type option must be provided");
    m_state->options = options;
    return true;
}

// Returns false without touching err when there is no context or neither path is given, so a false
// result does not by itself mean that err is set. One of the two paths may be null.
mvbool ClientSSLConfiguration::setCALocations(Err& err, const char* caFile, const char* caDirectory) {
    if (!m_state->context || (!caFile && !caDirectory)) return false;
    // The paths are recorded as well as loaded, since makeCopy() repeats this call with them.
    m_state->caFile = Networking::crtString(caFile);
    m_state->caDirectory = Networking::crtString(caDirectory);
    if (SSL_CTX_load_verify_locations(m_state->context, caFile, caDirectory) != 1)
        return MV_SET_ERROR(err, ErrCode::kSslFailed,
                            "SSL_CTX_load_verify_locations() failed for http client context.");
    return true;
}

// Sets a flag only; the reading happens in the next getSSLContext().
mvbool ClientSSLConfiguration::useSystemCAStore() {
    if (!m_state->context) return false;
    m_state->systemStore = true;
    return true;
}

// Takes the first certificate of a NUL-terminated PEM text: the length -1 makes OpenSSL measure
// the text itself, and the BIO reads it in place, so it has to stay valid until BIO_free().
mvbool ClientSSLConfiguration::addCACertificate(const void* pemText) {
    if (!m_state->context || !pemText) return false;
    BIO* bio = BIO_new_mem_buf(pemText, -1);
    if (!bio) return false;
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!certificate) return false;
    const bool added = X509_STORE_add_cert(SSL_CTX_get_cert_store(m_state->context), certificate) == 1;
    X509_free(certificate);  // the store holds its own reference
    return added;
}

// Without a context the depth is dropped and getVerifyDepth() keeps its old value.
void ClientSSLConfiguration::setVerifyDepth(unsigned depth) {
    if (!m_state->context) return;
    m_state->verifyDepth = static_cast<int>(depth);
    SSL_CTX_set_verify_depth(m_state->context, m_state->verifyDepth);
}

int ClientSSLConfiguration::getVerifyDepth() const { return m_state->verifyDepth; }

// Checks the certificate's signature with the public key from the same certificate, which succeeds
// only for one signed with its own key. Without kAcceptSelfSigned the answer is false before the
// certificate is looked at.
mvbool ClientSSLConfiguration::verifySelfSignedCert(const void* certificate) const {
    if (!(m_state->options & kAcceptSelfSigned) || !certificate) return false;
    auto* x509 = static_cast<X509*>(const_cast<void*>(certificate));
    // The key comes with a reference of its own, which has to be given back below.
    EVP_PKEY* key = X509_get_pubkey(x509);
    if (!key) return false;
    const bool verified = X509_verify(x509, key) == 1;
    EVP_PKEY_free(key);
    return verified;
}

// remote settles a kRemoteTLSOrPlain configuration: 0 makes the copy plain, a positive value makes
// it TLS, a negative one keeps the choice open. Other configurations ignore it. Errors go into a
// local Err and do not reach the caller, who owns the returned object.
ClientSSLConfiguration* ClientSSLConfiguration::makeCopy(int remote) const {
    Err discarded;
    uint32_t options = m_state->options;
    // Built with the original options, so an undecided configuration gets its context here. The
    // options are narrowed only afterwards, and a copy narrowed to plain still has that context.
    auto* copy = new ClientSSLConfiguration(discarded, options);
    if ((options & kRemoteTLSOrPlain) && remote >= 0) {
        options = (options & ~kRemoteTLSOrPlain) | (remote ? kRemoteTLS : kRemotePlain);
        copy->m_state->options = options;
    }
    if (!copy->m_state->context) return copy;
    if (!m_state->caFile.empty() || !m_state->caDirectory.empty()) {
        // An empty string goes back to null, because OpenSSL would otherwise try to open an empty
        // file name.
        copy->setCALocations(discarded, m_state->caFile.empty() ? nullptr : m_state->caFile.c_str(),
                             m_state->caDirectory.empty() ? nullptr : m_state->caDirectory.c_str());
    }
    // A configuration that trusts the system's store stands in for a CA file: the copy trusts it too.
    if (m_state->systemStore) copy->useSystemCAStore();
    copy->m_state->verifyDepth = m_state->verifyDepth;
    SSL_CTX_set_verify_depth(copy->m_state->context, m_state->verifyDepth);
    return copy;
}

uint32_t ClientSSLConfiguration::getOptions() const { return m_state->options; }

const char* ClientSSLConfiguration::getCAFile() const { return m_state->caFile.c_str(); }

const char* ClientSSLConfiguration::getCADirectory() const { return m_state->caDirectory.c_str(); }

bool ClientSSLConfiguration::usesSystemCAStore() const { return m_state->systemStore; }

// Const for callers, yet the first call after useSystemCAStore() adds the default paths to the
// context. call_once makes other threads that arrive meanwhile wait until that is finished.
ssl_ctx_st* ClientSSLConfiguration::getSSLContext() const {
    if (m_state->systemStore) {
        // OpenSSL's default paths load without failing when a file is missing.
        std::call_once(m_state->systemStoreRead,
                       [this] { SSL_CTX_set_default_verify_paths(m_state->context); });
    }
    return m_state->context;
}

// calloc() leaves the paths null, so the destructor can free those never set. If it fails,
// m_config stays null and setCertificate() refuses whatever kind it is given.
ServerSSLConfiguration::ServerSSLConfiguration()
    : m_config(static_cast<evhtp_ssl_cfg*>(std::calloc(1, sizeof(evhtp_ssl_cfg)))) {
    if (m_config) m_config->ssl_opts = kDisabledProtocols;
}

// The three paths come from strdup(), so they go back through free(), as does the calloc() block.
ServerSSLConfiguration::~ServerSSLConfiguration() {
    if (!m_config) return;
    std::free(m_config->pemfile);
    std::free(m_config->privfile);
    std::free(m_config->cafile);
    std::free(m_config);
}

// Replaces one of the three paths. The old one is freed only after the new file has been found, so
// a refused path leaves the setting as it was.
bool ServerSSLConfiguration::setCertificate(Err& err, unsigned kind, const char* path) {
    if (err.isError()) return false;
    char** member = nullptr;
    if (m_config) {
        if (kind == kCertificateFile) member = &m_config->pemfile;
        if (kind == kPrivateKeyFile) member = &m_config->privfile;
        if (kind == kCAFile) member = &m_config->cafile;
    }
    // member is null for an unknown kind and also when the constructor's allocation failed.
    if (!member) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "certfile=%u unsupported here", kind);
    const TsUtils::CharString native = Networking::MiscUtils::pathToNativeForm(path);
    if (!path || !TsUtils::fileExists(native.c_str())) {
        return MV_SET_ERROR(err, ErrCode::kFileFailed, "certfile=%d file %s does not exist",
                            static_cast<int>(kind), path ? path : "(null)");
    }
    std::free(*member);
    *member = strdup(native.c_str());
    return true;
}

}  // namespace Morvek
