/*
 * Exercises the path an asset takes from a signed package to a usable object: a package is built,
 * brought up to date, downloaded, made the default, and then read through asset handles.
 * LoadFixture holds that sequence in Downloaded and Load; the package is built from the assets
 * map, so a test that needs extra assets must add them before calling Downloaded. Several tests
 * damage or replace a file at one point on the path and check that the load is refused with an
 * error naming the reason. Others swap the source, using an offline copy, built-in bundles or
 * encrypted web bundles, or check which assets ModuleLoader accepts as code.
 */
#include <gtest/gtest.h>

#include "AssetTestSupport.h"
#include "platform/assets/ModuleLoader.h"
#include "platform/core/Log.h"

using namespace plat;
using namespace assettest;

namespace {

// The type string must equal the name the test module registers in qel_module_init, and the
// greeting is the field its Configure reads. The log text expected by the module test is made from
// this greeting and the object's name.
const char* kEntry = R"({"name": "game_entry",
  "components": [{"type": "ModuleEntryComponent", "greeting": "hello"}],
  "children": [{"name": "child"}]})";

// Adds a real built module and a fixed set of assets to PackageFixture. The assets map is refilled
// in SetUp, so a test may change it without affecting the next one.
struct LoadFixture : PackageFixture {
    std::string module;
    std::map<std::string, std::string> assets;
    void SetUp() override {
        PackageFixture::SetUp();
        module = *ReadFile(TEST_MODULE_PATH);
        assets = {{"code/Qel.Common.dll", module}, {"notes.txt", "plain words"}, {"game_entry", kEntry},
                  {"objects/crate.json", R"({"name": "crate"})"}};
    }
    // Returns a package whose bundles are in the local cache. Making it the default is the step
    // Load depends on, because Load goes through AssetSystem and names no package.
    std::shared_ptr<ResourcePackage> Downloaded() {
        Build("1.0.0", assets);
        auto p = Updated("1.0.0");
        auto d = p->CreateResourceDownloader(10, 3);
        d->BeginDownload();
        // EXPECT is used rather than ASSERT because googletest's fatal assertions can only stand
        // in functions returning void. A failed download is therefore recorded here, and the test
        // runs on with the package as it is.
        EXPECT_TRUE(Wait(d));
        EXPECT_EQ(d->Status(), AssetOperationStatus::Succeed) << d->Error();
        AssetSystem::SetDefaultPackage(p);
        return p;
    }
    // Waits until the operation has ended but does not demand success, so failure tests can use it
    // too. Callers must check Status before they use the asset.
    std::shared_ptr<AssetHandle> Load(const std::string& name, AssetType type) {
        auto h = AssetSystem::LoadAssetAsync(name, type, 0);
        EXPECT_TRUE(Wait(h));
        return h;
    }
};

TEST_F(LoadFixture, TextAndObjectAssetsLoadFromTheDefaultPackage) {
    Downloaded();
    auto text = Load("notes.txt", AssetType::Text);
    ASSERT_EQ(text->Status(), AssetOperationStatus::Succeed) << text->Error();
    ASSERT_NE(text->GetTextAsset(), nullptr);
    EXPECT_EQ(text->GetTextAsset()->Text(), "plain words");
    EXPECT_TRUE(text->GetTextAsset()->IsVerified());
    // A handle gives out only the kind of asset it was loaded as, so the object getter is null on
    // a text load.
    EXPECT_EQ(text->GetSceneObjectAsset(), nullptr);

    auto crate = Load("objects/crate.json", AssetType::Object);
    ASSERT_EQ(crate->Status(), AssetOperationStatus::Succeed) << crate->Error();
    SceneObject* o = crate->InstantiateSync();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Name(), "crate");
    EXPECT_EQ(o->GetTransform().Parent(), nullptr);

    // After Release a handle must behave as if empty: the getter and InstantiateSync return null
    // instead of handing out the asset that was loaded before.
    text->Release();
    EXPECT_EQ(text->GetTextAsset(), nullptr);
    crate->Release();
    EXPECT_EQ(crate->InstantiateSync(), nullptr);
}

