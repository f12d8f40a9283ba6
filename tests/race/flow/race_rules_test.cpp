// The race rules as timelines: a car driven through a situation frame by
// frame at 60 Hz, with the events raised, the verdicts in its race status
// and the messages on its console checked against the time they are due.
#include <gtest/gtest.h>

#include "flow_fixture.h"

namespace flowtest {
namespace {


class RaceRulesTest : public FlowTest {
 protected:
  void RaceSwitches(bool quick = false) { r->m_rules.SetSessionStartSwitches(20, quick, false); }
};

TEST_F(RaceRulesTest, WrongWayDisqualifiesAfterTenSecondsOfContinuousReversing) {
  struct Case {
    float back, forwards, backAgain;
    int32_t rulesSetting;
    bool disqualified;
  } cases[] = {
      {9.9f, 0.0f, 0.0f, 2, false},   // just under: the timer never reads more than 10
      {10.2f, 0.0f, 0.0f, 2, true},
      {9.9f, 1.0f, 9.9f, 2, false},   // forwards stops the timer; it restarts from zero
      {10.2f, 0.0f, 0.0f, 0, false},  // rules not 2: detection only
  };
  for (const Case& c : cases) {
    Fresh();
    r->MakeCars({H});
    RaceSwitches();
    r->m_options.m_rules = c.rulesSetting;
    r->Place(0, 500.0f, -20.0f);
    r->Run(c.back);
    r->SetSpeed(0, 20.0f);
    r->Run(c.forwards);
    r->SetSpeed(0, -20.0f);
    r->Run(c.backAgain);
    r->SetSpeed(0, 20.0f);
    r->Run(0.5f);
    SCOPED_TRACE(testing::Message() << c.back << " s back, rules " << c.rulesSetting);
    EXPECT_EQ(r->m_status[0].IsDisqualified(), c.disqualified);
    EXPECT_EQ(r->m_log.Count(CarEvent_Disqualification, 0), c.disqualified ? 1 : 0);
    EXPECT_EQ(r->m_log.Count(CarEvent_RaceComplete, 0), c.disqualified ? 1 : 0);
    // Event 12 every update spent reversing (until the verdict).
    const int reversing = int((c.back + c.backAgain) / c_dt + 0.5f);
    if (!c.disqualified) EXPECT_EQ(r->m_log.Count(CarEvent_WrongWay, 0), reversing);
    if (c.disqualified)
      EXPECT_EQ(r->m_status[0].m_disqualifications[0], coCarRaceStatus::Disqualified_WrongWay);
  }
}

TEST_F(RaceRulesTest, WrongWayIgnoresALapWrapAndAICars) {
  r->MakeCars({H, A});
  RaceSwitches();
  r->Place(0, 990.0f, 60.0f);  // crosses the line: progress jumps by a lap, not backwards
  r->Place(1, 500.0f, -20.0f);
  r->Run(1.0f);
  EXPECT_EQ(r->m_log.Count(CarEvent_WrongWay, 0), 0);
  EXPECT_EQ(r->m_log.Count(CarEvent_WrongWay, 1), 0);
  EXPECT_EQ(r->m_status[0].m_lapCount, 3);
}

// Car 0 is a lap down, 10 m ahead of car 1 on the lap; car 1 closes at its speed.
TEST_F(RaceRulesTest, BlueFlagTimeline) {
  struct Case {
    T lapped;
    float catcherSpeed;
    int blueFrame;     // frame of event 8, -1 never
    bool stopGo;       // after 20 s more
  } cases[] = {
      {H, 60.0f, 601, true},
      {A, 60.0f, 601, false},  // AI cars are never penalised
      {H, 9.0f, -1, false},    // a slow lapper never flags the car ahead
  };
  for (const Case& c : cases) {
    Fresh();
    r->MakeCars({c.lapped, A});
    RaceSwitches();
    r->m_status[1].m_lapCount = 3;
    r->Place(0, 510.0f);
    r->Place(1, 500.0f);
    r->m_cars[1].GetPhysics()->GetParticle()->SetVelocity(mlVector3D(c.catcherSpeed, 0.0f, 0.0f));
    SCOPED_TRACE(testing::Message() << "lapped type " << int(c.lapped) << ", catcher " << c.catcherSpeed);
    const int blue = r->RunUntil(CarEvent_BlueFlag, 0, 15.0f);
    if (c.blueFrame < 0) EXPECT_EQ(blue, -1);
    else EXPECT_NEAR(blue, c.blueFrame, 1);
    if (c.blueFrame < 0) {
      EXPECT_EQ(r->m_status[0].m_blueFlagState, 0);
      continue;
    }
    EXPECT_EQ(r->m_status[0].m_blueFlagState, 2);
    EXPECT_EQ(r->m_status[0].m_blueFlagCar, &r->m_cars[1]);
    r->Run(19.9f);
    EXPECT_EQ(r->m_status[0].GetStopGoCount(), 0);
    EXPECT_EQ(r->m_status[0].m_blueFlagState, 2);
    r->Run(0.2f);
    // Still being caught: the flag's cycle starts again.
    EXPECT_EQ(r->m_status[0].m_blueFlagState, 1);
    EXPECT_EQ(r->m_status[0].GetStopGoCount(), c.stopGo ? 1 : 0);
    EXPECT_EQ(r->m_log.Count(CarEvent_StopGo, 0), c.stopGo ? 1 : 0);
    if (c.stopGo) {
      EXPECT_EQ(r->m_status[0].GetStopGo(0).reason, StopGoReason_BlueFlagsIgnored);
      EXPECT_EQ(r->m_status[0].GetStopGo(0).deadlineLap, 2 + 3);
    }
  }
}

TEST_F(RaceRulesTest, BlueFlagComesOffOnceTheCarIsPassed) {
  r->MakeCars({H, A});
  RaceSwitches();
  r->m_status[1].m_lapCount = 3;
  r->Place(0, 510.0f);
  r->Place(1, 500.0f);
  r->m_cars[1].GetPhysics()->GetParticle()->SetVelocity(mlVector3D(60.0f, 0.0f, 0.0f));
  r->Run(10.5f);
  ASSERT_EQ(r->m_status[0].m_blueFlagState, 2);
  r->Place(1, 520.0f);  // now ahead on the lap
  r->m_cars[1].GetPhysics()->GetParticle()->SetVelocity(mlVector3D(60.0f, 0.0f, 0.0f));
  r->Frame();
  EXPECT_EQ(r->m_log.Count(CarEvent_BlueFlagOff, 0), 1);
  EXPECT_EQ(r->m_status[0].m_blueFlagState, 0);
  EXPECT_EQ(r->m_status[0].m_blueFlagCar, nullptr);
  EXPECT_EQ(r->m_status[0].GetStopGoCount(), 0);
}

TEST_F(RaceRulesTest, LeavingTheTrackBrieflyIsSilentLongerScoresPoints) {
  // Points need 30 x the distance of an update above the session's minimum
  // speed, 43.2 km/h = 12 m/s: from 24 m/s at 60 updates a second.
  struct Case {
    int offFrames;
    float speed;
    int offTrackEvents, stillOffEvents;
    bool points;
  } cases[] = {
      {6, 100.0f, 0, 0, false},  // 0.1 s: nothing but the return
      {30, 100.0f, 1, 23, true},
      {30, 40.0f, 1, 23, true},   // 20 m/s by the formula, under 43.2 but over 12
      {30, 20.0f, 1, 23, false},  // 10 m/s: under the minimum
  };
  for (const Case& c : cases) {
    Fresh();
    r->MakeCars({H});
    RaceSwitches();
    r->Place(0, 100.0f, c.speed);
    r->OffTrack(0, true);
    for (int k = 0; k < c.offFrames; ++k) r->Frame();
    r->OffTrack(0, false);
    r->Frame();
    SCOPED_TRACE(testing::Message() << c.offFrames << " frames off at " << c.speed);
    EXPECT_EQ(r->m_log.Count(CarEvent_OffTrack, 0), c.offTrackEvents);
    EXPECT_EQ(r->m_log.Count(CarEvent_StillOffTrack, 0), c.stillOffEvents);
    EXPECT_EQ(r->m_log.Count(CarEvent_BackOnTrack, 0), 1);
    EXPECT_EQ(r->m_status[0].m_shortcutPoints > 0.0f, c.points);
    EXPECT_EQ(r->m_status[0].m_shortcutState, c.offTrackEvents > 0 ? 1 : 0);
    EXPECT_EQ(r->m_status[0].m_shortcutTimer.GetState(), reTimer::State_Running);
    // Points: 0.2 x (30 x speed/60 - 12) / 60 a frame past the first 0.1 s.
    if (c.points) EXPECT_NEAR(r->m_status[0].m_shortcutPoints, 24 * 0.2f * (c.speed / 2.0f - 12.0f) / 60.0f, 1e-4f);
    // Three seconds after the return with nobody passed, the shortcut is over.
    r->Run(3.1f);
    EXPECT_EQ(r->m_status[0].m_shortcutState, 0);
    EXPECT_TRUE(r->m_race.Texts(&r->m_cars[0]).empty());
  }
}

// Car 0 passed car 1 off the track: 3 s to be judged, then 17 s to give the
// place back while the victim is in reach.
TEST_F(RaceRulesTest, IllegalOvertakeTimeline) {
  struct Case {
    float victimBehind;  // laps
    float giveBackAt;    // seconds after state 2, < 0 never
    bool stopGo, cleared;
  } cases[] = {
      {0.01f, -1.0f, true, false},
      {0.2f, -1.0f, false, true},  // out of reach: cleared at once
      {0.01f, 5.0f, false, true},  // the place is given back
  };
  for (const Case& c : cases) {
    Fresh();
    r->MakeCars({H, A});
    RaceSwitches();
    r->Place(0, 500.0f);
    r->Place(1, 500.0f - c.victimBehind * c_trackLength);
    r->m_status[0].m_shortcutState = 1;
    r->m_status[0].AddIllegallyOvertakenCar(&r->m_cars[1]);
    r->m_status[0].m_shortcutTimer.Start(0.0f);
    SCOPED_TRACE(testing::Message() << "victim " << c.victimBehind << " laps behind");
    r->Run(2.9f);
    EXPECT_EQ(r->m_status[0].m_shortcutState, 1);
    r->Run(0.2f);
    if (c.victimBehind > 0.09f) {
      EXPECT_EQ(r->m_status[0].m_shortcutState, 0);
      EXPECT_EQ(r->m_race.Texts(&r->m_cars[0]).back(), "KEY_HUD_CLEAR");
      continue;
    }
    EXPECT_EQ(r->m_status[0].m_shortcutState, 2);
    EXPECT_EQ(r->m_race.Texts(&r->m_cars[0]).back(), "KEY_HUD_ILLOVER|KEY_HUD_EASE");
    if (c.giveBackAt >= 0.0f) {
      r->Run(c.giveBackAt);
      r->m_status[0].RemoveIllegallyOvertakenCar(&r->m_cars[1]);
      r->Frame();
      EXPECT_EQ(r->m_status[0].m_shortcutState, 0);
      EXPECT_EQ(r->m_race.Texts(&r->m_cars[0]).back(), "KEY_HUD_CLEAR");
      r->Run(15.0f);
      EXPECT_EQ(r->m_status[0].GetStopGoCount(), 0);
      continue;
    }
    r->Run(16.8f);
    EXPECT_EQ(r->m_status[0].GetStopGoCount(), 0);
    r->Run(0.3f);
    ASSERT_EQ(r->m_status[0].GetStopGoCount(), 1);
    EXPECT_EQ(r->m_status[0].GetStopGo(0).reason, StopGoReason_IllegalOvertake);
    EXPECT_EQ(r->m_log.Count(CarEvent_StopGo, 0), 1);
    EXPECT_EQ(r->m_status[0].m_shortcutState, 0);
    EXPECT_EQ(r->m_status[0].GetOvertakenCount(), 0);
  }
}

TEST_F(RaceRulesTest, ShortcutPointBands) {
  struct Case {
    float points;
    bool stopGoOn;
    bool underInvestigation, penalty;
    float pointsAfter;
  } cases[] = {
      {15.0f, true, false, false, 15.0f},  // below 0.4 x 50
      {30.0f, true, true, false, 30.0f},   // warning band
      {30.0f, false, false, false, 30.0f},
      {55.0f, true, false, true, 0.0f},    // over the allowance
      {55.0f, false, false, false, 0.0f},  // reset without a penalty
  };
  for (const Case& c : cases) {
    Fresh();
    r->MakeCars({H});
    RaceSwitches();
    if (!c.stopGoOn) r->m_rules.SetStopGo(coRaceRules::StopGo_Off);
    r->Place(0, 100.0f);
    r->m_status[0].m_shortcutPoints = c.points;
    r->Frame();
    r->Frame();
    SCOPED_TRACE(testing::Message() << c.points << " points, stop-go " << c.stopGoOn);
    EXPECT_EQ(r->m_status[0].m_underInvestigationShown, c.underInvestigation);
    const std::vector<std::string> texts = r->m_race.Texts(&r->m_cars[0]);
    EXPECT_EQ(texts.size(), c.underInvestigation ? 1u : 0u);  // once, not every update
    if (c.underInvestigation) EXPECT_EQ(texts[0], "KEY_HUD_UNDERINV");
    EXPECT_EQ(r->m_status[0].GetStopGoCount(), c.penalty ? 1 : 0);
    if (c.penalty) EXPECT_EQ(r->m_status[0].GetStopGo(0).reason, StopGoReason_ShortcutPoints);
    EXPECT_FLOAT_EQ(r->m_status[0].m_shortcutPoints, c.pointsAfter);
  }
}

TEST_F(RaceRulesTest, UnservedStopGoPastItsDeadlineDisqualifies) {
  r->MakeCars({H});
  RaceSwitches();
  r->Place(0, 100.0f);
  r->m_status[0].AddStopGo(StopGoReason_ShortcutPoints, 5);
  r->m_status[0].m_lapCount = 5;
  r->Frame();
  EXPECT_FALSE(r->m_status[0].IsDisqualified());
  r->m_status[0].m_lapCount = 6;
  r->Frame();
  ASSERT_TRUE(r->m_status[0].IsDisqualified());
  EXPECT_EQ(r->m_status[0].m_disqualifications[0], coCarRaceStatus::Disqualified_StopGoNotServed);
  EXPECT_EQ(r->m_status[0].GetStopGoCount(), 0);
  EXPECT_EQ(r->m_log.Count(CarEvent_Disqualification, 0), 1);
  EXPECT_EQ(r->m_log.Count(CarEvent_RaceComplete, 0), 1);
}

TEST_F(RaceRulesTest, CatchUpScalesByTheGapToTheLeader) {
  struct Case {
    float behind;  // metres
    float mine, leaders;
  } cases[] = {
      {50.0f, 1.0f, 1.0f},
      {200.0f, 1.0f + 0.14999998f * 0.5f, 1.0f - 0.050000012f * 0.5f},
      {400.0f, 1.15f, 0.95f},
  };
  for (const Case& c : cases) {
    Fresh();
    r->m_options.m_catchupEnabled = true;
    r->MakeCars({A, H});
    r->Place(0, 500.0f);
    r->Place(1, 500.0f - c.behind);
    r->Frame();
    SCOPED_TRACE(testing::Message() << c.behind << " m behind");
    EXPECT_NEAR(r->m_cars[1].GetPhysics()->m_timeWarpScale, c.mine, 2e-6f);
    EXPECT_NEAR(r->m_cars[0].GetPhysics()->m_timeWarpScale, c.leaders, 2e-6f);
  }
}

TEST_F(RaceRulesTest, RetirementAndRemoval) {
  struct Case {
    T type;
    int wheels[2];  // knocked off, -1 none
    bool retires;
    float removedAfter;
  } cases[] = {
      {A, {2, -1}, true, 30.0f},  // a rear wheel retires an AI car
      {H, {2, -1}, false, 0.0f},  // but not a human one
      {H, {0, 3}, true, 10.0f},
      {A, {0, -1}, false, 0.0f},
  };
  for (const Case& c : cases) {
    Fresh();
    r->MakeCars({c.type});
    r->Place(0, 100.0f);
    for (int w : c.wheels)
      if (w >= 0) r->m_cars[0].GetPhysics()->GetWheel(w)->m_damaged = true;
    r->Frame();
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " wheels " << c.wheels[0] << "," << c.wheels[1]);
    EXPECT_EQ(r->m_status[0].HasRetired(), c.retires);
    EXPECT_EQ(r->m_cars[0].GetPhysics()->m_retired, c.retires);
    EXPECT_EQ(r->m_log.Count(CarEvent_RaceComplete, 0), c.retires ? 1 : 0);
    if (!c.retires) continue;
    r->Run(c.removedAfter - 0.1f);
    EXPECT_EQ(r->m_log.Count(CarEvent_RetiredCarRemoved, 0), 0);
    r->Run(0.2f);
    EXPECT_EQ(r->m_log.Count(CarEvent_RetiredCarRemoved, 0), 1);
    EXPECT_TRUE(r->m_cars[0].GetPhysics()->m_holdInNeutral);
    EXPECT_NEAR(r->m_status[0].m_retirementLocation, 1.1f, 1e-5f);
    const bool garage = !r->m_race.asked.empty() && r->m_race.asked.back() == "car0 garage";
    EXPECT_EQ(garage, c.type != H);
  }
}

TEST_F(RaceRulesTest, YellowFlagsNearARetiredCar) {
  r->MakeCars({H, A, A});
  RaceSwitches();
  r->Place(0, 495.0f);  // just behind the wreck: a negative difference counts as near
  r->Place(1, 500.0f);
  r->Place(2, 900.0f);
  r->m_cars[1].GetPhysics()->GetWheel(0)->m_damaged = true;
  r->m_cars[1].GetPhysics()->GetWheel(1)->m_damaged = true;
  r->Frame();  // retires
  r->Frame();  // listed
  EXPECT_EQ(r->m_log.Count(CarEvent_YellowFlag, 0), 1);
  EXPECT_EQ(r->m_log.Count(CarEvent_YellowFlag, 2), 0);
  EXPECT_EQ(r->m_status[0].m_shortcutState, 1);
  EXPECT_TRUE(r->m_status[0].m_yellowFlagShown);
  EXPECT_EQ(r->m_status[2].m_shortcutState, 0);
  r->Run(1.0f);
  EXPECT_EQ(r->m_log.Count(CarEvent_YellowFlag, 0), 1);  // once per spell
  r->Run(29.5f);  // the wreck is removed after 30 s: the flag comes off
  EXPECT_EQ(r->m_log.Count(CarEvent_RetiredCarRemoved, 1), 1);
  EXPECT_EQ(r->m_log.Count(CarEvent_YellowFlagOff, 0), 1);
  EXPECT_FALSE(r->m_status[0].m_yellowFlagShown);
}

TEST_F(RaceRulesTest, SessionSwitches) {
  struct Case {
    int32_t session;
    bool quick, timeTrial;
    coRaceRules::BlueFlag blue;
    coRaceRules::ShortCut shortCut;
    coRaceRules::StopGo stopGo;
    coRaceRules::Disqualification dsq;
  } cases[] = {
      {20, false, false, coRaceRules::BlueFlag_On, coRaceRules::ShortCut_On, coRaceRules::StopGo_On,
       coRaceRules::Disqualification_On},
      {20, true, false, coRaceRules::BlueFlag_Off, coRaceRules::ShortCut_Off, coRaceRules::StopGo_Off,
       coRaceRules::Disqualification_Off},
      {10, false, false, coRaceRules::BlueFlag_Off, coRaceRules::ShortCut_On, coRaceRules::StopGo_Off,
       coRaceRules::Disqualification_Off},
      {12, false, false, coRaceRules::BlueFlag_Off, coRaceRules::ShortCut_Off, coRaceRules::StopGo_Off,
       coRaceRules::Disqualification_Off},
      {-1, false, true, coRaceRules::BlueFlag_Off, coRaceRules::ShortCut_On, coRaceRules::StopGo_Off,
       coRaceRules::Disqualification_Off},
  };
  for (const Case& c : cases) {
    coRaceRules r;
    r.SetSessionStartSwitches(c.session, c.quick, c.timeTrial);
    SCOPED_TRACE(testing::Message() << "session " << c.session << (c.quick ? " quick" : ""));
    EXPECT_EQ(r.GetWrongWay(), coRaceRules::WrongWay_On);
    EXPECT_EQ(r.GetYellowFlag(), coRaceRules::YellowFlag_On);
    EXPECT_EQ(r.GetBlueFlag(), c.blue);
    EXPECT_EQ(r.GetShortCut(), c.shortCut);
    EXPECT_EQ(r.GetStopGo(), c.stopGo);
    EXPECT_EQ(r.GetDisqualification(), c.dsq);
    r.Initialise();
    EXPECT_EQ(r.GetWrongWay(), coRaceRules::WrongWay_Off);
  }
}

TEST_F(RaceRulesTest, QuickRaceStillDetectsWrongWayButNeverDisqualifies) {
  r->MakeCars({H});
  RaceSwitches(true);
  r->Place(0, 500.0f, -20.0f);
  r->Run(11.0f);
  EXPECT_GT(r->m_log.Count(CarEvent_WrongWay, 0), 600);
  EXPECT_FALSE(r->m_status[0].IsDisqualified());
}

TEST_F(RaceRulesTest, FirstFinisherIsTheLeaderWhateverCarFinished) {
  r->MakeCars({A, H});
  r->m_rules.SetEntrantHasFinished(&r->m_entrants[1]);
  EXPECT_EQ(r->m_rules.GetFirstFinisher(), r->m_standings.GetEntrant(0));
  r->m_rules.SetEntrantHasFinished(&r->m_entrants[0]);
  EXPECT_EQ(r->m_rules.GetFirstFinisher(), r->m_standings.GetEntrant(0));
}

}  // namespace
}  // namespace flowtest
