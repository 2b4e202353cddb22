#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

enum class AssetPlayMode { EditorSimulate = 0, Offline = 1, Host = 2, Web = 3, Custom = 4 };
enum class AssetOperationStatus { None = 0, Processing = 1, Succeed = 2, Failed = 3 };

// Member names ("None", "Processing", "Succeed", "Failed"; "Offline", ...).
const char* AssetOperationStatusName(AssetOperationStatus s);
const char* AssetPlayModeName(AssetPlayMode m);

class AssetSystem;

// An asynchronous operation of the asset-package manager, driven once per frame by
// the manager's engine pump. Routines may `co_await` it (IsDone).
class AssetOperation : public std::enable_shared_from_this<AssetOperation> {
public:
    virtual ~AssetOperation();
    AssetOperation(const AssetOperation&) = delete;
    AssetOperation& operator=(const AssetOperation&) = delete;

    AssetOperationStatus Status() const { return _status; }
    const std::string& Error() const { return _error; }
    float Progress() const { return _progress; }
    bool IsDone() const { return _status == AssetOperationStatus::Succeed || _status == AssetOperationStatus::Failed; }

    // Called once on the main thread when the operation ends; at once when it already has.
    void OnCompleted(std::function<void(AssetOperation&)> callback);

protected:
    AssetOperation() = default;
    virtual void OnStart() {}
    virtual void OnUpdate() {}
    virtual void OnAbort() {}

    // Ends the operation (Succeed or Failed) and runs the completion callbacks.
    void Finish(AssetOperationStatus status, std::string error = {});
    void SetProgress(float p) { _progress = p; }
    void SetErrorText(std::string e) { _error = std::move(e); }

private:
    friend class AssetSystem;
    void RaiseCompleted();

    AssetOperationStatus _status = AssetOperationStatus::None;
    std::string _error;
    float _progress = 0;
    bool _completedRaised = false;
    long _updatedInFrame = -1;  // frame of the last update, by the frame's pump or an idle pass
    std::shared_ptr<std::atomic<int>> _work = std::make_shared<std::atomic<int>>(0);  // off-thread work
    std::vector<std::function<void(AssetOperation&)>> _completed;
};

// Base of operations of the program's own. Handed to AssetSystem::StartOperation it
// becomes Processing and gets OnStart at once, then OnUpdate once per frame until the
// subclass sets Succeed or Failed; OnAbort when it is aborted.
class AssetSystemOperation : public AssetOperation {
protected:
    AssetSystemOperation() = default;
    void SetStatus(AssetOperationStatus status);
    void SetError(std::string error) { SetErrorText(std::move(error)); }
};

}  // namespace plat
