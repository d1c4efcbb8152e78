#include "web_tls.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace lanrove::camsim {

namespace {

constexpr const char* kBuiltInKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg+8azviVTON/0zdCz
4jB/M+9NJ4G99s0aV4YElcI/ynuhRANCAATorKrzDPUFtA55GDzJFBBOyPq75rAh
AxVPwaiME50tDsaNbndfe8Uh5Sdr7pCw7iatH7WsNQ8VQtw1F7zvmDG1
-----END PRIVATE KEY-----
)";
constexpr const char* kBuiltInCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBiTCCAS+gAwIBAgIUQ5saXH9qMkHGbTHbyf8wN4drYQcwCgYIKoZIzj0EAwIw
GTEXMBUGA1UEAwwObGFucm92ZS1jYW1zaW0wIBcNMjYxMjA5MDIyOTM0WhgPMjEy
NjExMTUwMjI5MzRaMBkxFzAVBgNVBAMMDmxhbnJvdmUtY2Ftc2ltMFkwEwYHKoZI
zj0CAQYIKoZIzj0DAQcDQgAE6Kyq8wz1BbQOeRg8yRQQTsj6u+awIQMVT8GojBOd
LQ7GjW53X3vFIeUna+6QsO4mrR+1rDUPFULcNRe875gxtaNTMFEwHQYDVR0OBBYE
FGxOOA2BDbc3Cm6ouC3M3b0ebTBZMB8GA1UdIwQYMBaAFGxOOA2BDbc3Cm6ouC3M
3b0ebTBZMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSAAwRQIhALjpajhE
UwufG4tEDDv+zJb5Hvo9nHcZ9eZpQN+PVFa7AiAilA+r+gKbXRMDYZFOKVUTC3vS
l4h3Q1Py3tnqKE8loQ==
-----END CERTIFICATE-----
)";

}  // namespace

std::unique_ptr<TlsIdentity> TlsIdentity::make(EVP_PKEY* key, const std::string& commonName,
                                               bool bSha1) {
    std::unique_ptr<TlsIdentity> id(new TlsIdentity());
    id->m_pKey = key;
    id->m_pCert = X509_new();
    if (id->m_pKey == nullptr || id->m_pCert == nullptr) return nullptr;
    X509* x = id->m_pCert;
    bool ok = X509_set_version(x, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(x), 1) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(x), 10L * 365 * 24 * 3600) != nullptr &&
              X509_set_pubkey(x, id->m_pKey) == 1;
    X509_NAME* name = X509_get_subject_name(x);
    ok = ok && name != nullptr &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                    -1, 0) == 1 &&
         X509_set_issuer_name(x, name) == 1 &&
         X509_sign(x, id->m_pKey, bSha1 ? EVP_sha1() : EVP_sha256()) > 0;
    if (!ok) return nullptr;
    return id;
}

std::unique_ptr<TlsIdentity> TlsIdentity::generate(const std::string& commonName) {
    return make(EVP_EC_gen("P-256"), commonName, false);
}

std::unique_ptr<TlsIdentity> TlsIdentity::generateLegacy(const std::string& commonName) {
    return make(EVP_RSA_gen(1024), commonName, true);
}

std::unique_ptr<TlsIdentity> TlsIdentity::builtIn() {
    std::unique_ptr<TlsIdentity> id(new TlsIdentity());
    BIO* keyBio = BIO_new_mem_buf(kBuiltInKey, -1);
    BIO* certBio = BIO_new_mem_buf(kBuiltInCertificate, -1);
    if (keyBio != nullptr) id->m_pKey = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    if (certBio != nullptr) id->m_pCert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    BIO_free(certBio);
    if (id->m_pKey == nullptr || id->m_pCert == nullptr) return nullptr;
    return id;
}

TlsIdentity::~TlsIdentity() {
    if (m_pCert != nullptr) X509_free(m_pCert);
    if (m_pKey != nullptr) EVP_PKEY_free(m_pKey);
}

std::string TlsIdentity::certificatePem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) return {};
    std::string pem;
    if (PEM_write_bio_X509(bio, m_pCert) == 1) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        if (n > 0) pem.assign(data, static_cast<std::size_t>(n));
    }
    BIO_free(bio);
    return pem;
}

}  // namespace lanrove::camsim
