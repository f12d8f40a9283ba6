#pragma once
// What the camera groups ask of the race: where the track's camera files lie,
// whether a replay plays, where a team's pit box is, and the race standings
// for choosing the car ahead or behind. The race installs them; null hooks
// answer "no replay", "no pit box", "no standings". Main thread only.
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class reCar;

struct gxCameraGroupHooks {
  // The current race's track data directory ("Tracks/RSM"); file names are
  // appended ("/winCam.txt").
  static zorString s_trackDataDirectory;
  static bool (*s_isReplaying)();
  // The pit box of the car's team: false when it has none.
  static bool (*s_pitBox)(const reCar* car, mlVector3D* position, mlQuaternion* orientation);
  // The car in the pit lane or in its pit bay.
  static bool (*s_carInPits)(const reCar* car);
  // Standings: entrants counted, a car's place from 0 (-1 unknown), the car at a place.
  static int (*s_entrantCount)();
  static int (*s_placeOf)(const reCar* car);
  static reCar* (*s_carAtPlace)(int place);
  static void Reset();

  static bool IsReplaying() { return s_isReplaying && s_isReplaying(); }
  static bool CarInPits(const reCar* car);
  // One place ahead (step -1, from the leader to the last) or behind (+1,
  // from the last to the leader); null without standings.
  static reCar* Neighbour(const reCar* car, int step);
  static zorString TrackFile(const char* name) { return s_trackDataDirectory + name; }
};
