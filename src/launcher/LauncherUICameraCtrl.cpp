#include "launcher/LauncherUICameraCtrl.h"

namespace qel {

void LauncherUICameraCtrl::Awake() {}

}  // namespace qel
