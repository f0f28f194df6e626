// OpenSSL owners, MD5 and self-signed server certificates.
#include "utils/morvek_networking/include/morvek_networking/certificates.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/os/safe_open.h"
#include "sdkutils/base/files.h"

namespace Morvek::OpenSSL {

BigNum::~BigNum() { BN_free(m_number); }

bool BigNum::setWord(uint64_t value) {
    if (!m_number) m_number = BN_new();
    return m_number && BN_set_word(m_number, value) == 1;
}

void KeyPair::reset() {
    EVP_PKEY_free(m_key);
    m_key = nullptr;
}

// MD5 goes through EVP: OpenSSL 3 deprecates the MD5_* calls.
HashMD5::HashMD5() : m_state(EVP_MD_CTX_new()) { reset(); }

HashMD5::~HashMD5() { EVP_MD_CTX_free(m_state); }

void HashMD5::reset() {
    if (m_state) EVP_DigestInit_ex(m_state, EVP_md5(), nullptr);
}

void HashMD5::update(const unsigned char* data, unsigned length) {
    if (m_state && length > 0) EVP_DigestUpdate(m_state, data, length);
}

void HashMD5::getHash(unsigned char* out) {
    if (!m_state || !out) return;
    unsigned size = 0;
    EVP_DigestFinal_ex(m_state, out, &size);
}

void HashMD5::calculate(const unsigned char* data, unsigned length, unsigned char* out) {
    if (!out) return;
    unsigned size = 0;
    EVP_Digest(data, length, out, &size, EVP_md5(), nullptr);
}

X509Certificate::~X509Certificate() { X509_free(m_certificate); }

bool X509Certificate::generateRSAPrivateKey(Err& err, int bits) {
    if (err.isError()) return false;
    m_key.reset();
    m_flags &= ~kHasPrivateKey;
    // EVP_RSA_gen uses the exponent 65537.
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
    if (!key) {
        return MV_SET_ERROR(err, ErrCode::kSslFailed, "RSA_generate_key_ex failed with code %u",
                            static_cast<unsigned>(ERR_get_error()));
    }
    m_key.adopt(key);
    m_flags |= kHasPrivateKey;
    return true;
}

bool X509Certificate::generateSelfSignedX509ServerCert(Err& err, int days, const char* country,
                                                       const char* organization, const char* commonName) {
    if (err.isError()) return false;
    if (!m_key.get())
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "a private key must be generated first");
    if (m_certificate) {
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "the object already contains a x509 certificate");
    }
    X509* x509 = X509_new();
    if (!x509) {
        return MV_SET_ERROR(err, ErrCode::kSslFailed, "X509_sign failed with code %u",
                            static_cast<unsigned>(ERR_get_error()));
    }
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509), static_cast<long>(days) * 86400L);
    X509_set_pubkey(x509, m_key.get());
    X509_NAME* name = X509_get_subject_name(x509);
    const auto add = [name](const char* field, const char* text) {
        X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(text ? text : ""), -1, -1, 0);
    };
    add("C", country);
    add("O", organization);
    add("CN", commonName);
    X509_set_issuer_name(x509, name);
    if (X509_sign(x509, m_key.get(), EVP_sha1()) == 0) {
        X509_free(x509);
        return MV_SET_ERROR(err, ErrCode::kSslFailed, "X509_sign failed with code %u",
                            static_cast<unsigned>(ERR_get_error()));
    }
    m_certificate = x509;
    m_flags |= kHasCertificate;
    return true;
}

namespace {

// Opens path for writing; the key file is created 0600 (and an existing one narrowed to it).
FILE* openForWriting(const char* path, bool secret) {
    if (!secret) return std::fopen(path, "wb");
    const int fd = kxos::openPrivateFileForWriting(path, true);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (!file) close(fd);
    return file;
}

template <typename Write>
bool writePEM(Err& err, const char* path, bool secret, const char* failure, Write write) {
    FILE* file = openForWriting(path, secret);
    if (!file) return MV_SET_ERROR(err, ErrCode::kFileFailed, "Could not open %s for writing", path);
    const bool written = write(file);
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    (void)TsUtils::deleteFileImpl(path, true);
    return MV_SET_ERROR(err, ErrCode::kSslFailed, failure, static_cast<unsigned>(ERR_get_error()));
}

}  // namespace

bool X509Certificate::saveToPEMFiles(Err& err, const char* keyPath, const char* passphrase,
                                     const char* certificatePath) {
    if (err.isError()) return false;
    if (keyPath && !m_key.get()) {
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "the object does not contain the server key pair");
    }
    if (certificatePath && !m_certificate) {
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "the object does not contain underlying OpenSSL X509 certificate");
    }
    if (keyPath) {
        EVP_PKEY* key = m_key.get();
        const bool ok =
            writePEM(err, keyPath, true, "PEM_write_PrivateKey failed with code %u", [&](FILE* file) {
                const auto* secret = reinterpret_cast<const unsigned char*>(passphrase);
                const int length = passphrase ? static_cast<int>(std::strlen(passphrase)) : 0;
                return PEM_write_PrivateKey(file, key, passphrase ? EVP_des_ede3_cbc() : nullptr, secret,
                                            length, nullptr, nullptr) == 1;
            });
        if (!ok) return false;
    }
    if (certificatePath) {
        X509* x509 = m_certificate;
        return writePEM(err, certificatePath, false, "PEM_write_X509 failed with code %u",
                        [&](FILE* file) { return PEM_write_X509(file, x509) == 1; });
    }
    return true;
}

}  // namespace Morvek::OpenSSL
