// qelpkg: makes signing keys, builds and verifies resource packages, serves them on loopback.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <httplib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/assets/package/Package.h"
#include "platform/core/Files.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

int Fail(const std::string& message) {
    std::cerr << "qelpkg: " << message << "\n";
    return 1;
}

// Writes `text` to a new file with `mode`; refuses to follow or replace an existing file.
Status WriteNewFile(const fs::path& path, const std::string& text, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return Status::Fail("cannot create " + path.string() + ": " + std::strerror(errno));
    ::fchmod(fd, mode);  // the umask must not widen or narrow it
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return Status::Fail("cannot write " + path.string() + ": " + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) return Status::Fail("cannot finish " + path.string());
    return {};
}

int Keygen(const fs::path& out, bool force) {
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) return Fail("cannot create key folder " + out.string() + ": " + ec.message());
    fs::path priv = out / "package.key", pub = out / "package.pub";
    if (!force && (fs::exists(priv, ec) || fs::exists(pub, ec)))
        return Fail("a key already exists in " + out.string() + "; pass --force to replace it (packages signed with the "
                    "old key will no longer verify with the new public key)");
    auto pair = Ed25519::GenerateKeyPair();
    if (!pair) return Fail(pair.error());
    fs::remove(priv, ec);
    fs::remove(pub, ec);
    if (auto st = WriteNewFile(priv, pair->privateKeyPem, 0600); !st) return Fail(st.error());
    if (auto st = WriteNewFile(pub, pair->publicKeyPem, 0644); !st) return Fail(st.error());
    std::cout << "wrote " << priv.string() << " (private, keep it out of the repository) and " << pub.string() << "\n";
    return 0;
}

Result<std::string> ReadKey(const fs::path& path, const char* what) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return Result<std::string>::Fail(std::string(what) + " " + path.string() + " does not exist (make one with qelpkg keygen)");
    return ReadFile(path);
}

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8 as a dotted quad.
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
    return a == 127 && b < 256 && c < 256 && d < 256;
}

