// uikit: the retained UI toolkit: packages (JSON under "UI/"), objects and
// components, text fields, buttons, loaders, progress bars, graphs, the root with
// content scale, click dispatch, text shaping (bidi, Arabic joining, fonts) and
// software rendering into an RGBA image. May include core, engine and render.
//
//   plat::UIPackages::AddPackage("UI/Launcher");                // its description and textures
//   auto* panel = plat::UIPackages::CreateObject("Launcher", "StartPanel");
//   plat::UIRoot::Inst().AddChild(panel);                         // the root owns it from here
#pragma once
#include <string>

namespace plat {

// Process-wide toolkit settings; each acts on objects created and texts laid out
// after it is set.
struct UIConfig {
    // Right-to-left layout: counter-mirrors texts and "rtl-nf" objects for a
    // horizontally mirrored UI camera, swaps text alignment, +2 on package font sizes.
    static inline bool rightToLeft = false;
    // Turkish text: a percent sign run after a number moves in front of it.
    static inline bool turkishText = false;
    // Text fields loaded from packages get letter spacing 0.
    static inline bool ignoreLetterSpacing = false;
    // Font of every text without a font of its own (a file name, family or path).
    static inline std::string defaultFont;

    static void Reset() {
        rightToLeft = false;
        turkishText = false;
        ignoreLetterSpacing = false;
        defaultFont.clear();
    }
};

}  // namespace plat
