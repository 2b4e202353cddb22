/*
 * Makes and measures single-line text through a temporary UITextField, so that widths match what a
 * widget's pieces will draw.
 */
#include "platform/uikit/WidgetText.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/uikit/Font.h"
#include "platform/uikit/UIConfig.h"

namespace plat {

std::unique_ptr<UITextField> MakePieceField(const TextFormat& format) {
    // Fields read the right-to-left setting when they are made; a piece must not.
    bool saved = UIConfig::rightToLeft;
    UIConfig::rightToLeft = false;
    auto f = std::make_unique<UITextField>();
    UIConfig::rightToLeft = saved;
    TextFormat pf = format;
    pf.align = TextAlign::Left;
    pf.wordWrap = false;
    f->SetFormat(pf);
    return f;
}

float MeasureText(const TextFormat& format, std::string_view utf8) {
    if (utf8.empty()) return 0;
    auto f = MakePieceField(format);
    f->SetText(std::string(utf8));
    return f->TextWidth();
}

float LineHeightOf(const TextFormat& format) {
    // The font is asked for whole pixels: size 23.5 gives 24, and 0.4 is raised to 1. Without
    // usable metrics a line is 1.2 times the size, so 24 for size 20.
    int px = int(std::lround(std::clamp(format.size, 1.f, 512.f)));
    FontMetrics fm = FontLibrary::Inst().Metrics(format.font, px);
    return fm.lineHeight > 0 ? fm.lineHeight : format.size * 1.2f;
}

}  // namespace plat
