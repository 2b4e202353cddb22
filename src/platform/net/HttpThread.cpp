#include "platform/net/HttpThread.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/engine/Engine.h"
#include "platform/net/BodySink.h"
#include "platform/net/TransferOutcome.h"

namespace plat {

struct WebRequestGroupAccess {
    static std::atomic<int>& Running(WebRequestGroup& g) { return g._running; }
    static std::atomic<int>& Peak(WebRequestGroup& g) { return g._peak; }
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kBufferSize = 256 * 1024;
// A chunk that fills slowly still reaches the file after this long, so that what a
// killed process received is on disk for the next start to continue.
constexpr auto kFlushAfter = std::chrono::milliseconds(250);
// Chunks kept for reuse go once no transfer has run for this long.
constexpr auto kKeepFreeChunks = std::chrono::milliseconds(500);

using State = WebRequest::State;

}  // namespace

// One transfer thread: its own multi handle and transfers. Large bodies are copied and
// parsed on these threads, so several of them keep up with a fast server.
struct HttpLane {
    CURLM* multi = nullptr;
    std::thread thread;
    std::vector<std::shared_ptr<State>> active;      // this lane's thread only
    std::vector<std::shared_ptr<State>> toSchedule;  // this lane's thread only
    std::mutex m;
    std::deque<std::shared_ptr<State>> admitted;  // handed over to start here
    std::atomic<int> load{0};                     // admitted and not yet finished
    bool slotFreed = false;  // this lane's thread only: a group slot was given back this turn
    void Wake() { curl_multi_wakeup(multi); }
};

namespace {

thread_local HttpLane* t_lane = nullptr;  // the lane whose thread this is

// The HTTP threads ("lanes"): each a multi handle with its transfers. Requests come
// in and finished transfers go out through queues under one mutex; a lane is woken
// with curl_multi_wakeup. The first lane takes new requests into the groups' queues
// and starts them on the least busy lane; a slot that a lane's transfer gives back is
// filled by that lane itself, without waking anyone.
std::string g_caFile;  // kept across a shutdown of the HTTP thread

class HttpThread;
std::unique_ptr<HttpThread>& Slot();

class HttpThread {
public:
    // Made on first use; Shutdown ends it (closing kept-alive connections), and the
    // next use makes a new one. Main thread only.
    static HttpThread& Inst() {
        auto& p = Slot();
        if (!p) {
            p = std::make_unique<HttpThread>();
            if (!g_caFile.empty()) p->SetCaFile(g_caFile);
        }
        return *p;
    }
    static void Shutdown() { Slot().reset(); }
    static bool Running() { return Slot() != nullptr; }

    HttpThread() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Small bodies are written, hashed and moved on the lanes themselves, so a
        // lane finishing one holds up its other transfers: enough lanes that only a
        // few transfers share each.
        unsigned lanes = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
        for (unsigned i = 0; i < lanes; ++i) {
            auto lane = std::make_unique<HttpLane>();
            lane->multi = curl_multi_init();
            curl_multi_setopt(lane->multi, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
            _lanes.push_back(std::move(lane));
        }
        unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u);
        for (unsigned i = 0; i < n; ++i)
            _workers.emplace_back([this] {
                pthread_setname_np(pthread_self(), "qel-http-sink");
                Worker();
            });
        for (unsigned i = 0; i < lanes; ++i)
            _lanes[i]->thread = std::thread([this, i] {
                pthread_setname_np(pthread_self(), i == 0 ? "qel-http" : fmt::format("qel-http-{}", i).c_str());
                Loop(*_lanes[i], i == 0);
            });
    }

