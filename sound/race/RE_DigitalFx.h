#pragma once
// The race's reverb: the module's one reverb effect ("Studio C"), its return
// level following the listener's car round the lap through the track's
// effect map, points round the lap each with a level, interpolated between
// the two that enclose the car's distance.
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;
class reCar;
class uqDigitalFx;

class reDigitalFx {
 public:
  struct EffectPoint {
    float distance;  // round the lap
    float level;     // reverb return
    mlVector3D position;
  };

  virtual ~reDigitalFx();
  static void Startup();
  static void Shutdown();

  // "bin" or "txt" by the name's extension, from the archives only; false
  // (nothing read) for any other extension or a file that will not open.
  static bool LoadFxMap(const zorString& fileName);
  static void UnloadFxMap();
  static void InitialiseRace();
  static void Update(const reCar* car);
  // The level for a distance round the lap, as Update sets it for a car.
  static void UpdateAtDistance(float distance);
  static void SetEffectsReturnLevel(float level);
  static void FindEffectPoint(float distance);
  // Reads the map (each point's distance from the track sectors, which must
  // rise strictly: otherwise fatal, naming the file and the point), or
  // writes the points held, distances as they stand.
  static void SerialiseInput(bqSerialiser& s);
  // The points to write, or a map made in place (tools, tests): replaces any.
  static void SetEffectPoints(const EffectPoint* points, int count);
  // The lap's length: the track sectors', or where there are none the one
  // set here (0: the last point's distance).
  static float GetLapLength();
  static void SetLapLength(float length) { s_lapLength = length; }

  static reDigitalFx* s_instance;
  static uqDigitalFx* s_digitalEffects;
  static bool s_enabled;
  static float s_returnLevel;
  static int s_numberOfEffectPoints;
  static EffectPoint** s_effectPointArray;
  static int s_currentEffectPointIndex;

 private:
  reDigitalFx();
  static float s_lapLength;
};
