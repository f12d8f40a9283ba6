#pragma once
// What the cars' sounds read of the race's game views in the harness: how
// many views are active, which are in use, whether a view's current camera
// mode is active and where it sits (the racing cameras' air box, driver and
// front are on board, also when a replay shows them), and whether the
// view's track-intro cameras have it. Without game views (the harness's own
// camera) the answers stand for one view, from outside or, riding the car,
// on board.
#include "sound/race/SO_CarSoundManager.h"

class gxGameView;

class z8RaceViewSoundHooks : public soCarSoundHooks {
 public:
  int GetActiveViewCount() const override;
  bool IsViewInUse(int view) const override;
  bool IsCameraModeActive(int view) const override;
  int GetCameraPositionKind(int view) const override;
  bool IsTrackIntroActive(int view) const override;
  // The harness's listener node, which follows the first view's camera.
  qlSceneNode* GetCameraNode(int view) const override { return view == 0 ? listener : nullptr; }

  // Whether the race has game views; the first view when it has.
  static gxGameView* GameView(int view);

  bool onBoard = false;  // without game views: the harness's camera rides the car
  qlSceneNode* listener = nullptr;
};
