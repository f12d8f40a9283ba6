// The controller's time step by playback type, SetTime folding, and the
// weight tween.
#include <gtest/gtest.h>

#include "anim_test_util.h"

namespace {

// Steps a controller over a LoggedSource, with no actor behind it, and checks its time, direction,
// playing state and weight. Two tests run tables of cases, one for Update and one for SetTime,
// with a new controller for each row so that nothing carries over. The others cover pausing, a
// source length of zero, a step far larger than the loop, and weight tweens that start and stop
// playback.
struct StepCase {
  yqAnimationPlaybackType type;
  float start;
  bool reverse;
  float step;
  float time;  // after one update, length 2
  bool reverseAfter;
  bool playingAfter;
};

TEST(ControllerTest, TimeStepFollowsThePlaybackTypeAtBothEnds) {
  // Worked from the first row of each type: 1.9 + 0.3 = 2.2 passes the length of 2. A loop goes on
  // at 0.2, a ping-pong turns back to 1.8 and reverses, hold stays at 2.0 and keeps playing, once
  // returns to 0 and stops. An unknown type is not limited at all and reaches 2.2.
  const StepCase cases[] = {
      {yqAnimationPlayback_Loop, 1.9f, false, 0.3f, 0.2f, false, true},
      {yqAnimationPlayback_Loop, 1.9f, false, 4.5f, 0.4f, false, true},  // 6.4 -> 4.4 -> 2.4 -> 0.4
      {yqAnimationPlayback_Loop, 1.9f, false, 0.1f, 2.0f, false, true},  // exactly the length stays
      {yqAnimationPlayback_Loop, 0.1f, true, 0.3f, 1.8f, true, true},
      {yqAnimationPlayback_PingPong, 1.9f, false, 0.3f, 1.8f, true, true},
      {yqAnimationPlayback_PingPong, 0.1f, true, 0.3f, 0.2f, false, true},
      {yqAnimationPlayback_Hold, 1.9f, false, 0.3f, 2.0f, false, true},
      {yqAnimationPlayback_Hold, 0.1f, true, 0.3f, 0.0f, true, true},
      {yqAnimationPlayback_Once, 1.9f, false, 0.3f, 0.0f, false, false},
      {yqAnimationPlayback_Once, 0.1f, true, 0.3f, 0.0f, true, false},
      {yqAnimationPlaybackType(7), 1.9f, false, 0.3f, 2.2f, false, true},
  };
  for (const StepCase& c : cases) {
    LoggedSource source("s", 2.0f);
    LoggedSource::Controller controller(&source, nullptr);
    controller.SetPlaybackType(c.type);
    controller.SetTime(c.start);
    if (c.reverse) {
      // Run a ping-pong into reverse the ordinary way for the reversed cases.
      controller.SetPlaybackType(yqAnimationPlayback_PingPong);
      // 1.99 + 0.02 passes the end, which turns the ping-pong round. The row then relies on the
      // reversed state surviving the change of type and the SetTime below.
      controller.SetTime(1.99f);
      controller.Update(0.02f);
      ASSERT_TRUE(controller.IsReversed());
      controller.SetPlaybackType(c.type);
      controller.SetTime(c.start);
    }
    controller.Update(c.step);
    EXPECT_NEAR(c.time, controller.GetTime(), 1e-5f) << "type " << c.type << " from " << c.start;
    EXPECT_EQ(c.reverseAfter, controller.IsReversed()) << "type " << c.type << " from " << c.start;
    EXPECT_EQ(c.playingAfter, controller.IsPlaying()) << "type " << c.type << " from " << c.start;
  }
}

TEST(ControllerTest, PausedTimeStandsAndZeroLengthLoopGoesToZero) {
  LoggedSource source("s", 2.0f);
  LoggedSource::Controller controller(&source, nullptr);
  controller.SetPlaybackType(yqAnimationPlayback_Loop);
  controller.SetTime(1.0f);
  controller.SetPaused(true);
  controller.Update(0.5f);
  EXPECT_EQ(1.0f, controller.GetTime());
  // Asking to play clears the pause as well, so the next step counts: 1.0 + 0.5.
  controller.SetPlaying(true);  // lifts the pause
  EXPECT_FALSE(controller.IsPaused());
  controller.Update(0.5f);
  EXPECT_EQ(1.5f, controller.GetTime());

  // Changed under a live controller, which takes the length from its source at the update.
  source.length = 0.0f;
  controller.Update(0.5f);
  EXPECT_EQ(0.0f, controller.GetTime());
}

TEST(ControllerTest, HugeStepOverATinyLoopEndsInsideTheLoop) {
  // Repeated subtraction of 1e-6 from 1e6 never moves the time in float.
  LoggedSource source("s", 1e-6f);
  LoggedSource::Controller controller(&source, nullptr);
  controller.SetPlaybackType(yqAnimationPlayback_Loop);
  // Floats near 1e6 lie 0.0625 apart, so the time has to be folded in one calculation. Only the
  // range is checked, as no exact remainder can be expected at this precision.
  controller.Update(1e6f);
  EXPECT_GE(controller.GetTime(), 0.0f);
  EXPECT_LE(controller.GetTime(), 1e-6f);
  // SetTime has to fold large negative times in the same way.
  controller.SetTime(-3e7f);
  EXPECT_GE(controller.GetTime(), 0.0f);
  EXPECT_LE(controller.GetTime(), 1e-6f);
}

struct SetTimeCase {
  yqAnimationPlaybackType type;
  float length;
  float t;
  float want;
};

TEST(ControllerTest, SetTimeFoldsIntoRangeByPlaybackType) {
  // Loop shifts by whole lengths: -0.5 becomes 1.5 and 5 becomes 1. Ping-pong mirrors with a
  // period of 4: 3.5 becomes 4 - 3.5 = 0.5, and 9 becomes 9 - 8 = 1. Once and hold clamp. A loop
  // of length zero keeps the 5 it was given, unlike in Update, where it goes to 0.
  const SetTimeCase cases[] = {
      {yqAnimationPlayback_Loop, 2.0f, -0.5f, 1.5f},      {yqAnimationPlayback_Loop, 2.0f, 2.0f, 2.0f},
      {yqAnimationPlayback_Loop, 2.0f, 5.0f, 1.0f},       {yqAnimationPlayback_Loop, 0.0f, 5.0f, 5.0f},
      {yqAnimationPlayback_PingPong, 2.0f, 3.5f, 0.5f},   {yqAnimationPlayback_PingPong, 2.0f, -0.5f, 0.5f},
      {yqAnimationPlayback_PingPong, 2.0f, 2.0f, 2.0f},   {yqAnimationPlayback_PingPong, 2.0f, 9.0f, 1.0f},
      {yqAnimationPlayback_Once, 2.0f, -1.0f, 0.0f},      {yqAnimationPlayback_Once, 2.0f, 3.0f, 2.0f},
      {yqAnimationPlayback_Hold, 2.0f, 2.0f, 2.0f},       {yqAnimationPlayback_Hold, 2.0f, 1.25f, 1.25f},
      {yqAnimationPlaybackType(9), 2.0f, 3.0f, 3.0f},
  };
  for (const SetTimeCase& c : cases) {
    LoggedSource source("s", c.length);
    LoggedSource::Controller controller(&source, nullptr);
    controller.SetPlaybackType(c.type);
    controller.SetTime(c.t);
    EXPECT_NEAR(c.want, controller.GetTime(), 1e-6f) << "type " << c.type << " t " << c.t;
    // Even a ping-pong time on the way back, such as 3.5, does not turn the controller round.
    EXPECT_FALSE(controller.IsReversed());
  }
}

TEST(ControllerTest, WeightTweenRunsItsCurveAndStartsOrStopsTheController) {
  LoggedSource source("s", 10.0f);
  LoggedSource::Controller controller(&source, nullptr);
  controller.SetPlaying(false);
  // The last argument is a rate: 0.25 at rate 2 brings the tween to position 0.5.
  controller.SetWeightTween(yqAnimationTween_Smooth, 0.0f, 1.0f, 2.0f);
  controller.Update(0.25f);
  EXPECT_FLOAT_EQ(0.5f, controller.GetTweenPosition());
  EXPECT_FLOAT_EQ(0.5f, controller.GetWeight());
  EXPECT_TRUE(controller.IsPlaying());  // leaving weight 0 starts it
  controller.Update(0.125f);
  EXPECT_FLOAT_EQ(3.0f * 0.5625f - 2.0f * 0.421875f, controller.GetWeight());  // smooth at 0.75
  controller.Update(0.125f);
  // Position 1 ends the tween with the weight exactly on its target.
  EXPECT_EQ(1.0f, controller.GetWeight());
  EXPECT_EQ(yqAnimationTween_None, controller.GetTweenMode());

  controller.SetWeightTween(yqAnimationTween_Linear, 1.0f, 0.0f, 4.0f);
  controller.Update(0.125f);
  EXPECT_FLOAT_EQ(0.5f, controller.GetWeight());
  // 0.2 at rate 4 adds 0.8 to position 0.5 and overshoots; the weight ends at exactly 0, not below
  // it, and the controller stops.
  controller.Update(0.2f);
  EXPECT_EQ(0.0f, controller.GetWeight());
  EXPECT_FALSE(controller.IsPlaying());

  // Stopping ends a tween.
  controller.SetWeightTween(yqAnimationTween_Linear, 0.0f, 1.0f, 1.0f);
  // Had the tween gone on, the update would have raised the weight to 0.5.
  controller.SetPlaying(false);
  controller.Update(0.5f);
  EXPECT_EQ(0.0f, controller.GetWeight());
}

}  // namespace