int Serve(const fs::path& root, const std::string& host, int port, bool allowRemote) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return Fail("root folder " + root.string() + " does not exist");
    if (!IsLoopbackHost(host) && !allowRemote)
        return Fail("host " + host + " is not a loopback address; pass --allow-remote to serve beyond this machine");
    if (port < 0 || port > 65535) return Fail("port " + std::to_string(port) + " is out of range");

    // Signals are taken by a waiting thread so the server can stop cleanly.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);  // reconnecting every few files costs more than the files
    // A keep-alive connection holds a worker until it closes; the library's default pool (one
    // per core) leaves parallel clients queued behind idle connections. The library's hook
    // takes ownership of the pool it is handed.
    server.new_task_queue = [] { return std::make_unique<httplib::ThreadPool>(64).release(); };
    fs::path base = fs::weakly_canonical(root, ec);
    server.Get(R"(/([^/]+)/([^/]+)/([^/]+))", [base](const httplib::Request& req, httplib::Response& res) {
        const std::string platform = req.matches[1], version = req.matches[2], file = req.matches[3];
        // Every part is checked before it touches the file system.
        if (!IsKnownPlatform(platform) || !ValidateVersionText(version) || !IsSafeFileName(file)) {
            res.status = 400;
            res.set_content("bad path\n", "text/plain");
            return;
        }
        fs::path p = base / platform / version / file;
        std::error_code e;
        auto st = fs::symlink_status(p, e);
        if (e || !fs::is_regular_file(st)) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        auto size = fs::file_size(p, e);
        if (!e && size <= (1u << 20)) {  // small files in one piece: one write, no per-chunk calls
            auto bytes = ReadFile(p);
            if (bytes) {
                res.set_content(std::move(*bytes), "application/octet-stream");
                return;
            }
        }
        auto in = std::make_shared<std::ifstream>(p, std::ios::binary);
        if (e || !*in) {
            res.status = 500;
            res.set_content("cannot read file\n", "text/plain");
            return;
        }
        res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                                 [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                     static thread_local std::vector<char> buf(1 << 16);
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     size_t n = std::min(length, buf.size());
                                     in->read(buf.data(), static_cast<std::streamsize>(n));
                                     if (in->gcount() <= 0) return false;
                                     return sink.write(buf.data(), static_cast<size_t>(in->gcount()));
                                 });
    });
    int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) return Fail("cannot listen on " + host + ":" + std::to_string(port) + " (address in use or not local)");
    std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::cout << "serving " << base.string() << " at http://" << shownHost << ":" << bound << std::endl;

    std::thread listener([&] { server.listen_after_bind(); });
    int sig = 0;
    sigwait(&sigs, &sig);
    server.stop();
    listener.join();
    std::cout << "stopped" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"qelpkg: signing keys, resource packages and a loopback package server"};
    app.require_subcommand(1);

    auto* keygen = app.add_subcommand("keygen", "make an Ed25519 key pair: package.key (private, 0600) and package.pub");
    std::string keyOut;
    bool keyForce = false;
    keygen->add_option("--out", keyOut, "folder for the keys (created if missing)")->required();
    keygen->add_flag("--force", keyForce, "replace keys that exist");

    auto* build = app.add_subcommand("build", "build a package version from a folder of assets");
    std::string input, out, platform = "android", version, package = "MainPkg", keyPath, group = "folder";
    std::vector<std::string> objects;
    bool buildForce = false;
    build->add_option("--input", input, "folder of assets; asset names are paths relative to it")->required();
    build->add_option("--out", out, "server root; files go to ROOT/PLATFORM/VERSION/")->required();
    build->add_option("--platform", platform, "android, ios, webgl or pc")->capture_default_str();
    build->add_option("--version", version, "version text: [A-Za-z0-9._-], at most 64 characters")->required();
    build->add_option("--package", package, "package name")->capture_default_str();
    build->add_option("--key", keyPath, "private key from qelpkg keygen")->required();
    build->add_option("--group", group,
                      "folder: one bundle per top-level folder, one per top-level file; file: one bundle per file")
        ->capture_default_str();
    build->add_option("--object", objects,
                      "asset name typed \"object\" (repeatable); other assets: .png/.jpg image, .wav/.ogg/.mp3 audio, "
                      "else text");
    build->add_flag("--force", buildForce, "replace a version that was already built");

    auto* verify = app.add_subcommand("verify", "check signature, sizes and hashes of a built version");
    std::string root, pubPath;
    verify->add_option("--root", root, "server root")->required();
    verify->add_option("--platform", platform, "android, ios, webgl or pc")->capture_default_str();
    verify->add_option("--version", version, "version to check")->required();
    verify->add_option("--package", package, "package name")->capture_default_str();
    verify->add_option("--pub", pubPath, "public key from qelpkg keygen")->required();

    auto* serve = app.add_subcommand("serve", "serve ROOT/<platform>/<version>/<file> over HTTP");
    std::string host = "127.0.0.1";
    int port = 0;
    bool allowRemote = false;
    serve->add_option("--root", root, "server root")->required();
    serve->add_option("--host", host, "address to listen on")->capture_default_str();
    serve->add_option("--port", port, "port; 0 picks a free one")->capture_default_str();
    serve->add_flag("--allow-remote", allowRemote, "allow a non-loopback host");

    CLI11_PARSE(app, argc, argv);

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
        if (group == "folder")
            o.grouping = BundleGrouping::Folder;
        else if (group == "file")
            o.grouping = BundleGrouping::File;
        else
            return Fail("unknown --group \"" + group + "\" (use folder or file)");
        std::error_code ec;
        if (!fs::is_directory(input, ec)) return Fail("input folder " + input + " does not exist");
        if (!IsKnownPlatform(platform)) return Fail("unknown platform \"" + platform + "\" (use android, ios, webgl or pc)");
        if (auto st = ValidateVersionText(version); !st) return Fail(st.error());
        auto key = ReadKey(keyPath, "private key");
        if (!key) return Fail(key.error());
        o.privateKeyPem = std::move(*key);
        auto r = BuildPackage(o);
        if (!r) return Fail(r.error());
        int64_t bytes = 0;
        for (const auto& b : r->manifest.bundles) bytes += b.size;
        std::cout << "built " << package << " " << version << " in " << r->versionFolder.string() << ": "
                  << r->manifest.bundles.size() << " bundles, " << bytes << " bytes\n";
        return 0;
    }

    if (verify->parsed()) {
        auto key = ReadKey(pubPath, "public key");
        if (!key) return Fail(key.error());
        auto problems = VerifyPackage(root, platform, version, package, *key);
        for (const auto& p : problems) std::cout << "problem: " << p << "\n";
        if (!problems.empty()) return 1;
        std::cout << "ok: " << package << " " << version << " (" << platform << ")\n";
        return 0;
    }

    if (serve->parsed()) return Serve(root, host, port, allowRemote);
    return 1;
}
