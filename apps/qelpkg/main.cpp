// qelpkg: makes signing keys, builds and verifies resource packages, writes the
// server's version configuration and serves a CDN folder on loopback.
// Exit codes: 0 done, 1 the operation failed, 2 the command line is wrong.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>

#include "CommandLine.h"
#include "PackageContents.h"
#include "StaticServer.h"
#include "VersionConfig.h"
#include "platform/assets/package/Package.h"
#include "platform/core/Files.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

// An unscoped enum, so its values convert to int and can be returned straight from main and the
// helpers below.
enum Exit : int { Ok = 0, Failed = 1, Usage = 2 };

// Prints to stderr and hands back exit code 1, so a caller can report and leave in one statement,
// as in return Fail(...).
int Fail(const std::string& message) {
    std::cerr << "qelpkg: " << message << "\n";
    return Failed;
}

// The command line itself is wrong (a value out of its form or range).
int UsageError(const std::string& message, const std::string& command) {
    // An empty command points at the general help: "" gives "(see qelpkg --help)", while "build"
    // gives "(see qelpkg build --help)".
    std::cerr << "qelpkg: " << message << " (see qelpkg " << (command.empty() ? "" : command + " ") << "--help)\n";
    return Usage;
}

// Writes `text` to a new file with `mode`; refuses to follow or replace an existing file.
Status WriteNewFile(const fs::path& path, const std::string& text, mode_t mode) {
    // O_CREAT with O_EXCL makes the existence test and the creation one step, so a file or
    // symbolic link already at this path makes the open fail instead of being written through.
    // Callers that mean to replace a file must remove it first.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return Status::Fail("cannot create " + path.string() + ": " + std::strerror(errno));
    ::fchmod(fd, mode);  // the umask must not widen or narrow it
    // write may take only part of the buffer, so done counts the bytes accepted so far and each
    // round sends the rest.
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            // A signal that interrupts the call before any byte was taken is not a failure; the
            // same range is simply tried again.
            if (errno == EINTR) continue;
            ::close(fd);
            return Status::Fail("cannot write " + path.string() + ": " + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    // Success is reported only after fsync and close have both succeeded, since a delayed write
    // error may show up only there.
    if (::fsync(fd) != 0 || ::close(fd) != 0) return Status::Fail("cannot finish " + path.string());
    return {};
}

// Checks for old keys, generates the pair in memory, then removes and writes the files. The order
// matters: a refusal or a failed generation returns before any existing key has been touched.
int Keygen(const fs::path& out, bool force) {
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) return Fail("cannot create key folder " + out.string() + ": " + ec.message());
    fs::path priv = out / "package.key", pub = out / "package.pub";
    // Either file alone is enough to refuse. If only package.pub is left, writing a new pair would
    // still replace the key that verifies the existing packages.
    if (!force && (fs::exists(priv, ec) || fs::exists(pub, ec)))
        return Fail("a key already exists in " + out.string() + "; pass --force to replace it (packages signed with the "
                    "old key will no longer verify with the new public key)");
    auto pair = Ed25519::GenerateKeyPair();
    if (!pair) return Fail(pair.error());
    // Needed for --force, because WriteNewFile refuses an existing path. Removing a file that is
    // not there is no error, and a removal that fails surfaces as a "cannot create" message from
    // the write below.
    fs::remove(priv, ec);
    fs::remove(pub, ec);
    // Mode 0600 lets only the owner read the private key, while the public key gets 0644 because
    // others need to read it.
    if (auto st = WriteNewFile(priv, pair->privateKeyPem, 0600); !st) return Fail(st.error());
    if (auto st = WriteNewFile(pub, pair->publicKeyPem, 0644); !st) return Fail(st.error());
    std::cout << "wrote " << priv.string() << " (private, keep it out of the repository) and " << pub.string() << "\n";
    return 0;
}

// Used for both key kinds; the text in what only names the key in the message. A missing path and
// a folder both end in the keygen hint, and errors from reading the file itself are passed on by
// ReadFile.
Result<std::string> ReadKey(const fs::path& path, const char* what) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return Result<std::string>::Fail(std::string(what) + " " + path.string() + " does not exist (make one with qelpkg keygen)");
    return ReadFile(path);
}

