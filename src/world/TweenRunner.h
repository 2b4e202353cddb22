#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/AnimationCurve.h"
#include "platform/engine/Object.h"
#include "platform/render/Material.h"
#include "platform/render/Renderer.h"
#include "world/Easing.h"

namespace qel {

enum class LogicType : int { None = 0, Eliminate = 1, SlgFight = 2 };

// An object of the game's own that a tween can drive.
struct ITweenable {
    virtual ~ITweenable() = default;
    virtual void prepareForUse() = 0;
    virtual void tick(float easedTime) = 0;
};

// Runs every tween of the process, once per frame, on the main thread (no locks). Tween
// objects are pooled: a finished or stopped tween is reset at once, stays in the active
// list (invalid) until the end of the next per-frame pass, then goes back to the pool and
// comes out again under a new id. Callers therefore hold a TweenRef, which remembers the
// id it was handed out with: once its tween has finished or been stopped, the handle's
// settings do nothing, and once the per-frame pass has purged it the handle no longer
// reaches it, so a kept handle never acts on the tween that later lives in the same
// object. Settings written to a tween that no longer runs do nothing either, and a pooled
// object is cleared again when it is handed out.
//
// Targets are watched, not owned: a tween never writes to a destroyed object; it logs the
// failure each frame and keeps its timing. Handlers run inside the per-frame pass or the
// stop call that triggers them and may create and stop tweens. A handler receives the
// tween's target, or none (nullptr) once that object was destroyed. A loop handler that
// throws is logged as a failure of that frame's step and ends the tween there, as if its
// last loop had run out (its completion handler runs in that pass).
//
// Loops (setLoopType(type, loops)): RestartFromBeginning with loops N plays N + 1 times and
// calls the loop handler after each of the first N plays; PingPong with loops N plays 2N
// legs (N out-and-back cycles) and calls it after each cycle but the last. A count of 0 or
// less repeats without end (PingPong then never calls the loop handler). The delay between
// loops replaces the delay before each further play; a negative one starts that play that
// far in, and one of minus the duration ends the tween at the loop end.
//
// Eases: every tween starts with m_defaultEaseType (QuartIn unless the game changes it), a
// chained tween too: only the colour, property and action overloads of `next` copy the
// ease (and logic type) of the tween they hang on.
//
// Creating needs a target where a value is read from it at start: the vector tweens and
// their "From" twins, colorTo and colorFrom refuse a missing transform (and colorFrom a
// target without a renderer with a material, or a sprite) with one error line and hand
// out nothing (an empty TweenRef). To, customAction and shake accept none: such a tween
// finishes at the next per-frame pass, before anything is applied.
//
// A tween whose duration is 0 or less applies its end value and finishes at the first pass
// after its delay, instead of waiting for ever.
class TweenRunner : public plat::Component {
public:
    enum class TweenType : int { Position = 0, LocalPosition, Rotation, LocalRotation, Scale, Color, Action, Property, Value, Shake };
    enum class LoopType : int { None = 0, RestartFromBeginning = 1, PingPong = 2 };

    using TransformHandler = std::function<void(plat::Transform*)>;
    using CustomAction = std::function<void(plat::Transform*, float)>;
    using ValueAction = std::function<void(float, bool)>;

    class Tween;
    class TweenRef;

    // The runner of the process: found in the loaded scenes or made on a new object
    // "TweenRunner" that survives scene loads. Needs a current engine.
    static TweenRunner* instance();
    static EaseType m_defaultEaseType;

    int GetActiveTweensCount() const { return int(m_activeTweens.size()); }

