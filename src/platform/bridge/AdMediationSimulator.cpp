/*
 * Plays scripted ad outcomes frame by frame. A request is recorded, its outcome picked at once and
 * scheduled in `_due`; OnFrame, run at the start of each pump, counts it down and passes the
 * resulting event to Hand. From there it goes to Emit, directly or by way of the worker thread,
 * and Emit posts it to the main-thread queue, whose drain raises it. `_mutex` guards the call log
 * and thread list, `_workMutex` the hand-over to the worker; the schedule and the loaded ad have
 * no lock and belong to the main thread.
 */
#include "platform/bridge/AdMediationSimulator.h"

#include <algorithm>

#include "platform/core/Files.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"

namespace plat {
namespace {
using R = Result<std::shared_ptr<AdMediationSimulator>>;

// Matches the exact, case-sensitive names of AdErrorCodeName. A new code must be added to this
// list too, or scripts cannot name it. `out` is untouched when nothing matches.
bool ParseErrorCode(const std::string& name, AdErrorCode& out) {
    for (auto c : {AdErrorCode::Unspecified, AdErrorCode::NoFill, AdErrorCode::NetworkError, AdErrorCode::NetworkTimeout,
                   AdErrorCode::NoNetwork, AdErrorCode::AdNotReady, AdErrorCode::InvalidAdUnit})
        if (name == AdErrorCodeName(c)) {
            out = c;
            return true;
        }
    return false;
}

bool Frames(const Json& v, int& out) {
    // The range is checked on the wide type, so the cast to int below loses nothing. Negative
    // numbers are refused, so a script gets an ad that never expires (-1) only by leaving
    // "expireAfterFrames" out.
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 100000) return false;
    out = static_cast<int>(v.get<long long>());
    return true;
}
}  // namespace

AdMediationSimulator::AdMediationSimulator(Engine& engine, Script script) : _script(std::move(script)) {
    // The queue must exist before the worker starts, because the worker posts into it through
    // Emit.
    _queue = std::make_unique<MainThreadQueue>(engine, [this] { OnFrame(); });
    if (_script.workerThread) _worker = std::thread([this] { WorkerLoop(); });
}

AdMediationSimulator::~AdMediationSimulator() {
    {
        std::lock_guard lock(_workMutex);
        // Set under the lock: otherwise the worker could test `_stop`, miss the notification and
        // then sleep for good, and the join would hang.
        _stop = true;
    }
    _workCv.notify_all();
    // Join before dropping the queue, since a batch in progress still posts into it. Work the
    // worker has not taken yet, and events queued but not drained, are discarded.
    if (_worker.joinable()) _worker.join();
    _queue.reset();
}

R AdMediationSimulator::FromFile(Engine& engine, const std::filesystem::path& path) {
    auto text = ReadFile(path);
    if (!text) return R::Fail("ad script " + path.string() + " cannot be read: " + text.error());
    return FromJson(engine, text.value(), "ad script " + path.string());
}

std::unique_ptr<AdMediation::Scope> AdMediationSimulator::InstallFromFile(Engine& engine,
                                                                      const std::filesystem::path& path,
                                                                      std::shared_ptr<AdMediationSimulator>* installed) {
    auto sim = FromFile(engine, path);
    if (!sim) {
        Log::Error(sim.error() + "; going on without the ad-mediation SDK");
        return nullptr;
    }
    // Written on success only; after a failed load the caller's pointer keeps its old value.
    if (installed) *installed = sim.value();
    return std::make_unique<AdMediation::Scope>(sim.value());
}

