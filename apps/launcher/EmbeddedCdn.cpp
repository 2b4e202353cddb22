#include "EmbeddedCdn.h"

namespace qelhost {

plat::Status EmbeddedCdn::Start(const std::filesystem::path& root) {
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec))
        return plat::Status::Fail("the sample package folder " + root.string() +
                                  " does not exist; build the target qel_sample_package first");
    qelapp::StaticServerOptions o;
    o.host = "127.0.0.1";
    o.threads = 16;
    // An idle kept-alive connection holds a worker until this time-out, and stopping
    // waits for the workers: keep it short so the host ends promptly.
    o.keepAliveSeconds = 1;
    if (auto st = _server.Start(root, o); !st)
        return plat::Status::Fail("the embedded CDN cannot start: " + st.error());
    return {};
}

}  // namespace qelhost