    // Creating tweens: each is handed out, prepared and made active at once.
    TweenRef positionTo(plat::Transform* trans, float duration, plat::Vec3 targetPosition, bool isRelativeTween = false);
    TweenRef localPositionTo(plat::Transform* trans, float duration, plat::Vec3 targetPosition, bool isRelativeTween = false);
    TweenRef scaleTo(plat::Transform* trans, float duration, plat::Vec3 targetScale, bool isRelativeTween = false);
    TweenRef rotationTo(plat::Transform* trans, float duration, plat::Vec3 targetEulers, bool isRelativeTween = false);
    TweenRef localRotationTo(plat::Transform* trans, float duration, plat::Vec3 targetEulers, bool isRelativeTween = false);
    TweenRef colorTo(plat::Transform* trans, float duration, plat::Color targetColor, std::string materialProperty = "_Color",
                     bool isRelativeTween = false);
    TweenRef customAction(plat::Transform* trans, float duration, CustomAction action);
    TweenRef propertyTween(std::shared_ptr<ITweenable> propertyTween, float duration);
    TweenRef To(plat::Transform* trans, float startValue, float endValue, float duration, ValueAction action);
    TweenRef shake(plat::Transform* trans, float duration, plat::Vec3 start, float amplitude);
    // The "From" twins: the property is set to the given value and tweened back to
    // what it was.
    TweenRef positionFrom(plat::Transform* trans, float duration, plat::Vec3 targetPosition, bool isRelativeTween = false);
    TweenRef localPositionFrom(plat::Transform* trans, float duration, plat::Vec3 targetPosition, bool isRelativeTween = false);
    TweenRef scaleFrom(plat::Transform* trans, float duration, plat::Vec3 targetScale, bool isRelativeTween = false);
    TweenRef rotationFrom(plat::Transform* trans, float duration, plat::Vec3 targetEulers, bool isRelativeTween = false);
    TweenRef localRotationFrom(plat::Transform* trans, float duration, plat::Vec3 targetEulers, bool isRelativeTween = false);
    TweenRef colorFrom(plat::Transform* trans, float duration, plat::Color targetColor, std::string materialProperty = "_Color",
                       bool isRelativeTween = false);
    // A quadratic curve through the first, middle and last points (world or local position).
    static TweenRef CatmullRomPath(plat::Transform* target, std::vector<plat::Vec3> path, float duration);
    static TweenRef CatmullRomLocalPath(plat::Transform* target, std::vector<plat::Vec3> path, float duration);

    // Stopping, pausing and queries ("first" is the first match in start order).
    bool stopTween(int id, bool bringToCompletion);
    void stopTween(LogicType logicType, bool bringToCompletion);
    bool stopTweenForTransform(plat::Transform* trans, bool bringToCompletion);
    void stopAllTweens(bool bringToCompletion);
    bool setTweenPauseState(int id, bool isPaused);
    void setAllTweenPauseState(bool isPaused);
    bool isTweenActive(int id) const;
    // The tween with that id while isTweenActive says so (a stopped one until the end of
    // the next per-frame pass: the handle is true, its isValid() false); else an empty handle.
    TweenRef getActiveTween(int id);

    // The pool, for tests and benchmarks.
    size_t InactiveCount() const { return m_inactiveTweenStack.size(); }
    size_t CreatedCount() const { return m_all.size(); }

    TweenRunner();
    ~TweenRunner() override;

protected:
    void Update() override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

private:
    friend class Tween;
    struct Hot;
    struct HotBlock;
    TweenRef vectorFrom(TweenType type, plat::Transform* trans, float duration, plat::Vec3 v, bool rel);
    static TweenRef PathTween(plat::Transform* target, std::vector<plat::Vec3> path, float duration, bool local);
    Tween* nextAvailableTween(plat::Transform* trans, float duration, TweenType tweenType);
    void vectorTweenTo(Tween* t, plat::Vec3 targetVector, bool isRelativeTween);
    void colorTweenTo(Tween* t, plat::Color targetColor, std::string materialProperty, bool isRelativeTween);
    TweenRef start(Tween* t);
    void removeTween(Tween* tween, int index);
    bool reverseTween(int id);
    void purge();
    void stopOne(Tween* t, int index, bool bringToCompletion);
    TweenRef ref(Tween* t);