// Stops at the first error and names the place. Keys left out keep the defaults of the outcome
// structs, so an empty object is a valid script: every load succeeds and every show is rewarded.
R AdMediationSimulator::FromJson(Engine& engine, const std::string& text, const std::string& origin) {
    auto fail = [&](const std::string& what) {
        return R::Fail(origin + ": " + what + " (see src/platform/bridge/README.md for the format)");
    };
    auto doc = ParseJson(text);
    if (!doc) return fail("not valid JSON");
    if (!doc->is_object()) return fail("the script must be a JSON object");
    Script s;
    for (auto& [key, v] : doc->items()) {
        if (key == "initAfterFrames") {
            if (!Frames(v, s.initAfterFrames)) return fail("\"initAfterFrames\" must be a whole number from 0 to 100000");
        } else if (key == "thread") {
            // A value of another type equals neither text, so it is refused here without a type
            // check of its own.
            if (v != "main" && v != "worker") return fail("\"thread\" must be \"main\" or \"worker\"");
            s.workerThread = v == "worker";
        } else if (key == "loads" || key == "shows") {
            if (!v.is_array()) return fail("\"" + key + "\" must be a list of outcomes");
            int index = 0;
            for (auto& o : v) {
                // Counted from 1 for the error messages: the first entry is "outcome 1".
                ++index;
                std::string where = "\"" + key + "\" outcome " + std::to_string(index) + ": ";
                if (!o.is_object()) return fail(where + "each outcome must be an object");
                if (key == "loads") {
                    LoadOutcome l;
                    for (auto& [k, x] : o.items()) {
                        if (k == "fail") {
                            if (!x.is_string() || !ParseErrorCode(x.get<std::string>(), l.error))
                                return fail(where + "\"fail\" must name an error code such as \"NoFill\"");
                            // Only the "fail" key turns a load into a failure; a "message" alone
                            // leaves it successful.
                            l.ok = false;
                        } else if (k == "message") {
                            if (!x.is_string()) return fail(where + "\"message\" must be a text");
                            l.message = x.get<std::string>();
                        } else if (k == "network") {
                            if (!x.is_string()) return fail(where + "\"network\" must be a text");
                            l.network = x.get<std::string>();
                        } else if (k == "revenue") {
                            if (!x.is_number()) return fail(where + "\"revenue\" must be a number");
                            l.revenue = x.get<double>();
                        } else if (k == "afterFrames") {
                            if (!Frames(x, l.afterFrames)) return fail(where + "\"afterFrames\" must be a whole number from 0 to 100000");
                        } else if (k == "expireAfterFrames") {
                            if (!Frames(x, l.expireAfterFrames))
                                return fail(where + "\"expireAfterFrames\" must be a whole number from 0 to 100000");
                        } else {
                            return fail(where + "unknown key \"" + k + "\"");
                        }
                    }
                    s.loads.push_back(std::move(l));
                } else {
                    ShowOutcome sh;
                    for (auto& [k, x] : o.items()) {
                        if (k == "result") {
                            if (x == "rewarded") sh.result = ShowOutcome::Result::Rewarded;
                            else if (x == "closed") sh.result = ShowOutcome::Result::Closed;
                            else if (x == "failed") sh.result = ShowOutcome::Result::Failed;
                            else return fail(where + "\"result\" must be \"rewarded\", \"closed\" or \"failed\"");
                        } else if (k == "error") {
                            if (!x.is_string() || !ParseErrorCode(x.get<std::string>(), sh.error))
                                return fail(where + "\"error\" must name an error code such as \"Unspecified\"");
                        } else if (k == "message") {
                            if (!x.is_string()) return fail(where + "\"message\" must be a text");
                            sh.message = x.get<std::string>();
                        } else if (k == "revenue") {
                            if (!x.is_number()) return fail(where + "\"revenue\" must be a number");
                            // The optional is filled only when the key is present, so a scripted 0
                            // differs from no figure at all.
                            sh.revenue = x.get<double>();
                        } else if (k == "afterFrames") {
                            if (!Frames(x, sh.afterFrames)) return fail(where + "\"afterFrames\" must be a whole number from 0 to 100000");
                        } else {
                            return fail(where + "unknown key \"" + k + "\"");
                        }
                    }
                    s.shows.push_back(std::move(sh));
                }
            }
        } else {
            return fail("unknown key \"" + key + "\"");
        }
    }
    return std::make_shared<AdMediationSimulator>(engine, std::move(s));
}

// Stamps the call with the current frame. The lock lets the log be read while calls are being
// added.
void AdMediationSimulator::Record(std::string method, std::vector<std::string> args) {
    std::lock_guard lock(_mutex);
    _calls.push_back({std::move(method), std::move(args), Time::frameCount()});
}

void AdMediationSimulator::Schedule(int afterFrames, std::function<void()> onMain) {
    // 0 and 1 both mean the next OnFrame, so an outcome never arrives inside the call that asked
    // for it. With 3 the counter goes 2, 1, 0 and the function runs in the third OnFrame.
    _due.push_back({std::max(afterFrames, 1), std::move(onMain)});
}

void AdMediationSimulator::OnFrame() {
    for (auto& d : _due) --d.framesLeft;
    // Due entries are taken out before any of them runs, because a callback may call Schedule and
    // so grow `_due` in the middle of a loop. Entries due in the same frame run in the order they
    // were scheduled.
    std::vector<Due> now;
    for (auto& d : _due)
        if (d.framesLeft <= 0) now.push_back(std::move(d));
    // The entries moved from above still hold their `framesLeft`, a plain int, so this test finds
    // the same ones.
    std::erase_if(_due, [](const Due& d) { return d.framesLeft <= 0; });
    for (auto& d : now) d.fn();
}

