// An advisory lock on a file inside the data folder, held for the life of the
// process, so that two starts never update one cache at the same time. The kernel
// drops the lock when the process ends, however it ends; the file itself stays.
#pragma once
#include <filesystem>
#include <string>

#include "platform/core/Result.h"

namespace qelhost {

class DataFolderLock {
public:
    static constexpr const char* FileName = "qel-launcher.lock";

    DataFolderLock() = default;
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // Takes the lock on `folder`/FileName, trying again for up to `waitSeconds` while
    // another process holds it. On failure nothing is held and the message says who
    // holds the folder (its process id, when it wrote one) or why the file failed.
    plat::Status Acquire(const std::filesystem::path& folder, double waitSeconds);
    bool Held() const { return _fd >= 0; }
    // After a failed Acquire: true when another process held the lock all along
    // (false when the lock file itself could not be used).
    bool HeldElsewhere() const { return _heldElsewhere; }

private:
    int _fd = -1;
    bool _heldElsewhere = false;
};

}  // namespace qelhost
