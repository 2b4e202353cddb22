// A 720x1280 panel with ten text fields: a full redraw, a redraw after every text
// changed (layout, shaping and glyph look-ups included), and the layout alone.
// One core; the host's copy of the picture to the screen is left out.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/engine/Application.h"
#include "platform/uikit/UIConfig.h"
#include "platform/uikit/UIRoot.h"

using namespace plat;

namespace {

const char* kTexts[] = {
    "Checking for updates...", "تحميل الموارد 45%", "正在更新资源，请稍候", "3/10[1.5MB/10.0MB]",
    "app:1.2.0 res:1.2.0.15[p][p]", "مرحبا بك في اللعبة", "Güncelleme indiriliyor", "Network error, retry?",
    "检查网络", "Start 12 ابدأ"};

struct Panel {
    std::vector<UITextField*> fields;
    Panel() {
        Screen::SetSize(720, 1280);
        auto& root = UIRoot::Inst();
        root.SetContentScaleFactor(720, 1280, ScreenMatchMode::MatchWidth);
        auto* panel = UIComponent::Create();
        panel->SetSize(720, 1280);
        root.AddChild(panel);
        auto* bg = static_cast<UIImage*>(root.Keep(std::make_unique<UIImage>()));
        bg->SetSize(720, 1280);
        bg->color = {0.1f, 0.12f, 0.15f, 1};
        panel->AddChild(bg);
        for (int i = 0; i < 10; ++i) {
            auto* t = static_cast<UITextField*>(root.Keep(std::make_unique<UITextField>()));
            t->SetPosition(40, 60 + i * 120);
            t->SetSize(640, 80);
            TextFormat f;
            f.size = 32;
            f.color = {1, 1, 1, 1};
            f.align = i % 3 == 0 ? TextAlign::Left : i % 3 == 1 ? TextAlign::Center : TextAlign::Right;
            t->SetFormat(f);
            t->SetText(kTexts[i]);
            panel->AddChild(t);
            fields.push_back(t);
        }
    }
};

void FullRedraw(benchmark::State& state) {
    Panel p;
    Image target(720, 1280);
    UIRoot::Inst().Render(target);  // glyph caches warm
    for (auto _ : state) {
        UIRoot::Inst().Render(target);
        benchmark::DoNotOptimize(target.Row(0));
    }
    UIRoot::ResetAll();
}
BENCHMARK(FullRedraw)->Unit(benchmark::kMillisecond);

// Runs `round` once per iteration on a warm panel, after every text changed.
template <class Round>
void EachTextChanged(benchmark::State& state, Round&& round) {
    Panel p;
    Image target(720, 1280);
    UIRoot::Inst().Render(target);
    long n = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < p.fields.size(); ++i)
            p.fields[i]->SetText(std::string(kTexts[i]) + " " + std::to_string(n % 100));
        ++n;
        round(p, target);
    }
    UIRoot::ResetAll();
}

void RelayoutAndRedraw(benchmark::State& state) {
    EachTextChanged(state, [](Panel&, Image& target) {
        UIRoot::Inst().Update();
        UIRoot::Inst().Render(target);
        benchmark::DoNotOptimize(target.Row(0));
    });
}
BENCHMARK(RelayoutAndRedraw)->Unit(benchmark::kMillisecond);

// Layout alone (line breaking, bidi, shaping, glyph placement) of the ten texts
// after each changed, without drawing: what a text change costs beyond the redraw.
void RelayoutOnly(benchmark::State& state) {
    EachTextChanged(state, [](Panel& p, Image&) {
        float sum = 0;
        for (auto* field : p.fields) sum += field->InkBounds().width;
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(RelayoutOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
