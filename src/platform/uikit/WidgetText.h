#pragma once
// Text pieces that widgets place themselves (not a public header).
#include <memory>
#include <string_view>

#include "platform/uikit/UIObject.h"

namespace plat {

// A text field that draws only its glyphs, left-aligned and never mirrored on its
// own: the widget that owns it places it and mirrors the whole widget under
// right-to-left layout. Not part of the tree.
std::unique_ptr<UITextField> MakePieceField(const TextFormat& format);

// Advance width of a one-line text under `format` (the percent rule and shaping
// included), in local units.
float MeasureText(const TextFormat& format, std::string_view utf8);

// Line height of a format's font, in local units.
float LineHeightOf(const TextFormat& format);

}  // namespace plat
