/*
 * Advances play time and blend weight for one animation and applies the playback rules at the ends
 * of its length. An update steps the weight tween first, then moves the time by frame time and
 * speed, and hands a time that ran past an end to the rule for that side. The tween writes the
 * playing state along with the weight, so the two are tied together while it runs. Update tests
 * the pause but not the playing state before it moves the time.
 */
#include "animation/YQ_AnimationController.h"

#include <cmath>

#include "animation/YQ_AnimationSource.h"

namespace {

// More steps than any frame of ordinary playback needs.
constexpr int c_maxWrapSteps = 64;

}  // namespace

// With length 2, a time of 5 steps to 3 and then 1, and -0.5 becomes 1.5. A time of 4 stops at 2,
// since the loop runs only while t is greater than length.
float yqAnimationWrapTime(float t, float length) {
  for (int i = 0; i < c_maxWrapSteps && t > length; ++i) t -= length;
  for (int i = 0; i < c_maxWrapSteps && t < 0.0f; ++i) t += length;
  if (t > length || t < 0.0f) {
    t = std::fmod(t, length);
    if (t < 0.0f) t += length;
    if (!(t <= length)) t = 0.0f;  // NaN or rounding up to past the end
  }
  return t;
}

yqAnimationController::yqAnimationController(yqAnimationSource* source, yqAnimationActor* actor)
    : m_playing(false),
      m_paused(false),
      m_disabled(false),
      m_time(0.0f),
      m_speed(1.0f),
      m_weight(1.0f),
      m_reverse(false),
      m_playbackType(yqAnimationPlayback_Once),
      m_priority(0.5f),
      m_lod(1.0f),
      m_source(source),
      m_actor(actor),
      m_tweenMode(yqAnimationTween_None),
      m_tweenPosition(0.0f),
      m_tweenStart(0.0f),
      m_tweenEnd(0.0f),
      m_tweenRate(0.0f) {}

yqAnimationController::~yqAnimationController() {}

void yqAnimationController::Disable(const std::type_info&, bool flag) { m_disabled = flag; }

void yqAnimationController::SetPlaying(bool playing) {
  m_playing = playing;
  m_paused = false;
  // A tween left running would write the playing state again on its next step and could restart
  // the controller.
  if (!playing) m_tweenMode = yqAnimationTween_None;
}

float yqAnimationController::GetLength() const { return m_source->GetLength(); }

const zorString& yqAnimationController::GetName() const { return m_source->GetName(); }

void yqAnimationController::SetWeightTween(yqAnimationTweenMode mode, float start, float end, float rate) {
  m_tweenMode = mode;
  m_tweenPosition = 0.0f;
  m_tweenStart = start;
  m_tweenEnd = end;
  m_tweenRate = rate;
}

void yqAnimationController::UpdateTween(float frameTime) {
  if (m_tweenMode == yqAnimationTween_None) return;
  m_tweenPosition += m_tweenRate * frameTime;
  const float p = m_tweenPosition;
  // At p = 0.25 the smooth curve gives 0.1875 - 0.03125 = 0.156, so a fade from 0 to 1 starts
  // slower than the linear one.
  const float s = m_tweenMode == yqAnimationTween_Smooth ? 3.0f * p * p - 2.0f * p * p * p : p;
  m_weight = m_tweenStart + s * (m_tweenEnd - m_tweenStart);
  // The last step can overshoot 1, so the weight is set to the exact end value. The negated test
  // also ends the tween when the position is NaN.
  if (!(m_tweenPosition < 1.0f)) {
    m_tweenMode = yqAnimationTween_None;
    m_weight = m_tweenEnd;
  }
  m_playing = m_weight != 0.0f;
}

void yqAnimationController::PassedEnd(float length) {
  switch (m_playbackType) {
    case yqAnimationPlayback_Once:
      m_time = 0.0f;
      m_playing = false;
      break;
    case yqAnimationPlayback_Hold: m_time = length; break;
    case yqAnimationPlayback_Loop: m_time = length > 0.0f ? yqAnimationWrapTime(m_time, length) : 0.0f; break;
    case yqAnimationPlayback_PingPong:
      // Mirrors the overshoot about the end: with length 2, a time of 2.3 becomes 1.7 and runs
      // backwards from there.
      m_time = 2.0f * length - m_time;
      m_reverse = true;
      break;
    default: break;
  }
}

void yqAnimationController::PassedStart(float length) {
  switch (m_playbackType) {
    case yqAnimationPlayback_Once:
      m_time = 0.0f;
      m_playing = false;
      break;
    case yqAnimationPlayback_Hold: m_time = 0.0f; break;
    case yqAnimationPlayback_Loop: m_time += length; break;
    case yqAnimationPlayback_PingPong:
      m_time = -m_time;
      m_reverse = false;
      break;
    default: break;
  }
}

void yqAnimationController::Update(float frameTime) {
  UpdateTween(frameTime);
  const float length = GetLength();
  float step = frameTime * m_speed;
  if (m_reverse) step = -step;
  // Tested after the tween step, so a paused controller still fades while its time stands still.
  if (m_paused) return;
  m_time += step;
  if (step > 0.0f) {
    // Written as a negation so that a NaN time also goes to the end rule.
    if (!(m_time <= length)) PassedEnd(length);
  } else if (m_time < 0.0f) {
    PassedStart(length);
  }
}

void yqAnimationController::SetTime(float seconds) {
  const float length = GetLength();
  m_time = seconds;
  if (seconds >= 0.0f && seconds < length) return;
  switch (m_playbackType) {
    case yqAnimationPlayback_Once:
    case yqAnimationPlayback_Hold:
      if (m_time < 0.0f)
        m_time = 0.0f;
      else if (m_time > length)
        m_time = length;
      break;
    case yqAnimationPlayback_Loop:
      if (length > 0.0f) m_time = yqAnimationWrapTime(m_time, length);
      break;
    case yqAnimationPlayback_PingPong:
      if (length > 0.0f) {
        // A period is one run forwards and one back. With length 2, a time of 5 wraps to 1, while
        // 3 lies on the way back and gives 4 - 3 = 1. The direction flag is not changed here.
        const float period = 2.0f * length;
        m_time = yqAnimationWrapTime(m_time, period);
        if (m_time > length) m_time = period - m_time;
      }
      break;
    default: break;
  }
}
