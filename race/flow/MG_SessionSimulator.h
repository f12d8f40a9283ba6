#pragma once
// Sessions nobody drives: a simulated qualifying fills the grid from
// generated best laps, a simulated race gives finishing times and points,
// and the real-time simulator completes the computer cars' laps lap by lap
// while time is accelerated. All three share one lap-time model.
#include <cstdint>
#include <vector>

#include "game/RE_Time.h"

class mgEntrant;
class mgRaceStandings;
class mgTrack;

// A lap from the track's reference lap, the team's development, the
// driver's talent and concentration, the weather and one draw of the
// game-wide generator.
reTime GenerateLapTime(const mgEntrant* entrant, const mgTrack* track);

class mgSessionSimulator {
 public:
  mgSessionSimulator(mgRaceStandings* standings, mgTrack* track, const reTime& remaining, int32_t lapLimit);
  virtual ~mgSessionSimulator() {}
  // Verbose only adds debug output.
  virtual void Execute(bool verbose);

 protected:
  mgRaceStandings* m_standings;
  mgTrack* m_track;
  reTime m_remainingTime;
  int32_t m_lapLimit;
  float m_scale;
};

class mgSessionSimulator_Race : public mgSessionSimulator {
 public:
  static constexpr int32_t c_laps = 60;
  using mgSessionSimulator::mgSessionSimulator;
  void Execute(bool verbose) override;
};

class mgSessionSimulator_Qualifying : public mgSessionSimulator {
 public:
  static constexpr int32_t c_laps = 12;
  using mgSessionSimulator::mgSessionSimulator;
  void Execute(bool verbose) override;
};

// Runs while time is accelerated: the game starts it (acceleration only when
// Startup answers true), ticks it once a simulation step and shuts it down
// when time is normal again. Uses the meta-game's entrants and the current
// meta-race's track.
class mgRealTimeSessionSimulator {
 public:
  struct EntrantData {
    mgEntrant* entrant = nullptr;
    reTime predicted;
  };
  // What a car in the pit lane or its garage loses on its current lap.
  static constexpr float c_pitPenalty = 120.0f;
  // The gap between lapped cars finishing behind the leader, by entrant id.
  static constexpr float c_lappedGap = 0.13f;

  virtual ~mgRealTimeSessionSimulator() {}
  virtual bool Startup();
  virtual void Shutdown();
  virtual void Tick();
  virtual reTime CreateLapTime(const mgEntrant* entrant);

  const std::vector<EntrantData>& GetEntrantData() const { return m_entrants; }
  int32_t GetFinishedAICount() const { return m_finishedAI; }
  const reTime& GetReferenceFinishingTime() const { return m_referenceFinish; }

 private:
  void UpdateLapCount(EntrantData& entry);

  std::vector<EntrantData> m_entrants;
  int32_t m_finishedAI = 0;
  reTime m_referenceFinish;
};
