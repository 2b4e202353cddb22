/*
 * Hashes bytes and files with SHA-256, and makes, signs with and checks Ed25519 keys, all through
 * OpenSSL's EVP calls. Sha256 wraps one digest context that the one-shot and file helpers feed and
 * then finish once. Sign and Verify both load their PEM key through LoadKey, which refuses other
 * key types before a signature context is started. OpenSSL objects sit in unique_ptr wrappers, so
 * each early return frees them, and Ed25519 failures come back with text that often includes
 * OpenSSL's own error.
 */
#include "platform/assets/package/Crypto.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <vector>

#include "platform/core/Text.h"

namespace plat {
namespace {

// Last OpenSSL error as text (and clears the queue so it never leaks into a later call).
std::string SslError() {
    // ERR_get_error takes the oldest queued code; the rest of the queue is dropped on the next
    // line.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The BIO reads the caller's bytes in place, so `text` must outlive it. The cast to int fits
// because LoadKey caps the size at 65536 first.
Bio MemBio(std::string_view text) {
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string BioText(BIO* b) {
    char* data = nullptr;
    // The pointer refers to memory the BIO owns, hence the copy before the BIO is freed.
    long n = BIO_get_mem_data(b, &data);
    return std::string(data, n > 0 ? static_cast<size_t>(n) : 0);
}

Result<Pkey> LoadKey(std::string_view pem, bool isPrivate) {
    using R = Result<Pkey>;
    if (pem.size() > (1 << 16)) return R::Fail("key text is too large to be a PEM key");
    Bio bio = MemBio(pem);
    if (!bio) return R::Fail("out of memory reading key");
    Pkey key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                       : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        return R::Fail(std::string("not a PEM ") + (isPrivate ? "private" : "public") + " key: " + SslError());
    // The PEM readers accept RSA, EC and other keys too, so the type is checked here.
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return R::Fail(std::string("the ") + (isPrivate ? "private" : "public") + " key is not an Ed25519 key");
    return key;
}

}  // namespace

struct Sha256::Impl {
    MdCtx ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : _impl(std::make_unique<Impl>()) { EVP_DigestInit_ex(_impl->ctx.get(), EVP_sha256(), nullptr); }
// Defined here because unique_ptr needs the complete Impl to destroy it.
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size) {
    // An empty piece leaves the digest as it is, and its data pointer may be null.
    if (size) EVP_DigestUpdate(_impl->ctx.get(), data, size);
}

std::string Sha256::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(_impl->ctx.get(), digest, &n);
    return HexLower(digest, n);
}

std::string Sha256Hex(std::string_view bytes) {
    Sha256 h;
    h.Update(bytes);
    return h.FinishHex();
}

Result<std::string> Sha256File(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Result<std::string>::Fail("cannot open " + path.string() + " to hash it");
    Sha256 h;
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read is usually short and sets eof and fail, yet its bytes count: a file of
        // 70000 bytes arrives as 65536 and then 4464.
        if (in.gcount() > 0) h.Update(buf.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) return Result<std::string>::Fail("read error while hashing " + path.string());
    return h.FinishHex();
}

bool IsSha256Hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

namespace Ed25519 {

Result<Ed25519KeyPair> GenerateKeyPair() {
    using R = Result<Ed25519KeyPair>;
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) return R::Fail("Ed25519 key generation failed: " + SslError());
    Bio priv(BIO_new(BIO_s_mem())), pub(BIO_new(BIO_s_mem()));
    if (!priv || !pub) return R::Fail("out of memory writing keys");
    if (PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1)
        return R::Fail("writing the key pair as PEM failed: " + SslError());
    return Ed25519KeyPair{BioText(priv.get()), BioText(pub.get())};
}

Result<std::string> Sign(std::string_view privateKeyPem, std::string_view bytes) {
    using R = Result<std::string>;
    auto key = LoadKey(privateKeyPem, true);
    if (!key) return R::Fail(key.error());
    MdCtx ctx(EVP_MD_CTX_new());
    std::string sig(kSignatureSize, '\0');
    size_t n = sig.size();
    // Ed25519 hashes internally, so no digest is named and the message goes in with one call. `n`
    // enters as the buffer's room and leaves as the length written.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key->get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
        return R::Fail("signing failed: " + SslError());
    sig.resize(n);
    return sig;
}

Status Verify(std::string_view publicKeyPem, std::string_view bytes, std::string_view signature) {
    auto key = LoadKey(publicKeyPem, false);
    if (!key) return Status::Fail(key.error());
    if (signature.size() != kSignatureSize)
        return Status::Fail("signature is " + std::to_string(signature.size()) + " bytes, an Ed25519 signature is 64");
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key->get()) != 1)
        return Status::Fail("cannot start signature check: " + SslError());
    int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                              reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // A mismatch can leave entries in the queue, which a later SslError would otherwise report as
    // its own.
    ERR_clear_error();
    // EVP_DigestVerify gives 1 only for a match; 0 and negative values both end here.
    if (rc != 1) return Status::Fail("signature does not match the manifest for this public key");
    return {};
}

}  // namespace Ed25519
}  // namespace plat
