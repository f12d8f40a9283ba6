// The time-trial starting places of a circuit, written through the
// meta-game's own custom-placement serialiser (z8_timetrial_start.h).
#include <cmath>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Quaternion.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "tools/z8tool/z8_timetrial_start.h"

namespace {

// Works out starting places on a closed race line and returns them as the text the meta-game's
// serialiser writes. Both public functions place each entrant by a distance back from the start
// line, using AlongLine for position and heading, and collect the entrants in this minimal game,
// which loads no races.
class TimetrialGame : public mgMetaGame {
 public:
  int32_t GetType() const override { return GameType_TimeTrial; }
  void LoadRaces() override {}
};

// The point of the race line d metres round from the start line, and its heading.
void AlongLine(const std::vector<mlVector3D>& line, float length, float d, mlVector3D* at, mlQuaternion* heading) {
  const int n = int(line.size());
  // fmod keeps the sign, so a negative d is lifted by one lap: -10 on a 1000 m lap becomes 990.
  d = std::fmod(d, length);
  if (d < 0.0f) d += length;
  // Treats the points as evenly spaced over the lap: with 100 points and 1000 m, d = 255 gives u =
  // 25.5, halfway from point 25 to 26.
  const float u = d / length * float(n);
  const int i = int(std::floor(u)) % n;
  // The line is closed, so the last point leads back to the first.
  const int j = (i + 1) % n;
  const float f = u - std::floor(u);
  *at = line[size_t(i)] + (line[size_t(j)] - line[size_t(i)]) * f;
  const mlVector3D t = line[size_t(j)] - line[size_t(i)];
  *heading = mlQuaternion(mlAxis_Z, std::atan2(t.y, t.x));
}

}  // namespace

std::string z8TimetrialStartBytes(const std::vector<mlVector3D>& raceLine, float lapLength) {
  // Written as a negated test so that a NaN length is refused too.
  if (raceLine.size() < 2 || !(lapLength > 0.0f)) return std::string();
  TimetrialGame game;
  const float before[2] = {300.0f, 330.0f};  // the player, then the ghost
  for (int k = 0; k < 2; ++k) {
    mgEntrant e;
    e.SetType(k == 0 ? reEntrant::Type_Player : reEntrant::Type_Ghost);
    mlVector3D at;
    mlQuaternion heading;
    // On a 1000 m lap the player stands at 700 m and the ghost at 670 m.
    AlongLine(raceLine, lapLength, lapLength - before[k], &at, &heading);
    e.SetPlacementType(mgEntrant::PlacementType_Custom);
    e.SetPosition(at);
    e.SetOrientation(heading);
    e.SetSpeed(40.0f);
    game.AddEntrant(e);
  }
  bqTextStringOutputStream out;
  {
    // The serialiser's own block ends its life before the text is taken.
    bqSerialiser s(out);
    game.SerialiseEntrantCustomPlacements(s);
  }
  return out.Text();
}

std::string z8RollingStartBytes(const std::vector<mlVector3D>& raceLine, float lapLength, int count) {
  if (raceLine.size() < 2 || !(lapLength > 0.0f) || count < 1) return std::string();
  TimetrialGame game;
  game.SetEntrantLimit(count);
  for (int k = 0; k < count; ++k) {
    mgEntrant e;
    e.SetType(k == 0 ? reEntrant::Type_Player : reEntrant::Type_AI);
    mlVector3D at;
    mlQuaternion heading;
    // Two abreast: the inside car of a row a little ahead, like a formation
    // lap closing up before the line.
    const float back = c_rollingFirstRow + float(k / 2) * c_rollingRowGap + float(k % 2) * 0.5f * c_rollingRowGap;
    // For k = 3, back is the first row's distance plus 1.5 row gaps.
    AlongLine(raceLine, lapLength, lapLength - back, &at, &heading);
    mlVector3D ahead;
    mlQuaternion unused;
    AlongLine(raceLine, lapLength, lapLength - back + 1.0f, &ahead, &unused);
    const mlVector3D t = ahead - at;
    const float len = std::sqrt(t.x * t.x + t.y * t.y);
    // The offset runs along the line's left normal, so even entrants stand left and odd ones
    // right.
    const float side = (k % 2 == 0 ? 1.0f : -1.0f) * c_rollingHalfWidth;
    if (len > 0.0f) at = at + mlVector3D(-t.y / len * side, t.x / len * side, 0.0f);
    e.SetPlacementType(mgEntrant::PlacementType_Custom);
    e.SetPosition(at);
    e.SetOrientation(heading);
    e.SetSpeed(c_rollingSpeed);
    game.AddEntrant(e);
  }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    game.SerialiseEntrantCustomPlacements(s);
  }
  return out.Text();
}
