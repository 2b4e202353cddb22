/*
 * Each SendEventMessage makes a fresh message of its own class and passes it to
 * plat::EventBus::Send. The classes add no fields, so the message's type alone tells a receiver
 * which step is to be run again.
 */
#include "patch/events/UserEventDefine.h"

#include <memory>

namespace qel {

void UserEventDefine::UserTryInitialize::SendEventMessage() { plat::EventBus::Send(std::make_shared<UserTryInitialize>()); }
void UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage() {
    plat::EventBus::Send(std::make_shared<UserBeginDownloadWebFiles>());
}
void UserEventDefine::UserTryRequestPackageVersion::SendEventMessage() {
    plat::EventBus::Send(std::make_shared<UserTryRequestPackageVersion>());
}
void UserEventDefine::UserTryUpdatePackageManifest::SendEventMessage() {
    plat::EventBus::Send(std::make_shared<UserTryUpdatePackageManifest>());
}
void UserEventDefine::UserTryDownloadWebFiles::SendEventMessage() {
    plat::EventBus::Send(std::make_shared<UserTryDownloadWebFiles>());
}

}  // namespace qel
