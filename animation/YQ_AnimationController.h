#pragma once
// A controller plays one animation source on one actor: play time, speed,
// direction, what happens at the ends, blend weight with an optional weight
// tween, priority and a level-of-detail value. The derived controllers
// decide what applying means (streams pose nodes, aim-at-node turns one,
// sound times a sample). Main thread only.
//
// Playing and paused are independent: a paused, playing controller keeps
// applying its pose at a fixed time; a stopped one does not apply.
#include <cstdint>
#include <typeinfo>

#include "foundation/ZOR_String.h"

class yqAnimationActor;
class yqAnimationSource;

enum yqAnimationPlaybackType : int32_t {
  yqAnimationPlayback_Once = 0,      // stops and rewinds to 0 at either end
  yqAnimationPlayback_Hold = 1,      // stays at the end it reached
  yqAnimationPlayback_Loop = 2,      // wraps round
  yqAnimationPlayback_PingPong = 3,  // turns round at either end
};

enum yqAnimationTweenMode : int32_t {
  yqAnimationTween_None = 0,
  yqAnimationTween_Linear = 1,
  yqAnimationTween_Smooth = 2,  // 3p^2 - 2p^3
};

class yqAnimationController {
 public:
  // Neither the source nor the actor is owned.
  yqAnimationController(yqAnimationSource* source, yqAnimationActor* actor);

  virtual int GetMemorySize() const { return 64; }
  // The base sets the controller's own disabled flag whatever the type.
  virtual void Disable(const std::type_info& channelType, bool flag);
  virtual ~yqAnimationController();
  // Advances the weight tween and the time.
  virtual void Update(float frameTime);
  virtual void Apply() = 0;
  // Puts back what the last Apply changed; nothing in the base.
  virtual void Reset() {}

  // Stopping also ends a weight tween. Either way the pause is lifted.
  void SetPlaying(bool playing);
  void SetPaused(bool paused) { m_paused = paused; }
  bool IsPlaying() const { return m_playing; }
  bool IsPaused() const { return m_paused; }
  bool IsDisabled() const { return m_disabled; }
  void SetPlaybackSpeed(float speed) { m_speed = speed; }
  float GetPlaybackSpeed() const { return m_speed; }
  void SetPlaybackType(yqAnimationPlaybackType type) { m_playbackType = type; }
  yqAnimationPlaybackType GetPlaybackType() const { return m_playbackType; }
  // Sets the time and folds it into [0, length] by the playback type.
  void SetTime(float seconds);
  float GetTime() const { return m_time; }
  float GetWeight() const { return m_weight; }
  bool IsReversed() const { return m_reverse; }
  float GetLOD() const { return m_lod; }
  float GetPriority() const { return m_priority; }
  float GetLength() const;
  const zorString& GetName() const;
  yqAnimationSource* GetSource() const { return m_source; }
  yqAnimationActor* GetActor() const { return m_actor; }

  // Starts a weight tween from start (position 0) to end (position 1) at
  // rate position units per second. A tween that ends at weight 0 stops the
  // controller; one that leaves 0 starts it.
  void SetWeightTween(yqAnimationTweenMode mode, float start, float end, float rate);
  void UpdateTween(float frameTime);
  yqAnimationTweenMode GetTweenMode() const { return m_tweenMode; }
  float GetTweenPosition() const { return m_tweenPosition; }

 protected:
  // The forwards and backwards rules of the playback types for a time that
  // ran past an end.
  void PassedEnd(float length);
  void PassedStart(float length);

  bool m_playing;
  bool m_paused;
  bool m_disabled;
  float m_time;
  float m_speed;
  float m_weight;
  bool m_reverse;
  yqAnimationPlaybackType m_playbackType;
  float m_priority;
  float m_lod;
  yqAnimationSource* m_source;
  yqAnimationActor* m_actor;
  yqAnimationTweenMode m_tweenMode;
  float m_tweenPosition;
  float m_tweenStart;
  float m_tweenEnd;
  float m_tweenRate;

 private:
  yqAnimationController(const yqAnimationController&) = delete;
  yqAnimationController& operator=(const yqAnimationController&) = delete;
};

// Wraps t into [0, length] by repeated steps of length (length itself is
// kept). A step far smaller than t would take forever or stop moving t in
// float arithmetic; past a bounded number of steps the remainder is taken
// instead. length must be > 0.
float yqAnimationWrapTime(float t, float length);
