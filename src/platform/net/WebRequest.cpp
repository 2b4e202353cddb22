#include "platform/net/WebRequest.h"

#include <curl/curl.h>

#include <atomic>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/core/Files.h"
#include "platform/engine/Engine.h"
#include "platform/net/CaBundle.h"
#include "platform/net/HttpThread.h"
#include "platform/net/RequestState.h"
#include "platform/net/TransferOutcome.h"

namespace plat {

std::shared_ptr<WebRequestGroup> WebRequestGroup::Create(int maxConcurrent) {
    return std::make_shared<WebRequestGroup>(maxConcurrent);
}

namespace {

using State = WebRequest::State;

std::atomic<double> g_timeoutScale{1.0};

// The pump belongs to one engine. The guard lives in the pump's closure, so when
// that engine goes (and its pumps with it) the next Send installs a fresh pump.
Engine* g_pumpEngine = nullptr;
// Not copyable: a copy's end would forget the pump while it is still installed.
struct PumpGuard {
    explicit PumpGuard(Engine* e) : engine(e) {}
    PumpGuard(const PumpGuard&) = delete;
    PumpGuard& operator=(const PumpGuard&) = delete;
    ~PumpGuard() {
        if (g_pumpEngine == engine) g_pumpEngine = nullptr;
    }
    Engine* engine;
};

void EnsurePump() {
    Engine* e = Engine::Current();
    if (!e || g_pumpEngine == e) return;
    g_pumpEngine = e;
    auto guard = std::make_shared<PumpGuard>(e);
    // Also in idle passes: a response that arrives after this frame's pump is delivered
    // in this frame.
    e->AddPump([guard] { WebRequests::Pump(); }, Engine::PumpNetwork, [guard] { WebRequests::Pump(); });
}

std::pair<std::string, std::string> HostOf(const std::string& url) {
    std::string host, where;
    CURLU* u = curl_url();
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        char* p = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK) host = h;
        if (curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK) where = host + ":" + p;
        curl_free(h);
        curl_free(p);
    }
    curl_url_cleanup(u);
    if (host.empty()) host = url.empty() ? "(no host)" : url;
    if (where.empty()) where = host;
    return {host, where};
}

}  // namespace

std::shared_ptr<WebRequest> WebRequest::Get(std::string url, WebRequestOptions options) {
    auto s = std::make_shared<State>();
    s->url = std::move(url);
    s->options = std::move(options);
    auto [host, where] = HostOf(s->url);
    s->host = host;
    s->where = where;
    s->sink.file = s->options.downloadTo;
    s->sink.folder = s->options.downloadFolder;
    s->sink.url = s->url;
    auto r = std::make_shared<WebRequest>(s);
    s->main.owner = r;
    return r;
}

WebRequest::WebRequest(std::shared_ptr<State> s) : _s(std::move(s)) {}

WebRequest::~WebRequest() {
    // The HTTP thread keeps its own reference to the state; ask it to drop the transfer.
    if (_s && _s->main.sent && !_s->main.delivered && httpthread::Running()) {
        _s->abortRequested = true;
        httpthread::NoteAbort();
    }
}

void WebRequest::Send() {
    if (_s->main.sent || _s->main.delivered) return;
    _s->main.sent = true;
    _s->scale = WebRequests::TimeoutScale();
    EnsurePump();
    httpthread::Submit(_s);
}

void WebRequest::Abort() {
    if (_s->main.delivered) return;
    _s->abortRequested = true;
    _s->main.abortedByMain = true;
    _s->main.delivered = true;
    _s->main.done.result = Result::Aborted;
    _s->main.done.error = AbortedText(_s->url);
    _s->main.text.clear();
    if (_s->main.sent) {
        httpthread::NoteAbort();
    } else {
        // Never reached the HTTP thread: callbacks still run in the next pump.
        _s->main.sent = true;
        EnsurePump();
        httpthread::PostFinished(_s);
    }
}

bool WebRequest::IsDone() const { return _s->main.delivered; }
bool WebRequest::HasStarted() const { return _s->started.load(); }
WebRequest::Result WebRequest::result() const { return _s->main.done.result; }
long WebRequest::responseCode() const { return _s->main.done.code; }
const std::string& WebRequest::url() const { return _s->url; }
const std::string& WebRequest::text() const { return _s->main.text; }
std::string WebRequest::TakeText() { return IsDone() ? std::exchange(_s->main.text, std::string()) : std::string(); }
const std::string& WebRequest::error() const { return _s->main.done.error; }
const std::string& WebRequest::sha256Hex() const { return _s->main.done.sha; }
int64_t WebRequest::downloadedBytes() const { return _s->downloaded.load(std::memory_order_relaxed); }
int64_t WebRequest::contentLength() const { return _s->contentLength.load(std::memory_order_relaxed); }
int64_t WebRequest::resumedFrom() const { return _s->main.delivered ? _s->main.done.resumedFrom : 0; }
bool WebRequest::bodyOverLimit() const {
    return _s->main.delivered && _s->main.done.result == Result::DataProcessingError && _s->main.done.overLimit;
}

void WebRequest::OnDone(std::function<void(WebRequest&)> callback) {
    if (_s->main.callbacksRun) {
        // Already delivered: call it at once rather than never.
        callback(*this);
        return;
    }
    _s->main.callbacks.push_back(std::move(callback));
}

void WebRequests::Pump() {
    // Kept between pumps (main thread only), so that taking a batch allocates nothing;
    // a callback that pumps again takes the next batch into a vector of its own.
    static std::vector<httpthread::StatePtr> kept;
    std::vector<httpthread::StatePtr> finished;
    finished.swap(kept);
    httpthread::TakeFinished(finished);
    for (auto& s : finished) {
        if (s->main.callbacksRun) continue;
        if (!s->main.abortedByMain) {
            s->main.done = std::move(s->outcome);
            // A failed transfer hands out no partial body for anyone to parse.
            if (s->main.done.result == WebRequest::Result::Success) s->main.text = std::move(s->sink.body);
            s->main.delivered = true;
        }
        s->sink.body = std::string();
        s->main.callbacksRun = true;
        auto callbacks = std::move(s->main.callbacks);
        s->main.callbacks.clear();
        if (auto owner = s->main.owner.lock()) {
            for (auto& cb : callbacks) cb(*owner);
        }
    }
    finished.clear();
    if (kept.capacity() < finished.capacity()) kept.swap(finished);
}

int WebRequests::ActiveCount() { return httpthread::InFlight(); }

void WebRequests::Shutdown() {
    // Requests still in flight end as aborted; their callbacks do not run.
    httpthread::Shutdown();
}

void WebRequests::SetTimeoutScale(double scale) { g_timeoutScale = scale > 0 ? scale : 1.0; }
double WebRequests::TimeoutScale() { return g_timeoutScale; }

void WebRequests::SetCaFile(std::filesystem::path caFile) {
    httpthread::SetCaFile(caFile.string());
}

const char* WebRequestResultName(WebRequest::Result r) {
    switch (r) {
    case WebRequest::Result::InProgress: return "InProgress";
    case WebRequest::Result::Success: return "Success";
    case WebRequest::Result::ConnectionError: return "ConnectionError";
    case WebRequest::Result::ProtocolError: return "ProtocolError";
    case WebRequest::Result::DataProcessingError: return "DataProcessingError";
    case WebRequest::Result::Aborted: return "Aborted";
    }
    return "Unknown";
}

Status WebRequests::CheckCaFile(const std::filesystem::path& caFile) {
    auto text = ReadFile(caFile);
    if (!text) return Status::Fail(text.error());
    return CheckCaBundle(*text);
}

}  // namespace plat
