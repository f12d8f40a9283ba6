// Packed rotation keys: packing, the limits, the packed arithmetic and its
// rounding, the frame change and the serialised form.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/YQ_PackedQuaternion.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Transform.h"

namespace {

// Checks a rotation key stored as four packed integers, where 1.0 becomes 30000 and packed results
// stop at 32700 either way. Each test builds keys from floats or integers, runs one operation and
// passes the result to this helper, which compares the four components exactly, so truncation and
// limiting show to the last unit. The later tests turn a key by a transform and send one through
// the binary and text serialisers and back.
void ExpectComponents(const yqPackedQuaternion& q, int a, int b, int c, int d) {
  EXPECT_EQ(a, q[0]);
  EXPECT_EQ(b, q[1]);
  EXPECT_EQ(c, q[2]);
  EXPECT_EQ(d, q[3]);
}

TEST(PackedQuaternion, PackingTruncatesAndLimits) {
  struct Case {
    float in;
    int packed;
  } cases[] = {
      {1.0f, 30000},   {0.0f, 0},         {1.2f, 32700},   {-1.2f, -32700}, {0.99999f, 29999},
      {-0.99999f, -29999}, {1e30f, 32700}, {-1e30f, -32700}, {0.5f, 15000},  {-0.00002f, 0},
  };
  for (const Case& c : cases) {
    // The value goes into all four slots, so every component must follow the same rule: 0.99999 *
    // 30000 = 29999.7 is cut to 29999, and 1.2 gives 36000, which is limited to 32700.
    const yqPackedQuaternion q(mlVector4D(c.in, c.in, c.in, c.in));
    SCOPED_TRACE(c.in);
    ExpectComponents(q, c.packed, c.packed, c.packed, c.packed);
  }
  // A NaN component packs to 0 and leaves its neighbours as they are.
  ExpectComponents(yqPackedQuaternion(mlVector4D(NAN, 1.0f, -1.0f, 0.25f)), 0, 30000, -30000, 7500);
  const mlVector4D unpacked = yqPackedQuaternion(mlVector4D(1.0f, 0.0f, 0.0f, 0.0f)).Unpack();
  EXPECT_FLOAT_EQ(1.0f, unpacked[0]);
  EXPECT_EQ(0.0f, unpacked[1]);
}

TEST(PackedQuaternion, IntegerConstructorAndSumsLimitTo32700) {
  ExpectComponents(yqPackedQuaternion(40000, -40000, 32700, -5), 32700, -32700, 32700, -5);
  const yqPackedQuaternion one(30000, 0, -30000, 100);
  // 30000 + 30000 = 60000 does not fit in a short, so the sum has to be limited before it is
  // stored.
  ExpectComponents(one + one, 32700, 0, -32700, 200);
  ExpectComponents(one - yqPackedQuaternion(-30000, 1, 30000, 100), 32700, -1, -32700, 0);
}

TEST(PackedQuaternion, ProductsTruncateTowardZero) {
  // 1.5 and -1.5 become 1 and -1; rounding down would give -2 for the second.
  ExpectComponents(yqPackedQuaternion(3, -3, 7, 0) * 0.5f, 1, -1, 3, 0);
  ExpectComponents(0.5f * yqPackedQuaternion(3, -3, 7, 0), 1, -1, 3, 0);
  ExpectComponents(yqPackedQuaternion(30000, -30000, 1, 0) * 2.0f, 32700, -32700, 2, 0);
  ExpectComponents(yqPackedQuaternion(1, 2, 3, 4) * NAN, 0, 0, 0, 0);

  // In place there is no 32700 limit within the 16-bit range; beyond it the
  // product is limited instead of wrapping.
  yqPackedQuaternion q(30000, -30000, 3, 32700);
  q *= 1.09f;
  ExpectComponents(q, 32700, -32700, 3, 32700);
  yqPackedQuaternion r(30000, -30000, 5, -7);
  r *= 1.09375f;
  // 30000 * 1.09375 = 32812.5 lies beyond 32767, so the result drops to 32700, not to the edge of
  // the 16-bit range.
  ExpectComponents(r, 32700, -32700, 5, -7);
  yqPackedQuaternion within(29000, -29000, 5, -7);
  within *= 1.125f;
  ExpectComponents(within, 32625, -32625, 5, -7);
  yqPackedQuaternion edge(29127, -29127, 0, 0);
  edge *= 1.125f;  // 32767.875 and -32767.875: still 16-bit
  ExpectComponents(edge, 32767, -32767, 0, 0);
  yqPackedQuaternion s(3, -3, 0, 0);
  s *= 0.5f;
  ExpectComponents(s, 1, -1, 0, 0);
}

TEST(PackedQuaternion, TransformedTurnsTheVectorPartOnly) {
  const yqPackedQuaternion q(21213, 21213, 0, 0);
  // One unit of tolerance allows for the truncation when the turned vector is packed again.
  const yqPackedQuaternion same = q.GetTransformed(mlTransformIdentity);
  EXPECT_EQ(21213, same[0]);
  EXPECT_NEAR(21213, same[1], 1);
  EXPECT_EQ(0, same[2]);

  // A quarter turn about z takes x to y; the scalar part stays as stored.
  const float c = 0.70710677f;
  // The translation and the expected zeros go together: a rotation key must not pick up the 5, 6,
  // 7.
  const mlTransform turn(mlQuaternion(c, 0.0f, 0.0f, c), mlVector3D(5.0f, 6.0f, 7.0f), 1.0f);
  const yqPackedQuaternion t = q.GetTransformed(turn);
  EXPECT_EQ(21213, t[0]);
  EXPECT_NEAR(0, t[1], 2);
  EXPECT_NEAR(21213, t[2], 2);
  EXPECT_EQ(0, t[3]);

  // A scale that leaves the range gives the limit, not a wrapped value.
  const mlTransform big(mlQuaternionIdentity, mlVector3D(0.0f, 0.0f, 0.0f), 4.0f);
  ExpectComponents(yqPackedQuaternion(1, 30000, -30000, 0).GetTransformed(big), 1, 32700, -32700, 0);
}

TEST(PackedQuaternion, SerialisedAsFourShortsInBothForms) {
  yqPackedQuaternion q(30000, -32700, 7, -1);
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    qlSerialise(s, q);
  }
  // The four shorts take 8 of the 12 bytes.
  ASSERT_EQ(4u + 8u, out.Bytes().size());
  bqBinaryMemoryInputStream in(out.Bytes().data(), int(out.Bytes().size()));
  bqSerialiser reader(in);
  yqPackedQuaternion back;
  qlSerialise(reader, back);
  EXPECT_TRUE(reader.Good());
  EXPECT_EQ(q, back);

  bqTextStringOutputStream text;
  {
    bqSerialiser s(text);
    qlSerialise(s, q);
  }
  EXPECT_EQ("30000 -32700 7 -1\n", text.Text());
  bqTextMemoryInputStream textIn(text.Text().data(), int(text.Text().size()));
  bqSerialiser textReader(textIn);
  yqPackedQuaternion fromText;
  qlSerialise(textReader, fromText);
  EXPECT_EQ(q, fromText);
}

}  // namespace
