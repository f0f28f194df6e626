#include "utils/morvek_networking/include/morvek_networking/certificates.h"

#include <evhtp/evhtp.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "utils/morvek_networking/include/morvek_networking/ssl.h"

namespace Morvek {
namespace {

using OpenSSL::HashMD5;
using OpenSSL::X509Certificate;

// The output of a shell command and its exit status.
std::string run(const std::string& command, int* status = nullptr) {
    return kxos::commandOutput(command + " 2>&1", status);
}

bool haveOpenssl() {
    int status = -1;
    run("openssl version", &status);
    return status == 0;
}

std::string hex(const unsigned char* digest) {
    std::string s;
    char b[3];
    for (int i = 0; i < HashMD5::kDigestSize; ++i) {
        std::snprintf(b, sizeof b, "%02x", digest[i]);
        s += b;
    }
    return s;
}

TEST(HashMD5, MatchesTheReferenceVectors) {
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    HashMD5 hash;
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.text);
        const unsigned length = static_cast<unsigned>(std::strlen(c.text));
        unsigned char digest[HashMD5::kDigestSize] = {};
        HashMD5::calculate(bytes, length, digest);
        EXPECT_EQ(hex(digest), c.digest) << c.text;
        // The same in two pieces through the running state.
        hash.reset();
        hash.update(bytes, length / 2);
        hash.update(bytes + length / 2, length - length / 2);
        unsigned char streamed[HashMD5::kDigestSize] = {};
        hash.getHash(streamed);
        EXPECT_EQ(hex(streamed), c.digest) << c.text;
    }
}

TEST(BigNum, SetWordMakesTheNumberAndMovesHandItOver) {
    OpenSSL::BigNum a;
    EXPECT_EQ(a.get(), nullptr);
    ASSERT_TRUE(a.setWord(65537));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(BN_get_word(a.get()), 65537u);
    OpenSSL::BigNum b(std::move(a));
    EXPECT_EQ(a.get(), nullptr);  // NOLINT: the moved-from number is left empty
    EXPECT_EQ(BN_get_word(b.get()), 65537u);
}

TEST(ClientSSLConfiguration, OptionsNeedExactlyOneRemoteType) {
    struct Case {
        uint32_t options;
        bool accepted;
    };
    const Case cases[] = {{0, false}, {3, false}, {7, false}, {10, true}, {0x11, true}, {0xC, true}};
    for (const Case& c : cases) {
        Err err;
        ClientSSLConfiguration config(err, c.options);
        EXPECT_EQ(!err.isError(), c.accepted) << c.options;
        if (!c.accepted) {
            EXPECT_EQ(err.getCode(), ErrCode::kInvalidArgument) << c.options;
            EXPECT_NE(std::string(err.getErrMsg()).find("Exactly one remote type option must be provided"),
                      std::string::npos);
        }
    }
}

TEST(ClientSSLConfiguration, APlainConfigurationHasNoContextToChange) {
    Err err;
    ClientSSLConfiguration plain(err, ClientSSLConfiguration::kRemotePlain);
    ASSERT_FALSE(err.isError());
    EXPECT_EQ(plain.getSSLContext(), nullptr);
    EXPECT_FALSE(plain.setCALocations(err, "/etc/ssl/certs/ca-certificates.crt", nullptr));
    EXPECT_FALSE(err.isError());
    EXPECT_FALSE(plain.addCACertificate("-----BEGIN CERTIFICATE-----\n"));
    plain.setVerifyDepth(4);
    EXPECT_EQ(plain.getVerifyDepth(), 0);
}

TEST(ClientSSLConfiguration, CopiesSettleTheFallbackTypeAndKeepTheSettings) {
    struct Case {
        int remote;
        uint32_t options;
    };
    const Case cases[] = {{1, 0xA}, {0, 0x9}, {-1, 0xC}};
    const std::string folder = kxos::freshScratchFolder("ssl_copy");
    for (const Case& c : cases) {
        Err err;
        ClientSSLConfiguration source(err, 0xC);
        source.setCALocations(err, nullptr, folder.c_str());
        source.setVerifyDepth(3);
        ASSERT_FALSE(err.isError());
        ClientSSLConfiguration* copy = source.makeCopy(c.remote);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getOptions(), c.options) << c.remote;
        EXPECT_NE(copy->getSSLContext(), nullptr);
        EXPECT_NE(copy->getSSLContext(), source.getSSLContext());
        EXPECT_STREQ(copy->getCADirectory(), folder.c_str());
        EXPECT_EQ(copy->getVerifyDepth(), 3);
        ClientSSLConfiguration::Delete(copy);
        EXPECT_EQ(copy, nullptr);
    }
    Err err;
    ClientSSLConfiguration system(err, 0xC);
    ASSERT_TRUE(system.useSystemCAStore());
    ClientSSLConfiguration* copy = system.makeCopy(1);
    EXPECT_TRUE(copy->usesSystemCAStore());
    ClientSSLConfiguration::Delete(copy);
}

