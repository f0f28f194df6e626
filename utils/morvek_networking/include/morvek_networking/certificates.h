// Small owners of OpenSSL objects, MD5 for payload checksums, and X509Certificate, which makes
// an RSA key and a self-signed server certificate and saves both as PEM files.
#pragma once

#include <cstdint>

#include "utils/morvek_networking/include/morvek_networking/err.h"

struct bignum_st;
struct evp_pkey_st;
struct evp_md_ctx_st;
struct x509_st;

namespace Morvek::OpenSSL {

class MORVEK_API BigNum {
public:
    BigNum() = default;
    BigNum(BigNum&& other) noexcept : m_number(other.m_number) { other.m_number = nullptr; }
    BigNum(const BigNum&) = delete;
    BigNum& operator=(const BigNum&) = delete;
    ~BigNum();
    // Makes the number when empty; true when OpenSSL took the value.
    bool setWord(uint64_t value);
    bignum_st* get() const { return m_number; }

private:
    bignum_st* m_number = nullptr;
};

class MORVEK_API KeyPair {
public:
    KeyPair() = default;
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;
    ~KeyPair() { reset(); }
    void reset();
    // Takes ownership.
    void adopt(evp_pkey_st* key) {
        reset();
        m_key = key;
    }
    evp_pkey_st* get() const { return m_key; }

private:
    evp_pkey_st* m_key = nullptr;
};

class MORVEK_API HashMD5 {
public:
    static constexpr int kDigestSize = 16;

    HashMD5();
    HashMD5(const HashMD5&) = delete;
    HashMD5& operator=(const HashMD5&) = delete;
    ~HashMD5();
    void reset();
    void update(const unsigned char* data, unsigned length);
    // The 16-byte digest (nothing for null out); reset before further use.
    void getHash(unsigned char* out);
    static void calculate(const unsigned char* data, unsigned length, unsigned char* out);

private:
    evp_md_ctx_st* m_state;
};

class MORVEK_API X509Certificate {
public:
    enum Flag : uint32_t { kHasPrivateKey = 0x1, kHasCertificate = 0x2 };

    X509Certificate() = default;
    X509Certificate(const X509Certificate&) = delete;
    X509Certificate& operator=(const X509Certificate&) = delete;
    ~X509Certificate();

    // An RSA key of that many bits, exponent 65537; replaces any key held.
    bool generateRSAPrivateKey(Err& err, int bits);
    // Version 1, serial 1, valid from now for days, subject C/O/CN, issuer = subject, signed
    // with the own key and SHA-1.
    bool generateSelfSignedX509ServerCert(Err& err, int days, const char* country, const char* organization,
                                          const char* commonName);
    // Either path may be null. The key file is private to the user; with a passphrase it is
    // encrypted (DES-EDE3-CBC).
    bool saveToPEMFiles(Err& err, const char* keyPath, const char* passphrase, const char* certificatePath);

    uint32_t flags() const { return m_flags; }
    x509_st* certificate() const { return m_certificate; }
    evp_pkey_st* key() const { return m_key.get(); }

private:
    KeyPair m_key;
    uint32_t m_flags = 0;
    x509_st* m_certificate = nullptr;
};

}  // namespace Morvek::OpenSSL
