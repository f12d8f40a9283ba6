#pragma once
// The race harness's in-game UI, as the race executor runs it: the game's UI
// system with the three phase lists and the in-game phase built, updated
// after the persistence facade each frame and drawn before the four card
// banners (made in the executor's order). --save-at asks the facade for an
// auto-save and forces the auto-save banner on for 30 frames, as the save
// trigger does. A line on every change of the shown state:
//   ui F screen=NAME banners=A,L,S,O status=T
// When no one else has started the graphics library, it starts one (the
// headless GS) so that fonts, textures and the display mode exist, and with
// a frame folder writes each shown picture there.
#include <string>

class z8RaceUiImpl;

// The picture the display shows now, as DIR/frameNNNN.png for index NNNN;
// false, having said why, when it cannot be written.
bool z8RaceWritePicture(const std::string& dir, long index);

class z8RaceUi {
 public:
  static const int c_forcedSaveFrames = 30;

  // saveAt -1: no save asked for. frameFolder empty: nothing drawn.
  z8RaceUi(long saveAt, const std::string& frameFolder);
  ~z8RaceUi();
  // False, with the reason on stderr, when the UI cannot start.
  bool Startup();
  // After the persistence update of frame f.
  void Update(long frame);
  // Draws frame f (with a frame folder).
  bool Render(long frame);

 private:
  z8RaceUi(const z8RaceUi&) = delete;
  z8RaceUi& operator=(const z8RaceUi&) = delete;
  z8RaceUiImpl* m_impl;
};
