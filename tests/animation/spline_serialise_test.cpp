// Spline blocks: round trips of every kind and key type in both forms, and
// what damaged, unknown and newer blocks leave behind.
#include <gtest/gtest.h>

#include <memory>

#include "graphics/scene/QL_SceneNodeLoader.h"
#include "spline_test_util.h"

namespace {

// Three keys of the kind, values and tangents from distinct numbers.
template <typename T>
yqAnimationSpline<T>* MakeKind(const std::string& kind) {
  // One third has no exact short decimal form, so the text form must write enough digits for the
  // exact comparison of key times to hold. The negative first time checks that keys may start
  // before zero.
  const float times[] = {-0.5f, 0.25f, 1.0f / 3.0f};
  const T values[] = {Value<T>(0.1f), Value<T>(0.7f), Value<T>(-0.3f)};
  const T starts[] = {Value<T>(0.2f), Value<T>(0.01f), Value<T>(-1.0f / 3.0f)};
  const T ends[] = {Value<T>(0.9f), Value<T>(-0.8f), Value<T>(0.05f)};
  if (kind == "Constant") return new yqAnimationSplineConstant<T>(3, times, values);
  if (kind == "Linear") return new yqAnimationSplineLinear<T>(3, times, values);
  if (kind == "Cubic") return new yqAnimationSplineCubic<T>(3, times, values, starts, ends);
  // This kind holds one tangent per key, shared by both sides, so the end tangents are left out.
  if (kind == "CubicC2") return new yqAnimationSplineCubicC2<T>(3, times, values, starts);
  // Any other name ends up here as a Scalar. Its inner spline is a float CubicC2 whatever T is,
  // and 1e-7 makes the text form carry a very small number.
  const float inner[] = {0.5f, -2.0f, 1e-7f};
  return new yqAnimationSplineScalar<T>(new yqAnimationSplineCubicC2<float>(3, times, inner, inner),
                                        Value<T>(0.6f));
}

// Same class, keys, tangents and scale.
template <typename T>
void ExpectSameSpline(yqAnimationSpline<T>* a, yqAnimationSpline<T>* b) {
  // These two checks guard the loop: matching kinds make the casts of b below succeed, and
  // matching counts keep every index valid for both splines. A failed ASSERT returns from this
  // helper only, so the calling test carries on.
  ASSERT_EQ(a->GetSplineType(), b->GetSplineType());
  ASSERT_EQ(a->GetKeyCount(), b->GetKeyCount());
  EXPECT_EQ(a->GetMemorySize(), b->GetMemorySize());
  for (int i = 0; i < a->GetKeyCount(); ++i) {
    EXPECT_EQ(a->GetKeyTime(i), b->GetKeyTime(i));
    if (auto* x = dynamic_cast<yqAnimationSplineConstant<T>*>(a)) {
      ExpectSameValue(x->GetKeyData(i), dynamic_cast<yqAnimationSplineConstant<T>*>(b)->GetKeyData(i));
    } else if (auto* x = dynamic_cast<yqAnimationSplineLinear<T>*>(a)) {
      ExpectSameValue(x->GetKeyData(i), dynamic_cast<yqAnimationSplineLinear<T>*>(b)->GetKeyData(i));
    } else if (auto* x = dynamic_cast<yqAnimationSplineCubic<T>*>(a)) {
      auto* y = dynamic_cast<yqAnimationSplineCubic<T>*>(b);
      ExpectSameValue(x->GetKeyData(i), y->GetKeyData(i));
      ExpectSameValue(x->GetKeyVelocityStart(i), y->GetKeyVelocityStart(i));
      ExpectSameValue(x->GetKeyVelocityEnd(i), y->GetKeyVelocityEnd(i));
    } else if (auto* x = dynamic_cast<yqAnimationSplineCubicC2<T>*>(a)) {
      auto* y = dynamic_cast<yqAnimationSplineCubicC2<T>*>(b);
      ExpectSameValue(x->GetKeyData(i), y->GetKeyData(i));
      ExpectSameValue(x->GetKeyVelocity(i), y->GetKeyVelocity(i));
    }
  }
  // A Scalar has no branch in the loop, which compares only its key times. Its values are covered
  // here, through the scale and the inner spline.
  if (auto* x = dynamic_cast<yqAnimationSplineScalar<T>*>(a)) {
    auto* y = dynamic_cast<yqAnimationSplineScalar<T>*>(b);
    ExpectSameValue(x->GetScale(), y->GetScale());
    // The comparison takes non-const splines, so it works on clones, which this function owns. A
    // failed ASSERT in the nested call returns only from that call, so both deletes still run.
    yqAnimationSpline<float>* xi = x->GetInner()->Clone();
    yqAnimationSpline<float>* yi = y->GetInner()->Clone();
    ExpectSameSpline(xi, yi);
    delete xi;
    delete yi;
  }
}

// The fixture is empty and exists so that the typed test can run once per key type. The plain
// TESTs of the same name below do not use it and pick their own types.
template <typename T>
class SplineBlocks : public ::testing::Test {};
typedef ::testing::Types<float, mlVector3D, mlVector4D, yqPackedQuaternion> KeyTypes;
TYPED_TEST_SUITE(SplineBlocks, KeyTypes);

// Each key type makes ten round trips, five kinds in two forms. LoadSpline is told only the key
// type, so the kind has to come from the block itself.
TYPED_TEST(SplineBlocks, EveryKindRoundTripsInBothForms) {
  typedef TypeParam T;
  RecordedLoadErrors errors;
  for (bool binary : {true, false}) {
    for (const char* kind : {"Constant", "Linear", "Cubic", "CubicC2", "Scalar"}) {
      SCOPED_TRACE(testing::Message() << kind << (binary ? " binary" : " text"));
      std::unique_ptr<yqAnimationSpline<T>> written(MakeKind<T>(kind));
      const std::string bytes = WriteBlocks(binary, [&](bqSerialiser& s) { written->Serialise(s); });
      // Declared outside the lambda so that the loaded spline outlives the reading and can be
      // compared afterwards.
      std::unique_ptr<yqAnimationSpline<T>> read;
      ReadBlocks(binary, bytes, [&](bqSerialiser& s) {
        read.reset(yqAnimationSpline<T>::LoadSpline(s));
        EXPECT_TRUE(s.Good());
      });
      ExpectSameSpline(written.get(), read.get());
    }
  }
  EXPECT_TRUE(errors.m_reports.empty());
}

TEST(SplineBlocks, TextLayout) {
  const float times[] = {0.0f, 2.5f};
  const float values[] = {1.0f, -3.0f};
  yqAnimationSplineLinear<float> spline(2, times, values);
  const std::string text = WriteBlocks(false, [&](bqSerialiser& s) { spline.Serialise(s); });
  // The match is exact, down to the labels: keyFrameCount and keyDataArray carry a colon while
  // Version and keyTimeArray do not. Making them uniform in the writer would fail here.
  EXPECT_EQ(
      "~Linear\n{\n\tVersion\t1\n\tkeyFrameCount:\t2\n\t~keyTimeArray\n\t{\n\t\t0\n\t\t2.5\n\t}\n"
      "\t~keyDataArray:\n\t{\n\t\t1\n\t\t-3\n\t}\n}\n",
      text);
}

// A block of another name, a version-2 block and then a good block.
std::string OddBlocksThenGood(bool binary, const char* oddName) {
  return WriteBlocks(binary, [&](bqSerialiser& s) {
    // This block has an accepted version, so its name is the only thing the loader can object to.
    s.BeginBlock(oddName);
    s.TextFormatting("Version\t");
    int one = 1;
    s.Serialise(one);
    s.TextNewLine();
    s.EndBlock();
    s.BeginBlock("Cubic");
    s.TextFormatting("Version\t");
    int two = 2;
    s.Serialise(two);
    s.TextNewLine();
    // Data after the version that a version-1 reader cannot interpret. The loader has to skip to
    // the end of the block, or the next load would start at this number instead of at the good
    // spline.
    float junk = 5.0f;
    qlSerialise(s, junk);
    s.EndBlock();
    const float times[] = {1.0f, 2.0f};
    const float values[] = {3.0f, 4.0f};
    yqAnimationSplineLinear<float> good(2, times, values);
    good.Serialise(s);
  });
}

TEST(SplineBlocks, UnknownKindsAndVersionsLeaveEmptySplinesAndReadOn) {
  for (bool binary : {true, false}) {
    // The last name differs from a real kind only in its case, which shows that kind names are
    // matched case-sensitively.
    for (const char* odd : {"Keyframe", "Bezier", "linear"}) {
      SCOPED_TRACE(testing::Message() << odd << (binary ? " binary" : " text"));
      RecordedLoadErrors errors;
      ReadBlocks(binary, OddBlocksThenGood(binary, odd), [&](bqSerialiser& s) {
        std::unique_ptr<yqAnimationSpline<mlVector3D>> unknown(yqAnimationSpline<mlVector3D>::LoadSpline(s));
        // An unknown name falls back to an empty CubicC2, whereas a known name with a newer
        // version, below, keeps its own kind and is merely empty.
        EXPECT_EQ("CubicC2", unknown->GetSplineType());
        EXPECT_EQ(0, unknown->GetKeyCount());
        std::unique_ptr<yqAnimationSpline<float>> newer(yqAnimationSpline<float>::LoadSpline(s));
        EXPECT_EQ("Cubic", newer->GetSplineType());
        EXPECT_EQ(0, newer->GetKeyCount());
        std::unique_ptr<yqAnimationSpline<float>> good(yqAnimationSpline<float>::LoadSpline(s));
        // Skipping a block is not a read failure: the serialiser stays good and the third block
        // loads in full.
        EXPECT_TRUE(s.Good());
        EXPECT_EQ("Linear", good->GetSplineType());
        ASSERT_EQ(2, good->GetKeyCount());
        EXPECT_EQ(4.0f, good->GetDataSlow(2.0f));
      });
      // Comparing the whole list fixes the order of the reports, which is the order of the blocks,
      // and shows that the good block adds none.
      EXPECT_EQ((std::vector<std::string>{std::string("Unrecognised splineType: ") + odd,
                                          "Version mismatch in yqAnimationSpline (data == 2, code == 1)"}),
                errors.m_reports);
    }
  }
}

// A Linear block whose key count is as given, followed by one time.
std::string LinearWithCount(int count) {
  return WriteBlocks(true, [&](bqSerialiser& s) {
    s.BeginBlock("Linear");
    int version = 1;
    s.Serialise(version);
    s.Serialise(count);
    // Just one time is stored and no key data follows, so a count of 2 already asks for more than
    // the block holds.
    s.BeginBlock("keyTimeArray");
    float t = 0.0f;
    s.Serialise(t);
    s.EndBlock();
    s.EndBlock();
  });
}

TEST(SplineBlocks, DamagedDataIsReportedAndLeavesNoKeys) {
  const float times[] = {0.0f, 1.0f, 2.0f};
  // The contents do not matter, since no value is compared. The array only gives the block its
  // size.
  const mlVector4D values[3];
  yqAnimationSplineCubic<mlVector4D> cubic(3, times, values, values, values);
  const std::string whole = WriteBlocks(true, [&](bqSerialiser& s) { cubic.Serialise(s); });
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a count beyond the data", LinearWithCount(1000000000)},
      {"a negative count", LinearWithCount(-4)},
      {"a count one too many", LinearWithCount(2)},
      {"cut short", whole.substr(0, whole.size() - 20)},
      {"nothing but the header", whole.substr(0, 4)},
  };
  // The Linear blocks run out before any key data, so reading them as mlVector4D makes no
  // difference. The block cut short loses just its last 20 bytes, yet it too must end with no keys
  // rather than with those read so far.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedLoadErrors errors;
    std::unique_ptr<yqAnimationSpline<mlVector4D>> spline;
    ReadBlocks(true, c.bytes, [&](bqSerialiser& s) {
      spline.reset(yqAnimationSpline<mlVector4D>::LoadSpline(s));
      // Unlike an unknown kind or a newer version, damage leaves the serialiser in a failed state.
      EXPECT_FALSE(s.Good());
    });
    EXPECT_EQ(0, spline->GetKeyCount());
    // One damaged block gives one report, however many reads fail after the first. The ASSERT also
    // protects the access to element 0 below.
    ASSERT_EQ(1u, errors.m_reports.size());
    EXPECT_NE(std::string::npos, errors.m_reports[0].find("Damaged")) << errors.m_reports[0];
  }
}