    ~HttpThread() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _stopping = true;
        for (auto& lane : _lanes) lane->Wake();
        for (auto& lane : _lanes)
            if (lane->thread.joinable()) lane->thread.join();
        {
            std::lock_guard lock(_poolMutex);
            _poolStop = true;
        }
        _poolCv.notify_all();
        for (auto& w : _workers) w.join();
        // Both threads have ended: requests not yet delivered end here as aborted, so
        // nobody waits for them; a partly written download file is removed.
        auto end = [](const std::shared_ptr<State>& st) {
            if (!st || st->main.delivered) return;
            st->main.done.result = WebRequest::Result::Aborted;
            st->main.done.error = fmt::format("Request to {0} ended: web requests were shut down", st->url);
            st->main.text.clear();
            st->main.delivered = true;
            st->main.callbacksRun = true;
            st->sink.Abandon(st->options.resume);
        };
        for (auto& st : _incoming) end(st);
        for (auto& lane : _lanes) {
            for (auto& st : lane->active) end(st);
            for (auto& st : lane->toSchedule) end(st);
            for (auto& st : lane->admitted) end(st);
        }
        for (auto& q : _groups)
            for (auto& st : q.queue) end(st);
        for (auto& st : _tasks) end(st);
        _tasks.clear();
        _groups.clear();
        for (auto& lane : _lanes) {
            lane->toSchedule.clear();
            lane->admitted.clear();
            for (auto& s : lane->active) {
                curl_multi_remove_handle(lane->multi, s->http.easy);
                curl_easy_cleanup(s->http.easy);
                s->http.easy = nullptr;
            }
            lane->active.clear();
        }
        _incoming.clear();
        for (auto& st : _finished) end(st);
        _finished.clear();
        for (auto& lane : _lanes) curl_multi_cleanup(lane->multi);
        _lanes.clear();
        TrimFreeChunks();
        curl_global_cleanup();
    }

    void Add(std::shared_ptr<State> s) {
        bool wake;
        {
            std::lock_guard lock(_mutex);
            // The thread takes the whole queue at once: one wake-up per batch.
            wake = _incoming.empty();
            _incoming.push_back(std::move(s));
            ++_inFlight;
        }
        if (wake) _lanes[0]->Wake();
    }

    // A request was aborted: queued requests of groups are looked through once.
    void NoteAbort() {
        // One wake-up for a burst of aborts (a failed download drops its whole queue).
        if (!_abortSweep.exchange(true))
            for (auto& lane : _lanes) lane->Wake();
    }

    // Finished transfers since the last call (main thread), swapped into `out` (empty),
    // so that both vectors keep their memory from batch to batch.
    void TakeFinished(std::vector<std::shared_ptr<State>>& out) {
        std::lock_guard lock(_mutex);
        out.swap(_finished);
        _wakeSent = false;
    }

    // Requests that never reach the thread (aborted before their transfer began).
    void PostFinished(std::shared_ptr<State> s) {
        std::lock_guard lock(_mutex);
        _finished.push_back(std::move(s));
    }

    int InFlight() const {
        std::lock_guard lock(_mutex);
        return _inFlight;
    }

