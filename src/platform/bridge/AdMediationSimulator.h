#pragma once
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/bridge/AdMediationSdk.h"
#include "platform/bridge/MainThreadQueue.h"
#include "platform/core/Result.h"

namespace plat {

class Engine;

// A desktop stand-in for the ad-mediation SDK, its outcomes scripted (format in
// README.md beside this file). Like a real SDK it may learn of its events on a
// thread of its own ("thread": "worker"); they reach subscribers through a queue
// drained on the main thread. Every call is recorded.
class AdMediationSimulator : public AdMediationSdk {
public:
    struct LoadOutcome {
        bool ok = true;
        std::string network = "SimNetwork";
        double revenue = 0.01;
        AdErrorCode error = AdErrorCode::NoFill;
        std::string message;
        int afterFrames = 1;
        int expireAfterFrames = -1;  // the loaded ad stops being ready this many frames after loading (-1 never)
    };
    struct ShowOutcome {
        enum class Result { Rewarded, Closed, Failed } result = Result::Rewarded;
        std::optional<double> revenue;  // else the loaded ad's
        AdErrorCode error = AdErrorCode::Unspecified;
        std::string message;
        int afterFrames = 1;
    };
    struct Script {
        int initAfterFrames = 1;
        bool workerThread = false;
        std::vector<LoadOutcome> loads;  // one per load request, the last repeats
        std::vector<ShowOutcome> shows;  // one per show request, the last repeats
    };
    struct Call {
        std::string method;
        std::vector<std::string> args;
        long frame = 0;
    };

    AdMediationSimulator(Engine& engine, Script script);
    ~AdMediationSimulator() override;
    static Result<std::shared_ptr<AdMediationSimulator>> FromJson(Engine& engine, const std::string& text,
                                                                  const std::string& origin = "ad script");
    static Result<std::shared_ptr<AdMediationSimulator>> FromFile(Engine& engine, const std::filesystem::path& path);
    // For the host: loads the script and installs the simulator as the process's SDK.
    // A malformed script gives one error line and nothing (no ads then).
    static std::unique_ptr<AdMediation::Scope> InstallFromFile(Engine& engine, const std::filesystem::path& path,
                                                               std::shared_ptr<AdMediationSimulator>* installed = nullptr);

    void InitializeSdk() override;
    void SetUserId(const std::string& userId) override;
    void LoadRewardedAd(const std::string& adUnitId) override;
    bool IsRewardedAdReady(const std::string& adUnitId) override;
    void ShowRewardedAd(const std::string& adUnitId, const std::string& placement,
                        const std::string& customData) override;
    void ShowMediationDebugger() override;

    // Raise an event from any thread; subscribers get it on the main thread in the next pump.
    void Emit(std::function<void(AdMediationSdk&)> raise);
    // Blocks until the worker thread has queued everything handed to it (tests and
    // the host use it to make delivery deterministic); returns at once without a worker.
    void WaitForWorker();
    // Makes the loaded ad (if any) unready, as when it expires.
    void ExpireLoadedAd();

    std::vector<Call> Calls() const;
    std::vector<Call> CallsOf(const std::string& method) const;
    std::string Transcript() const;
    // The threads on which raised events were queued (to show they came from elsewhere).
    std::vector<std::thread::id> RaisingThreads() const;

private:
    bool ReadyNow(const std::string& adUnitId);
    void Record(std::string method, std::vector<std::string> args);
    void Schedule(int afterFrames, std::function<void()> onMain);
    void OnFrame();
    void Hand(std::function<void(AdMediationSdk&)> raise);
    void WorkerLoop();

    Script _script;
    size_t _nextLoad = 0, _nextShow = 0;
    struct Due {
        int framesLeft;
        std::function<void()> fn;
    };
    std::vector<Due> _due;
    std::optional<AdInfo> _loaded;
    long _loadedExpiresAt = -1;

    mutable std::mutex _mutex;
    std::vector<Call> _calls;
    std::vector<std::thread::id> _raisingThreads;

    std::mutex _workMutex;
    std::condition_variable _workCv;
    std::vector<std::function<void(AdMediationSdk&)>> _work;
    bool _stop = false;
    bool _busy = false;
    std::condition_variable _idleCv;
    std::thread _worker;
    std::unique_ptr<MainThreadQueue> _queue;
};

}  // namespace plat
