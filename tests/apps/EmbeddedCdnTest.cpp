// The host's embedded CDN answers only regular files inside its folder.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "EmbeddedCdn.h"
#include "support/TestCdn.h"

namespace fs = std::filesystem;

// The secret lies one level above the served root and really exists, so the dot-dot paths and the
// symlink each have something to leak; a refusal of an absent file would prove nothing.
TEST(EmbeddedCdn, ServesFilesInsideItsFolderOnly) {
    qeltest::TempDir tmp;
    fs::path root = tmp.path() / "root";
    fs::create_directories(root / "sub");
    std::ofstream(root / "a.txt") << "alpha";
    std::ofstream(root / "sub" / "b.txt") << "beta";
    std::ofstream(tmp.path() / "secret.txt") << "secret";
    fs::create_symlink(tmp.path() / "secret.txt", root / "link.txt");

    qelhost::EmbeddedCdn cdn;
    ASSERT_TRUE(cdn.Start(root));
    httplib::Client client("127.0.0.1", cdn.Port());
    struct Case {
        const char* path;
        int status;
        const char* body;
    };
    // A path with dot-dot in it, plain or percent-encoded, gets 400. A link leading outside, a
    // folder and an absent name get 404. A query after the file name does not change which file is
    // served.
    const Case cases[] = {
        {"/a.txt", 200, "alpha"},
        {"/sub/b.txt", 200, "beta"},
        {"/a.txt?t=12345", 200, "alpha"},
        {"/../secret.txt", 400, nullptr},
        {"/sub/../../secret.txt", 400, nullptr},
        {"/%2e%2e/secret.txt", 400, nullptr},
        {"/link.txt", 404, nullptr},
        {"/sub", 404, nullptr},
        {"/missing.txt", 404, nullptr},
        {"/", 404, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = client.Get(c.path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // A null body marks a refusal: whatever text comes with it must not hold the secret.
        if (c.body) {
            EXPECT_EQ(res->body, c.body);
        } else {
            EXPECT_EQ(res->body.find("secret"), std::string::npos);
        }
    }
    cdn.Stop();
    // With the server gone there is no response at all, so the result itself is false.
    EXPECT_FALSE(client.Get("/a.txt"));
}

TEST(EmbeddedCdn, AMissingFolderSaysWhatToBuild) {
    qelhost::EmbeddedCdn cdn;
    auto st = cdn.Start("/nonexistent/sample/cdn");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("qel_sample_package"), std::string::npos);
}
