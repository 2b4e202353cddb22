/*
 * Cuts a small markup of line breaks, links and images into a flat list of elements, places them
 * in lines, and draws them or reports where they stand. Parse rebuilds the list when the text or
 * format changes. Layout computes the places afresh from that list, so drawing, link hit testing
 * and the reported rectangles agree without a cache to keep current. Places are in layout
 * coordinates and, for a field made under right-to-left layout, are mirrored within the width
 * MirrorWidth gives. A link click spans two events: the press remembers the link and the release
 * must land on the same one.
 */
#include "platform/uikit/RichText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/Text.h"
#include "platform/uikit/Draw.h"
#include "platform/uikit/Text.h"
#include "platform/uikit/UIPackage.h"
#include "platform/uikit/WidgetText.h"

namespace plat {

// One run of text or one image. Lines change only at explicit breaks in the markup, so a piece is
// not wrapped and may reach past the field's width.
struct UIRichTextField::Element {
    int line = 0;
    bool image = false;
    std::string text;                    // text piece
    std::unique_ptr<UITextField> field;  // draws the piece
    std::string url;                     // image
    std::string href;                    // the link it belongs to ("" for none)
    float w = -1, h = -1;                // authored size; -1: the texture's
    bool emoji = false;
    std::shared_ptr<Texture> texture;
};

// Points into _elements, so it is valid only until the next Parse, which clears that list.
struct UIRichTextField::Placed {
    const Element* e;
    Rect r;  // layout coordinates (as it should read on screen)
};

namespace {
// Goes over the input once and does not rescan what it decoded: "&amp;lt;" yields "&lt;", not "<".
// An ampersand that starts none of the listed entities is kept as it is.
std::string DecodeEntities(std::string_view s) {
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool done = false;
        if (s[i] == '&')
            for (auto& [name, c] : kEntities)
                if (s.substr(i, name.size()) == name) {
                    out += c;
                    i += name.size();
                    done = true;
                    break;
                }
        if (!done) out += s[i++];
    }
    return out;
}

// Attributes of a tag body such as `img src="a" width='3' isEmoji=true`.
std::map<std::string, std::string> Attributes(std::string_view body) {
    std::map<std::string, std::string> out;
    // Skips the tag name. A body without white space has no attributes, and npos keeps the loop
    // from starting.
    size_t i = body.find_first_of(" \t\n");
    while (i != std::string_view::npos && i < body.size()) {
        while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '/')) ++i;
        size_t eq = body.find('=', i);
        if (eq == std::string_view::npos) break;
        std::string key(body.substr(i, eq - i));
        while (!key.empty() && key.back() == ' ') key.pop_back();
        size_t v = eq + 1;
        while (v < body.size() && body[v] == ' ') ++v;
        if (v >= body.size()) break;
        size_t end;
        std::string value;
        if (body[v] == '"' || body[v] == '\'') {
            end = body.find(body[v], v + 1);
            if (end == std::string_view::npos) end = body.size();
            value = std::string(body.substr(v + 1, end - v - 1));
            // Steps over the closing quote. For an unclosed quote this lands one past the body's
            // end, and the loop condition stops there.
            ++end;
        } else {
            // Unquoted: up to white space; a self-closing tag's slash is not part of it.
            end = body.find_first_of(" \t\n", v);
            if (end == std::string_view::npos) end = body.size();
            value = std::string(body.substr(v, end - v));
            // Only a slash at the very end of the body is dropped, so "src=a/b/" gives "a/b" and
            // slashes within a path survive.
            if (end == body.size() && !value.empty() && value.back() == '/') value.pop_back();
        }
        out[key] = DecodeEntities(value);
        i = end;
    }
    return out;
}

// The character after the name must end it, so "a" does not match "abbr". The comparison is
// case-sensitive.
bool IsTag(std::string_view body, std::string_view name) {
    if (body.substr(0, name.size()) != name) return false;
    return body.size() == name.size() || body[name.size()] == ' ' || body[name.size()] == '/' ||
           body[name.size()] == '\t';
}

float NumberOr(const std::map<std::string, std::string>& a, const char* key, float fallback) {
    auto it = a.find(key);
    if (it == a.end()) return fallback;
    char* end = nullptr;
    float v = std::strtof(it->second.c_str(), &end);
    // The fallback serves for text without a leading number and for negative or non-finite values.
    // Trailing characters are ignored, so "24px" gives 24; zero is accepted as a size.
    return end != it->second.c_str() && std::isfinite(v) && v >= 0 ? v : fallback;
}
}  // namespace

UIRichTextField::UIRichTextField() = default;
UIRichTextField::~UIRichTextField() = default;

void UIRichTextField::SetText(std::string markup) {
    // Setting the same text again keeps the elements and their textures. When nothing was produced
    // last time, the text is parsed again.
    if (markup == _markup && !_elements.empty()) return;
    _markup = std::move(markup);
    Parse();
}

void UIRichTextField::SetFormat(const TextFormat& format) {
    _format = format;
    // Each text piece has a field built from the format, so a new format needs new pieces. Image
    // URLs are resolved again along the way.
    Parse();
}

