// Throwaway TLS certificates made at test time (never committed).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace pomex::testing {

// Validity of a test certificate, from an hour before now.
inline constexpr long kTestCertValiditySeconds = 24 * 3600;

struct CertificateFiles {
  std::filesystem::path cert;  // PEM, also usable as the CA file that trusts it
  std::filesystem::path key;   // PEM, mode 0600
};

// A self-signed P-256 certificate for the names (DNS names and IP literals) written into dir.
Result<CertificateFiles> WriteSelfSignedCertificate(const std::filesystem::path& dir,
                                                    const std::vector<std::string>& names = {"localhost", "127.0.0.1",
                                                                                             "::1"});

}  // namespace pomex::testing