TEST_F(LoadFixture, LoadFailuresNameTheAsset) {
    Downloaded();
    struct Case {
        const char* name;
        AssetType type;
        std::string errorHas;
    };
    // The first name is not in the package at all. The second exists, but its content, "plain
    // words", is not JSON, so only reading it as an object fails.
    for (auto& c : std::vector<Case>{{"missing.txt", AssetType::Text, "not in package"},
                                     {"notes.txt", AssetType::Object, "not a scene-object description"}}) {
        SCOPED_TRACE(c.name);
        auto h = Load(c.name, c.type);
        EXPECT_EQ(h->Status(), AssetOperationStatus::Failed);
        EXPECT_NE(h->Error().find(c.name), std::string::npos) << h->Error();
        EXPECT_NE(h->Error().find(c.errorHas), std::string::npos) << h->Error();
        EXPECT_EQ(h->InstantiateSync(), nullptr);
    }
}

TEST_F(LoadFixture, BundleChangedOnDiskAfterVerificationIsNotServed) {
    auto p = Downloaded();
    auto path = p->CacheBundlePath("main.bundle");
    std::string bytes = *ReadFile(path);
    // XOR with a nonzero value is certain to change the byte, and the length stays the same, so a
    // check of the file size alone cannot notice the damage.
    bytes[bytes.size() / 3] ^= 0x5a;
    // Same size and mtime, as after a power loss that kept the rename but not the data.
    auto mtime = fs::last_write_time(path);
    // The old time is put back after the write, because writing sets a new one. In the other order
    // the file would look modified, and the test would no longer show that the content itself is
    // checked.
    WriteBytes(path, bytes);
    fs::last_write_time(path, mtime);
    auto h = Load("notes.txt", AssetType::Text);
    EXPECT_EQ(h->Status(), AssetOperationStatus::Failed);
    EXPECT_NE(h->Error().find("does not match the signed manifest"), std::string::npos) << h->Error();
    // The damaged file is dropped, so the next downloader fetches it and the load works again.
    auto d = p->CreateResourceDownloader(10, 3);
    // The count is 1 because the failed load above removed main.bundle from the cache while
    // code.bundle stayed. The downloader has to be created after that load, or there would be
    // nothing for it to fetch.
    EXPECT_EQ(d->TotalDownloadCount(), 1);
    d->BeginDownload();
    ASSERT_TRUE(Wait(d));
    auto again = Load("notes.txt", AssetType::Text);
    EXPECT_EQ(again->Status(), AssetOperationStatus::Succeed) << again->Error();
}

TEST_F(LoadFixture, CodeModuleFromTheVerifiedPackageRegistersTheTypesGameEntryUses) {
    Downloaded();
    // The capture has to exist before the object is instantiated, since the awaited line is
    // written from the component's Awake.
    LogCapture log;
    // The module is binary but is loaded as Text, because ModuleLoader takes a TextAsset and reads
    // the raw bytes from it.
    auto dll = Load("code/Qel.Common.dll", AssetType::Text);
    ASSERT_EQ(dll->Status(), AssetOperationStatus::Succeed) << dll->Error();
    // Loading the module must come before instantiating game_entry: it runs the registration that
    // makes ModuleEntryComponent known, and an object naming an unknown type cannot be created.
    auto st = ModuleLoader::Load(*dll->GetTextAsset());
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_TRUE(ComponentTypes::Has("ModuleEntryComponent"));
    auto entry = Load("game_entry", AssetType::Object);
    ASSERT_EQ(entry->Status(), AssetOperationStatus::Succeed) << entry->Error();
    SceneObject* o = entry->InstantiateSync();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Name(), "game_entry");
    EXPECT_NE(o->GetTransform().Find("child"), nullptr);
    // This one line proves three steps. "hello" shows that Configure ran before Awake, as the
    // component would otherwise log "(none)"; "game_entry" shows that the owner was set by then;
    // and the message itself comes from code inside the module.
    EXPECT_TRUE(log.Contains(LogType::Info, "module component awake: hello on game_entry"));
}

// A module that failed to load leaves its types unregistered: instantiating an object
// that names one must fail (naming the type) and create nothing, not run a game entry
// without its component.
TEST_F(LoadFixture, ObjectNamingAnUnregisteredTypeFailsAndCreatesNothing) {
    struct Case {
        const char* name;
        const char* description;
    };
    std::vector<Case> cases = {
        {"on the object", R"({"name": "lone", "components": [{"type": "Never.Registered"}]})"},
        {"on a child", R"({"name": "lone", "children": [{"name": "kid", "components": [{"type": "Never.Registered"}]}]})"},
    };
    // Puts the descriptions into the package as objects/case0 and objects/case1. This must happen
    // before Downloaded, which builds the package from the map.
    for (size_t i = 0; i < cases.size(); ++i) assets["objects/case" + std::to_string(i)] = cases[i].description;
    Downloaded();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto h = Load("objects/case" + std::to_string(i), AssetType::Object);
        // Loading succeeds because the description is well formed. The unknown type only matters
        // when the object is created.
        ASSERT_EQ(h->Status(), AssetOperationStatus::Succeed) << h->Error();
        // Counted just before Instantiate, so that the comparison below also catches a parent left
        // over when only its child names the unknown type.
        size_t before = engine->ObjectCount();
        auto r = h->GetSceneObjectAsset()->Instantiate();
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().find("component type Never.Registered"), std::string::npos) << r.error();
        EXPECT_NE(r.error().find("not registered"), std::string::npos) << r.error();
        EXPECT_EQ(engine->ObjectCount(), before) << "a half-built object was left behind";
        EXPECT_EQ(h->InstantiateSync(), nullptr);
    }
}

