/*
 * Builds one fully filled handling record, carries it to text and back through the serialiser, and
 * supplies a matching car geometry made of plain numbers. A round-trip check fills a record with
 * FillSampleCar, passes it to WriteRecord, and gives the resulting string to ReadRecord with a
 * second record. Both directions go through the same Serialise method, and the kind of stream
 * behind the bqSerialiser decides whether it writes or reads. The helpers keep no state between
 * calls, so each test owns its records and strings.
 */
#pragma once
// Shared by the car tests: handling records built in code, written and read
// through memory streams, and a car model geometry double.
#include <string>

#include "car/RE_CarModelGeometry.h"
#include "car/RE_CarStaticData.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"

inline std::string WriteRecord(reCarStaticData& r) {
  // The inner scope ends the serialiser's life before the text is taken, so anything it still does
  // on destruction has reached the stream by then.
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    r.Serialise(s);
  }
  // Copying with an explicit size gives the caller a string that outlives the stream and isn't cut
  // short at a zero byte.
  return std::string(out.Text().c_str(), out.Text().size());
}

// True when the serialiser is still good after the last key.
inline bool ReadRecord(const std::string& text, reCarStaticData& r) {
  // The length is passed as an int, so the text must be shorter than 2 GB.
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  r.Serialise(s);
  return s.Good();
}

// Distinct values in every table, so a misplaced key shows.
inline void FillSampleCar(reCarStaticData& r, int version) {
  // This must come first: fields not set below, such as rearWheels.toeIn, keep what Initialise
  // leaves in them.
  r.Initialise();
  r.physicsVersion = version;
  r.carName = "sample";
  r.ultimateMaxSpeed = 360.0f;
  r.maxReverseSpeed = 36.0f;
  r.mass = 600.0f;
  r.inertiaDimensions = mlVector3D(4.0f, 1.8f, 0.9f);
  r.centreMassOffset = mlVector3D(-0.1f, 0.0f, 0.05f);
  r.accelTravelRate = 4.0f;
  r.brakeTravelRate = 8.0f;
  r.steerRate = 2.0f;
  r.steerRateAtMaxSpeed = 5.0f;
  r.turnRate = 2.5f;
  r.frontWingAttackAngle = 10.0f;
  r.rearWingAttackAngle = 14.0f;
  r.slipStreamWakeDivergenceAngle = 6.0f;
  r.dragMultiplier = 1.1f;
  r.LCeffectiveness = 0.8f;
  r.LCmaxSpeed = 72.0f;
  r.ABSminSpeedActive = 18.0f;
  r.aMaxSteerAngles = {20.0f, 12.0f, 6.0f};
  r.aSteerAnalogStickMapping = {0.0f, 0.3f, 1.0f};
  r.frontWheels.frictionCoef = 1.7f;
  r.frontWheels.frictionCoefLateral = 1.6f;
  r.rearWheels.frictionCoef = 1.75f;
  r.rearWheels.frictionCoefLateral = 1.65f;
  r.frontWheels.radius = 0.33f;
  r.rearWheels.radius = 0.34f;
  r.frontWheels.width = 0.3f;
  r.rearWheels.width = 0.38f;
  r.frontWheels.camber = -3.0f;
  r.rearWheels.camber = -1.5f;
  r.frontWheels.toeIn = 0.5f;
  r.frontWheels.longitudinalStiffness = 20.0f;
  r.frontWheels.lateralStiffness = 0.2f;
  r.frontSuspensionStiffness = 20.0f;
  r.rearSuspensionStiffness = 22.0f;
  r.frontSuspensionRollBarStiffness = 5.0f;
  r.rearSuspensionRollBarStiffness = 7.0f;
  r.frontSuspensionDampingCompression = 0.4f;
  r.frontSuspensionDampingRebound = 0.6f;
  r.rearSuspensionDampingCompression = 0.5f;
  r.rearSuspensionDampingRebound = 0.7f;
  r.frontWheels.rollCentreHeight = 0.05f;
  r.rearWheels.rollCentreHeight = 0.08f;
  r.groundCoefRest = 0.1f;
  r.groundCoefFric = 0.4f;
  r.fuelTankCapacity = 120.0f;
  r.fuelEfficiency = 0.9f;
  // Runs 1.0, 0.95, 0.9 and so on, so neighbouring entries differ.
  for (int i = 0; i < reCarStaticData::c_brakeFactors; ++i) r.aBrakeFactors[i] = 1.0f - 0.05f * float(i);
  r.engine.nGears = 6;
  r.engine.maxRPM = 18000.0f;
  r.engine.maxRPMVisual = 19000.0f;
  r.engine.torqueCurve.maxTorque = 330.0f;
  // The vector needs its full size before the loop below writes by index.
  r.engine.torqueCurve.aValues.assign(reCarStaticData::c_torqueTableSize, 0.0f);
  // Entry i holds i/31, so a table of 32 entries would run from 0 to exactly 1.
  for (int i = 0; i < reCarStaticData::c_torqueTableSize; ++i) r.engine.torqueCurve.aValues[size_t(i)] = float(i) / 31.0f;
  // Fills entries 0 to 8 although nGears is 6, so the spare gears carry values too. Ratios fall
  // from 3.0 to 1.0 and none is zero.
  for (int i = 0; i <= 8; ++i) {
    r.engine.aGearRatios[i] = 3.0f - 0.25f * float(i);
    r.engine.aGearInertias[i] = 0.01f * float(i + 1);
    r.engine.aGearEfficiencies[i] = 0.99f - 0.001f * float(i);
    r.engine.aGearChangeUpVel[i] = 17000.0f + float(i);
    r.engine.aGearChangeDownVel[i] = 9000.0f + float(i);
  }
  r.engine.gearChangeUpVel = 17500.0f;
  r.engine.gearChangeDownVel = 9500.0f;
  r.engine.finalDriveRatio = 3.2f;
  r.engine.engineInertia = 0.12f;
  r.engine.idleVel = 4500.0f;
  r.wornTyreDistance = 200.0f;
  r.gripLevelWhenCold = 0.6f;
  r.normalisedDistanceWhenWarm = 0.2f;
  const float base[4] = {1.7f, 1.6f, 1.2f, 1.4f};  // soft, hard, wet, intermediate
  // For t = 2 this gives 1.2 dry, 0.7 wet, 1.0 worn dry and 0.6 worn wet, with worn distances 3
  // and 4.
  for (int t = 0; t < 4; ++t) {
    r.tyres[t].gripDry = base[t];
    r.tyres[t].gripWet = base[t] - 0.5f;
    r.tyres[t].gripWornDry = base[t] - 0.2f;
    r.tyres[t].gripWornWet = base[t] - 0.6f;
    r.tyres[t].wornDistanceDry = 1.0f + float(t);
    r.tyres[t].wornDistanceWet = 2.0f + float(t);
  }
}

