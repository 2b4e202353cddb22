/*
 * Queues labels in one static list, each with a copy of the drawing state. Clear drops the labels
 * but keeps that state.
 */
#include "platform/engine/Gui.h"

namespace plat {
namespace {
std::vector<Gui::LabelCmd>& Cmds() {
    static std::vector<Gui::LabelCmd> c;
    return c;
}
}  // namespace
Color Gui::color{1, 1, 1, 1};
int Gui::fontSize = 14;
Mat4 Gui::matrix{1};
void Gui::Label(Rect rect, std::string text) { Cmds().push_back({rect, std::move(text), color, fontSize, matrix}); }
const std::vector<Gui::LabelCmd>& Gui::Labels() { return Cmds(); }
void Gui::Clear() { Cmds().clear(); }
}  // namespace plat
