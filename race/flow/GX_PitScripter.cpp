/*
 * Plans a pit stop as a timed list of states for each actor. The stop is cut into master steps,
 * each with a time range narrowed by the state sequences that share it; DistributeTime gives the
 * steps their lengths, AddSequence splits a length over one actor's states, and FixStartTimes
 * turns the durations into start times. The state table is global and its filling rows are
 * rewritten for each script, so building two scripts must not overlap. AddSequence draws random
 * numbers, so adding, dropping or reordering its calls changes the timings that follow.
 */
#include "race/flow/GX_PitScripter.h"

#include <algorithm>
#include <initializer_list>

#include "foundation/ZOR_Debug.h"
#include "race/RE_ReplayRandom.h"

// Indexed by state, so a row's position has to match its number. The two figures are the shortest
// and longest time for the state, and a maximum of 1000 stands for no limit. The filling rows hold
// only starting values; ClearScript and the script builders write over them.
gxPitActorStateEntry st_actorStateTable[PitActorState_Count] = {
    {0, 0.0f, 2.0f, "FTeam - Initial"},
    {1, 0.0f, 2.0f, "FTeam - ApproachingCar"},
    {2, 0.5f, 1.5f, "FTeam - InsertHose"},
    {3, 0.0f, 1000.0f, "FTeam - FillingLow"},
    {4, 0.5f, 2.0f, "FTeam - FillingJackUp"},
    {5, 1.0f, 1000.0f, "FTeam - FillingHigh"},
    {6, 0.5f, 2.0f, "FTeam - FillingJackDown"},
    {7, 0.0f, 1000.0f, "FTeam - FillingLow2"},
    {8, 0.0f, 1.5f, "FTeam - RemoveHose"},
    {9, 0.0f, 2.0f, "FTeam - BackAway"},
    {10, 0.0f, 1000.0f, "FTeam - Finished"},
    {11, 0.0f, 0.0f, "Lolly - Initial"},
    {12, 0.0f, 0.0f, "Lolly - ApproachingCar"},
    {13, 0.0f, 0.0f, "Lolly - LowerPop"},
    {14, 0.0f, 1000.0f, "Lolly - HoldPopDown"},
    {15, 0.1f, 1.0f, "Lolly - FlipPop"},
    {16, 0.0f, 1000.0f, "Lolly - HoldPopFlipped"},
    {17, 0.3f, 2.0f, "Lolly - RaisePop"},
    {18, 0.0f, 0.0f, "Lolly - BackAway"},
    {19, 0.0f, 0.0f, "Lolly - Finished"},
    {20, 0.0f, 2.0f, "JTeam - Initial"},
    {21, 0.5f, 2.0f, "JTeam - ApproachingCar"},
    {22, 0.5f, 2.0f, "JTeam - JackingUp"},
    {23, 1.0f, 1000.0f, "JTeam - JacksUp"},
    {24, 0.5f, 2.0f, "JTeam - JackingDown"},
    {25, 1.0f, 3.5f, "JTeam - BackAway"},
    {26, 0.0f, 1000.0f, "JTeam - Finished"},
    {27, 0.0f, 1000.0f, "TTeam - Initial"},
    {28, 0.0f, 2.0f, "TTeam - C_ApproachingCar"},
    {29, 0.0f, 2.0f, "TTeam - C_ApproachingCar2"},
    {30, 2.0f, 8.0f, "TTeam - C_ChangingTyre"},
    {31, 0.0f, 1000.0f, "TTeam - C_BackingAway0"},
    {32, 0.0f, 5.0f, "TTeam - C_BackingAway"},
    {33, 0.0f, 2.0f, "TTeam - R_ApproachingCar"},
    {34, 0.0f, 2.0f, "TTeam - R_ApproachingCar2"},
    {35, 8.0f, 12.0f, "TTeam - R_RepairingTyre"},
    {36, 0.0f, 1000.0f, "TTeam - R_BackingAway0"},
    {37, 0.0f, 5.0f, "TTeam - R_BackingAway"},
    {38, 0.0f, 1000.0f, "TTeam - Finished"},
    {39, 0.0f, 1000.0f, "FWing - Initial"},
    {40, 6.0f, 14.0f, "FWing - Fixing"},
    {41, 0.0f, 1000.0f, "FWing - Finished"},
    {42, 0.0f, 1000.0f, "RWing - Initial"},
    {43, 6.0f, 14.0f, "RWing - Fixing"},
    {44, 0.0f, 1000.0f, "RWing - Finished"},
};