TEST(SplineBlocks, DeeplyNestedScalarsStopAtTheNestingLimit) {
  yqAnimationSpline<float>* spline = new yqAnimationSplineLinear<float>();
  // Each pass wraps the previous spline, which the new Scalar takes over, so deleting the
  // outermost one later frees the whole chain.
  for (int i = 0; i < 40; ++i) spline = new yqAnimationSplineScalar<float>(spline, 2.0f);
  const std::string bytes = WriteBlocks(true, [&](bqSerialiser& s) { spline->Serialise(s); });
  delete spline;
  RecordedLoadErrors errors;
  ReadBlocks(true, bytes, [&](bqSerialiser& s) {
    std::unique_ptr<yqAnimationSpline<float>> read(yqAnimationSpline<float>::LoadSpline(s));
    // Reaching the limit is reported but is not a read failure: the outer Scalars are kept and the
    // rest of the data is passed over.
    EXPECT_TRUE(s.Good());
    EXPECT_EQ("Scalar", read->GetSplineType());
  });
  // A single report is expected although many levels lie beyond the limit, so loading must not go
  // on into the levels below the one refused.
  EXPECT_EQ(std::vector<std::string>{"Spline blocks nested too deeply in yqAnimationSpline"}, errors.m_reports);
}

}  // namespace