// Judges the text alone and resolves no names, so a host name other than localhost counts as
// remote even if it would resolve to 127.0.0.1.
bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8 as a dotted quad.
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
    return a == 127 && b < 256 && c < 256 && d < 256;
}

// Blocks until SIGINT or SIGTERM arrives. The host and port are checked before the folder, so a
// bad value exits with 2 and a missing folder with 1.
int Serve(const fs::path& root, const std::string& host, int port, bool allowRemote) {
    if (!IsLoopbackHost(host) && !allowRemote)
        return UsageError("host " + host + " is not a loopback address; pass --allow-remote to serve beyond this machine",
                          "serve");
    if (port < 0 || port > 65535) return UsageError("port " + std::to_string(port) + " is out of range 0..65535", "serve");
    std::error_code ec;
    // The error_code overload returns false instead of throwing, so a missing path and a plain
    // file both end in this message.
    if (!fs::is_directory(root, ec)) return Fail("root folder " + root.string() + " does not exist");

    // Signals are taken by a waiting thread so the server can stop cleanly.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    // Must come before server.Start: new threads inherit the signal mask of the thread that
    // creates them. If a server thread had these signals unblocked, one could be delivered there
    // and end the process by its default action, without reaching Stop.
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

    qelapp::StaticServerOptions o;
    o.host = host;
    o.port = port;
    // The callback holds shared ownership of the mutex, so the mutex lives as long as any copy of
    // the callback does.
    auto logMutex = std::make_shared<std::mutex>();
    o.requestLog = [logMutex](const std::string& line) {
        std::lock_guard lock(*logMutex);
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    qelapp::StaticServer server;
    if (auto st = server.Start(root, o); !st) return Fail(st.error());
    // Printed only once Start has succeeded. std::endl flushes, so a script reading this output
    // through a pipe gets the address at once, which matters with port 0, where it can't be known
    // beforehand.
    std::cout << "serving " << fs::weakly_canonical(root, ec).string() << " at http://" << server.Domain() << std::endl;
    int sig = 0;
    // A signal that came after the mask was set stays pending and is picked up here, so a stop
    // request during start-up isn't lost.
    sigwait(&sigs, &sig);
    server.Stop();
    std::cout << "stopped" << std::endl;
    return Ok;
}

}  // namespace