namespace {
const float c_noLimit = 1000.0f;

void SetRange(int state, float minimum, float maximum) {
  st_actorStateTable[state].minimum = minimum;
  st_actorStateTable[state].maximum = maximum;
}
// A master step set from one sequence of states, then combined with others.
void SetStep(gxPitScripter::gxPitScripter_Step& step, std::initializer_list<int32_t> states) {
  gxPitScripter::ComputeSequenceTimeRange(states.begin(), int(states.size()), step.m_minimum, step.m_maximum, false);
  step.m_value = step.m_minimum;
}
void Combine(gxPitScripter::gxPitScripter_Step& step, std::initializer_list<int32_t> states) {
  // The step gets the larger minimum and the smaller maximum. RemoveHose at 0 to 1.5 with FlipPop
  // and HoldPopFlipped at 0.1 to 1001 leaves 0.1 to 1.5.
  gxPitScripter::ComputeSequenceTimeRange(states.begin(), int(states.size()), step.m_minimum, step.m_maximum, true);
}
}  // namespace

gxPitScripter::gxPitScripter() : m_totalTime(0.0f), m_random(nullptr) {
  CheckTables();
  ClearScript();
}

uint32_t gxPitScripter::Draw() {
  // A generator set in m_random takes precedence over the shared one. DistributeTime divides the
  // result by 65536 and 65535, so it counts on values from 0 to 65535.
  mlRandomGeneratorRange* random = m_random ? m_random : reReplayRandom::GetInstance();
  if (!random) zorFATAL("gxPitScripter -- a pit-stop script needs the race's replay random generator\n");
  return random->Advance();
}

void gxPitScripter::ClearScript() {
  for (int a = 0; a < PitActor_Count; ++a) {
    m_eventCount[a] = 0;
    for (Event& e : m_events[a]) e = Event{0.0f, 0.0f, a, 0};
  }
  m_totalTime = 0.0f;
  // The last script left these ranges fitted to its own steps, and they would otherwise bound the
  // next one.
  for (int s = FTeam_FillingLow; s <= FTeam_FillingLow2; ++s) SetRange(s, 0.0f, c_noLimit);
}

void gxPitScripter::AddEvent(int32_t actor, int32_t state, float duration) {
  if (m_eventCount[actor] >= c_maxEvents)
    zorFATAL("gxPitScripter::AddEvent -- actor %d has no room for state %d (\"%s\")\n", actor, state,
             st_actorStateTable[state].name);
  // Events keep the order in which they are added, and FixStartTimes lays them end to end in that
  // order, so the start stays 0 until then.
  Event& e = m_events[actor][m_eventCount[actor]++];
  e.m_start = 0.0f;
  e.m_duration = duration;
  e.m_actor = actor;
  e.m_state = state;
}

void gxPitScripter::AddSequence(int32_t actor, const int32_t* states, int n, float duration) {
  gxPitScripter_Step steps[c_maxEvents];
  for (int i = 0; i < n; ++i)
    steps[i] = gxPitScripter_Step{st_actorStateTable[states[i]].minimum, st_actorStateTable[states[i]].maximum, 0.0f};
  // Here the duration includes the minima, and slack is shuffled between the states at random. n
  // may not exceed c_maxEvents, the size of the local array.
  DistributeTime(steps, n, false, duration);
  for (int i = 0; i < n; ++i) AddEvent(actor, states[i], steps[i].m_value);
}

