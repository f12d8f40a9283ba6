#pragma once
// The race harness's executor: the race frame as the game's executor runs
// it, simulate, wait, render, with the harness's wiring called from fixed
// phases in the game's order. One or two game views follow their view
// states' cars. The race executor of the game proper replaces it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/views/SH_MultiViewExecutor.h"

class gxGameView;
class gxViewState;
class reCar;
class reDisplayListManager;
class reRumblePackHandler;

enum z8ExecPhase : int {
  // Every frame.
  z8ExecPhase_Input = 0,
  // Unless paused: the race's own step.
  z8ExecPhase_Simulation,  // fader, clock, checkpoints, controllers, car physics, debris
  z8ExecPhase_Collision,   // the collision tick, post-collision physics, signs
  z8ExecPhase_Ai,          // drivers decide on the post-collision state
  z8ExecPhase_Damage,
  z8ExecPhase_Crowd,
  z8ExecPhase_CarSound,    // car and radio sound
  z8ExecPhase_LinkSend,
  // Views and cameras (the executor's views are updated first).
  z8ExecPhase_Views,
  z8ExecPhase_SoundSystem,    // the sound system; environmental sound unless paused
  z8ExecPhase_SceneSwitcher,  // scene switcher, environment animation (unless paused)
  z8ExecPhase_Ui,
  z8ExecPhase_SimulationCount,
  // Rendering, after SyncFrame.
  z8ExecPhase_BeginFrame = z8ExecPhase_SimulationCount,
  z8ExecPhase_RenderViews,  // after the executor's own views
  z8ExecPhase_HeadsUp,      // after the executor's views' HUDs
  z8ExecPhase_RenderUi,
  z8ExecPhase_Overlays,
  z8ExecPhase_EndFrame,
  z8ExecPhase_Count
};

class z8RaceExecutor : public shMultiViewExecutor {
 public:
  typedef std::function<void()> Phase;

  z8RaceExecutor();
  ~z8RaceExecutor() override;

  // The harness's work for a phase (replacing what was set).
  void SetPhase(z8ExecPhase phase, Phase work) { m_phases[phase] = work; }
  // The frame that ends the run: its simulation ends the phase; the frame
  // before it was the last drawn.
  void SetFrameLimit(int32_t frames) { m_frameLimit = frames; }
  // Makes views 0 .. count-1 on the executor's scene, each with its view
  // state following the car and activated; false when there is no room.
  bool AddGameViews(int count, reDisplayListManager& lists, reCar* car);
  gxViewState* GetViewState(int view) const { return view == 0 || view == 1 ? m_states[view] : nullptr; }
  gxGameView* GetGameView(int view) const;
  // The first view whose state follows the car, else -1.
  int32_t HasView(const reCar* car) const;

  // The game's pause: the race's step is skipped, views stay still unless
  // their racing group shows the pause camera; pausing switches every rumble
  // pack off.
  void SetPaused(bool paused);
  bool IsPaused() const { return m_paused; }
  // Rain frame dropping applies with two or more active views.
  bool GetDropFrameRainStrategy() const { return m_dropFrameRain && GetActiveViewCount() >= 2; }
  void SetDropFrameRain(bool on) { m_dropFrameRain = on; }

  // The race phase's rumble packs, updated every frame after the scene
  // switcher: made at start-up, deleted at shut-down.
  reRumblePackHandler* GetRumblePackHandler() const { return m_rumble; }

  void Startup() override;
  void ExecuteSimulations() override;
  void SyncFrame() override;
  void RenderFrame() override;
  void Shutdown() override;

  // The frame simulated now (from 0), and the frame time.
  int32_t GetFrame() const { return m_frame; }
  float GetFrameTime() const { return m_frameTime; }
  void SetFrameTime(float seconds) { m_frameTime = seconds; }
  // "view V group=G mode=M fov=F lod=N" of each active view.
  std::string ViewLines() const;
  // While the harness draws the race scene itself, the views only place its
  // camera and are not rendered by the executor.
  void SetViewsDrawn(bool drawn) { m_viewsDrawn = drawn; }

  // With timing on, each phase's host time is summed over the run (the
  // views' own updates and rendering under z8ExecPhase_Views and
  // z8ExecPhase_RenderViews).
  void SetTiming(bool on) { m_timing = on; }
  double GetPhaseSeconds(z8ExecPhase phase) const { return m_seconds[phase]; }
  int32_t GetTimedFrames() const { return m_timedFrames; }
  static const char* PhaseName(z8ExecPhase phase);
  // The sums of the last timed run, kept when its executor shuts down.
  static double s_lastSeconds[z8ExecPhase_Count];
  static int32_t s_lastTimedFrames;

 private:
  // A phase that ends the run ends the frame there.
  void Run(z8ExecPhase phase);
  void Timed(z8ExecPhase phase, const std::function<void()>& work);

  Phase m_phases[z8ExecPhase_Count];
  gxViewState* m_states[2];
  reRumblePackHandler* m_rumble;
  int32_t m_frame;
  int32_t m_frameLimit;
  float m_frameTime;
  bool m_paused;
  bool m_dropFrameRain;
  bool m_viewsDrawn;
  bool m_timing;
  int32_t m_timedFrames;
  double m_seconds[z8ExecPhase_Count];
};

// The harness's camera groups: "racing" (with ":0"-":4" its camera, chase far,
// near, air box, driver, front), "replay", "pit" or "prerace".
bool z8RaceViewsKnown(const std::string& kind);
// With a kind or two views: the views on the car (lists: the race's display
// lists, else a manager of their own kept in *own); false when a view
// cannot be made.
class z8RaceRender;
bool z8RaceViewsStart(z8RaceExecutor* executor, const std::string& kind, int count, const std::string& trackFolder,
                      reDisplayListManager* lists, std::unique_ptr<reDisplayListManager>* own, reCar* car);
// The picture from view 0's camera; the view lines once a second.
void z8RaceViewsFrame(z8RaceExecutor* executor, long frame, z8RaceRender* render);
// The screen fader the views made (none when the race had one): stepped
// first in the race's step, drawn after the views, deleted after the views.
void z8RaceViewsFader(float dt);
void z8RaceViewsRenderFader();
void z8RaceViewsStop();

// The loading screen over the race's load, each of its frames written as
// OUT/loadNNNN.png unless pictures is false; stopping it deactivates it.
struct z8RaceLoading;
z8RaceLoading* z8RaceLoadingStart(const std::string& outDir, bool pictures);
void z8RaceLoadingStop(z8RaceLoading* loading);
