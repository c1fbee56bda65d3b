/*
 * Hashes the bytes a run already holds in memory with OpenSSL's SHA-256 and pairs each digest with
 * its file's path.
 */
#include "analysis/input_digests.h"

#include <openssl/evp.h>

namespace vrfb::analysis {

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first: a byte of 167 (0xa7) gives a, then 7.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

InputDigests inputDigests(const estimation::RunDescription& run) {
  InputDigests d;
  for (const io::FileBytes& f : run.files) d.emplace_back(f.path, sha256Hex(f.bytes));
  return d;
}

}  // namespace vrfb::analysis