TEST(ServerSSLConfiguration, RefusesUnknownKindsAndMissingFiles) {
    ServerSSLConfiguration config;
    ASSERT_NE(config.getConfig(), nullptr);
    EXPECT_EQ(config.getConfig()->ssl_opts, 0x06000000);
    Err err;
    EXPECT_FALSE(config.setCertificate(err, 4, "/etc/hostname"));
    EXPECT_EQ(err.getCode(), ErrCode::kInvalidArgument);
    EXPECT_NE(std::string(err.getErrMsg()).find("certfile=4 unsupported here"), std::string::npos);

    Err missing;
    EXPECT_FALSE(config.setCertificate(missing, 1, "/no/such/cert.pem"));
    EXPECT_EQ(missing.getCode(), ErrCode::kFileFailed);
    EXPECT_NE(std::string(missing.getErrMsg()).find("certfile=1 file /no/such/cert.pem does not exist"),
              std::string::npos);

    const std::string folder = kxos::freshScratchFolder("server_ssl");
    const std::string file = folder + "/cert.pem";
    std::ofstream(file) << "x";
    Err ok;
    for (unsigned kind = 1; kind <= 3; ++kind) EXPECT_TRUE(config.setCertificate(ok, kind, file.c_str()));
    EXPECT_STREQ(config.getConfig()->pemfile, file.c_str());
    EXPECT_STREQ(config.getConfig()->privfile, file.c_str());
    EXPECT_STREQ(config.getConfig()->cafile, file.c_str());
}

class X509CertificateTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveOpenssl()) GTEST_SKIP() << "no openssl command";
        folder = kxos::freshScratchFolder("x509");
        Err err;
        ASSERT_TRUE(cert.generateRSAPrivateKey(err, 2048));
        ASSERT_TRUE(cert.generateSelfSignedX509ServerCert(err, 365, "DE", "Kestrix Test", "localhost"));
        ASSERT_FALSE(err.isError()) << err.getErrMsg();
    }
    std::string folder;
    X509Certificate cert;
};

TEST_F(X509CertificateTest, ASelfSignedCertificateHasSerialOneAndItsSubjectAsIssuer) {
    EXPECT_EQ(cert.flags(), X509Certificate::kHasPrivateKey | X509Certificate::kHasCertificate);
    const std::string certPath = folder + "/server.crt";
    Err err;
    ASSERT_TRUE(cert.saveToPEMFiles(err, nullptr, nullptr, certPath.c_str()));
    const std::string text = run("openssl x509 -in " + kxos::shellWord(certPath) + " -noout -text");
    EXPECT_NE(text.find("Serial Number: 1 (0x1)"), std::string::npos) << text;
    EXPECT_NE(text.find("Version: 1 (0x0)"), std::string::npos) << text;
    EXPECT_NE(text.find("Issuer: C = DE, O = Kestrix Test, CN = localhost"), std::string::npos) << text;
    EXPECT_NE(text.find("Subject: C = DE, O = Kestrix Test, CN = localhost"), std::string::npos) << text;
    EXPECT_NE(text.find("sha1WithRSAEncryption"), std::string::npos) << text;
    EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos) << text;

    const ASN1_TIME* notBefore = X509_get0_notBefore(cert.certificate());
    const ASN1_TIME* notAfter = X509_get0_notAfter(cert.certificate());
    int days = 0, seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, notBefore, notAfter), 1);
    EXPECT_EQ(days, 365);
    EXPECT_EQ(seconds, 0);
    time_t now = std::time(nullptr);
    EXPECT_LE(X509_cmp_time(notBefore, &now), 0);
    // Only the certificate was asked for.
    struct stat st;
    EXPECT_NE(stat((folder + "/server.key").c_str(), &st), 0);

    // The certificate is accepted as self-signed only with the option that allows it.
    Err e;
    ClientSSLConfiguration strict(e, ClientSSLConfiguration::kRemoteTLS);
    ClientSSLConfiguration lenient(
        e, ClientSSLConfiguration::kRemoteTLS | ClientSSLConfiguration::kAcceptSelfSigned);
    EXPECT_FALSE(strict.verifySelfSignedCert(cert.certificate()));
    EXPECT_TRUE(lenient.verifySelfSignedCert(cert.certificate()));
    EXPECT_TRUE(strict.addCACertificate(kxos::fileContent(certPath).c_str()));
}