void AdMediationSimulator::Hand(std::function<void(AdMediationSdk&)> raise) {
    // Without a worker the event is posted during OnFrame, ahead of the drain in the same pump, so
    // subscribers get it in that frame. With a worker it arrives in whichever drain follows the
    // worker's post.
    if (!_script.workerThread) {
        Emit(std::move(raise));
        return;
    }
    {
        std::lock_guard lock(_workMutex);
        _work.push_back(std::move(raise));
    }
    _workCv.notify_one();
}

void AdMediationSimulator::WorkerLoop() {
    for (;;) {
        std::vector<std::function<void(AdMediationSdk&)>> batch;
        {
            std::unique_lock lock(_workMutex);
            _workCv.wait(lock, [this] { return _stop || !_work.empty(); });
            // Stopping wins over waiting work: what is still in `_work` is not emitted.
            if (_stop) return;
            batch.swap(_work);
            // Set under the same lock that empties `_work`; otherwise WaitForWorker could see an
            // empty list and return while this batch is still being posted.
            _busy = true;
        }
        // Runs without `_workMutex`, so the main thread can hand over more work meanwhile. The
        // batch keeps its order, and so do the events.
        for (auto& r : batch) Emit(std::move(r));
        {
            std::lock_guard lock(_workMutex);
            _busy = false;
        }
        // A woken waiter tests its condition again, so work that came in during the batch keeps it
        // waiting.
        _idleCv.notify_all();
    }
}

void AdMediationSimulator::WaitForWorker() {
    if (!_worker.joinable()) return;
    std::unique_lock lock(_workMutex);
    // On return the events are in the main-thread queue but not yet raised; that takes the next
    // drain. Work still counting down in `_due` has not been handed over and is not waited for.
    _idleCv.wait(lock, [this] { return _stop || (_work.empty() && !_busy); });
}

// Notes the calling thread, then posts; `raise` itself runs later, on the main thread. The bare
// `this` in the posted call holds because the simulator owns the queue and the call goes away with
// it.
void AdMediationSimulator::Emit(std::function<void(AdMediationSdk&)> raise) {
    {
        std::lock_guard lock(_mutex);
        _raisingThreads.push_back(std::this_thread::get_id());
    }
    _queue->Post([this, raise = std::move(raise)] { raise(*this); });
}

void AdMediationSimulator::ExpireLoadedAd() { _loaded.reset(); }

void AdMediationSimulator::InitializeSdk() {
    Record("InitializeSdk", {});
    // Every call schedules its own event, so initializing twice raises it twice.
    Schedule(_script.initAfterFrames, [this] {
        Hand([](AdMediationSdk& sdk) { sdk.OnSdkInitializedEvent.Raise(AdSdkConfiguration{}); });
    });
}

void AdMediationSimulator::SetUserId(const std::string& userId) { Record("SetUserId", {userId}); }

void AdMediationSimulator::LoadRewardedAd(const std::string& adUnitId) {
    Record("LoadRewardedAd", {adUnitId});
    // The outcome is fixed at the request, not when it falls due. With two scripted loads,
    // requests take entries 0, 1, 1, 1 and so on; with none, the default outcome is a successful
    // load.
    LoadOutcome o = _script.loads.empty() ? LoadOutcome{} : _script.loads[std::min(_nextLoad, _script.loads.size() - 1)];
    ++_nextLoad;
    Schedule(o.afterFrames, [this, o, adUnitId] {
        if (!o.ok) {
            AdErrorInfo err{o.error, o.message};
            Hand([adUnitId, err](AdMediationSdk& sdk) { sdk.OnAdLoadFailedEvent.Raise(adUnitId, err); });
            return;
        }
        AdInfo info;
        info.adUnitIdentifier = adUnitId;
        info.networkName = o.network;
        info.revenue = o.revenue;
        // One ad is held at a time, whatever its ad unit: a new load replaces the former one,
        // while a failed load leaves it alone. It is stored before the event goes out, so a
        // subscriber asking for readiness in its handler finds it, unless it has expired by then.
        _loaded = info;
        // Loaded in frame 100 with 5 frames to live, the ad is ready up to frame 104 and gone from
        // 105. With 0 it is already unready at the first check, though the loaded event is still
        // raised.
        _loadedExpiresAt = o.expireAfterFrames < 0 ? -1 : Time::frameCount() + o.expireAfterFrames;
        Hand([adUnitId, info](AdMediationSdk& sdk) { sdk.OnAdLoadedEvent.Raise(adUnitId, info); });
    });
}

