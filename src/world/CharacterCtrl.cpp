/*
 * Moves a character from the two input axes and keeps its animation triggers in step. Start caches
 * the physics body; Update then picks idle or walk, and turns and moves the body if there is one.
 * SetAniTrigger remembers the last name and trigger, so holding a direction does not fire the walk
 * trigger again on each update.
 */
#include "world/CharacterCtrl.h"

#include "platform/core/Log.h"
#include "platform/core/MathRotate.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/TransformRotation.h"

namespace WhiteBox {

int CharacterCtrl::DefRPG::TriggerOf(RPGAniName name) {
    switch (name) {
        case RPGAniName::Idle: return AniTriggerIdle;
        case RPGAniName::IdleFight: return AniTriggerIdleFight;
        case RPGAniName::Walk: return AniTriggerWalk;
        case RPGAniName::Attack: return AniTriggerAttack;
        case RPGAniName::Skill1: return AniTriggerSkill1;
        case RPGAniName::Skill2: return AniTriggerSkill2;
        case RPGAniName::CutTree: return AniTriggerCutTree;
        case RPGAniName::Mining: return AniTriggerMining;
        case RPGAniName::Dead: return AniTriggerDead;
        case RPGAniName::None: break;
    }
    // -1 means "no trigger"; SetAniTrigger relies on it both here and as the mark for nothing to
    // reset.
    return -1;
}

void CharacterCtrl::Start() {
    rb.Reset(Owner().GetComponent<plat::Rigidbody>());
    if (!rb)
        plat::Log::Error("CharacterCtrl on '" + Owner().Name() +
                         "': the object has no physics body (Rigidbody); the character will not move");
}

void CharacterCtrl::Update() {
    const float h = plat::Input::GetAxis("Horizontal");
    const float v = plat::Input::GetAxis("Vertical");
    if (h == 0 && v == 0) {
        SetAniTrigger(RPGAniName::Idle);
        return;
    }
    // Set before the body check below, so the walk animation still starts on an object without a
    // body.
    SetAniTrigger(RPGAniName::Walk);

    movement = plat::Vec3(h, 0, v);
    const float len = glm::length(movement);
    // Scales to length 1 so diagonals are no faster: input (1, 0, 1) has length about 1.414 and
    // becomes about (0.707, 0, 0.707). The threshold avoids dividing by a near-zero length.
    movement = len > 0.00001f ? movement / len : plat::Vec3(0);

    plat::Rigidbody* body = rb.Get();
    if (!body) return;
    const plat::Vec3 up(0, 1, 0);
    plat::Vec3 look = plat::RotateTowards(plat::Forward(GetTransform()), movement,
                                          rotateSpeed * float(plat::Time::fixedDeltaTime()), 360);
    // A look direction of zero (or straight up) has no rotation: keep the current one.
    targetRotation = body->Rotation();
    plat::LookRotation(look, up, targetRotation);
    body->MovePosition(body->Position() + movement * speed * float(plat::Time::fixedDeltaTime()));
    body->MoveRotation(targetRotation);
}

void CharacterCtrl::SetAniTrigger(RPGAniName aniName) {
    if (aniName == lastName) return;
    plat::Animator* a = animator.Get();
    if (!a && !_toldNoAnimator) {
        plat::Log::Error("CharacterCtrl on '" + Owner().Name() +
                         "': no animation controller is set; the idle and walk triggers are skipped");
        // Limits the error to one report per character, since the name changes at each switch
        // between idle and walk.
        _toldNoAnimator = true;
    }
    // Clears the previous trigger before the new one is set, so the two are not left pending
    // together.
    if (_lastTrigger != -1 && a) a->ResetTrigger(_lastTrigger);
    lastName = aniName;
    int trigger = DefRPG::TriggerOf(aniName);
    if (trigger == -1) return;  // None: the last trigger stays recorded, already reset
    _lastTrigger = trigger;
    if (a) a->SetTrigger(trigger);
}

}  // namespace WhiteBox