void gxPitScripter::ComputeSequenceTimeRange(const int32_t* states, int n, float& minimum, float& maximum,
                                             bool combine) {
  float lo = 0.0f, hi = 0.0f;
  for (int i = 0; i < n; ++i) {
    lo += st_actorStateTable[states[i]].minimum;
    hi += st_actorStateTable[states[i]].maximum;
  }
  if (combine) {
    minimum = std::max(minimum, lo);
    maximum = std::min(maximum, hi);
  } else {
    minimum = lo;
    maximum = hi;
  }
}

float gxPitScripter::DistributeTime(gxPitScripter_Step* steps, int n, bool extra, float time) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += steps[i].m_minimum;
  // With extra the time comes on top of the minima; without it the minima are part of it. For
  // steps of 0 to 2 and 0.5 to 1.5 and a time of 2 without extra, 1.5 is left, and the loop fills
  // earlier steps first, giving 1.5 and 0.5.
  float left = extra ? time : time - sum;
  const float result = extra ? time + sum : time;
  for (int i = 0; i < n; ++i) {
    gxPitScripter_Step& s = steps[i];
    s.m_value = s.m_minimum;
    if (left > 0.0f) {
      const float take = std::min(s.m_maximum - s.m_minimum, left);
      s.m_value += take;
      left -= take;
    }
  }
  // Move slack between pairs of steps so the stops do not all look alike.
  for (int j = 0; j < n; ++j) {
    // Scales the draw to 0 to n - 1: with n = 3 a draw of 40000 gives 120000 / 65536, so 1.
    const int k = int((uint32_t(n) * Draw()) / 65536u);
    if (k == j) continue;
    gxPitScripter_Step& a = steps[j];
    gxPitScripter_Step& b = steps[k];
    const float pool = (a.m_value - a.m_minimum) + (b.m_value - b.m_minimum);
    const float cap = std::min(a.m_maximum - a.m_minimum, pool);
    float give = cap * float(Draw()) / 65535.0f;
    float rest = pool - give;
    // The pair's slack is kept whole, so the total does not change. Take a pool of 1.5 with 0.3
    // given to the first: the second would reach 0.5 + 1.2 = 1.7, over its 1.5, so its share is
    // held to 1 and the first gets 0.5 instead.
    if (b.m_minimum + rest > b.m_maximum) {
      rest = b.m_maximum - b.m_minimum;
      give = pool - rest;
    }
    a.m_value = a.m_minimum + give;
    b.m_value = b.m_minimum + rest;
  }
  return result;
}

void gxPitScripter::CreateScript(const gxPitScripterOptions& options) {
  ClearScript();
  gxPitScripterOptions o = options;
  // The modifier is kept out of the step lengths and added to the total at the end, so it changes
  // m_totalTime but no event.
  o.m_timeModifier = 0.0f;
  bool service = o.m_wingOption[0] || o.m_wingOption[1];
  for (int32_t t : o.m_tyreOption) service = service || t != PitTyre_None;
  if (service)
    CreateJackUpScript(o);
  else
    CreateFuelOnlyScript(o);
  m_totalTime += options.m_timeModifier;
}

