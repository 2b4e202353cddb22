#pragma once
// The version check's message boxes through the launcher UI. They live here, above the
// UI and the language manager, because both of those link the version library.

namespace Launcher {

// Makes GameVerMgr show its boxes as the launcher's "MessageBox" view, with the text
// of the key in the current language. The launcher calls it once at start-up,
// before the version check.
void InstallVersionMessageBoxes();

}  // namespace Launcher
