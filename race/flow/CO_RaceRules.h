#pragma once
// The sporting rules, enforced once per race update for every car: wrong
// way, blue flags, shortcuts and illegal overtakes, stop-go deadlines,
// retirement, yellow flags and the catch-up aid. Verdicts go into the cars'
// race status, messages onto their drivers' consoles, facts out as car
// events. The race owns one and updates it after the standings and the
// state managers, before the car-event manager's Update.
#include <cstdint>
#include <vector>

#include "game/RE_Time.h"

class reCar;
class reEntrant;

class coRaceRules {
 public:
  // Each switch: 0 the rule is on, 1 off.
  enum BlueFlag : int32_t { BlueFlag_On = 0, BlueFlag_Off = 1 };
  enum ShortCut : int32_t { ShortCut_On = 0, ShortCut_Off = 1 };
  enum WrongWay : int32_t { WrongWay_On = 0, WrongWay_Off = 1 };
  enum Disqualification : int32_t { Disqualification_On = 0, Disqualification_Off = 1 };
  enum StopGo : int32_t { StopGo_On = 0, StopGo_Off = 1 };
  enum RaceFinishRules : int32_t { RaceFinishRules_On = 0, RaceFinishRules_Off = 1 };
  enum YellowFlag : int32_t { YellowFlag_On = 0, YellowFlag_Off = 1 };

  // Within this share of a lap of a retired car (either side), a car is
  // under its yellow flag.
  static constexpr float c_yellowAhead = 0.96f;
  static constexpr float c_yellowBehind = 0.01f;

  struct InternalData {
    std::vector<reCar*> cars;
    BlueFlag blueFlag;
    ShortCut shortCut;
    WrongWay wrongWay;
    Disqualification disqualification;
    StopGo stopGo;
    RaceFinishRules raceFinishRules;
    YellowFlag yellowFlag;
    reEntrant* firstFinisher;
    reTimer finishTimer;
    std::vector<reCar*> yellowFlags;
  };

  coRaceRules();
  virtual ~coRaceRules();
  coRaceRules(const coRaceRules&) = delete;
  coRaceRules& operator=(const coRaceRules&) = delete;

  // Every rule off, no first finisher; the cars stay.
  void Initialise();
  void AddCar(reCar* car);

  BlueFlag GetBlueFlag() const { return m_data->blueFlag; }
  void SetBlueFlag(BlueFlag v) { m_data->blueFlag = v; }
  ShortCut GetShortCut() const { return m_data->shortCut; }
  void SetShortCut(ShortCut v) { m_data->shortCut = v; }
  WrongWay GetWrongWay() const { return m_data->wrongWay; }
  void SetWrongWay(WrongWay v) { m_data->wrongWay = v; }
  Disqualification GetDisqualification() const { return m_data->disqualification; }
  void SetDisqualification(Disqualification v) { m_data->disqualification = v; }
  StopGo GetStopGo() const { return m_data->stopGo; }
  void SetStopGo(StopGo v) { m_data->stopGo = v; }
  YellowFlag GetYellowFlag() const { return m_data->yellowFlag; }
  void SetYellowFlag(YellowFlag v) { m_data->yellowFlag = v; }
  void SetRaceFinishRules(RaceFinishRules v) { m_data->raceFinishRules = v; }

  // The sessions' switches: every session turns wrong way and yellow flags
  // on; the race every rule; a quick race then blue flags, shortcuts,
  // disqualification and stop-go off again; time trial, practice and
  // qualifying the shortcut rule.
  void SetSessionStartSwitches(int32_t sessionID, bool quickRace, bool timeTrial);

  // Records the car placed first (not the argument) when no first finisher
  // is recorded, and starts the finish timer.
  void SetEntrantHasFinished(reEntrant* entrant);
  reEntrant* GetFirstFinisher() const { return m_data->firstFinisher; }

  void Update();

  const std::vector<reCar*>& GetCars() const { return m_data->cars; }
  const std::vector<reCar*>& GetYellowFlagCars() const { return m_data->yellowFlags; }

 private:
  void UpdateCar(reCar* car, reCar* behind);
  void UpdateShortcuts(reCar* car);
  void UpdateCatchup(reCar* car);
  void UpdateRetirement(reCar* car);
  void UpdateYellowFlags();

  InternalData* m_data;
};
