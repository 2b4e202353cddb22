// The host program. Until the launcher scene exists it runs the frame loop for a
// few frames and reports the engine's clock.
#include <cstdio>

#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"

int main() {
    plat::Engine engine;
    plat::Application::SetTargetFrameRate(30);
    int frames = 0;
    engine.Run([&] { return frames++ < 10; });
    std::printf("qel-launcher: ran %ld frames in %.2f s\n", engine.frameCount, engine.realtimeSinceStartup);
    return 0;
}
