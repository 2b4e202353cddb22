/*
 * Moves an operation to its end state and runs its completion callbacks once. Finish is the single
 * way to the end, and SetStatus leads there too.
 */
#include "platform/assets/AssetOperation.h"

namespace plat {

const char* AssetOperationStatusName(AssetOperationStatus s) {
    switch (s) {
        case AssetOperationStatus::None: return "None";
        case AssetOperationStatus::Processing: return "Processing";
        case AssetOperationStatus::Succeed: return "Succeed";
        case AssetOperationStatus::Failed: return "Failed";
    }
    return "None";
}

const char* AssetPlayModeName(AssetPlayMode m) {
    switch (m) {
        case AssetPlayMode::EditorSimulate: return "EditorSimulate";
        case AssetPlayMode::Offline: return "Offline";
        case AssetPlayMode::Host: return "Host";
        case AssetPlayMode::Web: return "Web";
        case AssetPlayMode::Custom: return "Custom";
    }
    return "Custom";
}

AssetOperation::~AssetOperation() = default;

void AssetOperation::OnCompleted(std::function<void(AssetOperation&)> callback) {
    if (!callback) return;
    if (_completedRaised) {
        // Also the path for a callback registered by another callback, because the flag is set
        // before any of them runs.
        callback(*this);
        return;
    }
    _completed.push_back(std::move(callback));
}

void AssetOperation::Finish(AssetOperationStatus status, std::string error) {
    // The first outcome stands: finishing an aborted operation again changes nothing.
    if (IsDone()) return;
    _status = status;
    // An empty text keeps an error stored earlier, which is how SetError followed by
    // SetStatus(Failed) works.
    if (!error.empty()) _error = std::move(error);
    if (status == AssetOperationStatus::Succeed) _progress = 1;
    RaiseCompleted();
}

void AssetOperation::RaiseCompleted() {
    if (_completedRaised) return;
    _completedRaised = true;
    // Keep the operation alive while its callbacks run (a callback may drop the last owner).
    auto self = weak_from_this().lock();
    // The list is moved out so that the loop does not depend on the member.
    auto callbacks = std::move(_completed);
    _completed.clear();
    for (auto& cb : callbacks) cb(*this);
}

// None and Processing are ignored; a subclass can only end its operation here.
void AssetSystemOperation::SetStatus(AssetOperationStatus status) {
    if (status == AssetOperationStatus::Succeed || status == AssetOperationStatus::Failed)
        Finish(status);
}

}  // namespace plat
