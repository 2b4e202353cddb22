/*
 * Animates transforms, colours, values and callbacks over time with pooled tween objects that a
 * shared runner steps. A creator takes a tween from nextAvailableTween() and fills in its goal;
 * start() reads the start value and appends the tween to m_activeTweens and m_activeSlots, two
 * lists kept index for index. Update() walks them, moves the clocks, writes eased values, runs
 * completion handlers and starts chained tweens. Stopping or finishing only marks a tween;
 * purge(), at the end of Update(), takes it off the lists and returns it to the pool. Callers hold
 * a TweenRef, which compares ids before it gives out the tween.
 */
#include "world/TweenRunner.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Random.h"

namespace qel {

using plat::Color;
using plat::Transform;
using plat::Vec3;

namespace {
// The shared runner, held weakly: this reference does not keep it alive, and instance() searches
// or creates again when it yields null.
plat::Weak<TweenRunner>& Instance() {
    static plat::Weak<TweenRunner> instance;
    return instance;
}

// Componentwise and without clamping: a difference may be negative, and a clamp in Sub would lose
// every fade towards a darker colour.
Color Add(Color a, Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }
Color Sub(Color a, Color b) { return {a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a}; }
Color Mul(Color a, float e) { return {a.r * e, a.g * e, a.b * e, a.a * e}; }

// The property a vector tween of `type` reads and writes.
Vec3 ReadVector(const Transform& t, TweenRunner::TweenType type) {
    switch (type) {
        case TweenRunner::TweenType::Position: return t.Position();
        case TweenRunner::TweenType::LocalPosition: return t.localPosition;
        case TweenRunner::TweenType::Rotation: return t.EulerAngles();
        case TweenRunner::TweenType::LocalRotation: return t.LocalEulerAngles();
        case TweenRunner::TweenType::Scale: return t.localScale;
        default: return Vec3(0);
    }
}

inline void WriteVector(Transform& t, TweenRunner::TweenType type, Vec3 v) {
    switch (type) {
        case TweenRunner::TweenType::Position:
            // At the root the world position is the local one: no call for the common case.
            if (t.Parent()) t.SetPosition(v);
            else t.localPosition = v;
            break;
        case TweenRunner::TweenType::LocalPosition: t.localPosition = v; break;
        case TweenRunner::TweenType::Rotation: t.SetEulerAngles(v); break;
        case TweenRunner::TweenType::LocalRotation: t.SetLocalEulerAngles(v); break;
        case TweenRunner::TweenType::Scale: t.localScale = v; break;
        default: break;
    }
}

// The shorter turn from `from` to `to`, in -180 .. 180 degrees.
float ShortestAngle(float from, float to) {
    float d = to - from;
    // The floor brings the difference into 0 .. 360, also for negative input; the clamp catches
    // rounding at the edges. From 350 to 10: -340 becomes 20. From 10 to 350: 340 becomes -20 in
    // the return below. Exactly 180 stays 180.
    d = std::clamp(d - std::floor(d / 360.f) * 360.f, 0.f, 360.f);
    return d > 180.f ? d - 360.f : d;
}
}  // namespace

// Read when a tween object is first made and in reset(). A change therefore reaches running tweens
// not at all, and pooled ones only after their next use.
EaseType TweenRunner::m_defaultEaseType = EaseType::QuartIn;

const char* TweenTypeName(TweenRunner::TweenType t) {
    static const char* names[] = {"Position", "LocalPosition", "Rotation", "LocalRotation", "Scale",
                                  "Color",    "Action",        "Property", "Value",         "Shake"};
    // The table follows the order of the enum, and the bound 10 is its length: a new tween type
    // needs its name at the same position and a higher bound.
    int i = int(t);
    return i >= 0 && i < 10 ? names[i] : "Unknown";
}

// ---------------------------------------------------------------- runner life

TweenRunner::TweenRunner() {
    m_activeTweens.reserve(20);
    m_inactiveTweenStack.reserve(20);
    removeTweenIndexs.reserve(10);
}

TweenRunner::~TweenRunner() = default;

TweenRunner* TweenRunner::instance() {
    // Tried in order: the remembered runner, then one already present in the engine, then a new
    // object that survives scene loads. Without a current engine the result is null, so callers
    // such as PathTween() test for it.
    if (TweenRunner* r = Instance().Get()) return r;
    plat::Engine* engine = plat::Engine::Current();
    if (!engine) return nullptr;
    auto found = engine->FindComponents<TweenRunner>();
    if (!found.empty()) {
        Instance().Reset(found.front());
        return found.front();
    }
    plat::SceneObject* o = engine->CreateObject("TweenRunner");
    engine->DontDestroyOnLoad(o);
    auto* r = o->AddComponent<TweenRunner>();
    Instance().Reset(r);
    return r;
}

void TweenRunner::OnApplicationQuit() {
    // Only the runner that is remembered clears the reference; when a second runner goes away, the
    // shared one stays known.
    if (Instance().Get() == this) Instance().Reset(nullptr);
    GetEngine().Destroy(&Owner());
}

void TweenRunner::OnDestroy() {
    if (Instance().Get() == this) Instance().Reset(nullptr);
}

// ---------------------------------------------------------------- handing out

TweenRunner::Tween* TweenRunner::nextAvailableTween(Transform* trans, float duration, TweenType tweenType) {
    Tween* t;
    // The object used last is taken first. Objects come into this stack when purge() has taken
    // them off the active lists, or straight from a chain that never started, so one handed out
    // here is not still listed from its earlier use.
    if (!m_inactiveTweenStack.empty()) {
        t = m_inactiveTweenStack.back();
        m_inactiveTweenStack.pop_back();
        // Whatever was written to the object since its removal goes; the ease stays the
        // default of the time of that removal.
        const int32_t ease = t->m_h->ease;
        t->reset();
        t->m_h->ease = ease;
    } else {
        auto slot = uint32_t(m_all.size());
        // Slots are numbered without gaps, so a new block is due whenever the slot number reaches
        // a multiple of the block size, and the new slot lies in the last block. Blocks are
        // separate heap objects: growing m_blocks moves only the pointers, and the m_h pointers of
        // existing tweens stay valid.
        if (slot % HotBlock::kSize == 0) m_blocks.push_back(std::make_unique<HotBlock>());
        m_all.push_back(std::make_unique<Tween>(this, slot, *m_blocks.back()));
        t = m_all.back().get();
        t->m_h->ease = int32_t(m_defaultEaseType);
    }
    Hot& h = *t->m_h;
    h.Set(Hot::Paused, false);
    h.Set(Hot::Valid, true);
    // A new id for every use. TweenRef::get() compares it, so a handle from the object's earlier
    // use no longer matches.
    t->m_id = ++m_tweenIdCounter;
    t->setTransform(trans);
    h.duration = duration;
    h.type = uint8_t(tweenType);
    return t;
}

void TweenRunner::vectorTweenTo(Tween* t, Vec3 targetVector, bool isRelativeTween) {
    // Only stores the goal. It has to come before prepareForUse(), which computes the difference
    // from these two fields.
    t->m_targetVector = targetVector;
    t->m_isRelativeTween = isRelativeTween;
}

void TweenRunner::colorTweenTo(Tween* t, Color targetColor, std::string materialProperty, bool isRelativeTween) {
    t->m_h->type = uint8_t(TweenType::Color);
    t->m_targetColor = targetColor;
    t->m_materialProperty = std::move(materialProperty);
    t->m_isRelativeTween = isRelativeTween;
}

TweenRunner::TweenRef TweenRunner::ref(Tween* t) { return TweenRef::Of(t); }

TweenRunner::TweenRef TweenRunner::start(Tween* t) {
    // The start value is read here, at creation, and not in the first frame. Settings made on the
    // returned handle come after this, which is why setDelay() has to move the clock itself.
    t->prepareForUse();
    m_activeTweens.push_back(t);
    // Both lists get their entry together. Update() and removeTween() use one index for both, so a
    // push to only one of them would pair tweens with the wrong records.
    m_activeSlots.push_back(t->m_slot);
    return ref(t);
}

// ---------------------------------------------------------------- creating

namespace {
// The creators that read a start value from their target cannot start without one.
bool Refused(const char* operation, const Transform* trans) {
    if (trans) return false;
    plat::Log::Error(plat::Format("TweenRunner.{0}: no transform given, so there is no start value to tween from; "
                                  "no tween was made (pass the object's transform)",
                                  operation));
    return true;
}
}  // namespace

// One body for the five vector creators. The null test comes first so that a refused call takes
// nothing from the pool, and start() comes last because it works out the difference from the
// target and the relative flag.
#define QEL_VECTOR_TO(NAME, TYPE)                                                                 \
    TweenRunner::TweenRef TweenRunner::NAME(Transform* trans, float duration, Vec3 target, bool rel) { \
        if (Refused(#NAME, trans)) return {};                                                     \
        Tween* t = nextAvailableTween(trans, duration, TweenType::TYPE);                          \
        vectorTweenTo(t, target, rel);                                                            \
        return start(t);                                                                          \
    }
QEL_VECTOR_TO(positionTo, Position)
QEL_VECTOR_TO(localPositionTo, LocalPosition)
QEL_VECTOR_TO(scaleTo, Scale)
QEL_VECTOR_TO(rotationTo, Rotation)
QEL_VECTOR_TO(localRotationTo, LocalRotation)
#undef QEL_VECTOR_TO

TweenRunner::TweenRef TweenRunner::colorTo(Transform* trans, float duration, Color targetColor, std::string materialProperty,
                                           bool isRelativeTween) {
    if (Refused("colorTo", trans)) return {};
    Tween* t = nextAvailableTween(trans, duration, TweenType::Color);
    colorTweenTo(t, targetColor, std::move(materialProperty), isRelativeTween);
    return start(t);
}

TweenRunner::TweenRef TweenRunner::customAction(Transform* trans, float duration, CustomAction action) {
    Tween* t = nextAvailableTween(trans, duration, TweenType::Action);
    t->m_customAction = std::move(action);
    return start(t);
}

TweenRunner::TweenRef TweenRunner::propertyTween(std::shared_ptr<ITweenable> p, float duration) {
    // The runner's own transform stands in as the target: Update() ends a tween whose transform()
    // is null without giving it a step.
    Tween* t = nextAvailableTween(&GetTransform(), duration, TweenType::Property);
    t->m_propertyTween = std::move(p);
    return start(t);
}

TweenRunner::TweenRef TweenRunner::To(Transform* trans, float startValue, float endValue, float duration, ValueAction action) {
    Tween* t = nextAvailableTween(trans, duration, TweenType::Value);
    t->m_startValue = startValue;
    t->m_endValue = endValue;
    t->m_valueAction = std::move(action);
    return start(t);
}

TweenRunner::TweenRef TweenRunner::shake(Transform* trans, float duration, Vec3 startPosition, float amplitude) {
    Tween* t = nextAvailableTween(trans, duration, TweenType::Shake);
    // The vector field holds the centre of the shake and the start value its radius;
    // doBeforeRemove() later puts the target back on that centre.
    t->m_targetVector = startPosition;
    t->m_startValue = amplitude;
    return start(t);
}

TweenRunner::TweenRef TweenRunner::vectorFrom(TweenType type, Transform* trans, float duration, Vec3 v, bool rel) {
    static const char* names[] = {"positionFrom", "localPositionFrom", "rotationFrom", "localRotationFrom", "scaleFrom"};
    if (Refused(names[int(type)], trans)) return {};
    // The old value is read before it is overwritten and becomes the goal. The write must come
    // before start(), which reads the start value from the target: an object at x = 5 with v.x = 2
    // jumps to 2 at once and then moves back to 5.
    Vec3 now = ReadVector(*trans, type);
    WriteVector(*trans, type, v);
    v = now;
    Tween* t = nextAvailableTween(trans, duration, type);
    vectorTweenTo(t, v, rel);
    return start(t);
}

TweenRunner::TweenRef TweenRunner::positionFrom(Transform* trans, float duration, Vec3 v, bool rel) {
    return vectorFrom(TweenType::Position, trans, duration, v, rel);
}
TweenRunner::TweenRef TweenRunner::localPositionFrom(Transform* trans, float duration, Vec3 v, bool rel) {
    return vectorFrom(TweenType::LocalPosition, trans, duration, v, rel);
}
TweenRunner::TweenRef TweenRunner::scaleFrom(Transform* trans, float duration, Vec3 v, bool rel) {
    return vectorFrom(TweenType::Scale, trans, duration, v, rel);
}
TweenRunner::TweenRef TweenRunner::rotationFrom(Transform* trans, float duration, Vec3 v, bool rel) {
    return vectorFrom(TweenType::Rotation, trans, duration, v, rel);
}
TweenRunner::TweenRef TweenRunner::localRotationFrom(Transform* trans, float duration, Vec3 v, bool rel) {
    return vectorFrom(TweenType::LocalRotation, trans, duration, v, rel);
}

TweenRunner::TweenRef TweenRunner::colorFrom(Transform* trans, float duration, Color targetColor, std::string materialProperty,
                                             bool isRelativeTween) {
    if (Refused("colorFrom", trans)) return {};
    Color now;
    auto* r = trans->Owner().GetComponent<plat::Renderer>();
    if (plat::Material* m = r ? r->GetMaterial() : nullptr) {
        now = m->GetColor(materialProperty);
        m->SetColor(materialProperty, targetColor);
    } else if (auto* sr = trans->Owner().GetComponent<plat::SpriteRenderer>()) {
        // A sprite without a material: its own colour is the one to read and set.
        now = sr->color;
        sr->color = targetColor;
    } else {
        plat::Log::Error("TweenRunner.colorFrom: '" + trans->Owner().Name() +
                         "' has no renderer with a material and no sprite renderer, so there is no colour to tween "
                         "from; no tween was made (give the object a renderer with a material)");
        return {};
    }
    return colorTo(trans, duration, now, std::move(materialProperty), isRelativeTween);
}

namespace {
Vec3 QuadraticPoint(const std::vector<Vec3>& path, float v) {
    if (path.empty()) throw std::out_of_range("the path has no points");
    const Vec3& p0 = path[0];
    // A quadratic Bezier curve over three points of the path: the first, the one at size / 2 and
    // the last. Five points use indexes 0, 2 and 4, four points use 0, 2 and 3; the others have no
    // effect. The curve is drawn towards the middle point but need not touch it: x values 0, 10, 0
    // give 5 at v = 0.5.
    const Vec3& p1 = path[path.size() / 2];
    const Vec3& p2 = path[path.size() - 1];
    Vec3 a = (1 - v) * p0 + v * p1, b = (1 - v) * p1 + v * p2;
    return (1 - v) * a + v * b;
}
}  // namespace

TweenRunner::TweenRef TweenRunner::PathTween(Transform* target, std::vector<Vec3> path, float duration, bool local) {
    TweenRunner* r = instance();
    if (!r) return {};
    // The lambda keeps a plain pointer to the target, so it takes the owner's liveness token
    // along. A null target leaves the token empty, which also reads as expired.
    std::weak_ptr<int> alive = target ? target->Owner().AliveToken() : std::weak_ptr<int>();
    // Start 0 and end 1 make the tween's value the eased fraction along the curve. The path is
    // moved into the lambda and lives as long as the tween's action.
    return r->To(target, 0, 1, duration, [target, alive, local, path = std::move(path)](float v, bool) {
        Vec3 p = QuadraticPoint(path, v);
        // Tested before the pointer is used. The exception ends up in advance(), which logs it
        // with the tween type.
        if (alive.expired()) throw std::runtime_error("the target object was destroyed");
        if (local) target->localPosition = p;
        else target->SetPosition(p);
    });
}

TweenRunner::TweenRef TweenRunner::CatmullRomPath(Transform* target, std::vector<Vec3> path, float duration) {
    return PathTween(target, std::move(path), duration, false);
}

TweenRunner::TweenRef TweenRunner::CatmullRomLocalPath(Transform* target, std::vector<Vec3> path, float duration) {
    return PathTween(target, std::move(path), duration, true);
}

// ---------------------------------------------------------------- per frame

namespace {
inline void Prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    // Only a hint to the processor: leaving it out changes the speed, not the result.
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}
}  // namespace


void TweenRunner::Update() {
    // Kept in members as well, because tick() uses the deltas of the latest frame when it is
    // called outside this pass.
    m_frameDelta = float(GetEngine().deltaTime);
    m_frameUnscaledDelta = float(GetEngine().unscaledDeltaTime);
    const float scaled = m_frameDelta, unscaled = m_frameUnscaledDelta;
    // The targets lie all over the heap: ask for them some tweens ahead, so that the pass
    // waits on memory once per batch rather than per tween. The records are asked for
    // earlier still, for when recycling has mixed the order of the slots. (Found by trial
    // on 100,000 tweens; nearer distances lose most once the order is mixed.)
    constexpr int kAheadHot = 160, kAheadTarget = 96;
    constexpr uint32_t kPlace = HotBlock::kSize - 1;
    // The mask below picks the place within a block, which equals the remainder only when the
    // block size is a power of two.
    static_assert((HotBlock::kSize & kPlace) == 0);
    const auto record = [this](uint32_t slot) -> Hot& {
        // A tween stopped during the pass keeps its list entry with the mark set, so the mark is
        // taken off before the slot selects a block.
        return m_blocks[(slot & ~kRemovedMark) / HotBlock::kSize]->hot[slot & kPlace];
    };
    // While no object has been destroyed since the last pass, the targets alive then are
    // alive now: each tween's flag stands and its liveness token (in the tween object,
    // which the pass otherwise leaves alone) need not be read.
    const plat::Engine& engine = GetEngine();
    const long destroyed = engine.DestroyedObjectCount();
    bool someGone = destroyed != m_seenDestroyed;
    m_seenDestroyed = destroyed;
    // From the end down: handlers and chains append to the lists, and whatever they add lies
    // beyond the starting index. It gets its first step in the next frame.
    for (int i = int(m_activeSlots.size()) - 1; i >= 0; --i) {
        if (i >= kAheadHot) Prefetch(&record(m_activeSlots[size_t(i - kAheadHot)]));
        if (i >= kAheadTarget) {
            const Hot& g = record(m_activeSlots[size_t(i - kAheadTarget)]);
            if (const Transform* tr = g.transform) {
                Prefetch(tr);  // the local values
                Prefetch(reinterpret_cast<const char*>(tr) + 48);  // the parent link
            }
            // Fetching the objects of the tweens that end here as well saves little on a
            // frame where many end and costs every other frame more.
            if (someGone) Prefetch(m_activeTweens[size_t(i - kAheadTarget)]->m_aliveHint);
        }
        // A handler earlier in this pass may have destroyed something.
        if (!someGone && engine.DestroyedObjectCount() != destroyed) someGone = true;
        if (someGone) m_activeTweens[size_t(i)]->refreshTargetGone();
        {
            // The common case, a vector tween on the way to its end: only the record and
            // the target are touched. Its end, loops, curves, a gone target and every
            // other kind go the full way below, which repeats this step from the start.
            Hot& h = record(m_activeSlots[size_t(i)]);
            if (h.Plain()) {
                // The clock runs from -delay to duration and is held within both. With a delay of
                // 0.5 and a duration of 2 it starts at -0.5; steps of 0.2 give -0.3 and then -0.1
                // with nothing written, and the next one gives 0.1 and the first value.
                float el = std::max(std::min(h.elapsed + (h.Has(Hot::Unscaled) ? unscaled : scaled), h.duration), -h.delay);
                if (el <= 0) {
                    h.elapsed = el;
                    continue;
                }
                if (el != h.duration) {
                    h.elapsed = el;
                    // Played backwards, the clock still counts up and only the point on the ease
                    // curve is mirrored: at 0.5 of 2 seconds the value for 1.5 is used.
                    float t = h.Has(Hot::Reverse) ? h.duration - el : el;
                    float e = EaseHelper::ease(EaseType(h.ease), t, h.duration);
                    h.last = h.start + h.diff * e;
                    WriteVector(*h.transform, TweenType(h.type), h.last);
                    continue;
                }
            }
            // Invalid are the tweens stopped earlier in this pass or since the last one; they stay
            // listed until the purge.
            if (!h.Has(Hot::Valid) || h.Has(Hot::Paused)) continue;
        }
        Tween* t = m_activeTweens[size_t(i)];
        // Without a transform the clock is not moved: the tween goes straight to its completion
        // handler and its chained tween.
        if (t->transform() == nullptr ||
            t->advance(t->isTimeScaleIndependent() ? unscaled : scaled, true)) {
            if (t->m_onComplete) {
                // Moved out: the handler may stop this tween, which clears the handler.
                auto done = std::move(t->m_onComplete);
                t->m_onComplete = nullptr;
                done(t->liveTransform());
            }
            // Read after the completion handler. If the handler stopped this tween, reset() has
            // already sent the chained one back to the pool and nothing follows.
            if (Tween* n = t->m_nextTween) {
                // Detached before removeTween(), whose reset() would otherwise recycle the tween
                // that is about to start.
                t->m_nextTween = nullptr;
                // A waiting tween is on no active list, so the pass has not refreshed its flag;
                // its target may have been destroyed in the meantime. prepareForUse() then reads
                // the start value as the previous tween left it.
                n->refreshTargetGone();
                n->prepareForUse();
                m_activeTweens.push_back(n);
                m_activeSlots.push_back(n->m_slot);
            }
            removeTween(t, i);
        }
    }
    purge();
}

void TweenRunner::purge() {
    if (removeTweenIndexs.empty()) return;
    // One pass over the marked slots keeps the order of the rest.
    size_t w = 0;
    // Kept entries slide down over the marked ones. With B marked in A, B, C the write position is
    // 1 when C is read, so C moves to index 1 and both lists shrink to 2.
    for (size_t r = 0; r < m_activeSlots.size(); ++r) {
        uint32_t s = m_activeSlots[r];
        if (s & kRemovedMark) continue;
        m_activeSlots[w] = s;
        m_activeTweens[w] = m_activeTweens[r];
        ++w;
    }
    m_activeSlots.resize(w);
    m_activeTweens.resize(w);
    for (Tween* t : removeTweenIndexs) {
        t->m_h->Set(Hot::PendingRemoval, false);
        // The list holds tweens, in spite of its name. They reach the pool only here, after they
        // have left the active lists; otherwise a handler that makes a tween during the pass could
        // get an object that is still listed, and it would be stepped twice.
        m_inactiveTweenStack.push_back(t);
    }
    removeTweenIndexs.clear();
}

void TweenRunner::removeTween(Tween* tween, int index) {
    // A tween can come here twice, for instance when its completion handler stops it and Update()
    // then removes it. A second entry would put the object in the pool twice and hand it to two
    // users.
    if (tween->m_h->Has(Hot::PendingRemoval)) return;
    // Before reset(), which clears the type and the target that this step needs.
    tween->doBeforeRemove();
    tween->m_h->Set(Hot::PendingRemoval, true);
    removeTweenIndexs.push_back(tween);
    // The purge drops the marked slots. The list only grows until then, so the index the
    // caller found stays right; a tween that is not there (never started) marks nothing.
    if (index < 0 || size_t(index) >= m_activeTweens.size() || m_activeTweens[size_t(index)] != tween) {
        // The slower search, for callers without a matching index.
        auto at = std::find(m_activeTweens.begin(), m_activeTweens.end(), tween);
        index = at == m_activeTweens.end() ? -1 : int(at - m_activeTweens.begin());
    }
    if (index >= 0) m_activeSlots[size_t(index)] |= kRemovedMark;
    // Last, since it also clears the Valid flag. The id stays, so lookups by id still find the
    // entry until the purge.
    tween->reset();
}

// ---------------------------------------------------------------- stopping and queries

void TweenRunner::stopOne(Tween* t, int index, bool bringToCompletion) {
    if (!t->isValid()) return;  // already stopped or finished, waiting for the purge
    // Writes through the tween as it stands, so it has to come before the removal clears target
    // and values.
    if (bringToCompletion) t->tick(true);
    if (t->m_onKill) {
        // Moved out first, for two reasons: reset() clears the field while the handler may still
        // be running, and a handler that stops the same tween again finds no kill handler and so
        // does not call itself. The removeTween() below then returns early.
        auto kill = std::move(t->m_onKill);
        t->m_onKill = nullptr;
        kill(t->liveTransform());
    }
    removeTween(t, index);
}

bool TweenRunner::stopTween(int id, bool bringToCompletion) {
    for (size_t i = 0; i < m_activeTweens.size(); ++i) {
        if (m_activeTweens[i]->m_id != id) continue;
        stopOne(m_activeTweens[i], int(i), bringToCompletion);
        return true;
    }
    return false;
}

void TweenRunner::stopTween(LogicType logicType, bool bringToCompletion) {
    for (int i = int(m_activeTweens.size()) - 1; i >= 0; --i) {
        // Kill handlers run inside this loop and may change the list, so the index is tested again
        // before each use.
        if (size_t(i) >= m_activeTweens.size()) continue;
        Tween* t = m_activeTweens[size_t(i)];
        if (t->isValid() && t->m_logicType == logicType) stopOne(t, i, bringToCompletion);
    }
}

bool TweenRunner::stopTweenForTransform(Transform* trans, bool bringToCompletion) {
    bool any = false;
    // A target destroyed in this frame still matches (its memory lives until the frame's
    // end); a live object that took the place of one destroyed earlier does not.
    const bool transAlive = trans && !trans->Owner().IsDestroyed();
    // By index and not by iterator: tick() can run user code that starts tweens, and the growing
    // vector would invalidate iterators.
    for (size_t i = 0; i < m_activeTweens.size(); ++i) {
        Tween* t = m_activeTweens[i];
        if (!t->isValid() || t->transform() != trans) continue;
        if (trans && transAlive && t->m_transformAlive.expired()) continue;
        if (bringToCompletion) t->tick(true);
        removeTween(t, int(i));
        any = true;
    }
    return any;
}

void TweenRunner::stopAllTweens(bool bringToCompletion) {
    for (int i = int(m_activeTweens.size()) - 1; i >= 0; --i)
        if (size_t(i) < m_activeTweens.size()) stopOne(m_activeTweens[size_t(i)], i, bringToCompletion);
}

bool TweenRunner::setTweenPauseState(int id, bool isPaused) {
    // Ids are unique per use, so the search can stop at the first match. False means that the id
    // is on no active list; a tween still waiting in a chain is not found either.
    for (Tween* t : m_activeTweens)
        if (t->m_id == id) {
            t->m_h->Set(Hot::Paused, isPaused);
            return true;
        }
    return false;
}

void TweenRunner::setAllTweenPauseState(bool isPaused) {
    for (Tween* t : m_activeTweens) t->m_h->Set(Hot::Paused, isPaused);
}

bool TweenRunner::isTweenActive(int id) const {
    return std::any_of(m_activeTweens.begin(), m_activeTweens.end(), [&](const Tween* t) { return t->m_id == id; });
}

TweenRunner::TweenRef TweenRunner::getActiveTween(int id) {
    for (Tween* t : m_activeTweens)
        if (t->m_id == id) return ref(t);
    return {};
}

bool TweenRunner::reverseTween(int id) {
    for (Tween* t : m_activeTweens)
        if (t->m_id == id) {
            t->reverseTween();
            return true;
        }
    return false;
}

// ---------------------------------------------------------------- handles

TweenRunner::TweenRef TweenRunner::TweenRef::Of(Tween* t) {
    TweenRef r;
    if (!t) return r;
    r._tween = t;
    r._id = t->m_id;
    // The handle notes the runner's liveness as well as the id, because the runner owns the tween
    // objects.
    r._runner = t->m_runner->AliveToken();
    return r;
}

TweenRunner::Tween* TweenRunner::TweenRef::get() const {
    // The order matters: the id may be read only after the runner is known to live, since the
    // tween's memory goes with it. The id test then turns away an object that has been handed out
    // again.
    if (!_tween || _runner.expired() || _tween->m_id != _id) return nullptr;
    // Running, waiting in a chain, or stopped and not yet purged; not in the pool.
    return _tween->m_h->Has(Hot::Valid) || _tween->m_h->Has(Hot::PendingRemoval) ? _tween : nullptr;
}

// ---------------------------------------------------------------- one tween

void TweenRunner::Tween::setTransform(Transform* t) {
    m_h->transform = t;
    m_transformAlive = t ? t->Owner().AliveToken() : std::weak_ptr<int>();
    // The token's plain address, for Update() to prefetch. Whether the target lives is read from
    // the weak pointer, not from this.
    m_aliveHint = t ? m_transformAlive.lock().get() : nullptr;
    // Having no target is different from having lost one: the flag stays clear for null.
    m_h->Set(Hot::TargetGone, t && m_transformAlive.expired());
}

TweenRunner::Tween* TweenRunner::Tween::setEaseType(EaseType easeType) {
    // The setters share this guard. On a tween that is no longer valid they change nothing, so a
    // late call cannot leave settings on an object waiting in the pool; returning this keeps a
    // chain of calls going.
    if (!isValid()) return this;
    m_h->ease = int32_t(easeType);
    return this;
}
TweenRunner::Tween* TweenRunner::Tween::setLogicType(LogicType logicType) {
    if (!isValid()) return this;
    m_logicType = logicType;
    return this;
}
TweenRunner::Tween* TweenRunner::Tween::setAnimationCurve(std::shared_ptr<plat::AnimationCurve> curve) {
    if (!isValid()) return this;
    m_animCurve = std::move(curve);
    m_h->Set(Hot::Curve, m_animCurve != nullptr);
    return this;
}
TweenRunner::Tween* TweenRunner::Tween::setCompletionHandler(TransformHandler handler) {
    if (!isValid()) return this;
    m_onComplete = std::move(handler);
    return this;
}
TweenRunner::Tween* TweenRunner::Tween::setLoopCompletionHandler(TransformHandler handler) {
    if (!isValid()) return this;
    m_onLoopComplete = std::move(handler);
    return this;
}
TweenRunner::Tween* TweenRunner::Tween::setKillHandler(TransformHandler handler) {
    if (!isValid()) return this;
    m_onKill = std::move(handler);
    return this;
}
TweenRunner::Tween* TweenRunner::Tween::setLoopType(LoopType loopType, int loops, float delayBetweenLoops) {
    if (!isValid()) return this;
    m_delayBetweenLoops = delayBetweenLoops;
    m_loopType = loopType;
    // Counts the legs that follow the first one. Two round trips are four legs: 2 * 2 - 1 = 3 more
    // after the first. For the other loop types the number is that of the extra plays, so 2 gives
    // three plays in all.
    m_loops = loopType == LoopType::PingPong ? 2 * loops - 1 : loops;
    return this;
}
TweenRunner::Tween* TweenRunner::Tween::setDelay(float delay) {
    if (!isValid()) return this;
    m_h->delay = delay;
    // start() has already set the clock with the old delay, so it is set again here. Called in the
    // middle of a play, this sends the clock back to before the beginning.
    m_h->elapsed = -delay;
    return this;
}
TweenRunner::Tween* TweenRunner::Tween::setTimeScaleIndependent() {
    if (!isValid()) return this;
    m_h->Set(Hot::Unscaled, true);
    return this;
}

void TweenRunner::Tween::reverseTween() {
    if (!isValid()) return;
    m_h->Set(Hot::Reverse, !m_h->Has(Hot::Reverse));
    // Keeps the value where it is. At 0.5 of 2 seconds the clock becomes 1.5, and the mirrored
    // reading 2 - 1.5 = 0.5 is the same point of the curve; from there the value runs back.
    m_h->elapsed = m_h->duration - m_h->elapsed;
}

void TweenRunner::Tween::doBeforeRemove() {
    if (tweenType() != TweenType::Shake) return;
    // A shake has no end value of its own: the last random offset would remain if the centre were
    // not written back.
    if (Transform* t = liveTransform()) t->localPosition = m_targetVector;
}

// Takes the start value from the live target, works out the difference to the goal and sets the
// clock to -delay. It runs when the tween starts, when a chain reaches it and before each play of
// a restarting loop, so all it derives must be set anew here.
void TweenRunner::Tween::prepareForUse() {
    Transform* tr = liveTransform();
    switch (tweenType()) {
        case TweenType::Position:
        case TweenType::LocalPosition:
        case TweenType::Scale:
        case TweenType::Rotation:
        case TweenType::LocalRotation:
            // Without a live target the start value stays as it was; the missing target is
            // reported later, when a value is written.
            if (tr) m_h->start = ReadVector(*tr, tweenType());
            m_targetValueType = TargetValueType::Vector3;
            break;
        case TweenType::Color: m_targetValueType = TargetValueType::Color; break;
        case TweenType::Value: m_targetValueType = TargetValueType::Value; break;
        case TweenType::Property:
            m_targetValueType = TargetValueType::None;
            if (m_propertyTween) m_propertyTween->prepareForUse();
            break;
        case TweenType::Action:
        case TweenType::Shake: m_targetValueType = TargetValueType::None; break;
    }
    m_h->elapsed = -m_h->delay;
    switch (m_targetValueType) {
        // Start 5 and end 3 give -2, so the value goes down to 3; as a relative tween the
        // difference is 3 and it goes up to 8.
        case TargetValueType::Value: m_diffValue = m_isRelativeTween ? m_endValue : m_endValue - m_startValue; break;
        case TargetValueType::Color: {
            m_useSprite = false;
            // Cleared before the lookup, since this may be a second run and the components found
            // last time may be gone.
            m_material = nullptr;
            m_renderer.Reset(nullptr);
            m_spriteRenderer.Reset(nullptr);
            if (tr) {
                if (auto* sr = tr->Owner().GetComponent<plat::SpriteRenderer>()) {
                    m_useSprite = true;
                    m_spriteRenderer.Reset(sr);
                    m_startColor = sr->color;
                } else if (auto* r = tr->Owner().GetComponent<plat::Renderer>()) {
                    m_renderer.Reset(r);
                    m_material = r->GetMaterial();
                    if (m_material) m_startColor = m_material->GetColor(m_materialProperty);
                }
            }
            m_diffColor = m_isRelativeTween ? m_targetColor : Sub(m_targetColor, m_startColor);
            break;
        }
        case TargetValueType::Vector3:
            if (tweenType() == TweenType::Rotation || tweenType() == TweenType::LocalRotation) {
                // A relative turn is taken as given, so 720 degrees means two full turns. An
                // absolute goal takes the shorter way on each axis: from 350 to 10 the difference
                // is 20, and the angle passes through 360.
                if (m_isRelativeTween) m_h->diff = m_targetVector;
                else
                    m_h->diff = Vec3(ShortestAngle(m_h->start.x, m_targetVector.x), ShortestAngle(m_h->start.y, m_targetVector.y),
                                     ShortestAngle(m_h->start.z, m_targetVector.z));
            } else {
                m_h->diff = m_isRelativeTween ? m_targetVector : m_targetVector - m_h->start;
            }
            break;
        case TargetValueType::None: break;
    }
}

bool TweenRunner::Tween::tick(bool completeTweenThisStep) {
    // FLT_MAX is more than any remaining time, so the clamp in advance() puts the clock exactly on
    // the duration, even from within the delay.
    return advance(completeTweenThisStep ? FLT_MAX
                   : m_h->Has(Hot::Unscaled) ? m_runner->m_frameUnscaledDelta
                                             : m_runner->m_frameDelta);
}

bool TweenRunner::Tween::advance(float step, bool knownAlive) {
    float eased;
    if (m_h->duration <= 0) {
        // No length: the end value at the first step past the delay.
        float el = m_h->elapsed + step;
        // With no length there is no fraction to compute, and dividing by the duration must be
        // avoided. The tween waits until its clock is above 0, then applies 1, or 0 when reversed.
        if (!(el > 0)) {
            m_h->elapsed = std::max(el, -m_h->delay);
            return false;
        }
        m_h->elapsed = m_h->duration;
        float end = m_h->Has(Hot::Reverse) ? 0.f : 1.f;
        eased = m_animCurve ? m_animCurve->Evaluate(end) : end;
    } else {
        // The clamp assigns the duration itself, so the comparisons with == further down are
        // exact. Time beyond the end is dropped and not carried into the next loop.
        m_h->elapsed = std::max(std::min(m_h->elapsed + step, m_h->duration), -m_h->delay);
        // During the delay, and at exactly 0, nothing is written to the target.
        if (m_h->elapsed <= 0) return false;
        float t = m_h->Has(Hot::Reverse) ? m_h->duration - m_h->elapsed : m_h->elapsed;
        // A curve takes the fraction 0 .. 1 and replaces the ease; the ease function gets the time
        // and the duration.
        eased = m_animCurve ? m_animCurve->Evaluate(t / m_h->duration) : EaseHelper::ease(easeType(), t, m_h->duration);
    }
    bool looped = false;
    // The clock has moved before anything here can throw. A tween whose step fails is logged, goes
    // on in the next frame and still comes to its end instead of staying for ever.
    try {
        apply(eased, knownAlive);
        if (m_loopType != LoopType::None && m_h->elapsed == m_h->duration) {
            handleLooping();
            looped = true;
        }
    } catch (const std::exception& e) {
        plat::Log::Error(plat::Format("TweenRunner.tick() m_tweenType:{0}, error:{1}", TweenTypeName(tweenType()), e.what()));
    }
    // Done when the clock stands at the end after the loop step: a loop step that failed,
    // or a loop delay that puts the next play at its end, ends the tween here. Without a
    // length the clock always stands at the end, so only a tween that did not loop is done.
    if (m_h->duration <= 0) return !looped && m_h->elapsed == m_h->duration;
    return m_h->elapsed == m_h->duration;
}

void TweenRunner::Tween::apply(float e, bool knownAlive) {
    switch (tweenType()) {
        case TweenType::Action:
            // Thrown instead of ignored, so that advance() logs the reason together with the tween
            // type.
            if (!m_customAction) throw std::runtime_error("the tween has no action");
            m_customAction(liveTransform(), e);
            break;
        case TweenType::Property:
            if (!m_propertyTween) throw std::runtime_error("the tween has no tweenable object");
            m_propertyTween->tick(e);
            break;
        case TweenType::Value:
            m_tempValue = m_startValue + e * m_diffValue;
            if (!m_valueAction) throw std::runtime_error("the tween has no value action");
            m_valueAction(m_tempValue, ForwardPath);
            break;
        case TweenType::Shake: {
            Transform* t = liveTransform();
            if (!t) throw std::runtime_error("the target object was destroyed");
            // A new random offset around the centre in each step, with the start value as its
            // largest length. The eased value is not used, so the strength stays the same until
            // the end.
            t->localPosition = m_targetVector + plat::Random::insideUnitSphere() * m_startValue;
            break;
        }
        default: break;
    }
    if (m_targetValueType == TargetValueType::Vector3) {
        writeVector(m_h->start + m_h->diff * e, knownAlive);
    } else if (m_targetValueType == TargetValueType::Color) {
        m_tempColor = Add(m_startColor, Mul(m_diffColor, e));
        writeColor(m_tempColor);
    }
}

void TweenRunner::Tween::writeVector(Vec3 v, bool knownAlive) {
    m_h->last = v;
    // In the frame pass the flag has just been refreshed and saves reading the token; from
    // elsewhere the token itself is asked.
    Transform* t = knownAlive ? (m_h->Has(Hot::TargetGone) ? nullptr : m_h->transform) : liveTransform();
    if (!t) throw std::runtime_error("the target object was destroyed");
    WriteVector(*t, tweenType(), v);
}

void TweenRunner::Tween::writeColor(Color c) {
    if (m_useSprite) {
        plat::SpriteRenderer* sr = m_spriteRenderer.Get();
        if (!sr) throw std::runtime_error("the sprite renderer was destroyed");
        sr->color = c;
        return;
    }
    // The material is a plain pointer. It is used only while the renderer it came from is still
    // alive.
    if (!m_material || !m_renderer) throw std::runtime_error("the target has no renderer with a material");
    m_material->SetColor(m_materialProperty, c);
}

void TweenRunner::Tween::handleLooping() {
    // Counted at the end of each play. A restarting loop set to 2 goes 2, 1, 0: the type becomes
    // None after the second play, and the third one ends the tween.
    m_loops -= 1;
    if (m_loopType == LoopType::RestartFromBeginning) {
        // The start value goes back first, because prepareForUse() reads the target again. Without
        // it a relative tween would begin each play where the last one ended.
        if (m_targetValueType == TargetValueType::Vector3) writeVector(m_h->start);
        else if (m_targetValueType == TargetValueType::Color) writeColor(m_startColor);
        prepareForUse();
    } else if (m_loopType == LoopType::PingPong) {
        // Start and difference stay as they are; only the direction in which the curve is read
        // changes.
        m_h->Set(Hot::Reverse, !m_h->Has(Hot::Reverse));
    }
    // For ping-pong the handler belongs to a full round trip. Two round trips start with 3: after
    // the first leg 2 remain and nothing is called, after the second 1 remains and it runs. The
    // last return leg is reported by the completion handler instead.
    if ((m_loopType == LoopType::RestartFromBeginning || m_loops % 2 == 1) && m_onLoopComplete) {
        auto handler = m_onLoopComplete;  // a copy: the handler may stop this tween
        handler(liveTransform());
    }
    if (m_loops == 0) m_loopType = LoopType::None;
    // After the first play the pause between loops replaces the initial delay. It also has to
    // replace the clock that prepareForUse() set from the old delay.
    m_h->delay = m_delayBetweenLoops;
    m_h->elapsed = -m_h->delay;
}

// Brings the object back to a neutral state and drops the handlers, actions and shared objects, so
// that whatever they captured is freed now and not at the next use. The id and the PendingRemoval
// flag stay: TweenRef and purge() still need them.
void TweenRunner::Tween::reset() {
    setTransform(nullptr);
    m_startValue = m_endValue = m_diffValue = 0;
    m_h->duration = m_h->delay = m_delayBetweenLoops = 0;
    m_h->Set(Hot::Paused, false);
    m_h->Set(Hot::Unscaled, false);
    m_h->Set(Hot::Reverse, false);
    m_targetVector = m_h->start = m_h->diff = Vec3(0);
    m_loopType = LoopType::None;
    m_h->ease = int32_t(TweenRunner::m_defaultEaseType);
    m_logicType = LogicType::None;
    m_targetValueType = TargetValueType::None;
    m_animCurve.reset();
    m_h->Set(Hot::Curve, false);
    m_isRelativeTween = false;
    m_onKill = nullptr;
    m_onLoopComplete = nullptr;
    m_onComplete = nullptr;
    m_customAction = nullptr;
    m_propertyTween.reset();
    m_material = nullptr;
    m_renderer.Reset(nullptr);
    m_spriteRenderer.Reset(nullptr);
    m_useSprite = false;
    m_materialProperty.clear();
    // The waiting tween would otherwise be lost to the pool. Its own reset() does the same for the
    // one after it, so a whole chain is returned; the link is cut first.
    if (Tween* n = m_nextTween) {
        m_nextTween = nullptr;
        m_runner->m_inactiveTweenStack.push_back(n);
        n->reset();
    }
    m_h->Set(Hot::Valid, false);
    ForwardPath = false;
}

// ---------------------------------------------------------------- chaining

void TweenRunner::Tween::attachNext(Tween* n) {
    // Attaching the same tween a second time must not recycle it, hence the comparison.
    if (m_nextTween && m_nextTween != n) {
        // Chained again: the tween chained before would never start, so it goes back.
        Tween* old = m_nextTween;
        m_nextTween = nullptr;
        m_runner->m_inactiveTweenStack.push_back(old);
        old->reset();
    }
    m_nextTween = n;
}

// Makes the tween but does not start it: it stays off the active lists until Update() finishes
// this one. Ease and logic type are not taken over from this tween.
TweenRunner::Tween* TweenRunner::Tween::chainVector(Transform* trans, TweenType type, float duration, Vec3 target, bool rel) {
    Tween* n = m_runner->nextAvailableTween(trans, duration, type);
    m_runner->vectorTweenTo(n, target, rel);
    attachNext(n);
    return n;
}

// Unlike chainVector(), this passes ease and logic type on, as they are at the time of the call;
// later changes to this tween do not reach the chained one.
TweenRunner::Tween* TweenRunner::Tween::chainCopySettings(Tween* n) {
    n->m_h->ease = m_h->ease;
    n->m_logicType = m_logicType;
    attachNext(n);
    return n;
}

TweenRunner::Tween* TweenRunner::Tween::next(float duration, Vec3 targetVector, float delay, bool isRelativeTween) {
    if (!isValid()) return this;
    Tween* n = chainVector(liveTransform(), tweenType(), duration, targetVector, isRelativeTween);
    // The clock need not be set here: prepareForUse() derives it from the delay when the chain
    // reaches this tween.
    n->m_h->delay = delay;
    // The new tween is returned, so the settings that follow in a chain of calls apply to it and
    // no longer to this one.
    return n;
}

TweenRunner::Tween* TweenRunner::Tween::next(TweenType tweenType, float duration, Vec3 targetVector, bool isRelativeTween,
                                             bool linkLock) {
    if (!isValid()) return this;
    Tween* n = chainVector(liveTransform(), tweenType, duration, targetVector, isRelativeTween);
    // Copies the delay this tween has now, which after a loop is the pause between loops.
    if (linkLock) n->m_h->delay = m_h->delay;
    return n;
}

TweenRunner::Tween* TweenRunner::Tween::next(Transform* trans, TweenType tweenType, float duration, Vec3 targetVector,
                                             bool isRelativeTween, bool linkLock) {
    if (!isValid()) return this;
    Tween* n = chainVector(trans, tweenType, duration, targetVector, isRelativeTween);
    if (linkLock) n->m_h->delay = m_h->delay;
    return n;
}

TweenRunner::Tween* TweenRunner::Tween::next(float duration, Color targetColor) {
    return next(duration, targetColor, "_Color", false);
}

TweenRunner::Tween* TweenRunner::Tween::next(float duration, Color targetColor, std::string materialProperty, bool isRelativeTween) {
    if (!isValid()) return this;
    Tween* n = m_runner->nextAvailableTween(liveTransform(), duration, TweenType::Color);
    m_runner->colorTweenTo(n, targetColor, std::move(materialProperty), isRelativeTween);
    return chainCopySettings(n);
}

TweenRunner::Tween* TweenRunner::Tween::next(float duration, std::shared_ptr<ITweenable> newPropertyTween) {
    if (!isValid()) return this;
    Tween* n = m_runner->nextAvailableTween(liveTransform(), duration, TweenType::Property);
    n->m_propertyTween = std::move(newPropertyTween);
    return chainCopySettings(n);
}

TweenRunner::Tween* TweenRunner::Tween::next(float duration, CustomAction action) {
    return next(liveTransform(), duration, std::move(action));
}

TweenRunner::Tween* TweenRunner::Tween::next(Transform* trans, float duration, CustomAction action) {
    if (!isValid()) return this;
    Tween* n = m_runner->nextAvailableTween(trans, duration, TweenType::Action);
    n->m_customAction = std::move(action);
    return chainCopySettings(n);
}

}  // namespace qel
