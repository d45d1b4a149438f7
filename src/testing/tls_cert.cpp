/*
 * Builds a P-256 key and a certificate signed with that same key, then writes both as PEM files
 * into the given folder. The steps depend on their order: the subject is completed before it
 * becomes the issuer, and the signature comes after all fields and extensions because it covers
 * them. OpenSSL objects are held in owning pointers, so an early return on failure frees whatever
 * was made so far.
 */
#include "testing/tls_cert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <memory>

#include "base/format.h"

namespace pomex::testing {
namespace {

constexpr mode_t kKeyFileMode = 0600;
constexpr long kBackdateSeconds = 3600;

// The free function is a template argument, so the deleter has no state and the function need not
// be passed along with each pointer.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void FreeBio(BIO* b) { BIO_free_all(b); }
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, FreeBio>>;

bool LooksIP(const std::string& s) {
  return s.find(':') != std::string::npos || s.find_first_not_of("0123456789.") == std::string::npos;
}

Error OpenSSLError(std::string_view step) { return Errorf("openssl %s failed", std::string(step)); }

}  // namespace

Result<CertificateFiles> WriteSelfSignedCertificate(const std::filesystem::path& dir,
                                                    const std::vector<std::string>& names) {
  PKeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return Unexpected(OpenSSLError("EC key generation"));
  X509Ptr cert(X509_new());
  if (!cert) return Unexpected(OpenSSLError("X509_new"));
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  uint32_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // The mask keeps the serial non-negative even where long has 32 bits.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(serial & 0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds);
  // Both offsets count from now, so the window is 25 hours wide: one hour behind and 24 ahead.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kTestCertValiditySeconds);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  std::string cn = names.empty() ? "pomex test" : names.front();
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // Copies the name, so the CN has to be in place already.
  X509_set_issuer_name(cert.get(), subject);

  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
  std::string san;
  for (const std::string& n : names) {
    if (!san.empty()) san += ",";
    san += (LooksIP(n) ? "IP:" : "DNS:") + n;
  }
  const std::pair<int, std::string> extensions[] = {
      {NID_subject_alt_name, san},
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_key_usage, "critical,digitalSignature,keyCertSign"},
      {NID_ext_key_usage, "serverAuth"},
  };
  for (const auto& [nid, value] : extensions) {
    // With no names the alternative-name list is empty, and the extension is left out.
    if (value.empty()) continue;
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str()));
    if (!ext || !X509_add_ext(cert.get(), ext.get(), -1)) return Unexpected(OpenSSLError("certificate extension"));
  }
  if (!X509_sign(cert.get(), key.get(), EVP_sha256())) return Unexpected(OpenSSLError("X509_sign"));

  CertificateFiles files{dir / "cert.pem", dir / "key.pem"};
  {
    // The inner scope closes the file before its mode is changed.
    BioPtr out(BIO_new_file(files.key.c_str(), "w"));
    if (!out || !PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
      return Unexpected(OpenSSLError("write key"));
    }
  }
  chmod(files.key.c_str(), kKeyFileMode);
  {
    BioPtr out(BIO_new_file(files.cert.c_str(), "w"));
    if (!out || !PEM_write_bio_X509(out.get(), cert.get())) return Unexpected(OpenSSLError("write certificate"));
  }
  return files;
}

}  // namespace pomex::testing
