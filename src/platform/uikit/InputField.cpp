/*
 * Keeps one editable line as UTF-32 with a caret and an anchor index, and turns those indices into
 * pixel places for scrolling, hit testing and drawing. Edits of the text end in Changed, which
 * drops the cached measurement, brings the caret into view and then tells the listener. Measure
 * refills the widths and per-index bounds on demand, so code that reads them calls it first.
 * Places are computed in layout coordinates and mirrored only where they enter or leave, when the
 * field was made under right-to-left layout.
 */
#include "platform/uikit/InputField.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/Draw.h"
#include "platform/uikit/Text.h"
#include "platform/uikit/WidgetText.h"

namespace plat {

namespace {
// Shared by all fields: focusing one takes the focus from the previous one without notifying it.
Weak<UIObject> g_focused;
}

UIInputField::UIInputField() : _field(MakePieceField(_format)) {}
UIInputField::~UIInputField() = default;

std::string UIInputField::Text() const { return U32ToUtf8(_text); }

void UIInputField::SetText(std::string_view utf8) {
    std::u32string t = Utf8ToU32(utf8);
    // Dropped characters leave no space behind: "a", line break, "b" becomes "ab", of length 2.
    std::erase_if(t, [](char32_t c) { return c < 0x20 || c == 0x7F; });
    _text = std::move(t);
    _caret = _anchor = int(_text.size());
    Changed();
}

void UIInputField::SetFormat(const TextFormat& format) {
    _format = format;
    // The new piece field holds no text yet. Clearing _measured makes the next Measure hand it the
    // text again and recompute the bounds for the new format.
    _field = MakePieceField(_format);
    _measured = false;
    KeepCaretInView();
}

// Under right-to-left layout the format's alignment is ignored, centre included.
TextAlign UIInputField::EffectiveAlign() const { return _createdRtl ? TextAlign::Right : _format.align; }

std::string UIInputField::SelectedText() const {
    return U32ToUtf8(std::u32string_view(_text).substr(size_t(SelectionStart()), size_t(SelectionEnd() - SelectionStart())));
}

// With anchor 2 and caret 5, extending to 1 leaves the anchor alone and selects 1 to 2, so the
// caret may stand before the anchor.
void UIInputField::SetCaret(int index, bool extend) {
    _caret = std::clamp(index, 0, Length());
    if (!extend) _anchor = _caret;
    KeepCaretInView();
}

void UIInputField::SetSelection(int anchor, int caret) {
    _anchor = std::clamp(anchor, 0, Length());
    _caret = std::clamp(caret, 0, Length());
    KeepCaretInView();
}

// Needs 0 <= from <= to <= Length(). The caret is set before Changed because that indexes _bounds
// by the caret, and a shrunken text has fewer bounds. Replacing 1 to 3 of "abcd" with "X" gives
// "aXd" and caret 2.
void UIInputField::Replace(int from, int to, std::u32string_view with) {
    _text.replace(size_t(from), size_t(to - from), with);
    _caret = _anchor = from + int(with.size());
    Changed();
}

void UIInputField::InsertText(std::string_view utf8) {
    std::u32string t = Utf8ToU32(utf8);
    std::erase_if(t, [](char32_t c) { return c < 0x20 || c == 0x7F; });
    // Input that filters down to nothing still deletes a selection; without one, the listener is
    // not called.
    if (t.empty() && !HasSelection()) return;
    Replace(SelectionStart(), SelectionEnd(), t);
}

void UIInputField::KeyDown(InputKey key, bool shift) {
    // _rtlText comes out of measuring and decides which way the arrows go.
    Measure();
    switch (key) {
        case InputKey::Left:
        case InputKey::Right: {
            // On the screen: within right-to-left text, left is forward.
            bool forward = (key == InputKey::Right) != _rtlText;
            // A plain arrow only collapses the selection to the edge it points at: with 2 to 5
            // selected, Right goes to 5, or to 2 in right-to-left text.
            if (HasSelection() && !shift)
                SetCaret(forward ? SelectionEnd() : SelectionStart());
            else
                SetCaret(_caret + (forward ? 1 : -1), shift);
            break;
        }
        case InputKey::Home: SetCaret(0, shift); break;
        case InputKey::End: SetCaret(Length(), shift); break;
        case InputKey::Backspace:
            // Without a selection one code point goes, so a letter followed by a separate
            // combining mark takes two presses.
            if (HasSelection()) Replace(SelectionStart(), SelectionEnd(), {});
            else if (_caret > 0) Replace(_caret - 1, _caret, {});
            break;
        case InputKey::Delete:
            if (HasSelection()) Replace(SelectionStart(), SelectionEnd(), {});
            else if (_caret < Length()) Replace(_caret, _caret + 1, {});
            break;
        case InputKey::SelectAll: SetSelection(0, Length()); break;
    }
}

// The cast holds because Focus is the only place that stores an object here.
UIInputField* UIInputField::Focused() { return static_cast<UIInputField*>(g_focused.Get()); }
void UIInputField::Focus() { g_focused.Reset(this); }
void UIInputField::Blur() {
    if (IsFocused()) g_focused.Reset(nullptr);
}

// The listener runs last, so it sees the new text with caret, bounds and scroll already matching.
void UIInputField::Changed() {
    _measured = false;
    KeepCaretInView();
    _onChanged.Call();
}

void UIInputField::SetSize(float w, float h) {
    UIObject::SetSize(w, h);
    KeepCaretInView();
}

void UIInputField::Measure() {
    if (_measured) return;
    _measured = true;
    std::string utf8 = U32ToUtf8(_text);
    _field->SetText(utf8);
    _textW = _field->TextWidth();
    _rtlText = IsRightToLeftText(std::u32string_view(_text));
    // Each caret place: the width of the text before it, from the left, or from
    // the right for right-to-left text.
    size_t n = _text.size();
    std::vector<float> w(n + 1, 0);
    for (size_t i = 1; i <= n; ++i)
        w[i] = i == n ? _textW : MeasureText(_format, U32ToUtf8(std::u32string_view(_text).substr(0, i)));
    // A ligature can make a longer prefix narrower: no place stands beyond a later
    // one, and the places inside a ligature share its width evenly.
    for (size_t i = n; i-- > 0;) w[i] = std::min(w[i], w[i + 1]);
    // Prefix widths 0, 8, 14, 12 were lowered to 0, 8, 12, 12 above; the equal pair is now spread
    // to 0, 8, 10, 12. Exact comparison works because the lowering copied the later value.
    for (size_t i = 1; i < n;) {
        size_t j = i;
        while (j < n && w[j + 1] == w[i]) ++j;
        if (j > i && w[i] > w[i - 1])
            for (size_t k = i; k < j; ++k) w[k] = w[i - 1] + (w[j] - w[i - 1]) * float(k - i + 1) / float(j - i + 1);
        i = j + 1;
    }
    _bounds.resize(n + 1);
    for (size_t i = 0; i <= n; ++i) _bounds[i] = _rtlText ? _textW - w[i] : w[i];
}

float UIInputField::Boundary(int index) {
    Measure();
    return _contentX + _bounds[size_t(std::clamp(index, 0, Length()))];
}

void UIInputField::KeepCaretInView() {
    Measure();
    TextAlign align = EffectiveAlign();
    // Half a caret of room at each end, so a caret at either end shows whole.
    float half = caretWidth / 2;
    // The alignment matters only while the text fits: for field 100, caret 2 and text 40, left
    // gives 1, right 59 and centre 30.
    if (_textW <= _w - caretWidth) {
        _contentX = align == TextAlign::Left ? half : align == TextAlign::Right ? _w - half - _textW : (_w - _textW) / 2;
        return;
    }
    // Overflowing text scrolls just far enough: with field 100, caret 2, text 150 and _contentX 1,
    // a caret at the end stands at 151, so _contentX drops by 52 to -51.
    float x = _contentX + _bounds[size_t(_caret)];
    if (x < half) _contentX += half - x;
    if (x > _w - half) _contentX -= x - (_w - half);
    // No gap at either end while the text overflows.
    _contentX = std::clamp(_contentX, _w - half - _textW, half);
}

float UIInputField::CaretX() { return ToDrawn(Boundary(_caret)); }

Rect UIInputField::SelectionRect() {
    if (!HasSelection()) return {};
    // In right-to-left text a later index stands further left, hence the sorting of the two ends.
    float a = Boundary(SelectionStart()), b = Boundary(SelectionEnd());
    float lo = std::min(a, b), hi = std::max(a, b);
    float lh = LineHeightOf(_format);
    float y = (_h - lh) / 2;
    return _createdRtl ? Rect{_w - hi, y, hi - lo, lh} : Rect{lo, y, hi - lo, lh};
}

Rect UIInputField::TextRect() {
    Measure();
    float lh = LineHeightOf(_format);
    float y = (_h - lh) / 2;
    return _createdRtl ? Rect{_w - _contentX - _textW, y, _textW, lh} : Rect{_contentX, y, _textW, lh};
}

int UIInputField::IndexAt(Vec2 local) {
    Measure();
    // Undoes the mirroring and the scroll to get the text's own coordinates. With bounds 0, 10,
    // 30, x = 21 picks index 2; at 20 the tie stays with index 1.
    float x = (_createdRtl ? _w - local.x : local.x) - _contentX;
    int best = 0;
    for (int i = 1; i <= Length(); ++i)
        if (std::abs(_bounds[size_t(i)] - x) < std::abs(_bounds[size_t(best)] - x)) best = i;
    return best;
}

bool UIInputField::OnPointerDown(Vec2 local) {
    Focus();
    // This also moves the anchor, from which a following drag extends the selection.
    SetCaret(IndexAt(local));
    return true;
}

void UIInputField::OnPointerMove(Vec2 local) { SetCaret(IndexAt(local), true); }

void UIInputField::Draw(DrawContext& ctx) {
    Measure();
    DrawContext tc = ctx;
    tc.clip = ClipToLocal(ctx, {0, 0, _w, _h});
    // Everything is laid out as it reads on screen and mirrored as one under
    // right-to-left layout: text, highlight and caret keep their places together.
    if (_createdRtl) tc.m = ctx.m * MirrorWithin(_w);
    if (backColor.a > 0) FillLocalRect(tc, {0, 0, _w, _h}, backColor);
    float lh = LineHeightOf(_format);
    float y = (_h - lh) / 2;
    if (HasSelection()) {
        // Boundary stays in layout coordinates; SelectionRect is already mirrored and would be
        // turned twice under tc.m.
        float a = Boundary(SelectionStart()), b = Boundary(SelectionEnd());
        FillLocalRect(tc, {std::min(a, b), y, std::abs(b - a), lh}, selectionColor);
    }
    DrawContext fc = tc;
    fc.m = tc.m * glm::translate(Mat4(1), Vec3(_contentX, y, 0));
    _field->Draw(fc);
    if (IsFocused()) FillLocalRect(tc, {Boundary(_caret) - caretWidth / 2, y, caretWidth, lh}, _format.color);
}

}  // namespace plat