// Declares the options of all subcommands, parses once, then runs the branch whose subcommand was
// parsed. Options are bound to local variables by reference, so these have to stay alive until
// parsing is done.
int main(int argc, char** argv) {
    CLI::App app{"qelpkg: signing keys, resource packages, the server's version configuration and a loopback CDN "
                 "server\nexit codes: 0 done, 1 the operation failed, 2 the command line is wrong",
                 "qelpkg"};
    // A positive number asks for exactly that many subcommands, which is why the branches below
    // can be tested one after the other.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("qelpkg ") + QEL_VERSION);

    auto* keygen = app.add_subcommand("keygen", "make an Ed25519 key pair: package.key (private, 0600) and package.pub");
    std::string keyOut;
    bool keyForce = false;
    keygen->add_option("--out", keyOut, "folder for the keys (created if missing)")->required()->type_name("DIR");
    keygen->add_flag("--force", keyForce, "replace keys that exist");

    auto* build = app.add_subcommand("build", "build a package version from a folder of assets (a game's package holds "
                                              "the four code modules and game_entry)");
    // build and verify share platform, version and package, and verify shares root with serve.
    // This works because one subcommand is parsed per run. The defaults must be set here, before
    // capture_default_str copies them into the help text.
    std::string input, out, platform = "android", version, package = "MainPkg", keyPath, group = "folder";
    std::vector<std::string> objects;
    bool buildForce = false;
    build->add_option("--input", input, "folder of assets; asset names are paths relative to it")
        ->required()
        ->type_name("DIR");
    build->add_option("--out", out, "server root; files go to ROOT/PLATFORM/VERSION/")->required()->type_name("ROOT");
    build->add_option("--version", version, "version text: [A-Za-z0-9._-], at most 64 characters")
        ->required()
        ->type_name("V");
    build->add_option("--key", keyPath, "private key from qelpkg keygen")->required()->type_name("package.key");
    build->add_option("--platform", platform, "android, ios, webgl or pc")->capture_default_str()->type_name("P");
    build->add_option("--package", package, "package name")->capture_default_str()->type_name("NAME");
    build->add_option("--group", group,
                      "folder: one bundle per top-level folder, one per top-level file; file: one bundle per file")
        ->capture_default_str()
        ->type_name("folder|file");
    build->add_option("--object", objects,
                      "asset name typed \"object\" (repeatable); other assets: .png/.jpg image, .wav/.ogg/.mp3 audio, "
                      "else text")
        ->type_name("NAME");
    build->add_flag("--force", buildForce, "replace a version that was already built");

    auto* verify = app.add_subcommand("verify", "check signature, sizes, hashes and (MainPkg) the game's code modules "
                                                "and entry object of a built version");
    std::string root, pubPath;
    verify->add_option("--root", root, "server root")->required()->type_name("ROOT");
    verify->add_option("--version", version, "version to check")->required()->type_name("V");
    verify->add_option("--pub", pubPath, "public key from qelpkg keygen")->required()->type_name("package.pub");
    verify->add_option("--platform", platform, "android, ios, webgl or pc")->capture_default_str()->type_name("P");
    verify->add_option("--package", package, "package name")->capture_default_str()->type_name("NAME");

    auto* config = app.add_subcommand(
        "config", "write or update the entry of the server's version configuration for a range of app versions");
    std::string cfgFile, before, cdnRoot;
    // platform, appRange and allowUnbuilt are bound directly to this struct. The values that may
    // be left out go through plain strings first and are copied in after parsing.
    qelpkg::ConfigEntryEdit edit;
    std::string resVer, patch, download, serverList, sdk, noticeUrl;
    config->add_option("--file", cfgFile, "the version configuration (JSON; created when missing)")
        ->required()
        ->type_name("FILE");
    config->add_option("--platform", edit.platform,
                       "android (section \"Android\"), ios (\"iOS\"), webgl or pc (both \"Unknown Platform\")")
        ->required()
        ->type_name("P");
    config->add_option("--app-range", edit.appRange, "the app versions the entry serves, MIN-MAX (e.g. 1.0.0-1.9.9)")
        ->required()
        ->type_name("MIN-MAX");
    // The option pointer is kept because the string alone can't tell an omitted option from one
    // given as empty text; count() can.
    auto* oResVer = config->add_option("--res-ver", resVer, "the resource version those apps patch to")->type_name("V");
    auto* oPatch = config->add_option("--patch", patch, "base URL of the packages, may hold {cdnDomain} (no trailing /)")
                       ->type_name("URL");
    auto* oDownload =
        config->add_option("--download", download, "where the app itself can be downloaded")->type_name("URL");
    auto* oServerList =
        config->add_option("--server-list", serverList, "\"serverList\" (offered to the game)")->type_name("URL");
    auto* oSdk = config->add_option("--sdk", sdk, "\"sdk\" (offered to the game)")->type_name("TEXT");
    auto* oNotice = config->add_option("--notice-url", noticeUrl, "\"noticeUrl\" (offered to the game)")->type_name("URL");
    auto* oBefore = config->add_option("--before", before,
                                       "place the entry just before the entry of this range (a newer app's entry "
                                       "before an older, wider one)")
                        ->type_name("MIN-MAX");
    config->add_option("--cdn-root", cdnRoot,
                       "the CDN folder holding the patch URL's path (default: the file's folder or the one above "
                       "it, when either holds it); --res-ver must be built there")
        ->type_name("DIR");
    config->add_flag("--allow-unbuilt", edit.allowUnbuilt,
                     "accept a --res-ver that is not built in the CDN folder (it is published from elsewhere)");

    auto* serve = app.add_subcommand("serve", "serve a CDN folder (ROOT/any/path) as static files over HTTP");
    std::string host = "127.0.0.1";
    int port = 0;
    bool allowRemote = false;
    serve->add_option("--root", root, "the CDN folder (for example the one holding cfg/ and patch/)")
        ->required()
        ->type_name("DIR");
    serve->add_option("--host", host, "address to listen on")->capture_default_str()->type_name("HOST");
    serve->add_option("--port", port, "port; 0 picks a free one; a port in use is refused")
        ->capture_default_str()
        ->type_name("N");
    serve->add_flag("--allow-remote", allowRemote, "allow a non-loopback host");

    // The overview lists each command with its options; COMMAND --help explains them.
    app.footer([&app] {
        std::string text = "Commands (qelpkg COMMAND --help says what each option means):\n";
        // Passing an empty filter lists every subcommand; the overload without arguments would
        // give only those already parsed.
        for (const CLI::App* sub : app.get_subcommands({})) {
            std::string line = "  qelpkg " + sub->get_name();
            size_t lineStart = 0;
            for (const CLI::Option* o : sub->get_options()) {
                // Options without a long name are skipped before the first name is read, and each
                // command's own --help is left out as noise.
                if (o->get_lnames().empty() || o->get_lnames()[0] == "help") continue;
                std::string item = "--" + o->get_lnames()[0];
                if (!o->get_type_name().empty()) item += " " + o->get_type_name();
                // An option that takes several values is marked as repeatable, so --object is
                // shown as [--object NAME...].
                if (o->get_expected_max() > 1) item += "...";
                // Brackets mark what may be left out: build shows --input DIR but [--force].
                item = o->get_required() ? item : "[" + item + "]";
                if (line.size() - lineStart + item.size() + 1 > 100) {
                    // The 9 is the length of "  qelpkg ". For verify that gives 9 + 6 = 15 spaces,
                    // so wrapped options line up under the first one.
                    line += "\n" + std::string(9 + sub->get_name().size(), ' ');
                    lineStart = line.size();
                }
                line += " " + item;
            }
            text += line + "\n      " + sub->get_description() + "\n";
        }
        return text;
    });
    for (CLI::App* sub : app.get_subcommands({})) sub->group("");  // listed by the footer instead

    // A misspelt command would otherwise read as a missing one.
    auto known = [&app](const std::string& name) {
        for (const auto* sub : app.get_subcommands({}))
            if (sub->get_name() == name) return true;
        return false;
    };
    // Only the first argument is looked at, and one that starts with a dash is left to the parser.
    // An empty first argument has no dash and is reported as an unknown command.
    if (argc > 1 && argv[1][0] != '-' && !known(argv[1]))
        return UsageError(std::string("unknown command \"") + argv[1] + "\" (use keygen, build, verify, config or serve)",
                          "");
    // A returned value is the exit code to leave with; without one, parsing succeeded and the
    // branches below may run.
    if (auto rc = qelapp::ParseCommandLine(app, argc, argv, Usage)) return *rc;  // --help, --version, usage

    if (keygen->parsed()) return Keygen(keyOut, keyForce);

    if (build->parsed()) {
        PackageBuildOptions o;
        o.input = input;
        o.outRoot = out;
        o.platform = platform;
        o.version = version;
        o.package = package;
        o.replace = buildForce;
        o.objectAssets.insert(objects.begin(), objects.end());
        // The values are checked before the input folder and the key file are looked at, so a
        // mistyped option exits with 2 even when a path is wrong as well.
        if (group == "folder")
            o.grouping = BundleGrouping::Folder;
        else if (group == "file")
            o.grouping = BundleGrouping::File;
        else
            return UsageError("unknown --group \"" + group + "\" (use folder or file)", "build");
        if (!IsKnownPlatform(platform))
            return UsageError("unknown platform \"" + platform + "\" (use android, ios, webgl or pc)", "build");
        if (auto st = ValidateVersionText(version); !st) return UsageError(st.error(), "build");
        std::error_code ec;
        if (!fs::is_directory(input, ec)) return Fail("input folder " + input + " does not exist");
        auto key = ReadKey(keyPath, "private key");
        if (!key) return Fail(key.error());
        o.privateKeyPem = std::move(*key);
        auto r = BuildPackage(o);
        if (!r) return Fail(r.error());
        int64_t bytes = 0;
        // Summed as int64_t, since package sizes can exceed what 32 bits hold.
        for (const auto& b : r->manifest.bundles) bytes += b.size;
        std::cout << "built " << package << " " << version << " in " << r->versionFolder.string() << ": "
                  << r->manifest.bundles.size() << " bundles, " << bytes << " bytes\n";
        // An empty hash means no earlier build was replaced, so nothing is said. Otherwise equal
        // manifest hashes mean the same content was built again.
        if (!r->replacedManifestSha256.empty()) {
            if (r->replacedManifestSha256 == r->manifestSha256)
                std::cout << "replaced " << version << " with the same content: devices that hold it fetch nothing\n";
            else
                std::cout << "replaced the earlier build of " << version
                          << ": devices that hold it will fetch what changed at their next start\n";
        }
        // These are warnings on stderr and the build still exits with 0; verify treats the same
        // findings as problems and exits with 1.
        for (const auto& line : qelpkg::MissingGameContents(r->manifest)) std::cerr << "qelpkg: warning: " << line << "\n";
        return Ok;
    }

    if (verify->parsed()) {
        if (!IsKnownPlatform(platform))
            return UsageError("unknown platform \"" + platform + "\" (use android, ios, webgl or pc)", "verify");
        auto key = ReadKey(pubPath, "public key");
        if (!key) return Fail(key.error());
        auto problems = VerifyPackage(root, platform, version, package, *key);
        // The contents are looked at only when the package check found nothing, so the manifest
        // read here belongs to a package that has just passed.
        if (problems.empty()) {
            // Sound as a package; as a game's package it must also hold what the launcher loads.
            auto manifest = ReadFile(fs::path(root) / platform / version / ManifestFileName(package, version));
            // Carries a read error over into the parse result, so one test below covers both an
            // unreadable and a malformed manifest.
            auto parsed = manifest ? PackageManifest::Parse(*manifest) : Result<PackageManifest>::Fail(manifest.error());
            if (!parsed)
                problems.push_back(parsed.error());
            else
                problems = qelpkg::MissingGameContents(*parsed);
        }
        // Problems are the result of this command and go to stdout, one per line; failures to run
        // the check go to stderr through Fail.
        for (const auto& p : problems) std::cout << "problem: " << p << "\n";
        if (!problems.empty()) return Failed;
        std::cout << "ok: " << package << " " << version << " (" << platform << ")\n";
        return Ok;
    }

    if (config->parsed()) {
        // Omitted options become nullopt, which keeps the entry's present value. An option given
        // with empty text becomes a set, empty value: --sdk "" clears sdk, while leaving --sdk out
        // keeps it.
        auto set = [](CLI::Option* o, const std::string& v) { return o->count() ? std::optional(v) : std::nullopt; };
        edit.resVer = set(oResVer, resVer);
        edit.patch = set(oPatch, patch);
        edit.download = set(oDownload, download);
        edit.serverList = set(oServerList, serverList);
        edit.sdk = set(oSdk, sdk);
        edit.noticeUrl = set(oNotice, noticeUrl);
        edit.before = set(oBefore, before);
        // Without --cdn-root this is an empty path, which selects the search near the
        // configuration file.
        edit.cdnRoot = cdnRoot;
        // Runs before EditVersionConfig so that faults in the values exit with 2 and leave the
        // file untouched; failures of the edit itself exit with 1.
        if (auto fault = qelpkg::CheckEditValues(edit); !fault.empty()) return UsageError(fault, "config");
        auto r = qelpkg::EditVersionConfig(cfgFile, edit);
        if (!r) return Fail(r.error());
        std::cout << *r << "\n";
        return Ok;
    }

    if (serve->parsed()) return Serve(root, host, port, allowRemote);
    // Reached only if no subcommand was parsed, which is a fault of the command line.
    return Usage;
}