    // The running tweens in order of start, and beside each its slot (the block and place
    // of its record), marked once the tween is removed.
    std::vector<Tween*> m_activeTweens;
    std::vector<uint32_t> m_activeSlots;
    static constexpr uint32_t kRemovedMark = 0x80000000u;
    std::vector<Tween*> m_inactiveTweenStack;
    std::vector<Tween*> removeTweenIndexs;
    std::vector<std::unique_ptr<Tween>> m_all;
    // Blocks of records that never move; a tween's slot is the order in which it was made.
    std::vector<std::unique_ptr<HotBlock>> m_blocks;
    int m_tweenIdCounter = 0;
    float m_frameDelta = 0, m_frameUnscaledDelta = 0;
    long m_seenDestroyed = -1;  // the engine's destroyed-object count at the last pass
};

// What the per-frame pass reads and writes of one tween, in one cache line. The runner
// keeps these records side by side in blocks, apart from the rest of the tween: a pass
// over many tweens streams through them and leaves the tween objects alone until one
// finishes, loops or needs more than a vector written to its target. (The clock in an
// array of its own would save writing the line back, but costs a second line per tween
// once recycling has mixed the order of the slots.)
struct alignas(64) TweenRunner::Hot {
    enum Flag : uint8_t {
        Valid = 1,            // handed out and not yet removed
        Paused = 2,
        Unscaled = 4,         // advances with the unscaled frame time
        Reverse = 8,
        TargetGone = 16,      // the target's liveness token had expired at the last look
        PendingRemoval = 32,  // removed, waiting for the purge
        Curve = 64,           // an animation curve replaces the ease
    };
    plat::Transform* transform = nullptr;
    plat::Vec3 start{0};
    plat::Vec3 diff{0};
    float elapsed = 0;  // from -delay up to the duration
    float duration = 0;
    float delay = 0;
    int32_t ease = int32_t(EaseType::QuartIn);
    uint8_t type = 0;  // TweenType
    uint8_t flags = 0;
    plat::Vec3 last{0};  // the vector applied last (m_tempVetor3)

    bool Has(Flag f) const { return (flags & f) != 0; }
    // A running, unpaused vector tween with its ease, on a target alive at the last look:
    // the per-frame pass advances it from this record alone until its end.
    bool Plain() const {
        constexpr uint8_t kMayVary = Unscaled | Reverse;
        return (flags & ~kMayVary) == Valid && transform && type <= uint8_t(TweenType::Scale) && duration > 0;
    }
    void Set(Flag f, bool on) { flags = on ? uint8_t(flags | f) : uint8_t(flags & ~f); }
};

struct TweenRunner::HotBlock {
    static_assert(sizeof(Hot) == 64, "one record, one cache line");
    static constexpr uint32_t kSize = 1024;
    Hot hot[kSize];
};

class TweenRunner::Tween {
public:
    enum class TargetValueType : int { None = 0, Vector3 = 1, Color = 2, Value = 3 };

    // Fields the per-frame pass keeps in the runner's record of this tween; they read and
    // write like the plain fields they stand for.
    class TransformField {
    public:
        // The target, or none once its object was destroyed.
        operator plat::Transform*() const { return _t->liveTransform(); }
        plat::Transform* operator->() const { return _t->liveTransform(); }
        // A new target from the next step on (none: the tween finishes at the next pass).
        TransformField& operator=(plat::Transform* t) {
            if (_t->isValid()) _t->setTransform(t);
            return *this;
        }
        TransformField(const TransformField&) = delete;

    private:
        friend class Tween;
        explicit TransformField(Tween* t) : _t(t) {}
        TransformField& operator=(const TransformField&) = delete;
        Tween* _t;
    };
    class PausedField {
    public:
        operator bool() const { return _t->isPaused(); }
        PausedField& operator=(bool paused) {
            if (_t->isValid()) _t->m_h->Set(Hot::Paused, paused);
            return *this;
        }
        PausedField(const PausedField&) = delete;

    private:
        friend class Tween;
        explicit PausedField(Tween* t) : _t(t) {}
        PausedField& operator=(const PausedField&) = delete;
        Tween* _t;
    };
    class LastVectorField {
    public:
        operator plat::Vec3() const { return _t->m_h->last; }
        LastVectorField(const LastVectorField&) = delete;

    private:
        friend class Tween;
        explicit LastVectorField(Tween* t) : _t(t) {}
        LastVectorField& operator=(const LastVectorField&) = delete;
        Tween* _t;
    };