// Both assets hold exactly the bytes of the working module, so a refusal can only come from where
// they were obtained and not from what they contain.
TEST_F(LoadFixture, ModuleBytesWithoutAVerifiedPackageAreRefused) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TextAsset>()> make;
        std::string errorHas;
    };
    fs::path loose = Dir() / "loose";
    WriteBytes(loose / "Qel.Common.dll", module);
    std::vector<Case> cases = {
        {"built by hand", [&] { return std::make_unique<TextAsset>("Qel.Common.dll", module); }, "verified package"},
        {"loose editor asset",
         [&]() -> std::unique_ptr<TextAsset> {
             auto p = AssetSystem::GetOrCreatePackage("Loose");
             auto init = p->InitializeAsync(InitializeParameters::Simulate(loose));
             EXPECT_TRUE(Wait(init));
             auto h = p->LoadAssetAsync("Qel.Common.dll", AssetType::Text);
             EXPECT_TRUE(Wait(h));
             EXPECT_EQ(h->Status(), AssetOperationStatus::Succeed) << h->Error();
             // Returns a copy, as the handle is a local of this lambda and the caller needs an
             // asset that does not depend on it. If the load failed, the null result is caught by
             // the ASSERT_NE in the loop.
             return h->GetTextAsset() ? std::make_unique<TextAsset>(*h->GetTextAsset()) : nullptr;
         },
         "verified package"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto asset = c.make();
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->Bytes(), module);
        auto st = ModuleLoader::Load(*asset);
        EXPECT_FALSE(st.ok());
        EXPECT_NE(st.error().find(c.errorHas), std::string::npos) << st.error();
    }
}

TEST_F(LoadFixture, OfflinePackageServesTheAppsOwnCopyWithoutAServer) {
    // Builds outside the server's directory and then moves the version folder to Packages under
    // the app's resources, which is where a package shipped with the app is looked for. The parent
    // folder is created first because rename does not create it.
    Build("3.1.4", assets, {}, Dir() / "shipped");
    fs::create_directories(ResRoot() / "Packages");
    fs::rename(Dir() / "shipped" / "android" / "3.1.4", ResRoot() / "Packages" / package);
    // With the server stopped, any step below that still needed the network would fail, so the
    // successes show that version, manifest and bundles come from local files.
    cdn.Stop();
    auto p = AssetSystem::GetOrCreatePackage(package);
    auto init = p->InitializeAsync(InitializeParameters::Offline());
    ASSERT_TRUE(Wait(init));
    ASSERT_EQ(init->Status(), AssetOperationStatus::Succeed) << init->Error();
    auto v = p->RequestPackageVersionAsync(true, 60);
    ASSERT_TRUE(Wait(v));
    EXPECT_EQ(v->PackageVersion(), "3.1.4");
    auto m = p->UpdatePackageManifestAsync("3.1.4", 60);
    ASSERT_TRUE(Wait(m));
    EXPECT_EQ(m->Status(), AssetOperationStatus::Succeed) << m->Error();
    EXPECT_EQ(p->CreateResourceDownloader(10, 3)->TotalDownloadCount(), 0);
    AssetSystem::SetDefaultPackage(p);
    auto h = Load("notes.txt", AssetType::Text);
    ASSERT_EQ(h->Status(), AssetOperationStatus::Succeed) << h->Error();
    EXPECT_TRUE(h->GetTextAsset()->IsVerified());
}