void gxPitScripter::CreateFuelOnlyScript(const gxPitScripterOptions& o) {
  SetRange(FTeam_FillingLow, o.m_fuelTime, 2.0f * o.m_fuelTime);
  gxPitScripter_Step s[3];
  SetStep(s[0], {FTeam_ApproachingCar, FTeam_InsertHose, FTeam_FillingLow});
  SetStep(s[1], {FTeam_RemoveHose});
  Combine(s[1], {Lolly_FlipPop, Lolly_HoldPopFlipped});
  SetStep(s[2], {FTeam_BackAway, FTeam_Finished});
  Combine(s[2], {Lolly_RaisePop, Lolly_BackAway, Lolly_Finished});
  // No time beyond the minima is handed out, so with a fuel time of 6 the steps are 0.5 + 6 = 6.5,
  // 0.1 and 0.3, and the stop lasts 6.9 before the modifier.
  const float total = DistributeTime(s, 3, true, 0.0f);
  m_totalTime = total;

  static const int32_t fuelIn[] = {FTeam_ApproachingCar, FTeam_InsertHose, FTeam_FillingLow};
  static const int32_t flip[] = {Lolly_FlipPop, Lolly_HoldPopFlipped};
  static const int32_t hose[] = {FTeam_RemoveHose};
  static const int32_t raise[] = {Lolly_RaisePop, Lolly_BackAway, Lolly_Finished};
  static const int32_t away[] = {FTeam_BackAway, FTeam_Finished};
  AddSequence(PitActor_FuelTeam, fuelIn, 3, s[0].m_value);
  AddEvent(PitActor_Lollipop, Lolly_HoldPopDown, s[0].m_value);
  AddEvent(PitActor_JackTeam, JTeam_Initial, total);
  for (int actor : {PitActor_TyreTeam0, PitActor_TyreTeam1, PitActor_TyreTeam3, PitActor_TyreTeam2})
    AddEvent(actor, TTeam_Initial, total);
  AddSequence(PitActor_Lollipop, flip, 2, s[1].m_value);
  AddSequence(PitActor_FuelTeam, hose, 1, s[1].m_value);
  AddSequence(PitActor_Lollipop, raise, 3, s[2].m_value);
  AddSequence(PitActor_FuelTeam, away, 2, s[2].m_value);
  FixStartTimes(o);
}