    std::string CaFile() const {
        std::lock_guard lock(_mutex);
        return _caFile;
    }
    void SetCaFile(std::string f) {
        std::lock_guard lock(_mutex);
        _caFile = std::move(f);
    }

private:
    void Loop(HttpLane& lane, bool first) {
        t_lane = &lane;
        std::vector<std::shared_ptr<State>> incoming;
        auto lastBusy = Clock::now();
        while (!_stopping) {
            if (first) {
                {
                    std::lock_guard lock(_mutex);
                    if (_stop) return;
                    incoming.assign(_incoming.begin(), _incoming.end());
                    _incoming.clear();
                }
                {
                    std::lock_guard lock(_groupsMutex);
                    for (auto& s : incoming)
                        if (s->options.group) Enqueue(std::move(s));
                }
                for (auto& s : incoming) {
                    if (!s) continue;  // queued in its group
                    ++lane.load;
                    Start(lane, std::move(s));
                }
                bool spread = !incoming.empty() || _slotFreedOffLane.exchange(false);
                incoming.clear();
                if (_abortSweep.exchange(false)) SweepAborted();
                if (spread) TopUpGroups(lane, true);
            }
            {
                std::lock_guard lock(lane.m);
                incoming.assign(lane.admitted.begin(), lane.admitted.end());
                lane.admitted.clear();
            }
            for (auto& s : incoming) Start(lane, std::move(s));
            incoming.clear();

            int running = 0;
            curl_multi_perform(lane.multi, &running);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(lane.multi, &left)) {
                if (m->msg != CURLMSG_DONE) continue;
                Finish(lane, m->easy_handle, m->data.result);
            }
            CheckAbortsAndStalls(lane);
            FlushScheduled(lane);
            // Slots freed by this lane's transfers are taken up before waiting again, on
            // this lane: no wake-up, and the lanes stay as busy as they were.
            if (std::exchange(lane.slotFreed, false)) TopUpGroups(lane, false);
            int numfds = 0;
            curl_multi_poll(lane.multi, nullptr, 0, lane.active.empty() ? 1000 : 20, &numfds);
            if (!first) continue;
            // Kept chunks go once every lane has been idle a while.
            bool busy = false;
            for (auto& l : _lanes) busy = busy || l->load > 0;
            if (busy) lastBusy = Clock::now();
            else if (Clock::now() - lastBusy > kKeepFreeChunks) TrimFreeChunks();
        }
    }

    HttpLane& LeastBusy() {
        HttpLane* best = _lanes[0].get();
        for (auto& l : _lanes)
            if (l->load < best->load) best = l.get();
        return *best;
    }

    struct GroupQueue {
        std::shared_ptr<WebRequestGroup> group;  // held while requests wait
        std::deque<std::shared_ptr<State>> queue;
    };

    void Enqueue(std::shared_ptr<State> s) {
        const auto& g = s->options.group;
        auto it = std::find_if(_groups.begin(), _groups.end(), [&g](auto& q) { return q.group == g; });
        if (it == _groups.end()) it = _groups.insert(_groups.end(), GroupQueue{g, {}});
        if (s->options.queueAhead) it->queue.push_front(std::move(s));
        else it->queue.push_back(std::move(s));
    }

    // Starts queued requests while their group has room, on the least busy lane when
    // `spread`, else on `self` (the lane's own thread).
    void TopUpGroups(HttpLane& self, bool spread) {
        std::vector<std::shared_ptr<State>> mine, aborted;
        std::unique_lock lock(_groupsMutex);
        for (auto it = _groups.begin(); it != _groups.end();) {
            WebRequestGroup& g = *it->group;
            auto& running = WebRequestGroupAccess::Running(g);
            auto& peak = WebRequestGroupAccess::Peak(g);
            while (!it->queue.empty() && running.load() < g.MaxConcurrent()) {
                std::shared_ptr<State> s = std::move(it->queue.front());
                it->queue.pop_front();
                if (s->abortRequested) {
                    aborted.push_back(std::move(s));  // takes no slot
                    continue;
                }
                int now = ++running;
                if (now > peak.load()) peak = now;
                s->http.holdsSlot = true;  // given back when it is published
                HttpLane& target = spread ? LeastBusy() : self;
                ++target.load;
                if (&target == &self) {
                    mine.push_back(std::move(s));
                } else {
                    {
                        std::lock_guard lock(target.m);
                        target.admitted.push_back(std::move(s));
                    }
                    target.Wake();
                }
            }
            if (it->queue.empty()) it = _groups.erase(it);
            else ++it;
        }
        lock.unlock();
        for (auto& s : aborted) PublishAborted(std::move(s));
        for (auto& s : mine) Start(self, std::move(s));
    }

    // Aborted requests leave the queues at once instead of waiting for a slot.
    void SweepAborted() {
        std::lock_guard lock(_groupsMutex);
        for (auto& gq : _groups) {
            std::deque<std::shared_ptr<State>> keep;
            for (auto& s : gq.queue) {
                if (s->abortRequested) PublishAborted(std::move(s));
                else keep.push_back(std::move(s));
            }
            gq.queue.swap(keep);
        }
    }

    void PublishAborted(std::shared_ptr<State> s) {
        s->started = true;
        s->outcome.result = WebRequest::Result::Aborted;
        s->outcome.error = AbortedText(s->url);
        Publish(std::move(s));
    }

    // Starts the transfer on `lane` (from its thread), which counted it in its load.
    void Start(HttpLane& lane, std::shared_ptr<State> s) {
        if (s->abortRequested) {
            --lane.load;
            PublishAborted(std::move(s));
            return;
        }
        s->started = true;
        s->http.lane = &lane;
        const auto& o = s->options;
        // The file itself is created by the sink (off this thread) with the first bytes.
        s->http.toFile = !o.downloadTo.empty();
        s->http.resumeFrom = 0;
        if (s->http.toFile && o.resume)
            s->http.resumeFrom = ResumableBytes(o.downloadTo, o.maxBodyBytes, o.downloadFolder.get());
        if (o.computeSha256) s->sink.StartHash();
        CURL* e = curl_easy_init();
        s->http.easy = e;
        curl_easy_setopt(e, CURLOPT_URL, s->url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, s.get());
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // A secure request is never redirected to plain HTTP.
        bool secure = s->url.size() >= 8 && strncasecmp(s->url.c_str(), "https://", 8) == 0;
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // A small body needs no large receive buffer (one is allocated per transfer).
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, long(std::clamp<int64_t>(o.maxBodyBytes, 16 * 1024, kBufferSize)));
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s->http.errbuf);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpThread::OnWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, s.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpThread::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, s.get());
        // Peers are always verified; nothing turns this off.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        s->http.caFile = CaFile();
        if (!s->http.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, s->http.caFile.c_str());
        if (o.timeoutSeconds > 0)
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, long(o.timeoutSeconds * s->scale * 1000)));
        if (o.connectTimeoutSeconds > 0)
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                             std::max(1L, long(o.connectTimeoutSeconds * s->scale * 1000)));
        // A plain range (not libcurl's resume) so that a server ignoring it still answers.
        std::string range = s->http.resumeFrom > 0 ? std::to_string(s->http.resumeFrom) + "-" : std::string();
        curl_easy_setopt(e, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
        for (const auto& h : o.headers) s->http.headerList = curl_slist_append(s->http.headerList, h.c_str());
        if (s->http.headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, s->http.headerList);
        s->http.stallWindowStart = s->http.lastQueued = Clock::now();
        curl_multi_add_handle(lane.multi, e);
        lane.active.push_back(std::move(s));
    }

    static size_t OnHeader(char* data, size_t size, size_t n, void* user) {
        auto* s = static_cast<State*>(user);
        size_t len = size * n;
        std::string_view line(data, len);
        if (line.starts_with("HTTP/")) {
            // A new response (a redirect's target): forget the previous length.
            s->contentLength = -1;
            s->http.appendFrom = 0;
            return len;
        }
        if (s->http.resumeFrom > 0 && line.size() > 14 && strncasecmp(line.data(), "content-range:", 14) == 0) {
            // "bytes START-END/TOTAL": only a range that starts where the file ends is used.
            std::string value(line.substr(14));
            auto at = value.find("bytes");
            if (at != std::string::npos) {
                char* end = nullptr;
                long long first = std::strtoll(value.c_str() + at + 5, &end, 10);
                if (end != value.c_str() + at + 5 && first == s->http.resumeFrom) s->http.appendFrom = first;
            }
            return len;
        }
        if (line == "\r\n" || line == "\n") return EndOfHeaders(*s) ? len : 0;
        if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
            // Kept for the message when a redirect's target is refused.
            std::string_view v = line.substr(9);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
            s->http.redirectUrl = std::string(v.substr(0, 2048));
            return len;
        }
        if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
            long code = 0;
            curl_easy_getinfo(s->http.easy, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 300) return len;  // redirects and error pages are not the body
            std::string value(line.substr(15));
            char* end = nullptr;
            long long cl = std::strtoll(value.c_str(), &end, 10);
            if (end == value.c_str() || cl < 0) return len;  // libcurl rejects a bad length itself
            s->contentLength = cl;
            if (cl > s->options.maxBodyBytes && s->http.resumeFrom <= 0) {
                s->http.overLimit = true;
                return 0;  // refuse before a byte of the body arrives
            }
            if (!s->http.toFile && cl > 0) s->sink.body.reserve(size_t(cl));
        }
        return len;
    }

    // The body's first byte is next: decide whether it continues the file.
    static bool EndOfHeaders(State& s) {
        if (s.http.resumeFrom <= 0) return true;
        long code = 0;
        curl_easy_getinfo(s.http.easy, CURLINFO_RESPONSE_CODE, &code);
        if (code != 206) {
            s.http.appendFrom = 0;  // a redirect, an error, or the whole file (200)
            return true;
        }
        if (s.http.appendFrom != s.http.resumeFrom) {
            s.http.badRange = true;
            return false;
        }
        // Counts cover the whole file from here on.
        s.downloaded.store(s.http.appendFrom, std::memory_order_relaxed);
        int64_t cl = s.contentLength;
        if (cl >= 0) {
            s.contentLength = cl + s.http.appendFrom;
            if (cl + s.http.appendFrom > s.options.maxBodyBytes) {
                s.http.overLimit = true;
                return false;
            }
        }
        return true;
    }

    static size_t OnWrite(char* data, size_t size, size_t n, void* user) {
        auto* s = static_cast<State*>(user);
        size_t len = size * n;
        int64_t have = s->downloaded.load(std::memory_order_relaxed);
        if (have + int64_t(len) > s->options.maxBodyBytes) {
            s->http.overLimit = true;
            return 0;
        }
        BodySink& sink = s->sink;
        if (sink.failed) return 0;
        if (s->http.toFile) {
            if (sink.queued >= kMaxQueuedChunks) {
                s->http.paused = true;  // the disk is slower than the network: let TCP push back
                return CURL_WRITEFUNC_PAUSE;
            }
            size_t left = len;
            const char* p = data;
            while (left > 0) {
                if (sink.cur.capacity() > 0 && sink.cur.full()) Inst().QueueChunk(*s);
                if (sink.cur.capacity() == 0 && !sink.NextChunk(s->contentLength, s->downloaded)) {
                    sink.writeFailed = true;
                    sink.writeErrno = ENOMEM;
                    return 0;
                }
                size_t k = sink.cur.Append(p, left);
                p += k;
                left -= k;
            }
            // A full chunk that ends the body stays for the end of the transfer, which
            // then finishes it here rather than on a worker.
            int64_t cl = s->contentLength.load(std::memory_order_relaxed);
            if (sink.cur.capacity() > 0 && sink.cur.full() && (cl < 0 || have + int64_t(len) < cl)) Inst().QueueChunk(*s);
        } else {
            sink.body.append(data, len);  // hashed in one go on a worker when done
        }
        s->downloaded.store(have + int64_t(len), std::memory_order_relaxed);
        return len;
    }

    // Hands the filled chunk to the sink (HTTP thread).
    void QueueChunk(State& s) {
        s.http.lastQueued = Clock::now();
        if (s.sink.Queue()) Schedule(FindActive(&s));
    }

    static std::shared_ptr<State> FindActive(State* p) {
        for (auto& a : p->http.lane->active)
            if (a.get() == p) return a;
        return nullptr;
    }

    // Sink work is handed over once per loop turn; a worker that takes a task and
    // sees more wakes the next, so a lane pays for one wake-up at most.
    static void Schedule(std::shared_ptr<State> s) {
        HttpLane* lane = s->http.lane;
        lane->toSchedule.push_back(std::move(s));
    }

    void FlushScheduled(HttpLane& lane) {
        if (lane.toSchedule.empty()) return;
        {
            std::lock_guard lock(_poolMutex);
            for (auto& s : lane.toSchedule) _tasks.push_back(std::move(s));
        }
        lane.toSchedule.clear();
        _poolCv.notify_one();
    }

    void Worker() {
        while (true) {
            std::shared_ptr<State> s;
            {
                std::unique_lock lock(_poolMutex);
                _poolCv.wait(lock, [&] { return _poolStop || !_tasks.empty(); });
                if (_poolStop) return;
                s = std::move(_tasks.front());
                _tasks.pop_front();
                if (!_tasks.empty()) _poolCv.notify_one();
            }
            Drain(std::move(s));
        }
    }

    // Writes and hashes the queued chunks of one transfer in order; the one that
    // sees the transfer finished with nothing left completes it.
    void Drain(std::shared_ptr<State> s) {
        BodySink& sink = s->sink;
        while (true) {
            Chunk buf;
            CURLcode rc;
            BodySink::Next next = sink.TakeNext(buf, rc);
            if (next == BodySink::Next::Idle) return;
            if (next == BodySink::Next::Done) break;
            // A resumable file also keeps what arrived before the connection failed.
            if (rc == CURLE_OK || s->options.resume) sink.Consume(buf, s->http.appendFrom);
            // A transfer pauses at kMaxQueuedChunks and goes on below half of it.
            if (sink.Recycle(std::move(buf)) == kMaxQueuedChunks / 2 - 1) s->http.lane->Wake();
        }
        Complete(std::move(s));
    }

    void CheckAbortsAndStalls(HttpLane& lane) {
        auto now = Clock::now();
        for (size_t i = 0; i < lane.active.size();) {
            State* s = lane.active[i].get();
            bool stop = false;
            if (s->http.paused && s->sink.queued < kMaxQueuedChunks / 2) {
                s->http.paused = false;
                s->http.stallWindowStart = now;
                s->http.stallWindowBytes = s->downloaded.load(std::memory_order_relaxed);
                curl_easy_pause(s->http.easy, CURLPAUSE_CONT);
            }
            if (s->http.toFile && !s->http.paused && !s->sink.cur.empty() && now - s->http.lastQueued >= kFlushAfter)
                QueueChunk(*s);
            if (s->abortRequested) {
                stop = true;
            } else if (s->http.paused) {
                // waiting for our own disk, not for the peer
            } else if (s->options.stallSeconds > 0) {
                double window = s->options.stallSeconds * s->scale;
                double elapsed = std::chrono::duration<double>(now - s->http.stallWindowStart).count();
                if (elapsed >= window) {
                    int64_t got = s->downloaded.load(std::memory_order_relaxed) - s->http.stallWindowBytes;
                    if (double(got) < double(s->options.stallBytesPerSecond) * elapsed) {
                        s->http.stalled = true;
                        stop = true;
                    } else {
                        s->http.stallWindowStart = now;
                        s->http.stallWindowBytes = s->downloaded.load(std::memory_order_relaxed);
                    }
                }
            }
            if (stop) {
                Finish(lane, s->http.easy, CURLE_ABORTED_BY_CALLBACK);
            } else {
                ++i;
            }
        }
    }

    void Finish(HttpLane& lane, CURL* e, CURLcode rc) {
        auto it = std::find_if(lane.active.begin(), lane.active.end(), [e](auto& s) { return s->http.easy == e; });
        if (it == lane.active.end()) return;
        std::shared_ptr<State> s = std::move(*it);
        lane.active.erase(it);
        --lane.load;
        curl_multi_remove_handle(lane.multi, e);
        long code = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
        s->http.httpCode = code;
        curl_easy_cleanup(e);
        s->http.easy = nullptr;
        s->http.rc = rc;
        if (!s->http.toFile && !s->sink.Hashing()) {
            Complete(std::move(s));
            return;
        }
        // What is left (all of a small body) is written, hashed and finished here when
        // no worker is on it: handing a bundle to a worker costs more than the work.
        if (FinishesHere(*s) && s->sink.EndHere(rc)) {
            BodySink& sink = s->sink;
            if (!sink.cur.empty() && (rc == CURLE_OK || s->options.resume)) sink.Consume(sink.cur, s->http.appendFrom);
            Complete(std::move(s));
            return;
        }
        // The rest of the body and the completion go through the sink, in order.
        if (s->sink.End(rc)) Schedule(std::move(s));
    }

    // At most a chunk to write or hash, and no long file to read back: continuing a
    // file hashes what it holds, which is a worker's job for a large one.
    static bool FinishesHere(const State& s) {
        if (!s.http.toFile) return s.sink.body.size() <= kChunk;
        return s.http.appendFrom <= int64_t(kChunk);
    }

    // Closes the file, classifies, hashes a memory body, publishes (HTTP thread or worker).
    void Complete(std::shared_ptr<State> s) {
        BodySink& sink = s->sink;
        CURLcode rc = s->http.rc;
        if (sink.failed) sink.writeFailed = true;
        if (sink.writeFailed && rc == CURLE_OK) rc = CURLE_WRITE_ERROR;
        if (!sink.Close(rc == CURLE_OK, s->http.appendFrom)) rc = CURLE_WRITE_ERROR;
        sink.ReleaseChunks();
        s->outcome = Classify(FactsOf(*s, rc));
        s->outcome.resumedFrom = s->http.appendFrom;
        if (s->outcome.result == WebRequest::Result::Success) {
            s->outcome.sha = sink.Digest();
            if (s->http.toFile && s->options.finishFile) {
                std::string refused = s->options.finishFile(s->downloaded.load(), s->outcome.sha);
                if (!refused.empty()) {
                    s->outcome.result = WebRequest::Result::DataProcessingError;
                    s->outcome.error = std::move(refused);
                }
            }
        }
        // A failed download never leaves a torn file behind for someone to use,
        // unless it is kept to be continued (the caller never uses it unverified).
        if (s->outcome.result != WebRequest::Result::Success)
            sink.Abandon(s->options.resume && KeepsFileToContinue(s->outcome.result, s->http.httpCode));
        Publish(std::move(s));
    }

    // A cut connection or an abort leaves bytes worth continuing; so does an error
    // status (a server or proxy briefly failing), which wrote nothing to the file. A
    // refused range (416) or a refused file is removed, so that the next attempt
    // starts over.
    static bool KeepsFileToContinue(WebRequest::Result result, long httpCode) {
        return result == WebRequest::Result::ConnectionError || result == WebRequest::Result::Aborted ||
               (result == WebRequest::Result::ProtocolError && httpCode >= 400 && httpCode != 416);
    }

    static TransferFacts FactsOf(const State& s, CURLcode rc) {
        TransferFacts f;
        f.rc = rc;
        f.code = s.http.httpCode;
        f.url = s.url;
        f.host = s.host;
        f.where = s.where;
        f.detail = s.http.errbuf[0] ? std::string(s.http.errbuf) : std::string(curl_easy_strerror(rc));
        f.caFile = s.http.caFile;
        f.redirectUrl = s.http.redirectUrl;
        f.contentLength = s.contentLength;
        f.downloaded = s.downloaded;
        f.maxBodyBytes = s.options.maxBodyBytes;
        f.downloadTo = s.options.downloadTo;
        f.resumeFrom = s.http.resumeFrom;
        f.badRange = s.http.badRange;
        f.createError = s.sink.createError;
        f.overLimit = s.http.overLimit;
        f.writeErrno = s.sink.writeErrno;
        f.stalled = s.http.stalled;
        f.stallBytesPerSecond = s.options.stallBytesPerSecond;
        f.stallWindowSeconds = s.options.stallSeconds * s.scale;
        return f;
    }

    void Publish(std::shared_ptr<State> s) {
        bool wake = false;
        if (s->http.holdsSlot) {
            s->http.holdsSlot = false;
            --WebRequestGroupAccess::Running(*s->options.group);
            // A lane takes up the slot itself after this turn; a slot freed on a
            // worker is for the first lane to fill.
            if (t_lane) {
                t_lane->slotFreed = true;
            } else {
                _slotFreedOffLane = true;
                wake = true;
            }
        }
        bool wakeMain;
        {
            std::lock_guard lock(_mutex);
            --_inFlight;
            _finished.push_back(std::move(s));
            // One wake-up per batch: the main thread takes all that is there at once.
            wakeMain = !std::exchange(_wakeSent, true);
        }
        if (wake) _lanes[0]->Wake();
        if (wakeMain) Engine::WakeIdle();
    }

    mutable std::mutex _mutex;
    bool _stop = false;
    std::deque<std::shared_ptr<State>> _incoming;
    std::vector<std::shared_ptr<State>> _finished;
    bool _wakeSent = false;  // the main thread was woken for what is in _finished
    int _inFlight = 0;
    std::string _caFile;
    std::vector<std::unique_ptr<HttpLane>> _lanes;
    std::atomic<bool> _stopping{false};
    std::mutex _groupsMutex;  // may take a lane's mutex; never taken under another
    std::vector<GroupQueue> _groups;  // filled by the first lane
    std::atomic<bool> _abortSweep{false};
    std::atomic<bool> _slotFreedOffLane{false};  // a worker gave a slot back: the first lane fills it

    // Sink workers: file writes and hashing, one transfer at a time per worker.
    std::mutex _poolMutex;
    std::condition_variable _poolCv;
    std::deque<std::shared_ptr<State>> _tasks;
    bool _poolStop = false;
    std::vector<std::thread> _workers;
};

std::unique_ptr<HttpThread>& Slot() {
    static std::unique_ptr<HttpThread> thread;
    return thread;
}

}  // namespace

namespace httpthread {

bool Running() { return HttpThread::Running(); }
void Submit(StatePtr s) { HttpThread::Inst().Add(std::move(s)); }
void PostFinished(StatePtr s) { HttpThread::Inst().PostFinished(std::move(s)); }
void NoteAbort() {
    if (HttpThread::Running()) HttpThread::Inst().NoteAbort();
}
void TakeFinished(std::vector<StatePtr>& out) {
    if (HttpThread::Running()) HttpThread::Inst().TakeFinished(out);
}
int InFlight() { return HttpThread::Running() ? HttpThread::Inst().InFlight() : 0; }
void Shutdown() { HttpThread::Shutdown(); }
void SetCaFile(std::string caFile) {
    g_caFile = std::move(caFile);
    if (HttpThread::Running()) HttpThread::Inst().SetCaFile(g_caFile);
}

}  // namespace httpthread

}  // namespace plat
