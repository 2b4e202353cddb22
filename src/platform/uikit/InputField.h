#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/PointerTarget.h"
#include "platform/uikit/UIObject.h"

namespace plat {

enum class InputKey { Left, Right, Home, End, Backspace, Delete, SelectAll };

// A one-line text input: the text, a caret and a selection (in characters of the
// text, logical order), driven by key and text events from the host (or tests) and
// by the pointer: a press puts the caret under the finger and focuses the field, a
// drag selects. A text wider than the field scrolls so that the caret stays in view;
// nothing is drawn outside the field. Left and Right move the caret on the screen,
// so within right-to-left text Left goes forward.
//
// Under right-to-left layout (the setting when the field was made) the text is
// always right-aligned, and the field draws its text, selection highlight and caret,
// at their scrolled places, mirrored within its width, so that through a mirrored UI
// camera it reads as laid out; pointer positions are taken in the same mirrored
// coordinates. Main thread only.
class UIInputField : public UIObject, public PointerTarget {
public:
    UIInputField();
    ~UIInputField() override;

    std::string Text() const;
    // Replaces the text; the caret goes to its end, the selection goes.
    void SetText(std::string_view utf8);
    const TextFormat& Format() const { return _format; }
    void SetFormat(const TextFormat& format);
    TextAlign EffectiveAlign() const;

    int Length() const { return int(_text.size()); }
    int CaretIndex() const { return _caret; }
    int SelectionStart() const { return std::min(_anchor, _caret); }
    int SelectionEnd() const { return std::max(_anchor, _caret); }
    bool HasSelection() const { return _anchor != _caret; }
    std::string SelectedText() const;
    // Moves the caret (clamped); with `extend` the selection grows from its anchor.
    void SetCaret(int index, bool extend = false);
    void SetSelection(int anchor, int caret);

    // Typed or pasted text: replaces the selection, the caret follows it. Line
    // breaks and other control characters are dropped.
    void InsertText(std::string_view utf8);
    void KeyDown(InputKey key, bool shift = false);

    // The field that takes key and text events: the last one pressed or focused.
    static UIInputField* Focused();
    void Focus();
    void Blur();
    bool IsFocused() const { return Focused() == this; }

    // Runs after every change of the text.
    EventListener& onChanged() { return _onChanged; }

    // Geometry as drawn, in local coordinates (mirrored placement included).
    float CaretX();
    Rect SelectionRect();  // empty without a selection
    Rect TextRect();       // where the whole text stands, scrolled (may reach outside the field)
    // The caret index nearest to a local point.
    int IndexAt(Vec2 local);

    Color selectionColor{0.25f, 0.5f, 1.0f, 0.45f};
    Color backColor{0, 0, 0, 0};
    float caretWidth = 2;

    bool OnPointerDown(Vec2 local) override;
    void OnPointerMove(Vec2 local) override;
    void SetSize(float w, float h) override;
    void Draw(DrawContext& ctx) override;

private:
    void Changed();
    void Measure();
    void KeepCaretInView();
    // Layout coordinates (how the field reads on screen) of a caret index.
    float Boundary(int index);
    float ToDrawn(float layoutX) const { return _createdRtl ? _w - layoutX : layoutX; }
    void Replace(int from, int to, std::u32string_view with);

    std::u32string _text;
    int _caret = 0, _anchor = 0;
    TextFormat _format;
    std::unique_ptr<UITextField> _field;
    std::vector<float> _bounds;  // x of each index in the text's own coordinates
    float _textW = 0;
    bool _rtlText = false;
    bool _measured = false;
    float _contentX = 0;  // layout x of the text's left end (scrolling moves it)
    EventListener _onChanged;
};

}  // namespace plat
