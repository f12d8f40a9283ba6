/*
 * Stands in for the race side of the meta-game: while an object of the class lives it is the
 * installed mgRaceLink, and calls that would change a race become lines of text in a log. Tests
 * run the meta-game, then compare the log with the lines they expect, in order. The two queries
 * about the running session are answered from public fields that a test sets beforehand, and leave
 * no line in the log.
 */
#pragma once
// A race link that writes down every call, for the meta-game's tests. Race
// objects it "makes" are distinct dummy addresses it never dereferences.
#include <string>
#include <vector>

#include "metagame/MG_Entrant.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_RaceLink.h"

class RecordingRaceLink : public mgRaceLink {
 public:
  RecordingRaceLink() : m_previous(mgRaceLink::s_instance) { mgRaceLink::s_instance = this; }
  // Puts back the link found at construction, so nested links must be destroyed in reverse order,
  // as locals are.
  ~RecordingRaceLink() override { mgRaceLink::s_instance = m_previous; }

  coRace* CreateRace(int32_t raceType) override {
    // Logged before the range check, so a refused type still leaves its line.
    Say("CreateRace " + std::to_string(raceType));
    if (raceType < 0 || raceType > 4) return nullptr;
    // Addresses repeat after eight: the ninth race made gets the first one's again.
    return reinterpret_cast<coRace*>(&m_races[m_made++ % 8]);
  }
  void DeleteRace(coRace*) override { Say("DeleteRace"); }
  void SetFirstSession(coRace*, int32_t id, const reTime& t) override {
    // Times are logged in whole milliseconds, so one and a half seconds reads 1500.
    Say("SetFirstSession " + std::to_string(id) + " " + std::to_string(t.TotalMilliseconds()));
  }
  bool InGame() override { return inGame; }
  int32_t GetSessionLapLimit() override { return lapLimit; }
  void SetStartingLap(mgEntrant* e, int32_t lap) override {
    Say("StartingLap " + Who(e) + " " + std::to_string(lap));
  }
  // Scripts, like rankings, are logged by their enum number, so reordering the enum changes the
  // expected text.
  void AddScript(Script s) override { Say("Add " + std::to_string(int(s))); }
  void SetAIControlPeriod(const reTime& t) override { Say("AIPeriod " + std::to_string(t.TotalMilliseconds())); }
  void SetFinishPlaceAtMost(int32_t p) override { Say("FinishAtMost " + std::to_string(p)); }
  void SetRacePlaceAtMost(int32_t p) override { Say("PlaceAtMost " + std::to_string(p)); }
  void SetRacePlaceBetterThan(int32_t p) override { Say("PlaceBetterThan " + std::to_string(p)); }
  void SetBeatDriverTarget(Script s, mgEntrant* e) override {
    Say("Target " + std::to_string(int(s)) + " " + Who(e));
  }
  void SetTimeLimitMinimum(const reTime& t) override { Say("Minimum " + std::to_string(t.TotalMilliseconds())); }
  void SetTimeLimitMaximum(const reTime& t) override { Say("Maximum " + std::to_string(t.TotalMilliseconds())); }
  void SetChallengeLapLimited(bool on) override { Say(std::string("LapLimited ") + (on ? "1" : "0")); }
  void SetChallengeLapLimit(int32_t laps) override { Say("LapLimit " + std::to_string(laps)); }
  void SetSessionTimeLimit(const reTime& t) override { Say("Timed " + std::to_string(t.TotalMilliseconds())); }
  void SetRollingStart() override { Say("Rolling"); }
  void SetRanking(Ranking r) override { Say("Ranking " + std::to_string(int(r))); }

  // The driver's short name, or "?".
  static std::string Who(const mgEntrant* e) {
    return e && e->GetDriver() ? std::string(e->GetDriver()->GetName().GetShort().c_str()) : std::string("?");
  }
  void Say(const std::string& s) { log.push_back(s); }

  bool inGame = false;
  // Negative stands for a session without a lap limit, the default here.
  int32_t lapLimit = -1;
  std::vector<std::string> log;

 private:
  mgRaceLink* m_previous;
  long m_races[8] = {};
  int m_made = 0;
};
