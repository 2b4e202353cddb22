/*
 * Drives BundleWriter and BundleReader against each other and against hand-made zips. Contents go
 * in through Add, come out as a file or a byte string, and are opened again and read by name.
 * Names the writer refuses are built with RawZip, so the reader's own checks are exercised
 * separately. Pattern supplies repeatable data that does not compress, which the size and damage
 * tests rely on.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include "support/TempDir.h"
#include "platform/assets/package/Bundle.h"
#include "platform/core/Files.h"

using namespace plat;

namespace {

// A zip written by libzip directly, so names our writer refuses can be tested on the reader.
std::string RawZip(const std::vector<std::pair<std::string, std::string>>& entries, bool asDir = false) {
    // The archive is built in a growable memory source, then that source is reopened and copied
    // out in 4096-byte pieces.
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &e);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &e);
    // Closing the archive drops its reference to the source; this extra one keeps the buffer alive
    // for reading, and the later zip_source_free releases it.
    zip_source_keep(out);
    for (const auto& [name, bytes] : entries) {
        // Folder entries carry no data, so the second half of the pair is ignored; libzip appends
        // the slash, making "ui" into "ui/".
        if (asDir) {
            zip_dir_add(z, name.c_str(), ZIP_FL_ENC_RAW);
            continue;
        }
        // The final 0 leaves the memory with the caller: libzip reads it only when zip_close
        // writes the archive, so entries must stay alive until then.
        zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_RAW);
    }
    zip_close(z);
    std::string result;
    zip_source_open(out);
    char buf[4096];
    zip_int64_t n;
    while ((n = zip_source_read(out, buf, sizeof buf)) > 0) result.append(buf, static_cast<size_t>(n));
    zip_source_close(out);
    zip_source_free(out);
    zip_error_fini(&e);
    return result;
}

// A fixed seed gives the same bytes on every run. The arithmetic wraps at 32 bits, and the top
// byte is taken because the low bits of such a generator repeat quickly; the first byte is 0xD3.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

}  // namespace

TEST(Bundle, RoundTripFromFileAndMemory) {
    qeltest::TempDir dir;
    const std::vector<std::pair<std::string, std::string>> assets = {
        {"Qel.Common.dll", Pattern(300000)},  // incompressible, larger than one read buffer
        {"game_entry", R"({"name":"game_entry"})"},
        {"ui/empty.txt", ""},
        {"ui/\xE7\x95\x8C.png", std::string(5000, 'z')},
    };
    BundleWriter w;
    for (const auto& [n, b] : assets) ASSERT_TRUE(w.Add(n, b));
    ASSERT_TRUE(w.WriteFile(dir / "a.bundle"));
    auto bytes = ReadFile(dir / "a.bundle");
    ASSERT_TRUE(bytes);

    auto fromFile = BundleReader::OpenFile(dir / "a.bundle");
    auto fromMemory = BundleReader::OpenMemory(*bytes);
    ASSERT_TRUE(fromFile) << fromFile.error();
    ASSERT_TRUE(fromMemory) << fromMemory.error();
    // Both readers stay owned by their results; the loop only borrows them, so file and memory
    // must pass identical checks.
    for (auto* r : {fromFile->get(), fromMemory->get()}) {
        ASSERT_EQ(r->Entries().size(), assets.size());
        for (const auto& [n, b] : assets) {
            ASSERT_TRUE(r->Contains(n)) << n;
            auto got = r->Read(n);
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, b) << n;
        }
        auto missing = r->Read("other");
        ASSERT_FALSE(missing);
        EXPECT_NE(missing.error().find("other"), std::string::npos);
    }
}

TEST(Bundle, SameContentsGiveSameBytesWhateverTheOrder) {
    BundleWriter a, b;
    ASSERT_TRUE(a.Add("x", "1"));
    ASSERT_TRUE(a.Add("y", "2"));
    ASSERT_TRUE(b.Add("y", "2"));
    ASSERT_TRUE(b.Add("x", "1"));
    auto ba = a.ToBytes(), bb = b.ToBytes();
    ASSERT_TRUE(ba && bb);
    EXPECT_EQ(*ba, *bb);
}

TEST(Bundle, WriterRefusesUnsafeDuplicateAndEmpty) {
    BundleWriter w;
    EXPECT_FALSE(w.ToBytes()) << "an empty bundle";
    for (const char* bad : {"../x", "/abs", "a\\b", "", "a//b", "dir/"}) EXPECT_FALSE(w.Add(bad, "x")) << bad;
    ASSERT_TRUE(w.Add("a", "1"));
    EXPECT_FALSE(w.Add("a", "2"));
    // Refused names and the second "a" must leave nothing behind, so only the first "a" counts.
    EXPECT_EQ(w.Count(), 1u);
}

// Rejection must come at open, before anything is read. In the second case a good entry precedes
// the bad one, and the whole archive is still refused.
TEST(Bundle, ReaderRejectsUnsafeEntries) {
    struct Case {
        const char* what;
        std::string zip;
    };
    const Case cases[] = {
        {"parent folder", RawZip({{"../evil.so", "x"}})},
        {"nested parent folder", RawZip({{"ok", "1"}, {"ui/../../evil", "x"}})},
        {"absolute", RawZip({{"/etc/cron.d/x", "x"}})},
        {"backslash", RawZip({{"..\\evil", "x"}})},
        {"drive letter", RawZip({{"C:evil", "x"}})},
        {"control character", RawZip({{"a\rb", "x"}})},
        {"folder entry", RawZip({{"ui", ""}}, true)},
    };
    for (const auto& c : cases) {
        auto r = BundleReader::OpenMemory(c.zip);
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().find("entry"), std::string::npos) << c.what << ": " << r.error();
    }
}

TEST(Bundle, ReaderBoundsAndDamage) {
    BundleWriter w;
    ASSERT_TRUE(w.Add("big", std::string(100000, 'a')));  // compresses to a few hundred bytes
    auto bytes = w.ToBytes();
    ASSERT_TRUE(bytes);

    // The limit applies to unpacked size and is inclusive: 100000 bytes fail under 99999 but open
    // under 100000.
    auto limited = BundleReader::OpenMemory(*bytes, 99999);
    ASSERT_FALSE(limited);
    EXPECT_NE(limited.error().find("limit"), std::string::npos) << limited.error();
    EXPECT_TRUE(BundleReader::OpenMemory(*bytes, 100000));

    EXPECT_FALSE(BundleReader::OpenMemory("not a zip at all"));
    // A zip keeps its directory at the end, so the first half alone has none.
    EXPECT_FALSE(BundleReader::OpenMemory(bytes->substr(0, bytes->size() / 2)));
    qeltest::TempDir dir;
    EXPECT_FALSE(BundleReader::OpenFile(dir / "missing.bundle"));

    // A flipped byte in the compressed data fails the read, never returns wrong bytes.
    BundleWriter w2;
    ASSERT_TRUE(w2.Add("data", Pattern(4000)));
    std::string damaged = *w2.ToBytes();
    // 30 fixed header bytes plus the four letters of "data" plus 100 gives offset 134. XOR with a
    // nonzero value is certain to change the byte.
    damaged[30 + 4 + 100] ^= 0x55;  // inside the data after the local header
    auto r = BundleReader::OpenMemory(damaged);
    // Opening still succeeds, because this damage is only found when the entry is read.
    ASSERT_TRUE(r) << r.error();
    // Incompressible data is stored as is, where libzip itself checks no checksum.
    auto got = (*r)->Read("data");
    ASSERT_FALSE(got) << "damaged bytes were returned as good";
    EXPECT_NE(got.error().find("damaged"), std::string::npos) << got.error();

    // The same for a compressed entry.
    std::string damaged2 = *bytes;
    damaged2[30 + 3 + 20] ^= 0x55;
    auto r2 = BundleReader::OpenMemory(damaged2);
    ASSERT_TRUE(r2) << r2.error();
    EXPECT_FALSE((*r2)->Read("big"));
}
