#pragma once
// What the pit stops ask of the game and the race object above race
// control: the views a stop is shown in and their cameras, the replay's
// state and the race's pit places. The game installs an implementation;
// without one no car is shown, nothing records or plays, and there are no
// pit places.
#include <cstdint>

class gxHeadsUpDisplay;
class reAiStateSpace;
class gxPitCameraGroup;
class gxView;
class reCar;
class reCarController;
class reCarPositioner;

class coPitHooks {
 public:
  virtual ~coPitHooks() {}
  static coPitHooks* Get() { return s_instance; }
  static void Install(coPitHooks* hooks) { s_instance = hooks; }

  // The AI state space of a car's driver (the driver manager's).
  virtual reAiStateSpace* GetAiStateSpace(const reCar* car);

  // The race's replay.
  virtual bool IsReplayRecording() { return false; }
  virtual bool IsReplayPlaying() { return false; }
  // The race's pit places: place 2 x "PitPositionIndex" is a team's box.
  virtual reCarPositioner* GetPitPositioner() { return nullptr; }

  // The game views (at most 2) and their state.
  virtual int32_t GetViewCount() { return 0; }
  virtual gxView* GetView(int32_t) { return nullptr; }
  virtual bool IsViewActive(int32_t) { return false; }
  virtual reCar* GetViewSubject(int32_t) { return nullptr; }
  virtual gxHeadsUpDisplay* GetHeadsUpDisplay(int32_t) { return nullptr; }
  virtual gxPitCameraGroup* GetPitCameraGroup(int32_t) { return nullptr; }
  // The view's cameras: the pit camera (the racing group's initial camera
  // set to its current player mode first, pit mode 0); back to the player's
  // camera (the racing group's initial camera active); the replay camera.
  virtual void SetPitCamera(int32_t) {}
  virtual void SetPlayerCamera(int32_t) {}
  virtual void SetReplayCamera(int32_t) {}

 private:
  static coPitHooks* s_instance;
};