TEST_F(X509CertificateTest, TheKeyFileIsPrivateAndEncryptedUnderAPassphrase) {
    const std::string keyPath = folder + "/server.key";
    // An existing, looser file is narrowed as well. Its text holds a '!', which no PEM text
    // does: plain letters could turn up in the key's base64 by chance.
    std::ofstream(keyPath) << "old key!";
    ASSERT_EQ(chmod(keyPath.c_str(), 0644), 0);
    const mode_t oldMask = umask(022);
    Err err;
    const bool saved = cert.saveToPEMFiles(err, keyPath.c_str(), "s3cret pass", nullptr);
    umask(oldMask);
    ASSERT_TRUE(saved) << err.getErrMsg();
    struct stat st;
    ASSERT_EQ(stat(keyPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string pem = kxos::fileContent(keyPath);
    EXPECT_EQ(pem.find("old key!"), std::string::npos);
    EXPECT_EQ(pem.rfind("-----BEGIN ", 0), 0u) << pem;
    EXPECT_NE(pem.find("ENCRYPTED"), std::string::npos) << pem;
    int status = -1;
    run("openssl pkey -in " + kxos::shellWord(keyPath) + " -passin pass:'s3cret pass' -noout", &status);
    EXPECT_EQ(status, 0);
    run("openssl pkey -in " + kxos::shellWord(keyPath) + " -passin pass:wrong -noout", &status);
    EXPECT_NE(status, 0);

    const std::string plainPath = folder + "/plain.key";
    ASSERT_TRUE(cert.saveToPEMFiles(err, plainPath.c_str(), nullptr, nullptr));
    ASSERT_EQ(stat(plainPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(kxos::fileContent(plainPath).find("BEGIN PRIVATE KEY"), std::string::npos);
}

TEST(X509Certificate, OperationsRefuseTheWrongState) {
    X509Certificate empty;
    Err noKey;
    EXPECT_FALSE(empty.generateSelfSignedX509ServerCert(noKey, 1, "DE", "O", "CN"));
    EXPECT_NE(std::string(noKey.getErrMsg()).find("a private key must be generated first"),
              std::string::npos);
    Err save;
    EXPECT_FALSE(empty.saveToPEMFiles(save, "/tmp/never.key", nullptr, nullptr));
    EXPECT_NE(std::string(save.getErrMsg()).find("the object does not contain the server key pair"),
              std::string::npos);
    Err saveCert;
    EXPECT_FALSE(empty.saveToPEMFiles(saveCert, nullptr, nullptr, "/tmp/never.crt"));
    EXPECT_NE(std::string(saveCert.getErrMsg())
                  .find("the object does not contain underlying OpenSSL X509 certificate"),
              std::string::npos);
    Err nothing;
    EXPECT_TRUE(empty.saveToPEMFiles(nothing, nullptr, nullptr, nullptr));

    X509Certificate twice;
    Err err;
    ASSERT_TRUE(twice.generateRSAPrivateKey(err, 1024));
    ASSERT_TRUE(twice.generateSelfSignedX509ServerCert(err, 1, "DE", "O", "CN"));
    EXPECT_FALSE(twice.generateSelfSignedX509ServerCert(err, 1, "DE", "O", "CN"));
    EXPECT_NE(std::string(err.getErrMsg()).find("the object already contains a x509 certificate"),
              std::string::npos);
    Err open;
    EXPECT_FALSE(twice.saveToPEMFiles(open, "/no/such/folder/k.pem", nullptr, nullptr));
    EXPECT_EQ(open.getCode(), ErrCode::kFileFailed);
    EXPECT_NE(std::string(open.getErrMsg()).find("Could not open /no/such/folder/k.pem for writing"),
              std::string::npos);
}

}  // namespace
}  // namespace Morvek
