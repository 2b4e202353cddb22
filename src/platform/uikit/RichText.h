#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/PointerTarget.h"
#include "platform/uikit/UIObject.h"

namespace plat {

// A text field whose text may hold inline images, one format for all its text:
//   Hello <img src="ui://Start/smile" width="24" height="24" isEmoji="true"/> world
// A new line or <br/> breaks the line; &lt; &gt; &amp; &quot; &apos; stand for their
// characters; <a href="...">...</a> makes its text and images a link, and a tap on
// a link runs onClickLink with its href; any other tag is shown as text. An image
// without a size takes its texture's size (the line height when the item is
// unknown, which logs a warning).
//
// Layout: each line's pieces stand side by side, images and text centred on the
// line (lines break only where the text says so); when the text holds an Arabic
// letter the pieces run from right to left.
// Alignment, the percent rule and shaping follow UITextField (per text piece).
// Under right-to-left layout (the setting when the field was made) the whole field
// draws mirrored within its width, so that through a mirrored UI camera it reads as
// laid out; inline images and link areas are placed in those mirrored coordinates,
// and an image's pixels are mirrored back only when the element says
// isEmoji="true" (an emoji keeps its look, another picture turns with the layout).
// Main thread only.
class UIRichTextField : public UIObject, public PointerTarget {
public:
    UIRichTextField();
    ~UIRichTextField() override;

    const std::string& Text() const { return _markup; }
    void SetText(std::string markup);
    const TextFormat& Format() const { return _format; }
    void SetFormat(const TextFormat& format);
    // Authored alignment, as from a package; made in code it counts as left-aligned
    // under right-to-left layout.
    void SetAlignAuthored(bool authored) { _alignAuthored = authored; }
    TextAlign EffectiveAlign() const;
    // The text pieces hold an Arabic letter.
    bool IsRightToLeft() const;

    struct InlineImage {
        std::string url;
        Rect rect;          // where it is drawn, local coordinates (mirrored placement included)
        bool isEmoji = false;
        bool mirroredBack = false;  // its pixels are mirrored within the rect
        std::shared_ptr<Texture> texture;
    };
    std::vector<InlineImage> Images();
    struct TextPiece {
        std::string text;
        std::u32string visual;  // as laid out: the percent rule and shaping applied, visual order
        Rect rect;              // where its glyphs are drawn, local coordinates
    };
    std::vector<TextPiece> TextPieces();

    struct LinkArea {
        std::string href;
        Rect rect;  // a piece or image of the link, local coordinates as drawn
    };
    std::vector<LinkArea> LinkAreas();
    // The href of the link at a local point, or "".
    std::string LinkAt(Vec2 local);
    std::function<void(const std::string& href)> onClickLink;

    bool OnPointerDown(Vec2 local) override;
    void OnPointerUp(Vec2 local) override;
    void Draw(DrawContext& ctx) override;

private:
    struct Element;
    struct Placed;
    void Parse();
    std::vector<Placed> Layout();
    float MirrorWidth(const std::vector<Placed>& placed) const;

    std::string _markup;
    TextFormat _format;
    bool _alignAuthored = false;
    std::vector<std::unique_ptr<Element>> _elements;
    std::string _pressedLink;
};

}  // namespace plat
