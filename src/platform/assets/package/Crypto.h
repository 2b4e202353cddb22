#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace plat {

// Streaming SHA-256 (OpenSSL EVP).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const void* data, size_t size);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    // Lower-case hex of the digest; the object must not be updated afterwards.
    std::string FinishHex();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

std::string Sha256Hex(std::string_view bytes);
Result<std::string> Sha256File(const std::filesystem::path& path);
// 64 hex characters (either case).
bool IsSha256Hex(std::string_view text);

struct Ed25519KeyPair {
    std::string privateKeyPem;  // PKCS#8 "PRIVATE KEY"
    std::string publicKeyPem;   // SubjectPublicKeyInfo "PUBLIC KEY"
};

// Ed25519 on OpenSSL EVP; keys travel as PEM text. Signatures are raw 64 bytes.
namespace Ed25519 {
inline constexpr size_t kSignatureSize = 64;
Result<Ed25519KeyPair> GenerateKeyPair();
Result<std::string> Sign(std::string_view privateKeyPem, std::string_view bytes);
// Fails with a reason for a bad key, a wrong-sized or non-matching signature.
Status Verify(std::string_view publicKeyPem, std::string_view bytes, std::string_view signature);
}  // namespace Ed25519

}  // namespace plat
