/*
 * Checks the hashing and signing helpers against fixed answers and deliberate misuse. SHA-256 is
 * computed in one call, in chunks and from a file, and all three must agree with the same digest.
 * The Ed25519 tests share a fixture that makes two key pairs, sign one manifest, and then vary the
 * key, message or signature one at a time.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"
#include "platform/assets/package/Crypto.h"

using namespace plat;

TEST(Sha256, KnownDigestsOneShotStreamingAndFile) {
    struct Case {
        std::string input;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    qeltest::TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(Sha256Hex(c.input), c.hex);
        // Odd chunk sizes cross the block boundary at every offset.
        Sha256 h;
        // 777 is 12 blocks of 64 plus 9, so each chunk starts 9 bytes further into a block. A
        // million bytes take 1287 full chunks and a last one of a single byte. Empty input never
        // calls Update, so FinishHex must work on a fresh object.
        for (size_t i = 0; i < c.input.size(); i += 777) h.Update(std::string_view(c.input).substr(i, 777));
        EXPECT_EQ(h.FinishHex(), c.hex);
        auto path = dir / "f.bin";
        // The temporary stream is flushed and closed at the end of this statement, before the file
        // is hashed; opening it also truncates the previous case's content.
        std::ofstream(path, std::ios::binary) << c.input;
        auto file = Sha256File(path);
        ASSERT_TRUE(file) << file.error();
        EXPECT_EQ(*file, c.hex);
    }
    auto missing = Sha256File(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("none"), std::string::npos);
}

// Exactly 64 hex digits are required, in either letter case; the last input has the right length
// but ends in a non-digit.
TEST(Sha256, HexCheck) {
    EXPECT_TRUE(IsSha256Hex(std::string(64, 'A')));
    EXPECT_TRUE(IsSha256Hex(Sha256Hex("x")));
    EXPECT_FALSE(IsSha256Hex(std::string(65, 'a')));
    EXPECT_FALSE(IsSha256Hex(std::string(63, 'a') + "-"));
}

// Each test gets fresh keys, and a failed assertion in SetUp keeps the test body from running.
class Ed25519Test : public ::testing::Test {
protected:
    void SetUp() override {
        auto a = Ed25519::GenerateKeyPair();
        auto b = Ed25519::GenerateKeyPair();
        ASSERT_TRUE(a && b);
        key = *a;
        other = *b;
    }
    Ed25519KeyPair key, other;
    const std::string manifest = R"({"package":"MainPkg","version":"1.0.7","bundles":[]})";
};

TEST_F(Ed25519Test, SignatureVerifiesOnlyTheExactBytesWithTheRightKey) {
    auto sig = Ed25519::Sign(key.privateKeyPem, manifest);
    ASSERT_TRUE(sig) << sig.error();
    ASSERT_EQ(sig->size(), Ed25519::kSignatureSize);
    EXPECT_NE(key.publicKeyPem.find("BEGIN PUBLIC KEY"), std::string::npos);
    EXPECT_NE(key.privateKeyPem.find("BEGIN PRIVATE KEY"), std::string::npos);

    std::string tamperedManifest = manifest;
    // Position 20 is the comma after "MainPkg", which becomes '-', so the length stays the same
    // and only content differs.
    tamperedManifest[20] ^= 1;
    std::string tamperedSig = *sig;
    tamperedSig[10] ^= 0x80;
    struct Case {
        const char* what;
        std::string pub, bytes, sig;
        bool ok;
    };
    // Each failing row changes one argument of the good row. 63 is one byte short, and 88 is the
    // length 64 bytes take in base64.
    const Case cases[] = {
        {"good", key.publicKeyPem, manifest, *sig, true},
        {"tampered manifest byte", key.publicKeyPem, tamperedManifest, *sig, false},
        {"extra byte appended", key.publicKeyPem, manifest + "\n", *sig, false},
        {"tampered signature", key.publicKeyPem, manifest, tamperedSig, false},
        {"other key", other.publicKeyPem, manifest, *sig, false},
        {"short signature", key.publicKeyPem, manifest, sig->substr(0, 63), false},
        {"empty signature", key.publicKeyPem, manifest, "", false},
        {"signature as base64 text", key.publicKeyPem, manifest, std::string(88, 'A'), false},
        {"private key given as public", key.privateKeyPem, manifest, *sig, false},
        {"garbage key", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", manifest, *sig, false},
    };
    for (const auto& c : cases) {
        auto st = Ed25519::Verify(c.pub, c.bytes, c.sig);
        EXPECT_EQ(st.ok(), c.ok) << c.what << ": " << st.error();
        // A refusal must also carry a reason.
        if (!c.ok) {
            EXPECT_FALSE(st.error().empty()) << c.what;
        }
    }
}

TEST_F(Ed25519Test, SigningNeedsAnEd25519PrivateKey) {
    EXPECT_FALSE(Ed25519::Sign(key.publicKeyPem, manifest));
    EXPECT_FALSE(Ed25519::Sign("not a key", manifest));
    // Signing is deterministic for Ed25519, so a rebuild gives the same signature file.
    EXPECT_EQ(*Ed25519::Sign(key.privateKeyPem, manifest), *Ed25519::Sign(key.privateKeyPem, manifest));
}