void gxPitScripter::CreateJackUpScript(const gxPitScripterOptions& o) {
  const bool fuelling = o.m_fuelTime > 0.0f;
  bool change = false, repair = false;
  for (int32_t t : o.m_tyreOption) {
    change = change || t == PitTyre_Change;
    repair = repair || t == PitTyre_Repair;
  }
  // The steps are the approach, jacking up, work on the raised car, jacking down, the jack team's
  // retreat, hose removal and the raising of the lollipop.
  gxPitScripter_Step s[7];
  SetStep(s[0], {JTeam_Initial, JTeam_ApproachingCar});
  SetStep(s[1], {JTeam_JackingUp});
  if (change) Combine(s[1], {TTeam_Initial, TTeam_C_ApproachingCar});
  if (repair) Combine(s[1], {TTeam_Initial, TTeam_R_ApproachingCar});
  SetStep(s[2], {JTeam_JacksUp});
  if (o.m_wingOption[0]) Combine(s[2], {FWing_Fixing, FWing_Finished});
  if (o.m_wingOption[1]) Combine(s[2], {RWing_Fixing, RWing_Finished});
  // The slowest job sets the raised step's minimum: 2 for a change, 6 for a wing, 8 for a repair,
  // and still 8 when a change and a repair are combined.
  if (change) Combine(s[2], {TTeam_C_ApproachingCar2, TTeam_C_ChangingTyre, TTeam_C_BackingAway0});
  if (repair) Combine(s[2], {TTeam_R_ApproachingCar2, TTeam_R_RepairingTyre, TTeam_R_BackingAway0});
  SetStep(s[3], {JTeam_JackingDown});
  Combine(s[3], {Lolly_FlipPop, Lolly_HoldPopFlipped});
  SetStep(s[4], {JTeam_BackAway, JTeam_Finished});
  Combine(s[4], {Lolly_HoldPopFlipped});
  SetStep(s[5], {Lolly_HoldPopFlipped});
  SetStep(s[6], {Lolly_RaisePop, Lolly_BackAway, Lolly_Finished});
  if (fuelling) {
    Combine(s[5], {FTeam_RemoveHose});
    Combine(s[6], {FTeam_BackAway, FTeam_Finished});
    // This first pass fixes the lengths of the jack's steps, which the filling ranges below are
    // made from; the second pass gives the final lengths.
    DistributeTime(s, 7, true, o.m_timeModifier);
    // The filling states fitted to the jack's steps: low while the car
    // goes up, high while it stands, low again for what is left.
    SetRange(FTeam_FillingLow, 0.0f, c_noLimit);
    SetRange(FTeam_FillingJackUp, s[1].m_value, s[1].m_value);
    // r is the fuel time still to run. With a fuel time of 12 and steps of 0.5, 2, 0.5 and 1, it
    // falls to 11.5, 9.5 and 9, so the last filling state lasts 9. The lower bound of 0 covers
    // fuelling that ends early.
    float r = std::max(0.0f, o.m_fuelTime - s[1].m_value);
    SetRange(FTeam_FillingHigh, s[2].m_value, s[2].m_value);
    r = std::max(0.0f, r - s[2].m_value);
    SetRange(FTeam_FillingJackDown, s[3].m_value, s[3].m_value);
    r = std::max(0.0f, r - s[3].m_value);
    // Even with no fuel time left, the state still has to fill the jack team's retreat.
    const float low2 = std::max(r, s[4].m_value);
    SetRange(FTeam_FillingLow2, low2, low2);
    Combine(s[0], {FTeam_ApproachingCar, FTeam_InsertHose, FTeam_FillingLow});
    // Minimum and maximum are equal in these ranges, so the second pass cannot alter steps 1 to 4.
    Combine(s[1], {FTeam_FillingJackUp});
    Combine(s[2], {FTeam_FillingHigh});
    Combine(s[3], {FTeam_FillingJackDown});
    Combine(s[4], {FTeam_FillingLow2});
  }
  const float total = DistributeTime(s, 7, true, o.m_timeModifier);
  m_totalTime = total;
  const float v0 = s[0].m_value, v1 = s[1].m_value, v2 = s[2].m_value, v3 = s[3].m_value, v4 = s[4].m_value,
              v5 = s[5].m_value, v6 = s[6].m_value;

  static const int32_t flip[] = {Lolly_FlipPop, Lolly_HoldPopFlipped};
  static const int32_t hold[] = {Lolly_HoldPopFlipped};
  static const int32_t raise[] = {Lolly_RaisePop, Lolly_BackAway, Lolly_Finished};
  AddEvent(PitActor_Lollipop, Lolly_HoldPopDown, v0 + v1 + v2 + v3 + v4);
  AddSequence(PitActor_Lollipop, flip, 2, v3);
  AddSequence(PitActor_Lollipop, hold, 1, v4);
  AddSequence(PitActor_Lollipop, hold, 1, v5);
  AddSequence(PitActor_Lollipop, raise, 3, v6);

  static const int32_t jack0[] = {JTeam_Initial, JTeam_ApproachingCar};
  static const int32_t jack1[] = {JTeam_JackingUp};
  static const int32_t jack2[] = {JTeam_JacksUp};
  static const int32_t jack3[] = {JTeam_JackingDown};
  static const int32_t jack4[] = {JTeam_BackAway, JTeam_Finished};
  AddSequence(PitActor_JackTeam, jack0, 2, v0);
  AddSequence(PitActor_JackTeam, jack1, 1, v1);
  AddSequence(PitActor_JackTeam, jack2, 1, v2);
  AddSequence(PitActor_JackTeam, jack3, 1, v3);
  AddSequence(PitActor_JackTeam, jack4, 2, v4);

  static const int32_t c1[] = {TTeam_Initial, TTeam_C_ApproachingCar};
  static const int32_t c2[] = {TTeam_C_ApproachingCar2, TTeam_C_ChangingTyre, TTeam_C_BackingAway0};
  static const int32_t c3[] = {TTeam_C_BackingAway, TTeam_Finished};
  static const int32_t r1[] = {TTeam_Initial, TTeam_R_ApproachingCar};
  static const int32_t r2[] = {TTeam_R_ApproachingCar2, TTeam_R_RepairingTyre, TTeam_R_BackingAway0};
  static const int32_t r3[] = {TTeam_R_BackingAway, TTeam_Finished};
  for (int w = 0; w < 4; ++w) {
    // The tyre teams' actor numbers must follow one another, as w is added to the first. A team
    // with no job waits for the whole stop, the others only for step 0.
    const int actor = PitActor_TyreTeam0 + w;
    const int32_t option = o.m_tyreOption[w];
    AddEvent(actor, TTeam_Initial, option != PitTyre_None ? v0 : total);
    if (option == PitTyre_Change) {
      AddSequence(actor, c1, 2, v1);
      AddSequence(actor, c2, 3, v2);
      AddSequence(actor, c3, 2, v3 + v4);
    } else if (option == PitTyre_Repair) {
      AddSequence(actor, r1, 2, v1);
      AddSequence(actor, r2, 3, v2);
      AddSequence(actor, r3, 2, v3 + v4);
    }
  }

  if (fuelling) {
    static const int32_t f0[] = {FTeam_ApproachingCar, FTeam_InsertHose, FTeam_FillingLow};
    static const int32_t f1[] = {FTeam_FillingJackUp};
    static const int32_t f2[] = {FTeam_FillingHigh};
    static const int32_t f3[] = {FTeam_FillingJackDown};
    static const int32_t f4[] = {FTeam_FillingLow2};
    static const int32_t f5[] = {FTeam_RemoveHose};
    static const int32_t f6[] = {FTeam_BackAway, FTeam_Finished};
    AddSequence(PitActor_FuelTeam, f0, 3, v0);
    // A sequence of one state has nothing to share out but still uses up one draw.
    AddSequence(PitActor_FuelTeam, f1, 1, v1);
    AddSequence(PitActor_FuelTeam, f2, 1, v2);
    AddSequence(PitActor_FuelTeam, f3, 1, v3);
    AddSequence(PitActor_FuelTeam, f4, 1, v4);
    AddSequence(PitActor_FuelTeam, f5, 1, v5);
    AddSequence(PitActor_FuelTeam, f6, 2, v6);
  } else {
    AddEvent(PitActor_FuelTeam, FTeam_Initial, total);
  }

  static const int32_t fw0[] = {FWing_Fixing, FWing_Finished};
  static const int32_t rw0[] = {RWing_Fixing, RWing_Finished};
  if (o.m_wingOption[0]) {
    // The wing crew waits through the approach and jacking up, works during step 2, then gets a
    // second Finished event for what is left. A wing without a job has no events at all.
    AddEvent(PitActor_FrontWing, FWing_Initial, v0 + v1);
    AddSequence(PitActor_FrontWing, fw0, 2, v2);
    AddEvent(PitActor_FrontWing, FWing_Finished, v3 + v4 + v5 + v6);
  }
  if (o.m_wingOption[1]) {
    AddEvent(PitActor_RearWing, RWing_Initial, v0 + v1);
    AddSequence(PitActor_RearWing, rw0, 2, v2);
    AddEvent(PitActor_RearWing, RWing_Finished, v3 + v4 + v5 + v6);
  }
  FixStartTimes(o);
}

