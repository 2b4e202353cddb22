#pragma once
#include "platform/core/Math.h"
#include "platform/engine/Animator.h"
#include "platform/engine/Object.h"
#include "platform/engine/Rigidbody.h"

namespace WhiteBox {

// A test controller for a character in a blocked-out scene: the input axes "Horizontal" and
// "Vertical" walk and turn the character's physics body, and the animation switches between
// idle and walk through triggers. Moves are per frame, by `speed` x the physics step length,
// so the pace follows the frame rate.
//
// It needs `animator` (set before the first frame) and a Rigidbody on its own object
// (found on the first frame). A missing one is a configuration error: one error line each
// (the body's at the first frame, the controller's at the first trigger), after which the
// component goes on without it (no triggers, or no moves).
class CharacterCtrl : public plat::Component {
public:
    enum class RPGAniName : int { Idle = 0, IdleFight, Walk, Attack, Skill1, Skill2, CutTree, Mining, Dead, None };

    // The animation-parameter hashes of the trigger names, set once on first use.
    struct DefRPG {
        static inline const int AniTriggerIdle = plat::Animator::StringToHash("Idle");
        static inline const int AniTriggerIdleFight = plat::Animator::StringToHash("IdleFight");
        static inline const int AniTriggerWalk = plat::Animator::StringToHash("Walk");
        static inline const int AniTriggerAttack = plat::Animator::StringToHash("Attack");
        static inline const int AniTriggerSkill1 = plat::Animator::StringToHash("Skill1");
        static inline const int AniTriggerSkill2 = plat::Animator::StringToHash("Skill2");
        static inline const int AniTriggerCutTree = plat::Animator::StringToHash("CutTree");
        static inline const int AniTriggerMining = plat::Animator::StringToHash("Mining");
        static inline const int AniTriggerDead = plat::Animator::StringToHash("Dead");
        // The hash for Idle..Dead; -1 for None.
        static int TriggerOf(RPGAniName name);
    };

    float speed = 5;
    float rotateSpeed = 2;  // radians per physics step length
    plat::Weak<plat::Animator> animator;
    plat::Weak<plat::Rigidbody> rb;

    RPGAniName LastName() const { return lastName; }
    int LastTrigger() const { return _lastTrigger; }

    void Update() override;

protected:
    void Start() override;

private:
    void SetAniTrigger(RPGAniName aniName);

    int _lastTrigger = -1;
    RPGAniName lastName = RPGAniName::None;
    plat::Vec3 movement{0, 0, 0};
    plat::Quat targetRotation{0, 0, 0, 0};
    bool _toldNoAnimator = false;
};

}  // namespace WhiteBox