bool AdMediationSimulator::IsRewardedAdReady(const std::string& adUnitId) {
    Record("IsRewardedAdReady", {adUnitId});
    return ReadyNow(adUnitId);
}

// Expiry has no timer; it takes effect when someone asks. Kept apart from IsRewardedAdReady so
// that a show does not add a readiness call to the log.
bool AdMediationSimulator::ReadyNow(const std::string& adUnitId) {
    if (_loaded && _loadedExpiresAt >= 0 && Time::frameCount() >= _loadedExpiresAt) _loaded.reset();
    return _loaded && _loaded->adUnitIdentifier == adUnitId;
}

void AdMediationSimulator::ShowRewardedAd(const std::string& adUnitId, const std::string& placement,
                                          const std::string& customData) {
    Record("ShowRewardedAd", {adUnitId, placement, customData});
    // A show without a ready ad uses up no "shows" entry. The failure comes through the event a
    // frame later, as scripted failures do, and not from within this call.
    if (!ReadyNow(adUnitId)) {
        Schedule(1, [this, adUnitId] {
            AdErrorInfo err{AdErrorCode::AdNotReady, "no ad is ready for " + adUnitId};
            AdInfo info;
            info.adUnitIdentifier = adUnitId;
            Hand([adUnitId, err, info](AdMediationSdk& sdk) { sdk.OnAdDisplayFailedEvent.Raise(adUnitId, err, info); });
        });
        return;
    }
    // Picked as for loads: the last entry repeats, and an empty list gives a rewarded show.
    ShowOutcome o = _script.shows.empty() ? ShowOutcome{} : _script.shows[std::min(_nextShow, _script.shows.size() - 1)];
    ++_nextShow;
    AdInfo info = *_loaded;
    info.placement = placement;
    // Tests presence, not value, so a scripted revenue of 0 replaces the loaded ad's figure.
    if (o.revenue) info.revenue = *o.revenue;
    // The ad is spent at the request, even if the show then fails; another show needs another
    // load. `info` was copied above for the events.
    _loaded.reset();
    Schedule(o.afterFrames, [this, o, info, adUnitId] {
        if (o.result == ShowOutcome::Result::Failed) {
            AdErrorInfo err{o.error, o.message};
            Hand([adUnitId, err, info](AdMediationSdk& sdk) { sdk.OnAdDisplayFailedEvent.Raise(adUnitId, err, info); });
            return;
        }
        bool reward = o.result == ShowOutcome::Result::Rewarded;
        // All events of a show travel as one piece of work, so they are raised back to back in
        // this order in a single drain, with the reward before the ad is hidden. "closed" differs
        // only in having no reward.
        Hand([adUnitId, info, reward](AdMediationSdk& sdk) {
            sdk.OnAdDisplayedEvent.Raise(adUnitId, info);
            sdk.OnAdRevenuePaidEvent.Raise(adUnitId, info);
            if (reward) sdk.OnAdReceivedRewardEvent.Raise(adUnitId, AdReward{"coins", 1}, info);
            sdk.OnAdHiddenEvent.Raise(adUnitId, info);
        });
    });
}

void AdMediationSimulator::ShowMediationDebugger() { Record("ShowMediationDebugger", {}); }

// Returns a copy made under the lock, so the caller's list does not change as more calls come in.
std::vector<AdMediationSimulator::Call> AdMediationSimulator::Calls() const {
    std::lock_guard lock(_mutex);
    return _calls;
}

std::vector<AdMediationSimulator::Call> AdMediationSimulator::CallsOf(const std::string& method) const {
    std::lock_guard lock(_mutex);
    std::vector<Call> out;
    for (auto& c : _calls)
        if (c.method == method) out.push_back(c);
    return out;
}

std::string AdMediationSimulator::Transcript() const {
    std::lock_guard lock(_mutex);
    std::string out;
    for (auto& c : _calls) {
        out += "frame " + std::to_string(c.frame) + ": " + c.method + "(";
        // Arguments are written as JSON texts, so commas and quotes inside them cannot be mistaken
        // for separators. A line reads: frame 12: SetUserId("abc").
        for (size_t i = 0; i < c.args.size(); ++i) out += (i ? ", " : "") + Json(c.args[i]).dump();
        out += ")\n";
    }
    return out;
}

// One entry for each Emit, in order and with repeats.
std::vector<std::thread::id> AdMediationSimulator::RaisingThreads() const {
    std::lock_guard lock(_mutex);
    return _raisingThreads;
}

}  // namespace plat
