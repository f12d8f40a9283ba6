#pragma once
// The race harness's meta-game side: the meta-race on the track with its
// reference lap, the meta-game's race hooks over the harness's race, the
// HUD's blink phase, and at the end the points awarded as the race
// session's award-points listener awards them, a line per entrant.
#include <memory>
#include <string>

class z8RacePoints {
 public:
  // The track (its world abbreviation) becomes the current meta-race's,
  // with the reference lap from the track folder when it has one.
  z8RacePoints(const std::string& folder, const std::string& track);
  ~z8RacePoints();
  z8RacePoints(const z8RacePoints&) = delete;
  z8RacePoints& operator=(const z8RacePoints&) = delete;

  // A frame of the race: the HUD's blink phase moves on by its time.
  void Frame(float seconds);

  // The race over: every entrant's points, "points E place=P +N total=T
  // dev+=D" (D: its team's development points won in this race).
  void AwardAtTheEnd();

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};
