/*
 * Checks the life of a car's handling record, from text file to values the simulation can look up.
 * A sample record is filled for layout 58 or the older layout 14, written to text, read into a
 * second record and compared, so reading and writing are tested against each other. Later tests
 * convert a record to internal units, place it on a model's geometry and query the resulting
 * tables. The order matters: fields are set first, then ConvertToInternalPhysicsFormat runs, then
 * Setup, which derives its values from the converted ones. Damaged input goes through real files
 * and has to end in a fatal error that names the file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "car_fixture.h"
#include "foundation/files/files_fixture.h"

namespace {

TEST(HandlingFile, CurrentLayoutRoundTripsByteIdentical) {
  reCarStaticData a;
  FillSampleCar(a, 58);
  const std::string text = WriteRecord(a);
  reCarStaticData b;
  ASSERT_TRUE(ReadRecord(text, b));
  // Comparing the rewritten text covers every key the writer emits without listing them. The field
  // checks below are still needed, because a value lost the same way in both directions would
  // leave the two texts equal.
  EXPECT_EQ(text, WriteRecord(b));
  EXPECT_EQ(58, b.physicsVersion);
  EXPECT_EQ("sample", std::string(b.carName.c_str()));
  EXPECT_EQ(3u, b.aMaxSteerAngles.size());
  EXPECT_FLOAT_EQ(12.0f, b.aMaxSteerAngles[1]);
  EXPECT_EQ(32u, b.engine.torqueCurve.aValues.size());
  EXPECT_FLOAT_EQ(1.0f, b.engine.torqueCurve.aValues[31]);
}

TEST(HandlingFile, SixGearsReadSevenRatiosAndFixedChangeTables) {
  reCarStaticData a;
  FillSampleCar(a, 58);
  const std::string text = WriteRecord(a);
  // With six gears the ratio table runs from 0 to 6, so key 7 must not be written. The change-up
  // table starts at 1 and still has entry 7, and the change-down table starts at 2 and still has
  // entry 8, so their length does not follow nGears. The trailing space in each search string
  // stops a key from matching a longer number, such as 1 in 10.
  EXPECT_NE(std::string::npos, text.find("engine.aGearRatios6 "));
  EXPECT_EQ(std::string::npos, text.find("engine.aGearRatios7 "));
  EXPECT_NE(std::string::npos, text.find("engine.aGearChangeUpVel7 "));
  EXPECT_EQ(std::string::npos, text.find("engine.aGearChangeUpVel0 "));
  EXPECT_NE(std::string::npos, text.find("engine.aGearChangeDownVel8 "));
  EXPECT_EQ(std::string::npos, text.find("engine.aGearChangeDownVel1 "));
  reCarStaticData b;
  ASSERT_TRUE(ReadRecord(text, b));
  EXPECT_FLOAT_EQ(a.engine.aGearEfficiencies[6], b.engine.aGearEfficiencies[6]);
  // The text has no seventh ratio, so this slot must keep the zero it had before the read.
  EXPECT_FLOAT_EQ(0.0f, b.engine.aGearRatios[7]);
}

TEST(HandlingFile, CompoundsListIntermediateBeforeWet) {
  reCarStaticData a;
  FillSampleCar(a, 58);
  const std::string text = WriteRecord(a);
  const size_t intermediate = text.find("~Intermediate");
  const size_t wet = text.find("~Wet");
  ASSERT_NE(std::string::npos, intermediate);
  ASSERT_NE(std::string::npos, wet);
  // File order differs from array order here: the intermediate block comes first although it
  // belongs to tyres[3], and the wet block second although it belongs to tyres[2].
  EXPECT_LT(intermediate, wet);
  // The intermediate block is written from tyres[3] (dry grip 1.4).
  const size_t key = text.find("gripDry ", intermediate);
  // Proves that the key found lies inside the intermediate block. A failed search also stops here,
  // since npos is the largest size_t.
  ASSERT_LT(key, wet);
  // The offset of 8 skips the characters of "gripDry ", so atof starts at the number.
  EXPECT_FLOAT_EQ(1.4f, float(std::atof(text.c_str() + key + 8)));
  reCarStaticData b;
  ASSERT_TRUE(ReadRecord(text, b));
  // The two grips differ, so a reader that filled the array in file order would swap 1.2 and 1.4
  // and fail here.
  EXPECT_FLOAT_EQ(1.2f, b.tyres[2].gripDry);
  EXPECT_FLOAT_EQ(1.4f, b.tyres[3].gripDry);
}

TEST(HandlingFile, OldLayoutKeepsDefaultsOfTheCurrentKeys) {
  reCarStaticData a;
  FillSampleCar(a, 14);
  const std::string text = WriteRecord(a);
  EXPECT_EQ(std::string::npos, text.find("dragMultiplier"));
  EXPECT_EQ(std::string::npos, text.find("Tyres"));
  EXPECT_NE(std::string::npos, text.find("turnRate "));
  reCarStaticData b;
  ASSERT_TRUE(ReadRecord(text, b));
  EXPECT_EQ(text, WriteRecord(b));
  // The old text has no key for these fields, so the values checked from here to the tyre grip
  // cannot come from the file. Multipliers rest at 1, counted tables at empty and tyre grip at 0.
  EXPECT_FLOAT_EQ(1.0f, b.dragMultiplier);
  EXPECT_FLOAT_EQ(1.0f, b.LCeffectiveness);
  EXPECT_TRUE(b.aMaxSteerAngles.empty());
  EXPECT_TRUE(b.aSteerAnalogStickMapping.empty());
  EXPECT_FLOAT_EQ(0.0f, b.tyres[0].gripDry);
  // Wheel friction is still read in the old layout. Front and rear use different numbers so that
  // mixing up the axles would show.
  EXPECT_FLOAT_EQ(1.7f, b.frontWheels.frictionCoefLateral);
  EXPECT_FLOAT_EQ(1.75f, b.rearWheels.frictionCoefLateral);
}

TEST(HandlingFile, ReadingTwiceRefillsTheCountedTables) {
  reCarStaticData a;
  FillSampleCar(a, 58);
  const std::string text = WriteRecord(a);
  reCarStaticData b;
  ASSERT_TRUE(ReadRecord(text, b));
  // The second read goes into a record that is already full. If the reader appended without
  // clearing, the sizes below would be 6 and 64 instead of 3 and 32.
  ASSERT_TRUE(ReadRecord(text, b));
  EXPECT_EQ(3u, b.aMaxSteerAngles.size());
  EXPECT_EQ(3u, b.aSteerAnalogStickMapping.size());
  EXPECT_EQ(32u, b.engine.torqueCurve.aValues.size());
}

TEST(HandlingFile, ZeroAnalogTimesBecomeSmallNegativeStay) {
  reCarStaticData a;
  FillSampleCar(a, 58);
  a.steerAnalogTimeToNewPosition = 0.0f;
  // A negative time has to survive unchanged, so the replacement applies to zero and is not a
  // lower limit. A clamp to 0.0001 would turn -0.25 into 0.0001.
  a.steerAnalogTimeToNewPositionAtMaxSpeed = -0.25f;
  // An empty counted table must also make the trip: it is written without entries and read back as
  // empty.
  a.aMaxSteerAngles.clear();
  reCarStaticData b;
  ASSERT_TRUE(ReadRecord(WriteRecord(a), b));
  EXPECT_FLOAT_EQ(0.0001f, b.steerAnalogTimeToNewPosition);
  EXPECT_FLOAT_EQ(-0.25f, b.steerAnalogTimeToNewPositionAtMaxSpeed);
  EXPECT_TRUE(b.aMaxSteerAngles.empty());
}

TEST(HandlingFile, LoadedFollowsTheVersion) {
  reCarStaticData r;
  EXPECT_FALSE(r.Loaded());
  // Setting the version by hand is enough for Loaded to turn true; no file has to be read.
  r.physicsVersion = 14;
  EXPECT_TRUE(r.Loaded());
}

TEST(HandlingFile, TeamNameIsTheLastDirectoryComponent) {
  EXPECT_EQ("alpha", std::string(reCarStaticData::TeamNameFromDirectory("teams/alpha").c_str()));
  // A trailing slash must not produce an empty name, and a path with no slash, as in the last
  // case, is returned whole.
  EXPECT_EQ("alpha", std::string(reCarStaticData::TeamNameFromDirectory("teams/alpha/").c_str()));
  EXPECT_EQ("AUR", std::string(reCarStaticData::TeamNameFromDirectory("Cars/AUR").c_str()));
  EXPECT_EQ("solo", std::string(reCarStaticData::TeamNameFromDirectory("solo").c_str()));
}

// Damaged files end in the handling file's fatal error.
class DamagedHandlingFile : public FilesTest {
 protected:
  // Swaps the rest of the line, from the first match of the key up to its newline, and leaves the
  // newline in place so the following keys keep their own lines. The search is a plain substring
  // match, so callers pass the key with its trailing space. A missing key is reported with EXPECT,
  // since ASSERT cannot be used in a function that returns a value, and the text then comes back
  // unaltered.
  std::string Replace(std::string text, const std::string& line, const std::string& with) {
    const size_t at = text.find(line);
    EXPECT_NE(std::string::npos, at) << line;
    if (at != std::string::npos) text.replace(at, text.find('\n', at) - at, with);
    return text;
  }
  std::string Sample() {
    reCarStaticData a;
    FillSampleCar(a, 58);
    return WriteRecord(a);
  }
};

TEST_F(DamagedHandlingFile, EndsInTheFatalError) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::string good = Sample();
  // The first four cases break the sizes that drive the reading of tables: too many gears, a
  // negative gear count, a negative entry count and one far too large to allocate blindly. The
  // fifth puts the warm distance at 1, the very end of the normalised range. The last drops
  // everything from engine.idleVel on, so the reader runs out of text halfway through the engine.
  const Case cases[] = {
      {"nine gears", Replace(good, "engine.nGears ", "engine.nGears 9")},
      {"negative gears", Replace(good, "engine.nGears ", "engine.nGears -1")},
      {"negative count", Replace(good, "nMaxSteerAngles ", "nMaxSteerAngles -3")},
      {"huge count", Replace(good, "nSteerAnalogTablePoints ", "nSteerAnalogTablePoints 2000000000")},
      {"warm at the end", Replace(good, "normalisedDistanceWhenWarm ", "normalisedDistanceWhenWarm 1")},
      {"cut short", good.substr(0, good.find("engine.idleVel"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is stored below Z8_DEMO, while LoadFromDisk is given the path without that prefix,
    // and the message repeats the path as it was passed. Each case overwrites the same file.
    Put("Z8_DEMO/teams/physics/bad.txt", c.text);
    EXPECT_FATAL(
        {
          reCarStaticData r;
          r.LoadFromDisk("teams/physics/bad.txt");
        },
        "Unable to load car physics file \\(teams/physics/bad.txt\\)");
  }
}

// These values parse as numbers of a kind but are not finite. 1e39 is beyond the largest float,
// about 3.4e38, so it counts as infinite although it is written as an ordinary number. In the
// vector case one bad component out of three is enough, and the message names the key of the whole
// vector.
TEST_F(DamagedHandlingFile, AValueThatIsNotANumberIsFatalNamingItsKey) {
  const std::string good = Sample();
  const struct {
    std::string line, with, key;
  } cases[] = {
      {"mass ", "mass nan", "mass"},
      {"brakeGForce ", "brakeGForce inf", "brakeGForce"},
      {"inertiaDimensions ", "inertiaDimensions 1 -inf 1", "inertiaDimensions"},
      {"aBrakeFactors3 ", "aBrakeFactors3 1e39", "aBrakeFactors3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Put("Z8_DEMO/teams/physics/bad.txt", Replace(good, c.line, c.with));
    EXPECT_FATAL(
        {
          reCarStaticData r;
          r.LoadFromDisk("teams/physics/bad.txt");
        },
        "teams/physics/bad.txt\\): " + c.key + " is not a finite number");
  }
}

TEST_F(DamagedHandlingFile, AMissingFileIsFatal) {
  EXPECT_FATAL(
      {
        reCarStaticData r;
        r.Load("nothing", "nothing", "teams/physics", false, false);
      },
      "Unable to load car physics file \\(teams/physics/nothing.txt\\)");
}

TEST_F(DamagedHandlingFile, LoadReadsAndConverts) {
  Put("Z8_DEMO/teams/physics/good.txt", Sample());
  reCarStaticData r;
  // The same directory with a trailing slash must work as well. Unlike the conversion tests,
  // nothing calls the converter here: Load has to do it, which turns the top speed into 100 m/s,
  // that is 360 km/h.
  ASSERT_TRUE(r.Load("good", "good", "teams/physics/", false, false));
  EXPECT_TRUE(r.converted);
  EXPECT_FLOAT_EQ(100.0f, r.ultimateMaxSpeed);
}

// ---------------------------------------------------------------------------

TEST(HandlingConversion, CurrentLayoutUnits) {
  reCarStaticData r;
  FillSampleCar(r, 58);
  r.ConvertToInternalPhysicsFormat();
  // One degree in radians. Angles that are multiplied by it below are in degrees before
  // conversion.
  const float d2r = 0.017453292f;
  EXPECT_TRUE(r.converted);
  EXPECT_FLOAT_EQ(100.0f, r.ultimateMaxSpeed);
  EXPECT_FLOAT_EQ(10.0f, r.maxReverseSpeed);
  EXPECT_FLOAT_EQ(20.0f, r.LCmaxSpeed);
  EXPECT_FLOAT_EQ(5.0f, r.ABSminSpeedActive);
  EXPECT_FLOAT_EQ(0.125f, r.brakeTravelRate);
  // Steering times become rates by taking the reciprocal, so 0.5 corresponds to a time of 2 and
  // 0.2 to a time of 5.
  EXPECT_FLOAT_EQ(0.5f, r.steerRate);
  EXPECT_FLOAT_EQ(0.2f, r.steerRateAtMaxSpeed);
  EXPECT_FLOAT_EQ(20.0f * d2r, r.aMaxSteerAngles[0]);
  // The factor 9800 is 9.8 times 1000, which takes kilograms-force per millimetre to newtons per
  // metre: 20 becomes 196000.
  EXPECT_FLOAT_EQ(20.0f * 9800.0f, r.frontSuspensionStiffness);
  EXPECT_FLOAT_EQ(5.0f * 9800.0f, r.frontSuspensionRollBarStiffness);
  EXPECT_FLOAT_EQ(7.0f, r.rearSuspensionRollBarStiffness);
  EXPECT_FLOAT_EQ(15.0f * d2r, r.frontWingTableAngle);
  EXPECT_FLOAT_EQ(-3.0f * d2r, r.frontWheels.camber);
  // A quarter of the weight of a 600 kg car, 9.8 * 0.25 * 600 = 1470 N, which is the nominal load
  // on one wheel. Both tyre stiffnesses scale with it.
  const float w = 9.8f * 0.25f * 600.0f;
  EXPECT_FLOAT_EQ(20.0f * 1.7f * w, r.frontWheels.longitudinalStiffness);
  // Dividing by d2r turns a stiffness per degree into one per radian: 0.2 * 1.6 * 1470 = 470.4 per
  // degree is about 26952 per radian.
  EXPECT_FLOAT_EQ(0.2f * 1.6f * w / d2r, r.frontWheels.lateralStiffness);
  // Engine speeds become fractions of 18000, so idling at 4500 gives 0.25. Lookups that take a
  // normalised engine speed depend on this.
  EXPECT_FLOAT_EQ(17003.0f / 18000.0f, r.engine.aGearChangeUpVel[3]);
  EXPECT_FLOAT_EQ(4500.0f / 18000.0f, r.engine.idleVel);
  EXPECT_FLOAT_EQ(900.0f, r.fuelEfficiency);
  EXPECT_FLOAT_EQ(200000.0f, r.wornTyreDistance);
  EXPECT_FLOAT_EQ(0.12f, r.engine.engineInertia);
}

TEST(HandlingConversion, OldLayoutUnits) {
  reCarStaticData r;
  FillSampleCar(r, 14);
  r.downForceFront = 100.0f;
  r.ConvertToInternalPhysicsFormat();
  // The old layout leaves top speed and suspension stiffness as they are, whereas layout 58
  // rescales both. Running the wrong branch would give 100 here.
  EXPECT_FLOAT_EQ(360.0f, r.ultimateMaxSpeed);
  EXPECT_FLOAT_EQ(20.0f, r.frontSuspensionStiffness);
  EXPECT_FLOAT_EQ(100.0f * 0.0012403124f, r.downForceFront);
  EXPECT_FLOAT_EQ(0.12f * 0.01125f, r.engine.engineInertia);
  EXPECT_FLOAT_EQ(17500.0f / 18000.0f, r.engine.gearChangeUpVel);
  // The single change-up speed above is normalised, but the per-gear table keeps its raw 17003,
  // because the old layout does not convert that table.
  EXPECT_FLOAT_EQ(17003.0f, r.engine.aGearChangeUpVel[3]);
  EXPECT_FLOAT_EQ(0.4f, r.turnRate);
  // The bracket gives 1.5 and the divisor is the circumference of a wheel of radius 0.34, about
  // 2.136, so the ratio is about 2.247 and the expected efficiency about 0.00202.
  const float ratio = (3.0f - 0.25f * 6.0f) * 3.2f / (6.2831855f * 0.34f);
  EXPECT_FLOAT_EQ(0.9f * ratio / 1000.0f, r.fuelEfficiency);
}

TEST(HandlingSetup, PlacesWheelsAndBoxFromTheModel) {
  reCarStaticData r;
  FillSampleCar(r, 58);
  r.frontSuspensionAdjust = 0.02f;
  // Scaling one axis by a half makes the effect visible: min.y becomes -0.475, half of -0.95,
  // while min.x and min.z keep the model's values.
  r.collisionBoxMinScale = mlVector3D(1.0f, 0.5f, 1.0f);
  r.ConvertToInternalPhysicsFormat();
  const reFixedCarModelGeometry g = SampleGeometry();
  r.Setup(&g);
  EXPECT_FLOAT_EQ(0.33f, r.frontWheels.radius);  // 0.62 long, 0.66 high
  EXPECT_FLOAT_EQ(0.34f, r.rearWheels.radius);
  // The width is a difference of two box coordinates, so a small absolute tolerance absorbs the
  // rounding of the subtraction.
  EXPECT_NEAR(0.30f, r.frontWheels.width, 1e-6f);
  EXPECT_FLOAT_EQ(0.31f, r.frontWheels.centre.z);
  EXPECT_FLOAT_EQ(-2.4f, r.collisionBoxMin.x);
  EXPECT_FLOAT_EQ(-0.475f, r.collisionBoxMin.y);
  EXPECT_FLOAT_EQ(0.2f, r.collisionBoxMin.z);
  EXPECT_FLOAT_EQ(0.8f, r.collisionBoxMax.z);
  // Right wheels mirror the left ones.
  EXPECT_FLOAT_EQ(-r.wheels[0].centre.y, r.wheels[1].centre.y);
  // Toe and the sine of camber change sign from left to right along with the y position. Indices 0
  // and 1 are the front pair, and index 2 lies on the rear axle at x = -1.4.
  EXPECT_FLOAT_EQ(-r.wheels[0].toe, r.wheels[1].toe);
  EXPECT_FLOAT_EQ(-r.wheels[0].sinCamber, r.wheels[1].sinCamber);
  EXPECT_FLOAT_EQ(r.wheels[2].centre.x, -1.4f);
}

TEST(HandlingSetup, RadiusFromAWheelBox) {
  reFixedCarModelGeometry g = SampleGeometry();
  // The box measures 0.62 along x and 0.66 along z. The radius is half of the larger extent, 0.33;
  // using the length would give 0.31. The extent along y is the width and has no part in it.
  g.m_wheelBoxes[0].min = mlVector3D(1.0f, 0.6f, 0.0f);
  g.m_wheelBoxes[0].max = mlVector3D(1.62f, 0.9f, 0.66f);
  reCarStaticData r;
  FillSampleCar(r, 58);
  r.ConvertToInternalPhysicsFormat();
  r.Setup(&g);
  EXPECT_FLOAT_EQ(0.33f, r.frontWheels.radius);
}

TEST(HandlingSetup, ZeroWheelBoxKeepsTheFileAndZeroRadiusBecomesSmall) {
  reFixedCarModelGeometry g = SampleGeometry();
  // A box without extent carries no measurement, so radius and width must stay as the record has
  // them.
  g.m_wheelBoxes[0] = reBoundingBox();
  reCarStaticData r;
  FillSampleCar(r, 58);
  r.frontWheels.radius = 0.0f;
  r.frontWheels.camber = 0.0f;
  r.ConvertToInternalPhysicsFormat();
  r.Setup(&g);
  EXPECT_FLOAT_EQ(0.1f, r.frontWheels.radius);
  // The radius is raised to 0.1 before its reciprocal is taken, giving 1 / 0.1 = 10. With the zero
  // from the record the inverse would be infinite.
  EXPECT_FLOAT_EQ(10.0f, r.frontWheels.inverseRadius);
  EXPECT_FLOAT_EQ(r.frontWheels.centre.z, r.frontWheels.contactPoint.z);
  EXPECT_FLOAT_EQ(0.3f, r.frontWheels.width);
}

TEST(HandlingSetup, OldLayoutHasNoTablesAndAnUnscaledBox) {
  reCarStaticData r;
  FillSampleCar(r, 14);
  // A scale of 2 that must have no effect in this layout: min.x has to stay at -2.4 and not become
  // -4.8.
  r.collisionBoxMinScale = mlVector3D(2.0f, 2.0f, 2.0f);
  r.ConvertToInternalPhysicsFormat();
  const reFixedCarModelGeometry g = SampleGeometry();
  r.Setup(&g);
  EXPECT_FLOAT_EQ(0.0f, r.frontWingTable[10]);
  EXPECT_FLOAT_EQ(1.0f, r.slipStreamWakeCosine);
  EXPECT_FLOAT_EQ(0.0f, r.wornGripCoefficients[0]);
  EXPECT_FLOAT_EQ(-2.4f, r.collisionBoxMin.x);
  EXPECT_FLOAT_EQ(0.2f, r.collisionBoxMin.z);
  EXPECT_FLOAT_EQ(1.0f, r.collisionBoxMax.z);
  // Old springs: R x stiffness squared.
  const float rf = 1.0f / r.frontWheels.effectiveMass;
  // The old stiffness of 20 stays unconverted and enters squared, 20 * 20 = 400, divided by the
  // effective mass. In layout 58 the converted stiffness is used directly.
  EXPECT_FLOAT_EQ(rf * 400.0f, r.frontWheels.springStiffness);
  EXPECT_FLOAT_EQ(r.frontWheels.compressionDamping, r.frontWheels.reboundDamping);
}

TEST(HandlingSetup, LoadFactorsAndCentreOfMass) {
  reCarStaticData r;
  FillSampleCar(r, 58);
  // With no offset the centre of mass lies midway between the axles, and with no camber the wheels
  // stand upright, so the expected values below can be worked out by hand.
  r.centreMassOffset = mlVector3D();
  r.frontWheels.camber = r.rearWheels.camber = 0.0f;
  r.ConvertToInternalPhysicsFormat();
  const reFixedCarModelGeometry g = SampleGeometry();
  r.Setup(&g);
  const float cx = 0.5f * (1.6f + -1.4f);
  EXPECT_FLOAT_EQ(cx, r.centreOfMass.x);
  const float L = 3.0f;
  // An axle's share is the distance from the centre of mass to the other axle over the wheelbase.
  // Here cx is 0.1, so the front gets |-1.4 - 0.1| / 3 = 0.5, and each front wheel then carries
  // 0.5 * 9.8 * 600 * 0.5 = 1470 N.
  EXPECT_FLOAT_EQ(std::fabs((-1.4f - cx) / L), r.frontWheels.weightShare);
  EXPECT_FLOAT_EQ(std::fabs((1.6f - cx) / L), r.rearWheels.weightShare);
  EXPECT_FLOAT_EQ(0.5f * 9.8f * 600.0f * r.frontWheels.weightShare, r.frontWheels.staticLoad);
  EXPECT_FLOAT_EQ(0.5f * -r.centreOfMass.z / L, r.frontWheels.longitudinalLoadTransfer);
  EXPECT_FLOAT_EQ(0.5f * 0.05f / 1.6f, r.frontWheels.lateralLoadTransfer);
  EXPECT_FLOAT_EQ(r.frontSuspensionStiffness, r.frontWheels.springStiffness);
  // Layout 58 has separate damping for the two directions, in the proportion 0.6 to 0.4, so
  // rebound is 1.5 times compression. The old layout uses one value for both.
  EXPECT_FLOAT_EQ(r.frontWheels.compressionDamping * 0.6f / 0.4f, r.frontWheels.reboundDamping);
  EXPECT_GT(r.frontWheels.effectiveMass, 0.0f);
}

TEST(HandlingSetup, SharedTrackAndAxleAreGuarded) {
  reFixedCarModelGeometry g = SampleGeometry();
  // Putting the wheels on one point makes both track and wheelbase zero, which are the divisors of
  // the load factors. The test demands finite results and leaves their size open.
  for (mlVector3D& c : g.m_centres) c = mlVector3D(1.0f, 0.5f, 0.3f);
  reCarStaticData r;
  FillSampleCar(r, 58);
  r.centreMassOffset = mlVector3D();
  r.ConvertToInternalPhysicsFormat();
  r.Setup(&g);
  EXPECT_TRUE(std::isfinite(r.frontWheels.lateralLoadTransfer));
  EXPECT_TRUE(std::isfinite(r.frontWheels.weightShare));
}

TEST(HandlingSetup, AModelWithoutWheelsIsFatal) {
  reFixedCarModelGeometry g = SampleGeometry();
  // One wheel centre at the origin is enough for the model to count as having no wheels. Despite
  // the wording of the message, Setup does not carry on with default positions but ends fatally.
  g.m_centres[3] = mlVector3D();
  reCarStaticData r;
  FillSampleCar(r, 58);
  EXPECT_FATAL(r.Setup(&g), "Car model has no wheels - using default positions.");
}

TEST(HandlingSetup, DefaultWingTablesRiseOverSevenAndNineEntries) {
  reCarStaticData r;
  FillSampleCar(r, 58);
  r.ConvertToInternalPhysicsFormat();
  // Called directly, without Setup, because the wing tables need the converted wing angles but no
  // model geometry.
  r.PreCalculateAerodynamicTables();
  EXPECT_FLOAT_EQ(0.01f, r.frontWingTable[0]);
  // Entries 0 to 6 climb from 0.01 but stay below the plateau of 1.4, which holds from entry 7 to
  // the last one, 44. The rear ramp is two entries longer.
  EXPECT_LT(r.frontWingTable[6], 1.4f);
  EXPECT_GT(r.frontWingTable[6], r.frontWingTable[5]);
  EXPECT_FLOAT_EQ(1.4f, r.frontWingTable[7]);
  EXPECT_FLOAT_EQ(1.4f, r.frontWingTable[44]);
  EXPECT_LT(r.rearWingTable[8], 1.4f);
  EXPECT_FLOAT_EQ(1.4f, r.rearWingTable[9]);
}

// A wing angle from a damaged file: the table is all ramp (the angle beyond
// the table) or all plateau (before it), never an overflowed entry count.
TEST(HandlingSetup, WingAnglesFarOutsideTheTableClampTheRamp) {
  reCarStaticData r;
  FillSampleCar(r, 58);
  r.ConvertToInternalPhysicsFormat();
  // The angles are replaced after the conversion so that these extremes reach the table code
  // untouched. Turned into an entry count without a clamp, they would not fit an int.
  r.frontWingTableAngle = 1e30f;
  r.rearWingTableAngle = -1e30f;
  r.PreCalculateAerodynamicTables();
  EXPECT_FLOAT_EQ(0.01f, r.frontWingTable[0]);
  EXPECT_NE(r.frontWingTable[44], r.frontWingTable[0]);
  for (int i = 0; i < 45; ++i) EXPECT_EQ(r.rearWingTable[0], r.rearWingTable[i]) << i;
  EXPECT_GE(r.rearWingTable[0], 1.4f);
}

TEST(HandlingSetup, WornGripCurve) {
  reCarStaticData r;
  FillSampleCar(r, 58);
  r.normalisedDistanceWhenWarm = 0.5f;
  r.ConvertToInternalPhysicsFormat();
  const reFixedCarModelGeometry g = SampleGeometry();
  r.Setup(&g);
  // The coefficients belong to a parabola, highest power first. At 0.5 it gives -4 * 0.25 + 4 *
  // 0.5 + 0.75 = 1.75, and at 0 and 1 it gives 0.75. The peak sits at the warm distance set above,
  // which has to be in place before Setup derives the curve.
  EXPECT_FLOAT_EQ(-4.0f, r.wornGripCoefficients[0]);
  EXPECT_FLOAT_EQ(4.0f, r.wornGripCoefficients[1]);
  EXPECT_FLOAT_EQ(0.75f, r.wornGripCoefficients[2]);
  EXPECT_FLOAT_EQ(1.75f, r.ComputeWornGrip(0.5f));
  EXPECT_FLOAT_EQ(0.75f, r.ComputeWornGrip(1.0f));
  EXPECT_FLOAT_EQ(0.75f, r.ComputeWornGrip(0.0f));
}

TEST(HandlingLookups, TableValue) {
  float table[32];
  // Squares make the entries uneven, so choosing the wrong neighbour or skipping the interpolation
  // changes the result. For 32 entries x = 0.5 falls at position 15.5, halfway between 225 and
  // 256, giving 240.5. Input outside 0 to 1 takes the nearest end, also for 1e30, and a count of 1
  // or 0 has to give 0 without interpolating.
  for (int i = 0; i < 32; ++i) table[i] = float(i * i);
  struct Case {
    int count;
    float x;
    float expected;
  } cases[] = {
      {32, 1.0f, 961.0f}, {32, 0.5f, 0.5f * 225.0f + 0.5f * 256.0f}, {32, 0.0f, 0.0f},
      {32, -0.5f, 0.0f},  {32, 7.0f, 961.0f},                        {32, 1e30f, 961.0f},
      {1, 0.3f, 0.0f},    {0, 0.5f, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(c.expected, reCarStaticData::GetTableValue(c.count, table, c.x), 1e-3f) << c.count << " " << c.x;
}

TEST(HandlingLookups, SteeringTorqueBrakesAndColdGrip) {
  reCarStaticData r;
  FillSampleCar(r, 58);
  r.ConvertToInternalPhysicsFormat();
  // Torque is cut to zero just above normalised speed 1, while exactly 1 still reads the last
  // curve entry.
  EXPECT_FLOAT_EQ(0.0f, r.engine.GetPotentialTorque(1.0001f));
  EXPECT_FLOAT_EQ(330.0f, r.engine.GetPotentialTorque(1.0f));
  EXPECT_FLOAT_EQ(1.0f, r.GetPotentialBrakeForceNormalised(0.0f));
  EXPECT_FLOAT_EQ(0.65f, r.GetPotentialBrakeForceNormalised(1.0f));
  const float a0 = r.aMaxSteerAngles[0];
  // Half of the 100 m/s top speed is 50, and 50 squared is 2500, so the divisor is 1 + 0.002 *
  // 2500 = 6 and the 20 degree limit shrinks to a sixth.
  EXPECT_FLOAT_EQ(a0 / (1.0f + 0.002f * 2500.0f), r.GetMaxSteerAngle(0.5f, false));
  // With the flag set the angle comes from the table instead: 0.5 of three entries is exactly the
  // middle one.
  EXPECT_FLOAT_EQ(r.aMaxSteerAngles[1], r.GetMaxSteerAngle(0.5f, true));
  r.aMaxSteerAngles.clear();
  // The speed formula starts from entry 0, so an empty table has to yield 0 in this mode too.
  EXPECT_FLOAT_EQ(0.0f, r.GetMaxSteerAngle(0.5f, false));
  EXPECT_FLOAT_EQ(0.0f, r.GetMaxSteerAngle(0.5f, true));

  r.normalisedDistanceWhenWarm = 0.2f;
  r.gripLevelWhenCold = 0.6f;
  EXPECT_FLOAT_EQ(0.6f, r.ComputeColdGrip(0.0f));
  // Cold grip rises in a straight line from 0.6 to 1 over the warm distance: halfway, at 0.1 of
  // 0.2, it is 0.6 + 0.4 * 0.5 = 0.8. Past the warm distance it stays at 1.
  EXPECT_FLOAT_EQ(0.8f, r.ComputeColdGrip(0.1f));
  EXPECT_FLOAT_EQ(1.0f, r.ComputeColdGrip(0.2f));
  EXPECT_FLOAT_EQ(1.0f, r.ComputeColdGrip(0.5f));
  r.normalisedDistanceWhenWarm = 0.0f;
  // A warm distance of zero means the tyre is warm from the start. It must give 1 and not divide
  // zero by zero.
  EXPECT_FLOAT_EQ(1.0f, r.ComputeColdGrip(0.0f));
}

}  // namespace