TextAlign UIRichTextField::EffectiveAlign() const {
    if (!_createdRtl) return _format.align;
    // Without an authored alignment the text counts as left-aligned and so ends up at the right.
    // An authored left or right swaps sides, and centre stays.
    TextAlign a = _alignAuthored ? _format.align : TextAlign::Left;
    return a == TextAlign::Left ? TextAlign::Right : a == TextAlign::Right ? TextAlign::Left : a;
}

// One right-to-left piece is enough to order the pieces of every line from the right, including
// lines that hold none.
bool UIRichTextField::IsRightToLeft() const {
    for (auto& e : _elements)
        if (!e->image && IsRightToLeftText(std::string_view(e->text))) return true;
    return false;
}

void UIRichTextField::Parse() {
    _elements.clear();
    int line = 0;
    std::string text, href;
    // Closes the pending text with the current line and link. It has to run before either changes,
    // or the text would get the line or link that follows it.
    auto flush = [&] {
        if (text.empty()) return;
        auto e = std::make_unique<Element>();
        e->line = line;
        e->href = href;
        // Entities are decoded after the tags have been cut out, so "&lt;br&gt;" shows as the
        // characters <br> and breaks no line.
        e->text = DecodeEntities(text);
        e->field = MakePieceField(_format);
        e->field->SetText(e->text);
        _elements.push_back(std::move(e));
        text.clear();
    };
    std::string_view s = _markup;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '\n') {
            flush();
            ++line;
            ++i;
            continue;
        }
        if (s[i] == '<') {
            size_t close = s.find('>', i);
            // A "<" that opens no known tag falls through and is kept as text, one character at a
            // time. In "a < b <br>" the first "<" is shown, and the later br is still found.
            if (close != std::string_view::npos) {
                std::string_view body = s.substr(i + 1, close - i - 1);
                if (IsTag(body, "br")) {
                    flush();
                    ++line;
                    i = close + 1;
                    continue;
                }
                if (IsTag(body, "a") || IsTag(body, "/a")) {
                    flush();
                    // Links do not nest: a new opening tag replaces the current link and a closing
                    // tag ends it. A missing href gives an empty string, which counts as no link.
                    href = body[0] == '/' ? std::string() : Attributes(body)["href"];
                    i = close + 1;
                    continue;
                }
                if (IsTag(body, "img")) {
                    flush();
                    auto a = Attributes(body);
                    auto e = std::make_unique<Element>();
                    e->line = line;
                    e->href = href;
                    e->image = true;
                    e->url = a["src"];
                    e->w = NumberOr(a, "width", -1);
                    e->h = NumberOr(a, "height", -1);
                    e->emoji = Lower(a["isEmoji"]) == "true";
                    e->texture = e->url.empty() ? nullptr : UIPackages::ResolveURL(e->url);
                    if (!e->texture)
                        Log::Warning("rich text \"" + _name + "\": no image at \"" + e->url + "\"; its place stays empty");
                    _elements.push_back(std::move(e));
                    i = close + 1;
                    continue;
                }
            }
        }
        text += s[i++];
    }
    flush();
}

std::vector<UIRichTextField::Placed> UIRichTextField::Layout() {
    std::vector<Placed> out;
    const float textH = LineHeightOf(_format);
    const bool rtl = IsRightToLeft();
    const TextAlign align = EffectiveAlign();
    float top = 0;
    size_t i = 0;
    while (i < _elements.size()) {
        int line = _elements[i]->line;
        size_t end = i;
        float lineW = 0, lineH = textH;
        std::vector<Vec2> sizes;
        for (; end < _elements.size() && _elements[end]->line == line; ++end) {
            const Element& e = *_elements[end];
            Vec2 sz;
            if (e.image) {
                // Without a texture an image takes a square of the text line's height, unless a
                // size was authored.
                float tw = e.texture ? float(e.texture->Width()) : textH;
                float th = e.texture ? float(e.texture->Height()) : textH;
                // Width and height fall back separately and no proportion is kept: width 20 on a
                // 64 by 32 texture gives 20 by 32.
                sz = {e.w >= 0 ? e.w : tw, e.h >= 0 ? e.h : th};
            } else {
                sz = {e.field->TextWidth(), textH};
            }
            sizes.push_back(sz);
            lineW += sz.x;
            lineH = std::max(lineH, sz.y);
        }
        // A line wider than the field overflows on the side opposite its alignment: 120 in a field
        // of 100 starts at -20 when right-aligned and at -10 when centred.
        float x = align == TextAlign::Left ? 0 : align == TextAlign::Right ? _w - lineW : (_w - lineW) / 2;
        // Pieces in logical order: from the left, or from the right for right-to-left text.
        float pen = rtl ? x + lineW : x;
        for (size_t k = i; k < end; ++k) {
            Vec2 sz = sizes[k - i];
            // From the right, the pen moves before the piece is placed. A line from 40 to 100 with
            // pieces 20 and 40 wide puts them at 80 and 40.
            float px = rtl ? pen - sz.x : pen;
            pen = rtl ? pen - sz.x : pen + sz.x;
            // Pieces are centred in the line's height: text 20 high beside an image 32 high starts
            // 6 below the line's top.
            out.push_back({_elements[k].get(), {px, top + (lineH - sz.y) / 2, sz.x, sz.y}});
        }
        top += lineH;
        // Empty lines (two breaks in a row) keep their height.
        int next = end < _elements.size() ? _elements[end]->line : line + 1;
        top += float(std::max(0, next - line - 1)) * textH;
        i = end;
    }
    return out;
}