// A car about 4.6 m long: wheels 0.66 m across, 3 m apart, 1.6 m track.
inline reFixedCarModelGeometry SampleGeometry() {
  reFixedCarModelGeometry g;
  // Each centre's height equals its wheel's radius in the sample record, 0.33 front and 0.34 rear,
  // so the tyres just touch z = 0.
  g.m_centres[0] = mlVector3D(1.6f, 0.8f, 0.33f);
  g.m_centres[1] = mlVector3D(1.6f, -0.8f, 0.33f);
  g.m_centres[2] = mlVector3D(-1.4f, 0.78f, 0.34f);
  g.m_centres[3] = mlVector3D(-1.4f, -0.78f, 0.34f);
  // The box isn't centred on the origin: its middle lies at x = -0.1, z = 0.5.
  g.m_box.min = mlVector3D(-2.4f, -0.95f, 0.0f);
  g.m_box.max = mlVector3D(2.2f, 0.95f, 1.0f);
  g.m_wheelBoxes[0].min = mlVector3D(1.29f, 0.65f, 0.0f);
  g.m_wheelBoxes[0].max = mlVector3D(1.91f, 0.95f, 0.66f);
  g.m_wheelBoxes[1] = g.m_wheelBoxes[0];
  g.m_wheelBoxes[2].min = mlVector3D(-1.74f, 0.59f, 0.0f);
  g.m_wheelBoxes[2].max = mlVector3D(-1.06f, 0.97f, 0.68f);
  g.m_wheelBoxes[3] = g.m_wheelBoxes[2];
  return g;
}

#include "tests/z8_fatal.h"