    TransformField m_transform{this};
    PausedField m_isPaused{this};
    LastVectorField m_tempVetor3{this};  // the vector applied last

    int m_id = 0;
    float m_delayBetweenLoops = 0;
    LogicType m_logicType = LogicType::None;
    bool m_isRelativeTween = false;
    bool ForwardPath = false;
    int m_loops = 0;
    Tween* m_nextTween = nullptr;
    TransformHandler m_onComplete;
    TransformHandler m_onLoopComplete;
    TransformHandler m_onKill;
    plat::Color m_tempColor;
    float m_tempValue = 0;
    plat::Vec3 m_targetVector{0};
    float m_startValue = 0;
    float m_endValue = 0;
    float m_diffValue = 0;
    plat::Color m_targetColor;
    std::string m_materialProperty = "_Color";
    CustomAction m_customAction;
    ValueAction m_valueAction;
    std::shared_ptr<ITweenable> m_propertyTween;
    LoopType m_loopType = LoopType::None;

    // The fields the per-frame pass keeps with the runner.
    plat::Transform* transform() const { return m_h->transform; }
    TweenType tweenType() const { return TweenType(m_h->type); }
    EaseType easeType() const { return EaseType(m_h->ease); }
    float duration() const { return m_h->duration; }
    float delay() const { return m_h->delay; }
    bool isValid() const { return m_h->Has(Hot::Valid); }
    bool isPaused() const { return m_h->Has(Hot::Paused); }
    bool isTimeScaleIndependent() const { return m_h->Has(Hot::Unscaled); }
    bool isRunningInReverse() const { return m_h->Has(Hot::Reverse); }

    // Settings: each stores its argument and returns this tween. On a tween that no longer
    // runs (finished or stopped, isValid() false) they, and `next`, change nothing.
    Tween* setEaseType(EaseType easeType);
    Tween* setLogicType(LogicType logicType);
    Tween* setAnimationCurve(std::shared_ptr<plat::AnimationCurve> curve);
    Tween* setCompletionHandler(TransformHandler handler);
    Tween* setLoopCompletionHandler(TransformHandler handler);
    Tween* setKillHandler(TransformHandler handler);
    Tween* setLoopType(LoopType loopType, int loops = 1, float delayBetweenLoops = 0);
    Tween* setDelay(float delay);
    Tween* setTimeScaleIndependent();
    int getId() const { return m_id; }
    void reverseTween();
    void doBeforeRemove();

    // Chaining: a new tween behind this one, started when this one finishes.
    Tween* next(float duration, plat::Vec3 targetVector, float delay = 0, bool isRelativeTween = false);
    Tween* next(TweenType tweenType, float duration, plat::Vec3 targetVector, bool isRelativeTween = false, bool linkLock = true);
    Tween* next(plat::Transform* trans, TweenType tweenType, float duration, plat::Vec3 targetVector,
                bool isRelativeTween = false, bool linkLock = true);
    Tween* next(float duration, plat::Color targetColor);
    Tween* next(float duration, plat::Color targetColor, std::string materialProperty, bool isRelativeTween = false);
    Tween* next(float duration, std::shared_ptr<ITweenable> newPropertyTween);
    Tween* next(float duration, CustomAction action);
    Tween* next(plat::Transform* trans, float duration, CustomAction action);

    float ElapsedTime() const { return m_h->elapsed; }
    TargetValueType ValueType() const { return m_targetValueType; }

    Tween(TweenRunner* runner, uint32_t slot, HotBlock& block)
        : m_runner(runner), m_slot(slot), m_h(&block.hot[slot % HotBlock::kSize]) {}
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

private:
    friend class TweenRunner;
    plat::Transform* liveTransform() const { return m_transformAlive.expired() ? nullptr : m_h->transform; }
    void refreshTargetGone() { m_h->Set(Hot::TargetGone, m_h->transform && m_transformAlive.expired()); }
    void setTransform(plat::Transform* t);
    void prepareForUse();
    bool tick(bool completeTweenThisStep = false);
    // `knownAlive`: no object has been destroyed since the TargetGone flag was last refreshed.
    bool advance(float step, bool knownAlive = false);
    void apply(float eased, bool knownAlive);
    void writeVector(plat::Vec3 v, bool knownAlive = false);
    void writeColor(plat::Color c);
    void handleLooping();
    void reset();
    Tween* chainVector(plat::Transform* trans, TweenType type, float duration, plat::Vec3 target, bool rel);
    Tween* chainCopySettings(Tween* t);
    void attachNext(Tween* n);