TEST_F(LoadFixture, HostPackageUsesBuiltInBundlesAndDownloadsOnlyTheRest) {
    Build("1.0.0", assets, {}, Dir() / "shipped");
    fs::create_directories(ResRoot() / "Packages");
    fs::rename(Dir() / "shipped" / "android" / "1.0.0", ResRoot() / "Packages" / package);
    // Only notes.txt differs between the shipped 1.0.0 and the served 1.0.1. It lies in
    // main.bundle, so code.bundle keeps its hash and the built-in copy still fits the new
    // manifest.
    auto changed = assets;
    changed["notes.txt"] = "new words";
    Build("1.0.1", changed);
    auto p = Updated("1.0.1");
    auto d = p->CreateResourceDownloader(10, 3);
    EXPECT_EQ(d->TotalDownloadCount(), 1) << "only main.bundle changed";
    d->BeginDownload();
    ASSERT_TRUE(Wait(d));
    AssetSystem::SetDefaultPackage(p);
    auto notes = Load("notes.txt", AssetType::Text);
    ASSERT_EQ(notes->Status(), AssetOperationStatus::Succeed) << notes->Error();
    EXPECT_EQ(notes->GetTextAsset()->Text(), "new words");
    // A stale cached file of the same bundle name does not hide the built-in copy.
    WriteBytes(p->CacheBundlePath("code.bundle"), "stale bytes of an older version");
    auto dll = Load("code/Qel.Common.dll", AssetType::Text);
    ASSERT_EQ(dll->Status(), AssetOperationStatus::Succeed) << dll->Error();
    EXPECT_TRUE(dll->GetTextAsset()->IsVerified());
}

}  // namespace

namespace {

// The web package's bundles are stored with every byte exclusive-or'ed with one key.
struct XorDecryption : IWebDecryptionServices {
    static constexpr char kKey = 0x5c;
    int calls = 0;
    WebDecryptResult LoadBundle(const WebDecryptFileInfo& info) override {
        ++calls;
        std::string copy = *info.fileData;
        for (char& c : copy) c ^= kKey;
        auto b = AssetBundle::LoadFromMemory(copy);
        return {b ? *b : nullptr};
    }
};

TEST_F(LoadFixture, WebPackageLoadsBundlesThroughTheDecryptionService) {
    Build("1.0.0", assets);
    // Scramble the bundles on the server and sign a manifest of the scrambled files.
    auto m = *PackageManifest::Parse(*ReadFile(VersionDir("1.0.0") / "MainPkg_1.0.0.json"));
    for (auto& b : m.bundles) {
        std::string bytes = *ReadFile(VersionDir("1.0.0") / b.name);
        for (char& c : bytes) c ^= XorDecryption::kKey;
        WriteBytes(VersionDir("1.0.0") / b.name, bytes);
        // The hash must describe the scrambled bytes, because bundles are checked as served,
        // before decryption. XOR keeps the length, so a recorded size stays right.
        b.sha256 = Sha256Hex(bytes);
    }
    std::string text = m.Serialize();
    WriteBytes(VersionDir("1.0.0") / "MainPkg_1.0.0.json", text);
    // The signature covers exactly the text written above, so it has to be made after the hashes
    // are replaced and the manifest is serialized.
    WriteBytes(VersionDir("1.0.0") / "MainPkg_1.0.0.json.sig", *Ed25519::Sign(key.privateKeyPem, text));

    auto dec = std::make_shared<XorDecryption>();
    auto p = AssetSystem::GetOrCreatePackage(package);
    auto init = p->InitializeAsync(
        InitializeParameters::Web(std::make_shared<Remote>(VersionUrl("1.0.0"), VersionUrl("1.0.0")), dec));
    ASSERT_TRUE(Wait(init));
    ASSERT_EQ(init->Status(), AssetOperationStatus::Succeed) << init->Error();
    auto mu = p->UpdatePackageManifestAsync("1.0.0", 60);
    ASSERT_TRUE(Wait(mu));
    ASSERT_EQ(mu->Status(), AssetOperationStatus::Succeed) << mu->Error();
    AssetSystem::SetDefaultPackage(p);
    auto h = Load("notes.txt", AssetType::Text);
    ASSERT_EQ(h->Status(), AssetOperationStatus::Succeed) << h->Error();
    EXPECT_EQ(h->GetTextAsset()->Text(), "plain words");
    EXPECT_EQ(dec->calls, 1);
    // A bundle changed on the server after signing never reaches the service.
    auto path = VersionDir("1.0.0") / "main.bundle";
    std::string bytes = *ReadFile(path);
    // Flips one bit and keeps the size, so only the hash differs. The unchanged call count below
    // shows that the check comes before the decryption.
    bytes[10] ^= 1;
    WriteBytes(path, bytes);
    auto bad = Load("notes.txt", AssetType::Text);
    EXPECT_EQ(bad->Status(), AssetOperationStatus::Failed);
    EXPECT_EQ(dec->calls, 1);
}

}  // namespace
