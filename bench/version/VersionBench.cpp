// The version check's CPU work: reading version texts and matching a large server
// document, beside the plain JSON read of the same document (the peer: matching
// should cost little more than reading).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "version/GameVerMgr.h"
#include "support/GameVerMgrTestAccess.h"

namespace {

// `n` entries under "Android"; only the last holds the app version.
std::string Document(int n) {
    plat::Json list = plat::Json::array();
    for (int i = 0; i < n; ++i) {
        std::string lo = "0." + std::to_string(i) + ".0";
        std::string hi = "0." + std::to_string(i) + ".9";
        if (i == n - 1) lo = "1.0", hi = "2.0";
        list.push_back({{"appRange", lo + "-" + hi}, {"download", "https://store/app"},
                        {"patch", "https://{cdnDomain}/patch"}, {"resVer", "1.0." + std::to_string(i)},
                        {"serverList", "https://s/list"}, {"sdk", "g"}, {"noticeUrl", "https://n"}});
    }
    plat::Json doc = {{"iOS", list}, {"Android", list}};
    return doc.dump();
}

void BM_ParseVersionText(benchmark::State& state) {
    const std::string texts[] = {"1.2", "1.2.3", "10.20.30.40", "2147483647.0"};
    for (auto _ : state)
        for (auto& t : texts) benchmark::DoNotOptimize(Launcher::VersionUtils::Parse(t));
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ParseVersionText);

void BM_ReadDocumentOnly(benchmark::State& state) {
    std::string doc = Document(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(plat::ParseJson(doc));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_ReadDocumentOnly)->Arg(10)->Arg(1000);

void BM_MatchDocument(benchmark::State& state) {
    plat::Application::SetPlatform(plat::RuntimePlatform::Android);
    auto& mgr = Launcher::GameVerMgr::Inst();
    mgr.ReadAppConfigText(R"({"urlServer":"http://{cdnDomain}/c.json","appVer":"1.5"})");
    std::string doc = Document(static_cast<int>(state.range(0)));
    for (auto _ : state) Launcher::GameVerMgrTestAccess::Parse(mgr, doc);
    if (mgr.CheckErrorType() != Launcher::CheckErrorType::None) state.SkipWithError("no match");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_MatchDocument)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
