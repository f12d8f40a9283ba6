#pragma once
// Car events: numbered race facts about one car, each run through the
// listeners subscribed to its number. Raisers use the even numbers; the odd
// number after each is the same event for a car some view follows, run as
// well when the race's HasView hook finds one. The race owns one manager;
// sessions subscribe their listeners after every session start's Initialise.
// Listeners may add or remove themselves during a walk (as coStateManager).
#include <cstdint>
#include <vector>

class reCar;

enum mgCarEventType : int32_t {
  CarEvent_Checkpoint = 0,  // a split line or a completed lap, in order
  CarEvent_LapCompleted = 2,
  CarEvent_SubjectLapCompleted = 3,
  CarEvent_RaceComplete = 4,
  CarEvent_StandingsSorted = 6,  // data: the car that moved down
  CarEvent_BlueFlag = 8,         // data: the car about to lap this one
  CarEvent_BlueFlagOff = 10,
  CarEvent_WrongWay = 12,
  CarEvent_SubjectWrongWay = 13,
  CarEvent_PitEntry = 14,
  CarEvent_SubjectPitEntry = 15,
  CarEvent_PitExit = 16,
  CarEvent_StopGo = 18,
  CarEvent_SubjectStopGo = 19,
  CarEvent_Disqualification = 20,
  CarEvent_OffTrack = 22,
  CarEvent_StillOffTrack = 24,
  CarEvent_BackOnTrack = 26,
  CarEvent_RetiredCarRemoved = 28,
  CarEvent_PostRaceShowFinished = 30,
  CarEvent_YellowFlag = 32,
  CarEvent_YellowFlagOff = 34,
  CarEvent_Count = 36,
};

class coCarEventListener {
 public:
  virtual ~coCarEventListener() {}
  // Called when the listener is added to a list.
  virtual void Initialise() {}
  virtual void Execute(mgCarEventType event, reCar* car, void* data) = 0;
};

class coCarEventManager {
 public:
  coCarEventManager();
  virtual ~coCarEventManager();
  coCarEventManager(const coCarEventManager&) = delete;
  coCarEventManager& operator=(const coCarEventManager&) = delete;
  // The manager constructed last, null once it is gone.
  static coCarEventManager* GetInstance() { return s_instance; }

  void AddCar(reCar* car);
  // Empties every listener list; the cars stay.
  void Initialise();
  // An event outside 0-35 is fatal; so is an odd one (its twin would be 36).
  void AddListener(mgCarEventType event, coCarEventListener* listener);
  void RemoveListener(mgCarEventType event, coCarEventListener* listener);
  // Raises an even event (an odd one or one outside 0-35 is fatal).
  void ExecuteScripts(mgCarEventType event, reCar* car, void* data);
  // Every car's lap count becomes its previous-update lap count.
  void Update();

  int GetCarCount() const { return int(m_data->cars.size()); }
  int GetListenerCount(mgCarEventType event) const;

  struct InternalData {
    struct CarData {
      reCar* car;
    };
    std::vector<coCarEventListener*> listeners[CarEvent_Count];
    std::vector<CarData> cars;
  };

 private:
  void Walk(int event, reCar* car, void* data);
  static void CheckEvent(const char* operation, int event, bool raising);

  InternalData* m_data;
  int m_walkDepth;
  bool m_holes;
  static coCarEventManager* s_instance;
};