float UIRichTextField::MirrorWidth(const std::vector<Placed>& placed) const {
    if (_w >= 0.0001f) return _w;
    // Without a width: within the content's own extent.
    float lo = 1e30f, hi = -1e30f;
    for (auto& p : placed) {
        lo = std::min(lo, p.r.x);
        hi = std::max(hi, p.r.x + p.r.width);
    }
    // lo stays above hi only when nothing was placed.
    return lo > hi ? 0 : std::abs(lo + hi);
}

std::vector<UIRichTextField::InlineImage> UIRichTextField::Images() {
    auto placed = Layout();
    float W = MirrorWidth(placed);
    std::vector<InlineImage> out;
    for (auto& p : placed) {
        if (!p.e->image) continue;
        InlineImage im;
        im.url = p.e->url;
        im.isEmoji = p.e->emoji;
        im.texture = p.e->texture;
        im.rect = p.r;
        if (_createdRtl) {
            // The right edge becomes the left one: in a width of 100, an image at 10 that is 30
            // wide moves to 60.
            im.rect.x = W - p.r.x - p.r.width;
            im.mirroredBack = p.e->emoji;
        }
        out.push_back(std::move(im));
    }
    return out;
}

std::vector<UIRichTextField::TextPiece> UIRichTextField::TextPieces() {
    auto placed = Layout();
    float W = MirrorWidth(placed);
    std::vector<TextPiece> out;
    for (auto& p : placed) {
        if (p.e->image) continue;
        Rect r = p.r;
        if (_createdRtl) r.x = W - p.r.x - p.r.width;
        out.push_back({p.e->text, p.e->field->VisualText(), r});
    }
    return out;
}

// Each piece of a link gives its own area, so a link over two lines, or one holding text and an
// image, appears several times with the same href.
std::vector<UIRichTextField::LinkArea> UIRichTextField::LinkAreas() {
    auto placed = Layout();
    float W = MirrorWidth(placed);
    std::vector<LinkArea> out;
    for (auto& p : placed) {
        if (p.e->href.empty()) continue;
        Rect r = p.r;
        if (_createdRtl) r.x = W - p.r.x - p.r.width;
        out.push_back({p.e->href, r});
    }
    return out;
}

// Takes drawn, already mirrored coordinates. The right and bottom edges are excluded, so a point
// on the border of two touching pieces belongs to one of them.
std::string UIRichTextField::LinkAt(Vec2 local) {
    for (auto& a : LinkAreas())
        if (local.x >= a.rect.x && local.x < a.rect.x + a.rect.width && local.y >= a.rect.y &&
            local.y < a.rect.y + a.rect.height)
            return a.href;
    return {};
}

bool UIRichTextField::OnPointerDown(Vec2 local) {
    _pressedLink = LinkAt(local);
    // Away from links the pointer is left for other takers.
    return !_pressedLink.empty();
}

void UIRichTextField::OnPointerUp(Vec2 local) {
    // Clears the remembered link whether or not the release hits it. The local copy also stays
    // valid if the callback gives this field a new text.
    std::string link = std::exchange(_pressedLink, {});
    // Links are compared by href, not by piece, so pressing one line of a link and releasing on
    // another still counts.
    if (!link.empty() && LinkAt(local) == link && onClickLink) onClickLink(link);
}

void UIRichTextField::Draw(DrawContext& ctx) {
    auto placed = Layout();
    if (placed.empty()) return;
    DrawContext tc = ctx;
    // Uses the same width as the reported rectangles, so that those match what is drawn.
    if (_createdRtl) tc.m = ctx.m * MirrorWithin(MirrorWidth(placed));
    for (auto& p : placed) {
        if (p.e->image) {
            if (!p.e->texture) continue;
            DrawContext ic = tc;
            Rect r = p.r;
            if (_createdRtl && !p.e->emoji) {
                // Not an emoji: the pixels turn with the layout, only the place is mirrored.
                ic.m = tc.m * glm::translate(Mat4(1), Vec3(r.x + r.width, r.y, 0)) * glm::scale(Mat4(1), Vec3(-1, 1, 1));
                // The matrix now carries the place, so the rectangle starts at zero. The flip
                // about the image's right edge cancels the one in tc.m for the pixels while
                // covering the same area.
                r = {0, 0, r.width, r.height};
            }
            DrawLocalImage(ic, r, p.e->texture->GetImage(), {1, 1, 1, 1});
        } else {
            DrawContext fc = tc;
            fc.m = tc.m * glm::translate(Mat4(1), Vec3(p.r.x, p.r.y, 0));
            p.e->field->Draw(fc);
        }
    }
}

}  // namespace plat