    TweenRunner* m_runner;
    // This tween's record with the runner, for the tween's whole life.
    uint32_t m_slot;
    Hot* m_h;
    std::weak_ptr<int> m_transformAlive;  // the target is never used once this expired
    const void* m_aliveHint = nullptr;    // where that token's count lives: prefetched, never read
    TargetValueType m_targetValueType = TargetValueType::None;
    std::shared_ptr<plat::AnimationCurve> m_animCurve;
    plat::Color m_startColor;
    plat::Color m_diffColor;
    plat::Material* m_material = nullptr;  // owned by m_renderer
    plat::Weak<plat::Renderer> m_renderer;
    plat::Weak<plat::SpriteRenderer> m_spriteRenderer;
    bool m_useSprite = false;
};

// The caller's handle on a tween (see TweenRunner). It is valid from hand-out until the
// tween finishes or is stopped; then every setting and `next` does nothing and returns an
// empty handle. It still reaches the stopped tween (true, isValid() false) until the end of
// the per-frame pass that purges it, as isTweenActive reports it, and never reaches the
// object's next use.
class TweenRunner::TweenRef {
public:
    TweenRef() = default;
    // The tween this handle was handed out for, until the pass after its end purged it.
    Tween* get() const;
    // True while get() reaches the tween: `if (auto t = runner->getActiveTween(id))`.
    explicit operator bool() const { return get() != nullptr; }
    // True while the tween runs or waits in a chain.
    bool isValid() const {
        Tween* t = get();
        return t && t->isValid();
    }
    // The id this handle was handed out with (0 for an empty handle).
    int getId() const { return _id; }

    TweenRef setEaseType(EaseType e) { return call([&](Tween* t) { t->setEaseType(e); }); }
    TweenRef setLogicType(LogicType l) { return call([&](Tween* t) { t->setLogicType(l); }); }
    TweenRef setAnimationCurve(std::shared_ptr<plat::AnimationCurve> c) { return call([&](Tween* t) { t->setAnimationCurve(std::move(c)); }); }
    TweenRef setCompletionHandler(TransformHandler h) { return call([&](Tween* t) { t->setCompletionHandler(std::move(h)); }); }
    TweenRef setLoopCompletionHandler(TransformHandler h) { return call([&](Tween* t) { t->setLoopCompletionHandler(std::move(h)); }); }
    TweenRef setKillHandler(TransformHandler h) { return call([&](Tween* t) { t->setKillHandler(std::move(h)); }); }
    TweenRef setLoopType(LoopType l, int loops = 1, float delayBetweenLoops = 0) {
        return call([&](Tween* t) { t->setLoopType(l, loops, delayBetweenLoops); });
    }
    TweenRef setDelay(float d) { return call([&](Tween* t) { t->setDelay(d); }); }
    TweenRef setTimeScaleIndependent() { return call([&](Tween* t) { t->setTimeScaleIndependent(); }); }
    TweenRef reverseTween() { return call([&](Tween* t) { t->reverseTween(); }); }

    template <class... A>
    TweenRef next(A&&... args) {
        Tween* t = get();
        return t && t->isValid() ? Of(t->next(std::forward<A>(args)...)) : TweenRef();
    }

    static TweenRef Of(Tween* t);

private:
    template <class F>
    TweenRef call(F&& f) {
        if (Tween* t = get(); t && t->isValid()) {
            f(t);
            return *this;
        }
        return {};
    }
    Tween* _tween = nullptr;
    int _id = 0;
    std::weak_ptr<int> _runner;
};

const char* TweenTypeName(TweenRunner::TweenType t);

}  // namespace qel