void gxPitScripter::FixStartTimes(const gxPitScripterOptions& options) {
  const float f = options.m_frameTime;
  // Rounds to the nearest multiple of f: 0.13 at a frame of 0.04 gives 0.15 / 0.04 = 3.75, cut to
  // 3, so 0.12.
  auto round = [f](float t) { return float(int((t + 0.5f * f) / f)) * f; };
  for (int a = 0; a < PitActor_Count; ++a) {
    const int n = m_eventCount[a];
    float start = 0.0f;
    // Starts are summed from the unrounded durations, so rounding errors do not pile up along the
    // list.
    for (int i = 0; i < n; ++i) {
      m_events[a][i].m_start = start;
      start += m_events[a][i].m_duration;
    }
    // A frame time not above 0 leaves the starts as they are.
    if (!(f > 0.0f) || n == 0) continue;
    for (int i = 0; i < n; ++i) m_events[a][i].m_start = round(m_events[a][i].m_start);
    // Durations are taken again from the rounded starts, so each event ends where the next begins.
    // The last has no successor and is rounded by itself.
    for (int i = 0; i + 1 < n; ++i) m_events[a][i].m_duration = m_events[a][i + 1].m_start - m_events[a][i].m_start;
    m_events[a][n - 1].m_duration = round(m_events[a][n - 1].m_duration);
  }
}
