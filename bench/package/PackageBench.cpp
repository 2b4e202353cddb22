// Hashing, bundle reads and manifest parsing at package sizes the client meets.
#include <benchmark/benchmark.h>

#include "platform/assets/package/Package.h"

using namespace plat;

namespace {

// Inputs are built before each timed loop, so key generation, signing and serialising stay out of
// the figures. Noise fills them from a fixed-seed xorshift generator, which gives the same bytes
// in every run.
std::string Noise(size_t n) {
    std::string s(n, '\0');
    // Must be nonzero: shifts and xors of zero stay zero, and every byte would be equal.
    uint64_t x = 88172645463325252ull;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    return s;
}

void BM_Sha256(benchmark::State& state) {
    std::string data = Noise(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Sha256Hex(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64 << 10)->Arg(16 << 20);

void BM_BundleRead(benchmark::State& state) {
    BundleWriter w;
    const size_t size = static_cast<size_t>(state.range(0));
    // The second argument picks the content: 0 is one repeated letter, 1 is noise, so equal sizes
    // differ only in compressibility.
    if (auto added = w.Add("asset", state.range(1) ? Noise(size) : std::string(size, 'a')); !added) {
        state.SkipWithError(added.error().c_str());
        return;
    }
    auto bytes = *w.ToBytes();
    for (auto _ : state) {
        // Opening is inside the loop, so each iteration pays for it as well as the read.
        auto r = BundleReader::OpenMemory(bytes);
        benchmark::DoNotOptimize((*r)->Read("asset"));
    }
    // Counts the asset's own size, not the length of the bundle bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BundleRead)->Args({16 << 20, 0})->Args({16 << 20, 1});

void BM_ManifestParse(benchmark::State& state) {
    PackageManifest m{"MainPkg", "1.0.7", {}};
    for (int i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        // The hash covers only the number's digits, e.g. "7" for 7.bundle; no bundle content
        // exists here.
        m.bundles.push_back({n + ".bundle", 65536, Sha256Hex(n), {{n + ".asset", PackageAssetType::Text}}});
    }
    std::string bytes = m.Serialize();
    for (auto _ : state) benchmark::DoNotOptimize(PackageManifest::Parse(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ManifestParse)->Arg(2000);

void BM_Verify(benchmark::State& state) {
    auto keys = *Ed25519::GenerateKeyPair();
    std::string manifest = Noise(200 << 10);
    // Signs the same bytes that are verified below.
    auto sig = *Ed25519::Sign(keys.privateKeyPem, manifest);
    for (auto _ : state) benchmark::DoNotOptimize(Ed25519::Verify(keys.publicKeyPem, manifest, sig));
}
BENCHMARK(BM_Verify);

}  // namespace

BENCHMARK_MAIN();
