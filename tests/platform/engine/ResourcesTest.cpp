/*
 * Writes a small resource tree into a temporary directory, points Resources at it and loads texts
 * back by relative path, where a failure shows as an empty result plus one logged error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Log.h"
#include "platform/engine/Resources.h"
#include "support/TempDir.h"

using namespace plat;
namespace fs = std::filesystem;

TEST(ResourcesTest, LoadsByPathWithOrWithoutExtensionAndReportsMissingOnes) {
    qeltest::TempDir tmp;
    const fs::path root = tmp.path();
    fs::create_directories(root / "AppLang");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(root / "appConfig.json") << "{\"a\":1}";
    std::ofstream(root / "AppLang" / "en.json") << "{}";
    Resources::SetRoot(root);
    EXPECT_EQ(Resources::LoadText("appConfig").value(), "{\"a\":1}");
    EXPECT_EQ(Resources::LoadText("AppLang/en").value(), "{}");
    EXPECT_EQ(Resources::LoadText("AppLang/en.json").value(), "{}");
    for (const char* bad : {"missing", "../etc/passwd", "/etc/passwd", "AppLang/../../x"}) {
        LogCapture log;
        EXPECT_FALSE(Resources::LoadText(bad).has_value()) << bad;
        ASSERT_EQ(log.Count(LogType::Error), 1) << bad;
        EXPECT_NE(log.Lines()[0].message.find(bad), std::string::npos);
    }
}
