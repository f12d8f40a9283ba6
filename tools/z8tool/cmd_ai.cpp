// z8tool ai-build, ai-dump and ai-tuning: a track's AI data (race line, pit
// branch, road widths, telemetry) and car places made from its circuit
// description and checked; what the game loads of them; the AI's tuning
// files. And the build-data step that puts every circuit's AI data on the
// disc.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ai/RE_AiDriverTraits.h"
#include "ai/RE_AiStateSpace.h"
#include "ai/RE_AiTrackData.h"
#include "ai/RE_AiUtility.h"
#include "ai/RE_CarPositioner.h"
#include "ai/RE_HermiteCurve.h"
#include "ai/RE_RacelineDatabase.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_PlatformSupport.h"
#include "game/RE_GlobalSettings.h"
#include "platform/ee/ee_kernel.h"
#include "platform/host/pf_options.h"
#include "race/RE_TrackSector.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/circuit/CI_CircuitCollision.h"
#include "tools/circuit/CI_CircuitLine.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8_sectors.h"
#include "tools/z8tool/z8_timetrial_start.h"
#include "tools/z8tool/z8tool.h"

namespace {

const int c_gridPlaces = 22;
const int c_teams = 12;
// Three places for each of the 12 teams: numbers 0 to 23 are the pairs of bay places and 24 to 35
// the second garages. A change to c_teams needs this count and the fixed 24 in the pit loops of
// Generate changed with it.
const int c_pitPlaces = 36;
// Every this many slow-line nodes an edge joins the racing line this many
// nodes ahead.
const int c_aiSlowLineJoinEvery = 4;
// Slow-line node 0 joins racing node 2, node 4 joins node 6 and so on. The target index is taken
// modulo the node count, so a join near the end of the lap may land past the start line.
const int c_aiSlowLineJoinAhead = 2;
// Each edge is tested at 17 points, t = 0, 0.0625 and so on to 1, with both end nodes included.
const int c_edgeSamples = 16;

typedef ciAlong Along;

Along AtDistance(const std::vector<ciSample>& samples, float length, bool closed, float d) {
  return ciAlongAt(samples, length, closed, d);
}

// A point at a plan offset to the left of a place, on its banked road.
mlVector3D OnRoad(const Along& a, float offset) {
  mlVector3D p = a.position + a.left * offset;
  // A positive bank lowers the left side and raises the right. With a bank of 10 degrees, a point
  // 5 m to the left drops by 5 * tan(10°), about 0.88 m, and one 5 m to the right rises by as
  // much.
  if (a.bank != 0.0f) p.z -= offset * std::tan(a.bank * 3.14159265358979f / 180.0f);
  return p;
}

mlQuaternion Heading(const mlVector3D& tangent) {
  // Only the plan direction counts: the tangent's z is dropped, so a car placed on a slope is
  // turned about the vertical axis but not pitched.
  return mlQuaternion(mlAxis_Z, std::atan2(tangent.y, tangent.x));
}

// ---------------------------------------------------------------------------
// The generator.

struct Generated {
  std::string name;       // the AI data's file name
  std::string directory;  // the track's folder
  std::unique_ptr<reAiTrackData> data;
  std::unique_ptr<reTrackSectorManager> sectors;
  reCarPositioner grid, pit, parade;
  // One list per sector, holding the numbers of the race-line graph's nodes in it. Generate fills
  // it last, to check that no sector holds more than a partition can take.
  std::vector<std::vector<int>> partitions;
  std::vector<mlVector3D> raceLine;  // node 0 on the start line
  float lapLength = 0.0f;
};

std::string AiUpper(const std::string& s) {
  std::string u = s;
  // The cast matters: toupper is undefined for a negative value, which a plain char above 127 can
  // be.
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Makes the whole of g from a circuit, then checks it. *error must be empty on entry, because the
// later checks use its emptiness both to decide whether to go on and to decide the result. On
// false, g may be partly filled and must not be written out.
bool Generate(const ciCircuit& circuit, Generated* g, std::string* error) {
  std::map<std::string, float> p;
  if (!ciAiParameters(circuit, &p, error)) return false;
  if (circuit.m_pitPoints.size() < 2) {
    *error = "the circuit has no pit lane";
    return false;
  }
  // The folder keeps the circuit's name as written, while the data file's name is the circuit's
  // own AI name or, if that is empty, the circuit's name in capitals.
  g->name = circuit.m_aiName.empty() ? AiUpper(circuit.m_name) : circuit.m_aiName;
  g->directory = circuit.m_name;

  float length = 0.0f;
  // Distances along these samples count from the start line, so the grid can later be placed by
  // negative distances on the closed lap.
  const std::vector<ciSample> centre = ciCentreFromStart(circuit, &length);
  // The race's own sectors of the circuit: the race line is partitioned
  // by them and the telemetry measured along them.
  g->sectors.reset(new reTrackSectorManager());
  if (!z8MakeTrackSectors(circuit, g->sectors.get(), error)) return false;

  ciRaceLine line;
  if (!ciMakeRaceLine(centre, length, p, &line, error)) return false;
  const int n = line.Count();
  const std::vector<float>& offset = line.offset;
  const std::vector<mlVector3D>& racing = line.point;
  g->raceLine = racing;
  g->lapLength = length;
  const std::vector<float>& speed = line.speed;

  // Pit lane: nodes along its polyline, branching off the racing line
  // pitlead metres before its first point and joining it as far after its last.
  const std::vector<ciSample> pitSamples = circuit.SamplePitLane();
  const float pitLength = pitSamples.back().distance;
  const float inset = p["pitinset"];
  // Written as negated comparisons so that a NaN inset is refused too. What is left between the
  // two insets must be longer than one node spacing.
  if (!(inset >= 0.0f) || !(pitLength - 2.0f * inset > p["nodespacing"])) {
    *error = "the pit lane is too short for its inset";
    return false;
  }
  // k is the number of pit edges, so there are k + 1 pit nodes. A 300 m lane with an inset of 10
  // and a spacing of 20 leaves 280 m, giving k = 14 and 15 nodes. The floor of 2 covers a lane
  // barely longer than one spacing, which would round to a single edge.
  const int k = std::max(2, int(std::lround((pitLength - 2.0f * inset) / p["nodespacing"])));
  std::vector<Along> pitBase;
  for (int i = 0; i <= k; ++i)
    pitBase.push_back(AtDistance(pitSamples, pitLength, false, inset + (pitLength - 2.0f * inset) * float(i) / float(k)));
  // Lane distances and lap distances have different origins, so the ends of the lane are measured
  // again around the track before they are used to choose racing nodes.
  const float pitStart = g->sectors->GetDistanceAroundTrack(pitBase.front().position);
  const float pitEnd = g->sectors->GetDistanceAroundTrack(pitBase.back().position);
  // Turns a lap distance into the racing node at or before it, taking the nodes as evenly spread.
  // On a 5000 m lap of 500 nodes, -25 wraps to 4975 and gives node 497. The last modulo catches a
  // tiny negative distance that rounds up to the full length and would otherwise give node n.
  auto nodeAt = [&](float d) {
    d = std::fmod(d, length);
    if (d < 0.0f) d += length;
    return int(std::floor(d / length * float(n))) % n;
  };
  // The branch is rounded back and the merge forward, so neither link is squeezed shorter than the
  // lead by the rounding. With nodes 10 m apart, a lane from 200 to 500 and a lead of 35, the
  // branch is node 16 and the merge node 54.
  const int branch = nodeAt(pitStart - p["pitlead"]);
  const int merge = (nodeAt(pitEnd + p["pitlead"]) + 1) % n;


  reAiTrackData* data = new reAiTrackData();
  // Handed over at once, so the early returns below do not leak it.
  g->data.reset(data);
  // Node numbers follow the order of adding, and the code below relies on it: 0 to n - 1 are the
  // racing line, n to n + k the pit lane, then n nodes for the left edge and n for the right. The
  // keys are 0, 1 and 2 for racing, pit and slow lines.
  reHermiteCurveGraph* graph = data->GetRaceline();
  // Each tangent is half the vector from the node before to the node after, which keeps the curve
  // smooth through the node. The indices wrap, so the line is as smooth over the start line as
  // elsewhere.
  for (int j = 0; j < n; ++j)
    graph->AddNode(new reHermiteCurveGraphNode(racing[size_t(j)], (racing[size_t((j + 1) % n)] - racing[size_t((j + n - 1) % n)]) * 0.5f, 0));
  std::vector<mlVector3D> pit;
  for (const Along& a : pitBase) pit.push_back(a.position);
  for (int i = 0; i <= k; ++i) {
    // The first and last pit nodes take the branch and merge nodes as their outer neighbours, so
    // their tangents already lean towards the racing line and the links bend in and out of the
    // lane.
    const mlVector3D before = i == 0 ? racing[size_t(branch)] : pit[size_t(i - 1)];
    const mlVector3D after = i == k ? racing[size_t(merge)] : pit[size_t(i + 1)];
    graph->AddNode(new reHermiteCurveGraphNode(pit[size_t(i)], (after - before) * 0.5f, 1));
  }
  // The racing line is closed into a ring, while the pit lane stays an open chain tied to it at
  // the branch and the merge. The links wait until both sets of nodes exist, as GetNode needs them
  // by number.
  for (int j = 0; j < n; ++j) graph->GetNode(j)->MakeAdjacentTo(graph->GetNode((j + 1) % n));
  graph->GetNode(branch)->MakeAdjacentTo(graph->GetNode(n));
  for (int i = 0; i < k; ++i) graph->GetNode(n + i)->MakeAdjacentTo(graph->GetNode(n + i + 1));
  graph->GetNode(n + k)->MakeAdjacentTo(graph->GetNode(merge));
  // Slow lines (key 2) along both edges of the road less the margin: with the
  // racing line they span the road, so a driver has a line across it to pass
  // or make room on.
  for (float side : {1.0f, -1.0f}) {
    // The number the first node of this edge will get, n + k + 1 for the left edge and n more for
    // the right. It must be read before the nodes are added.
    const int first = graph->GetNumberOfNodes();
    // The points are gathered before any node is made, because a node's tangent needs the point
    // after it as well as the one before.
    std::vector<mlVector3D> edge;
    for (int j = 0; j < n; ++j) {
      const ciAlong& a = line.base[size_t(j)];
      // On a 12 m road with a margin of 1 the two lines run 5 m to the left and 5 m to the right
      // of the centre line, following the bank.
      edge.push_back(OnRoad(a, side * (a.width * 0.5f - p["margin"])));
    }
    for (int j = 0; j < n; ++j)
      graph->AddNode(new reHermiteCurveGraphNode(edge[size_t(j)], (edge[size_t((j + 1) % n)] - edge[size_t((j + n - 1) % n)]) * 0.5f, 2));
    for (int j = 0; j < n; ++j) graph->GetNode(first + j)->MakeAdjacentTo(graph->GetNode(first + (j + 1) % n));
    // Ways back onto the racing line: a driver put on a slow line (after a
    // recovery, or while it made room) would otherwise never reach the pit
    // branch, which leaves the racing line only.
    for (int j = 0; j < n; j += c_aiSlowLineJoinEvery)
      graph->GetNode(first + j)->MakeAdjacentTo(graph->GetNode((j + c_aiSlowLineJoinAhead) % n));
  }

  // Road widths at the racing nodes.
  reAiRoadWidthData* widths = data->GetRoadWidths();
  for (int j = 0; j < n; ++j) {
    const mlVector3D& t = graph->GetNode(j)->m_tangent;
    const float halfRoad = line.base[size_t(j)].width * 0.5f;
    widths->AddRoadWidthPoint(new reAiRoadWidthDataPoint(racing[size_t(j)], mlVector2D(t.x, t.y),
                                                         halfRoad - offset[size_t(j)], halfRoad + offset[size_t(j)]));
  }
  // The links are plain pointers to neighbouring points, so they are set only after the last point
  // has been added. Both directions wrap round the lap.
  for (int j = 0; j < n; ++j) widths->GetPoints()[size_t(j)]->m_next = widths->GetPoints()[size_t((j + 1) % n)];
  for (int j = 0; j < n; ++j) widths->GetPoints()[size_t((j + 1) % n)]->m_previous = widths->GetPoints()[size_t(j)];

  const float g0 = 9.80665f;
  std::vector<float> pitSpeed(size_t(k + 1));
  // The cornering speed is the root of grip times gravity over curvature: a grip of 1 on a 50 m
  // radius (curvature 0.02) gives about 22 m/s. A straight has no curvature and takes the top
  // speed instead of dividing by zero. The lowest of this, the top speed and the pit limit is
  // kept.
  for (int i = 0; i <= k; ++i) {
    const mlVector3D before = i == 0 ? racing[size_t(branch)] : pit[size_t(i - 1)];
    const mlVector3D after = i == k ? racing[size_t(merge)] : pit[size_t(i + 1)];
    const float c = ciCurvature(before, pit[size_t(i)], after);
    const float corner = c > 0.0f ? std::sqrt(p["grip"] * g0 / c) : p["topspeed"];
    pitSpeed[size_t(i)] = std::fmin(p["pitlimit"], std::fmin(p["topspeed"], corner));
  }

  // Telemetry: the racing line's points, then the pit lane's, joined in
  // driving order; the branch point's racing successor comes first.
  reAiTelemetryData* telemetry = data->GetTelemetry();
  // Telemetry points are added in the graph's order, racing line first and then the pit lane, so
  // point i stands at node i. The slow lines get no points of their own.
  for (int j = 0; j < n; ++j) {
    // Wide enough, from the racing line, to span the whole road and its
    // kerbs on both sides, so a car on any line across it meets the point.
    const float racingQuad =
        2.0f * (line.base[size_t(j)].width * 0.5f + std::fabs(offset[size_t(j)]) + circuit.m_kerb.width);
    const mlVector3D& t = graph->GetNode(j)->m_tangent;
    reAiTelemetryPoint* tp = new reAiTelemetryPoint(racing[size_t(j)], mlVector2D(t.x, t.y), speed[size_t(j)],
                                                    racingQuad, reAiTelemetryPoint::QuadType_SpeedDifference);
    tp->m_triggerSphere = reAiSphere(racing[size_t(j)], racingQuad * 0.5f);
    telemetry->AddTelemetryPoint(tp);
  }
  // Pit points span the pit lane alone and carry the speeds worked out above, which never exceed
  // the pit limit.
  for (int i = 0; i <= k; ++i) {
    const mlVector3D& t = graph->GetNode(n + i)->m_tangent;
    reAiTelemetryPoint* tp = new reAiTelemetryPoint(pit[size_t(i)], mlVector2D(t.x, t.y), pitSpeed[size_t(i)],
                                                    circuit.m_pit.width, reAiTelemetryPoint::QuadType_ConstantLength);
    tp->m_triggerSphere = reAiSphere(pit[size_t(i)], circuit.m_pit.width * 0.5f);
    telemetry->AddTelemetryPoint(tp);
  }
  std::deque<reAiTelemetryPoint*>& tps = telemetry->GetPoints();
  // Because points and nodes share their numbers, the same branch and merge indices join the
  // telemetry as joined the graph.
  for (int j = 0; j < n; ++j) tps[size_t(j)]->JoinWith(tps[size_t((j + 1) % n)]);
  tps[size_t(branch)]->JoinWith(tps[size_t(n)]);
  for (int i = 0; i < k; ++i) tps[size_t(n + i)]->JoinWith(tps[size_t(n + i + 1)]);
  tps[size_t(n + k)]->JoinWith(tps[size_t(merge)]);

  // Runs once the graph, widths and telemetry are complete, and before the checks below read the
  // segment keys and the pit entry and exit.
  data->ProcessData();  // over the sectors just made, the current ones

  // Places: the grid and the parade formation behind the start line, two
  // staggered columns, pole first; the teams' pit bays along the pit lane.
  const float height = p["placeheight"];
  // Fills 22 places going back from the start line. With gridfirst 8, gridspacing 8 and no extra
  // distance back, places 0, 1 and 2 stand 8, 16 and 24 m behind it. Even places are offset by
  // plus gridstagger along the left vector and odd ones by minus, on the banked road and raised by
  // the place height.
  auto column = [&](reCarPositioner* positioner, float back) {
    positioner->SetCount(c_gridPlaces);
    for (int i = 0; i < c_gridPlaces; ++i) {
      const Along a = AtDistance(centre, length, true, -(back + p["gridfirst"] + p["gridspacing"] * float(i)));
      const float side = i % 2 == 0 ? p["gridstagger"] : -p["gridstagger"];
      positioner->SetPosition(i, OnRoad(a, side) + mlVector3D(0.0f, 0.0f, height), Heading(a.tangent));
    }
  };
  g->grid.SetComment("Grid places behind the start line, pole first");
  column(&g->grid, 0.0f);
  g->parade.SetComment("Parade-lap places behind the grid");
  // The same formation moved back by paradeback, so the parade places keep the grid's order and
  // spacing.
  column(&g->parade, p["paradeback"]);
  g->pit.SetComment("Pit places: 2t and 2t+1 in team t's bay, t+24 its second garage");
  g->pit.SetCount(c_pitPlaces);
  // A circuit without garages is allowed and gets evenly spaced bays below. One that has some, but
  // fewer than the teams, is refused, as a team would be left without a place.
  const std::vector<ciGarage> garages = circuit.Garages();
  if (!garages.empty()) {
    // Each team's bay on the lane's garage half in front of its garage, the
    // garage place inside it.
    if (int(garages.size()) < c_teams) {
      *error = "the pit lane has " + std::to_string(garages.size()) + " garages for " + std::to_string(c_teams) + " teams";
      return false;
    }
    // The sign, along the lane's left vector, of the side away from the track, where the garages
    // stand. The two offsets below use it: in a lane 12 m wide with garages 10 m deep, the bay
    // lies 3 m and the garage place 11 m from the lane's centre line.
    const float far = -circuit.PitTrackSide();
    const float toBay = far * circuit.m_pit.width * 0.25f;
    const float inside = far * (circuit.m_pit.width * 0.5f + circuit.m_garages.depth * 0.5f);
    const mlVector3D up(0.0f, 0.0f, height);
    for (int t = 0; t < c_teams; ++t) {
      const ciGarage& garage = garages[size_t(t)];
      // The team's two cars stand at three quarters and one quarter of the garage's stretch of
      // lane. A garage from 100 to 108 puts place 2t at 106, place 2t + 1 at 102 and the garage
      // place at 104.
      const float mid = 0.5f * (garage.from + garage.to), quarter = 0.25f * (garage.to - garage.from);
      const Along front = AtDistance(pitSamples, pitLength, false, mid + quarter);
      const Along back = AtDistance(pitSamples, pitLength, false, mid - quarter);
      const Along centreOf = AtDistance(pitSamples, pitLength, false, mid);
      g->pit.SetPosition(2 * t, front.position + front.left * toBay + up, Heading(front.tangent));
      g->pit.SetPosition(2 * t + 1, back.position + back.left * toBay + up, Heading(back.tangent));
      g->pit.SetPosition(t + 24, centreOf.position + centreOf.left * inside + up, Heading(centreOf.tangent));
    }
  } else {
    // Centres the row of bays in the lane. A 300 m lane with a spacing of 20 needs 240 m for the
    // 12 teams, which leaves 30 m at each end and puts the first bay at 40 and the last at 260.
    const float firstBay = (pitLength - p["bayspacing"] * float(c_teams)) * 0.5f + p["bayspacing"] * 0.5f;
    // With no garages to show the side, the bays are put to the left of the lane. In a lane 10 m
    // wide they stand 2.5 m from its centre line and the garage place, at 1.6 times that, 4 m from
    // it, still within the lane's half width.
    const float toGarage = circuit.m_pit.width * 0.25f;
    for (int t = 0; t < c_teams; ++t) {
      const float d = firstBay + p["bayspacing"] * float(t);
      const Along front = AtDistance(pitSamples, pitLength, false, d);
      const Along back = AtDistance(pitSamples, pitLength, false, d - p["bayspacing"] * 0.5f);
      const mlVector3D up(0.0f, 0.0f, height);
      g->pit.SetPosition(2 * t, front.position + front.left * toGarage + up, Heading(front.tangent));
      g->pit.SetPosition(2 * t + 1, back.position + back.left * toGarage + up, Heading(back.tangent));
      g->pit.SetPosition(t + 24, front.position + front.left * (toGarage * 1.6f) + up, Heading(front.tangent));
    }
    // The value tested is the margin left at each end of the lane. Below zero the row of bays is
    // longer than the lane itself.
    if (firstBay - p["bayspacing"] * 0.5f < 0.0f) {
      *error = "the pit lane is too short for the teams' bays";
      return false;
    }
  }

  // The checks. The road and the pit lane are where the circuit's collision
  // scene puts their surfaces.
  plCollisionScene::Shutdown();
  // The collision scene is shared by the whole program, so a scene left from earlier is dropped
  // first and this one is shut down again on each way out from here.
  plCollisionScene::Startup();
  if (!ciBuildCollisionScene(circuit, error)) {
    plCollisionScene::Shutdown();
    return false;
  }
  // Walks each edge of the graph, slow lines and joins included, and not just the nodes: a curve
  // between two good nodes can still cut across the grass. It stops at the first bad point.
  for (int a = 0; a < graph->GetNumberOfNodes() && error->empty(); ++a) {
    for (reHermiteCurveGraphNode* b : graph->GetNode(a)->GetAdjacencyList()) {
      for (int s = 0; s <= c_edgeSamples; ++s) {
        const float t = float(s) / float(c_edgeSamples);
        const mlVector3D q = reHermiteCurveCalculator::CalculatePoint(graph->GetNode(a), b, t);
        // A point exactly on the shared edge of two ground pieces may be in
        // neither (float rounding): a millimetre over settles it.
        int kind = 0;
        for (float nudge : {0.0f, 0.001f, -0.001f}) {
          plHeightMapResult r;
          plCollisionScene::GetHeightMapData(r, mlVector3D(q.x + nudge, q.y + nudge, q.z + 1000.0f), 0);
          kind = r.m_surfaceType;
          if (kind == ciSurfaceBits("Road") || kind == ciSurfaceBits("Ripple") || kind == ciSurfaceBits("Pit")) break;
        }
        // Road, ripple and pit are the accepted surfaces. If none of the three tries found one,
        // the edge and the point are reported.
        if (kind == ciSurfaceBits("Road") || kind == ciSurfaceBits("Ripple") || kind == ciSurfaceBits("Pit")) continue;
        char why[200];
        std::snprintf(why, sizeof why, "edge %d->%d at t %.4g (%.3f %.3f) lies outside the road and the pit lane", a,
                      graph->GetIndexNumber(b), double(t), double(q.x), double(q.y));
        *error = why;
        break;
      }
      // The break above leaves the sampling loop only. This one leaves the node's edges, and the
      // outer loop ends by its own test of *error, so the first message is not overwritten.
      if (!error->empty()) break;
    }
  }
  // Every bay on the pit lane's surface in front of its garage, every garage
  // place inside its garage.
  for (size_t t = 0; t < garages.size() && t < size_t(c_teams) && error->empty(); ++t) {
    const ciGarage& gar = garages[t];
    // The garage's own axes: along its front, and from the front to the back. They are used in
    // plan only, so the heights of the corners do not matter.
    const mlVector3D along = gar.front[1] - gar.front[0], depth = gar.back[0] - gar.front[0];
    const float alongSq = along.x * along.x + along.y * along.y, depthSq = depth.x * depth.x + depth.y * depth.y;
    const int places[3] = {int(2 * t), int(2 * t + 1), int(t + 24)};
    // This k counts the team's three places, two in the bay and then the garage place, and hides
    // the k of the pit nodes.
    for (int k = 0; k < 3; ++k) {
      const mlVector3D q = g->pit.GetPosition(places[k]);
      const mlVector3D w = q - gar.front[0];
      // Both are fractions of the garage's size. A place 6 m along an 8 m front has u = 48 / 64 =
      // 0.75. v is below zero in front of the garage and between 0 and 1 inside it, so the bay
      // places must fail that test and the garage place must pass it.
      const float u = (w.x * along.x + w.y * along.y) / alongSq, v = (w.x * depth.x + w.y * depth.y) / depthSq;
      plHeightMapResult r;
      plCollisionScene::GetHeightMapData(r, mlVector3D(q.x, q.y, q.z + 1000.0f), 0);
      const bool inGarage = v > 0.0f && v < 1.0f;
      if (u <= 0.0f || u >= 1.0f || inGarage != (k == 2) || r.m_surfaceType != ciSurfaceBits(circuit.m_pit.surface))
        *error = "pit place " + std::to_string(places[k]) + " lies " + (k == 2 ? "outside" : "away from the front of") +
                 " team " + std::to_string(t) + "'s garage";
    }
  }
  plCollisionScene::Shutdown();
  if (!error->empty()) return false;
  for (size_t i = 0; i < tps.size(); ++i) {
    // The first n points must have been given the racing line's key and the others the pit lane's.
    // A mismatch means a point was matched to the wrong line.
    const int want = int(i) < n ? 0 : 1;
    if (tps[i]->m_segmentKey != want) {
      *error = "telemetry point " + std::to_string(i) + " takes key " + std::to_string(tps[i]->m_segmentKey) +
               ", not its line's " + std::to_string(want);
      return false;
    }
  }
  const reHermiteCurveGraphIndex& entry = data->GetPitEntry();
  const reHermiteCurveGraphIndex& exit = data->GetPitExit();
  // A null m_from stands for no edge found and is tested first, before the keys are read through
  // it.
  if (!entry.m_from || entry.m_from->GetKey() != 0 || entry.m_to->GetKey() != 1) {
    *error = "the pit-branch search finds no edge from the racing line into the pit lane";
    return false;
  }
  if (!exit.m_from || exit.m_from->GetKey() != 1 || exit.m_to->GetKey() != 0) {
    *error = "the pit-branch search finds no edge from the pit lane back to the racing line";
    return false;
  }
  reAiDataPartitionManager::CollectPartitions(*graph, *g->sectors, &g->partitions);
  for (size_t s = 0; s < g->partitions.size(); ++s)
    if (g->partitions[s].size() > size_t(reAiDataPartition::c_maxNodes)) {
      *error = "sector " + std::to_string(s) + " holds " + std::to_string(g->partitions[s].size()) +
               " race-line nodes, more than " + std::to_string(reAiDataPartition::c_maxNodes);
      return false;
    }
  return true;
}



// Serialises the data as text or as binary. The serialiser lives in an inner scope so that it is
// gone before the stream's contents are taken, and whatever it does at its end is in the result.
std::string TrackBytes(reAiTrackData* data, bool text) {
  if (text) {
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      data->Serialise(s);
    }
    return out.Text();
  }
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    data->Serialise(s);
  }
  return out.Bytes();
}

std::string PositionerBytes(reCarPositioner* positioner) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    positioner->Serialise(s);
  }
  return out.Text();
}

// Makes each parent folder in turn: for "out/Tracks/x" first "out", then "out/Tracks", then the
// whole path. Failures of mkdir are ignored, since a folder that is already there fails too. The
// stat at the end decides. The search starts at 1 so that a leading slash does not give an empty
// name.
bool MakeAiFolders(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    mkdir(path.substr(0, at).c_str(), 0777);
  mkdir(path.c_str(), 0777);
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool GenerateFrom(const char* tool, const std::string& path, Generated* g) {
  ciCircuit circuit;
  std::string error;
  if (!circuit.Load(path, &error)) {
    std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
    return false;
  }
  if (!Generate(circuit, g, &error)) {
    std::fprintf(stderr, "%s: %s: %s\n", tool, path.c_str(), error.c_str());
    return false;
  }
  return true;
}

int AiBuild(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--keys") == 0) {
    for (int k = 0; k < c_ciAiParameterCount; ++k)
      std::printf("ai %-12s %-6g %s\n", c_ciAiParameters[k].key, double(c_ciAiParameters[k].value),
                  c_ciAiParameters[k].meaning);
    return 0;
  }
  std::vector<std::string> rest;
  std::string name;
  bool text = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--text") == 0) {
      text = true;
    } else if (std::strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
      name = argv[++i];
    } else if (argv[i][0] == '-') {
      return z8ToolUsage("ai-build");
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (rest.size() != 2) return z8ToolUsage("ai-build");
  Generated g;
  if (!GenerateFrom("ai-build", rest[0], &g)) return 1;
  // Changes the AI file's name only; the car places still go to the folder named after the
  // circuit.
  if (!name.empty()) g.name = name;
  const std::string dir = rest[1];
  // The AI file goes under "tracks" and the places under "Tracks". On a host that tells case apart
  // these are two folders, so both are made.
  const std::string places = dir + "/Tracks/" + g.directory;
  if (!MakeAiFolders(dir + "/tracks") || !MakeAiFolders(places)) {
    std::fprintf(stderr, "ai-build: cannot make folders under %s\n", dir.c_str());
    return 1;
  }
  const std::string track = dir + "/tracks/" + g.name + (text ? ".AI" : ".AIB");
  // The writes stop at the first that fails, and files written before it stay on the disk.
  if (!z8WriteHostFile(track.c_str(), TrackBytes(g.data.get(), text)) ||
      !z8WriteHostFile((places + "/GridPosn.tcp").c_str(), PositionerBytes(&g.grid)) ||
      !z8WriteHostFile((places + "/PitPosn.tcp").c_str(), PositionerBytes(&g.pit)) ||
      !z8WriteHostFile((places + "/ParadePos.tcp").c_str(), PositionerBytes(&g.parade))) {
    std::fprintf(stderr, "ai-build: cannot write under %s\n", dir.c_str());
    return 1;
  }
  std::printf("ai-build: %s: %d nodes, %zu telemetry points, %zu sectors\n", track.c_str(),
              g.data->GetRaceline()->GetNumberOfNodes(), g.data->GetTelemetry()->GetPoints().size(),
              g.partitions.size());
  return 0;
}

// ---------------------------------------------------------------------------
// What the game loads.

// The disc (the data root) as the game reads it; only data is read, so the
// I/O processor is not started.
bqZipArchive* OpenAiDisc() {
  eeFieldClockStartup();
  // The caller owns the archive and deletes it after the last read.
  return z8OpenDataDisc();
}

// A driver state allowing the listed keys.
class KeyState : public reAiDriverStateBase {
 public:
  explicit KeyState(const std::vector<int>& keys) : reAiDriverStateBase(nullptr, nullptr), m_keys(keys) {}
  // Compares with each listed key in turn; an empty list allows no key at all.
  bool IsAnAllowedGraphKey(int key) const override {
    for (int k : m_keys)
      if (k == key) return true;
    return false;
  }

 private:
  std::vector<int> m_keys;
};

std::string Index(const reHermiteCurveGraph* graph, const reHermiteCurveGraphIndex& i) {
  char b[96];
  std::snprintf(b, sizeof b, "t %.6g from %d to %d", double(i.m_t), graph->GetIndexNumber(i.m_from),
                graph->GetIndexNumber(i.m_to));
  return b;
}

void DumpPositioner(const char* what, const std::string& file) {
  reCarPositioner positioner;
  bqTextFileInputStream stream(file.c_str());
  const char* source = "file";
  if (stream.Good()) {
    bqSerialiser s(stream);
    positioner.Serialise(s);
  } else {
    // A missing file is not an error here: the positioner's defaults are dumped and marked as
    // such. The count is 22 whichever file is missing, the pit's included.
    positioner.UseDefaults(22);
    source = "defaults";
  }
  std::printf("%s %s: %d places (%s) \"%s\"\n", what, file.c_str(), positioner.GetCount(), source,
              positioner.GetComment().c_str());
  for (int i = 0; i < positioner.GetCount(); ++i) {
    const mlVector3D p = positioner.GetPosition(i);
    const mlQuaternion q = positioner.GetOrientation(i);
    std::printf("  %s %d position %.3f %.3f %.3f orientation %.6f %.6f %.6f %.6f\n", what, i, double(p.x),
                double(p.y), double(p.z), double(q.w), double(q.x), double(q.y), double(q.z));
  }
}

bool ParseAiFloat(const char* s, float* v) {
  char* end = nullptr;
  const double d = std::strtod(s, &end);
  // Refuses an empty word, trailing characters, infinities and NaN, and leaves *v as it was.
  if (end == s || *end || !std::isfinite(d)) return false;
  *v = float(d);
  return true;
}

int AiDump(int argc, char** argv) {
  // The host option parser expects a program name first. Options not known here are collected
  // behind it and parsed together after the loop.
  std::vector<char*> hostArgs(1, argv[0]);
  std::string circuitPath, write;
  bool nearest = false;
  float point[3] = {0, 0, 0};
  int resolution = 3;
  std::vector<int> keys;
  bool keyed = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--circuit" && i + 1 < argc) {
      circuitPath = argv[++i];
    } else if (a == "--write" && i + 1 < argc) {
      write = argv[++i];
    } else if (a == "--nearest" && i + 3 < argc) {
      nearest = true;
      for (int k = 0; k < 3; ++k)
        if (!ParseAiFloat(argv[++i], &point[k])) return z8ToolUsage("ai-dump");
    } else if (a == "--resolution" && i + 1 < argc) {
      char* end = nullptr;
      const long r = std::strtol(argv[++i], &end, 10);
      // An empty word needs no test of its own, since it parses as 0 and falls below the range.
      if (*end || r < 1 || r > 10000) return z8ToolUsage("ai-dump");
      resolution = int(r);
    } else if (a == "--keys" && i + 1 < argc) {
      keyed = true;
      const std::string list = argv[++i];
      size_t from = 0;
      // The bound includes the end of the list, so an empty last word is seen and refused: "0,2"
      // gives keys 0 and 2, but "0,2," is a usage error.
      while (from <= list.size()) {
        size_t comma = list.find(',', from);
        if (comma == std::string::npos) comma = list.size();
        char* end = nullptr;
        const std::string word = list.substr(from, comma - from);
        const long k = std::strtol(word.c_str(), &end, 10);
        if (word.empty() || *end) return z8ToolUsage("ai-dump");
        keys.push_back(int(k));
        from = comma + 1;
      }
    } else if (a.compare(0, 2, "--") == 0) {
      hostArgs.push_back(argv[i]);
      // The next word is taken as the option's value unless the option holds an "=" or that word
      // starts with a dash. So "--data-root DIR" passes on two words and "--data-root=DIR" one.
      if (a.find('=') == std::string::npos && i + 1 < argc && argv[i + 1][0] != '-') hostArgs.push_back(argv[++i]);
    } else {
      names.push_back(a);
    }
  }
  const char* rest[4];
  int restCount = 0;
  switch (hostOptionsParse(int(hostArgs.size()), hostArgs.data(), rest, 4, &restCount)) {
    case HOST_OPTIONS_HELP: return 0;
    case HOST_OPTIONS_ERROR: return 2;
    case HOST_OPTIONS_OK: break;
  }
  if (restCount != 0 || names.size() != 1) return z8ToolUsage("ai-dump");
  const std::string name = names[0];

  Generated g;
  std::unique_ptr<reTrackSectorManager> sectors;
  if (!circuitPath.empty()) {
    ciCircuit circuit;
    std::string error;
    std::map<std::string, float> p;
    // The AI parameters are read just to refuse a bad description; their values are not used in
    // this command. Nothing is generated either: the circuit supplies the sectors and the folder's
    // name.
    if (!circuit.Load(circuitPath, &error) || !ciAiParameters(circuit, &p, &error)) {
      std::fprintf(stderr, "ai-dump: %s\n", error.c_str());
      return 1;
    }
    sectors.reset(new reTrackSectorManager());
    if (!z8MakeTrackSectors(circuit, sectors.get(), &error)) {
      std::fprintf(stderr, "ai-dump: %s\n", error.c_str());
      return 1;
    }
    g.directory = circuit.m_name;
  }
  bqZipArchive* archive = OpenAiDisc();
  reRacelineDatabase::Startup();
  reRacelineDatabase* database = reRacelineDatabase::GetInstance();
  database->LoadTrackData(zorString(name.c_str()));
  reAiTrackData* data = database->GetTrackData(zorString(name.c_str()));
  reHermiteCurveGraph* graph = data->GetRaceline();

  std::printf("track %s: %d nodes\n", name.c_str(), graph->GetNumberOfNodes());
  for (int i = 0; i < graph->GetNumberOfNodes(); ++i) {
    const reHermiteCurveGraphNode* node = graph->GetNode(i);
    std::printf("  node %d key %d point %.3f %.3f %.3f tangent %.3f %.3f %.3f next", i, node->GetKey(),
                double(node->m_point.x), double(node->m_point.y), double(node->m_point.z), double(node->m_tangent.x),
                double(node->m_tangent.y), double(node->m_tangent.z));
    for (const reHermiteCurveGraphNode* b : node->GetAdjacencyList()) std::printf(" %d", graph->GetIndexNumber(b));
    std::printf("\n");
  }
  std::printf("pit entry %s\n", Index(graph, data->GetPitEntry()).c_str());
  std::printf("pit exit %s\n", Index(graph, data->GetPitExit()).c_str());
  const reAiRoadWidthData* widths = data->GetRoadWidths();
  std::printf("road widths: %zu\n", widths->GetPoints().size());
  for (size_t i = 0; i < widths->GetPoints().size(); ++i) {
    const reAiRoadWidthDataPoint* w = widths->GetPoints()[i];
    std::printf("  width %zu point %.3f %.3f %.3f left %.3f right %.3f next %d\n", i, double(w->m_point.x),
                double(w->m_point.y), double(w->m_point.z), double(w->m_leftWidth), double(w->m_rightWidth),
                widths->GetRoadWidthPointIndex(w->m_next));
  }
  const reAiTelemetryData* telemetry = data->GetTelemetry();
  std::printf("telemetry: %zu\n", telemetry->GetPoints().size());
  for (size_t i = 0; i < telemetry->GetPoints().size(); ++i) {
    const reAiTelemetryPoint* t = telemetry->GetPoints()[i];
    std::printf("  telemetry %zu speed %.3f type %s key %d distance %.3f joins", i, double(t->m_speed),
                t->m_quadType == reAiTelemetryPoint::QuadType_SpeedDifference ? "SpeedDifference" : "ConstantLength",
                t->m_segmentKey, double(t->m_distance));
    for (const reAiTelemetryPoint* j : t->GetJoinedPoints()) std::printf(" %d", telemetry->GetTelemetryPointIndex(j));
    std::printf("\n");
  }
  // Without a circuit the track's name has to serve as the folder's name, which finds the car
  // places only where the two agree.
  const std::string folder = "Tracks/" + (g.directory.empty() ? name : g.directory) + "/";
  DumpPositioner("grid", folder + "GridPosn.tcp");
  DumpPositioner("pit", folder + "PitPosn.tcp");
  DumpPositioner("parade", folder + "ParadePos.tcp");

  std::unique_ptr<reAiDataPartitionManager> partitions;
  if (sectors) {
    partitions.reset(new reAiDataPartitionManager(graph, sectors.get()));
    std::printf("sectors: %d, track length %.3f\n", sectors->SectorCount(), double(sectors->GetTrackLength()));
    for (int s = 0; s < partitions->GetPartitionCount(); ++s) {
      const reAiDataPartition& part = partitions->GetPartition(s);
      std::printf("  sector %d start %.3f fill %d/%d:", s, double(sectors->GetSector(s)->m_totalPriorSectorDistance),
                  part.m_count,
                  reAiDataPartition::c_maxNodes);
      for (int i = 0; i < part.m_count; ++i) std::printf(" %d", part.m_nodes[i]);
      std::printf("\n");
    }
  }
  if (nearest) {
    const mlVector3D at(point[0], point[1], point[2]);
    KeyState state(keys);
    // Without --keys the search gets no driver state at all, which is not the same as a state with
    // an empty list.
    const reAiDriverStateBase* allowed = keyed ? &state : nullptr;
    const reHermiteCurveGraphIndex whole = graph->CalculateSplineTime(at, resolution, allowed);
    const mlVector3D on = graph->CalculatePoint(whole);
    std::printf("nearest %s point %.3f %.3f %.3f\n", Index(graph, whole).c_str(), double(on.x), double(on.y),
                double(on.z));
    if (partitions) {
      const int s = reAiFindSectorIndex(*sectors, at);
      // The same search again, this time through the partition of the point's sector. It prints
      // "(same)" only when the edge and t match the whole graph's answer exactly, so a missing
      // mark shows where the partition leads to another place.
      const reHermiteCurveGraphIndex found = partitions->CalculateSplineTime(sectors->GetSector(s), at, resolution, allowed);
      std::printf("partition sector %d %s%s\n", s, Index(graph, found).c_str(),
                  found.m_from == whole.m_from && found.m_to == whole.m_to && found.m_t == whole.m_t ? " (same)" : "");
    }
  }
  int status = 0;
  if (!write.empty()) {
    // Only a name ending in .AIB, in either case and with something before it, is written as
    // binary; any other name gets text.
    const bool binary = write.size() > 4 && strcasecmp(write.c_str() + write.size() - 4, ".AIB") == 0;
    if (!z8WriteHostFile(write.c_str(), TrackBytes(data, !binary))) {
      std::fprintf(stderr, "ai-dump: cannot write %s\n", write.c_str());
      status = 1;
    }
  }
  // Taken down in reverse order of need: the partitions were built on the graph and the sectors,
  // and the graph belongs to the database. data and graph must not be used after the shutdown.
  partitions.reset();
  sectors.reset();
  reRacelineDatabase::Shutdown();
  delete archive;
  return status;
}

// ---------------------------------------------------------------------------
// Tuning files.

// The text of a file as the game opens it, or empty.
std::string GameText(const zorString& name) {
  bqTextFileInputStream stream(name);
  std::string text;
  if (!stream.Good()) return text;
  // ReadChar gives a negative value at the end. An empty file and a missing one both return empty
  // text, so the callers report both as missing.
  for (int c = stream.ReadChar(); c >= 0; c = stream.ReadChar()) text += char(c);
  return text;
}

// The first word of every line that holds a value (not a block's name or
// brace), in order.
std::vector<std::string> Labels(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    // Moved on before the tests below, so that a skipped line still advances the loop.
    from = end + 1;
    size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos) continue;
    if (line[a] == '~' || line[a] == '{' || line[a] == '}') continue;
    const size_t b = line.find_first_of(" \t\r", a);
    // A line such as "  g_name 3.0" gives "g_name"; a line of one word gives the whole word.
    out.push_back(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
  }
  return out;
}

// Our own tuning over the built-in values: the four keys whose built-in
// value is 0 (the file is their only source), and the steering, slip,
// braking and queuing keys our cars drive RSM's traffic by.
struct AiOwnGlobal {
  const char* name;
  float value;
};
// The names must match those in c_reAiGlobalValues exactly. ApplyOwnGlobals passes over a name
// without a float entry there and reports nothing.
const AiOwnGlobal c_aiOwnGlobals[] = {
    {"g_reAiDriverMinimumDistanceToTarget", 3.0f},
    {"g_reAiDriverInnerProximityQuadLengthMultiplier", 0.4f},
    {"g_reAiDriverLateralQuadLengthSpeedMultiplier", 0.1f},
    {"g_reAiDriverLateralQuadLengthBehindCar", 5.0f},
    {"g_reAiDriverSpeedMultiplerForTargetLine", 0.6f},
    {"g_reAiDriverAngleDifferenceTolerance", 30.0f * c_reAiDegreesToRadians},
    {"g_reAiDriverSlipTolerance", 0.12f},
    {"g_reAiDriverInnerProximityQuadWidth", 2.0f},
    {"g_reAiDriverMinimumTailgatingClearance", 14.0f},
    {"g_reAiDriverTelemetryQuadLengthFromSpeedMultiplier", 3.0f},
    {"g_reAiDriverSpeedDifferenceTolerance", 2.0f},
};

// Writes through the table's pointers into the live global values, so the change holds for the
// rest of the run and is what GlobalsText then serialises.
void ApplyOwnGlobals() {
  for (const AiOwnGlobal& own : c_aiOwnGlobals)
    for (const reAiGlobalValue& g : c_reAiGlobalValues)
      if (std::strcmp(g.name, own.name) == 0 && g.kind == reAiGlobalValue::Kind_Float)
        *static_cast<float*>(g.value) = own.value;
}

std::string GlobalsText() {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    reRacelineDatabase::SerialiseGlobalData(s);
  }
  return out.Text();
}

// Our drivers' traits: a varied, repeatable record for each driver id of
// the world (0-23).
std::string TraitsText(int drivers) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    s.BeginBlock("DriverTraitsDatabase");
    for (int id = 0; id < drivers; ++id) {
      reAiDriverTraits t;
      t.m_driverID = id;
      // Each trait is a base plus a remainder, which fixes its range: here 3 to 10, and driver 5
      // gets 3 + 35 % 8 = 6. The multipliers differ so that the traits do not rise and fall
      // together. Where multiplier and divisor share a factor fewer values occur: the low-speed
      // corner ability is either 5 or 8.
      t.m_aggressiveness = 3 + (id * 7) % 8;
      t.m_wetWeatherSmoothness = 4 + (id * 5) % 7;
      t.m_earlyLateTurnIn = 2 + (id * 3) % 7;
      t.m_earlyLateBraking = 1 + (id * 5) % 9;
      t.m_lowSpeedCornerAbility = 5 + (id * 3) % 6;
      t.m_highSpeedCornerAbility = 5 + (id * 7) % 6;
      t.m_crowdedRoadSmoothness = 4 + (id * 9) % 7;
      t.m_combatClearance = 2 + (id * 4) % 7;
      t.m_pitBias = 1 + id % 3;
      t.m_racePositionExpectation = 1 + id;
      t.m_championshipExpectation = 1 + id;
      t.Serialise(s);
    }
    s.EndBlock();
  }
  return out.Text();
}

int AiTuning(int argc, char** argv) {
  std::vector<char*> hostArgs(1, argv[0]);
  std::string writeGlobals, writeTraits;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--write-globals" && i + 1 < argc) {
      writeGlobals = argv[++i];
    } else if (a == "--write-traits" && i + 1 < argc) {
      writeTraits = argv[++i];
    } else {
      hostArgs.push_back(argv[i]);
    }
  }
  if (!writeGlobals.empty() || !writeTraits.empty()) {
    // Writing needs no disc, so host options are refused in this mode.
    if (hostArgs.size() != 1) return z8ToolUsage("ai-tuning");
    // Back to the built-in values first, so the file holds those plus our own tuning and nothing
    // left from before. The order of these two calls matters.
    reRacelineDatabase::ResetGlobalData();
    ApplyOwnGlobals();
    if (!writeGlobals.empty() && !z8WriteHostFile(writeGlobals.c_str(), GlobalsText())) {
      std::fprintf(stderr, "ai-tuning: cannot write %s\n", writeGlobals.c_str());
      return 1;
    }
    if (!writeTraits.empty() && !z8WriteHostFile(writeTraits.c_str(), TraitsText(24))) {
      std::fprintf(stderr, "ai-tuning: cannot write %s\n", writeTraits.c_str());
      return 1;
    }
    return 0;
  }
  const char* rest[4];
  int restCount = 0;
  switch (hostOptionsParse(int(hostArgs.size()), hostArgs.data(), rest, 4, &restCount)) {
    case HOST_OPTIONS_HELP: return 0;
    case HOST_OPTIONS_ERROR: return 2;
    case HOST_OPTIONS_OK: break;
  }
  if (restCount != 0) return z8ToolUsage("ai-tuning");
  bqZipArchive* archive = OpenAiDisc();
  // The physics folder the shell sets at start-up.
  reGlobalSettings* settings = reGlobalSettings::GetInstance();
  // Set before the two loads below, which take no path of their own.
  settings->m_physicsDirectory = "Teams/Physics/";
  int flagged = 0;

  const zorString globals = settings->m_physicsDirectory + "GLOBALS.AI";
  // The text is read apart from the game's own load, to report whether the file is there and to
  // compare its labels. The values printed come from LoadGlobalData.
  const std::string globalsText = GameText(globals);
  std::printf("%s: %s\n", globals.c_str(), globalsText.empty() ? "missing (built-in values)" : "read");
  reRacelineDatabase::LoadGlobalData();
  for (int k = 0; k < c_reAiGlobalValueCount; ++k) {
    const reAiGlobalValue& v = c_reAiGlobalValues[k];
    if (v.kind == reAiGlobalValue::Kind_Float)
      std::printf("  %s %.9g\n", v.name, double(*static_cast<float*>(v.value)));
    else if (v.kind == reAiGlobalValue::Kind_Int)
      std::printf("  %s %d\n", v.name, int(*static_cast<int32_t*>(v.value)));
    else
      std::printf("  %s %s\n", v.name, *static_cast<bool*>(v.value) ? "true" : "false");
  }
  if (!globalsText.empty()) {
    const std::vector<std::string> labels = Labels(globalsText);
    // Labels are compared by position and the loop runs to the longer of the two lists, so lines
    // that are missing or left over at the end show as "(nothing)". One line dropped in the middle
    // shifts those after it, and each of them is flagged.
    for (size_t k = 0; k < labels.size() || k < size_t(c_reAiGlobalValueCount); ++k) {
      const std::string want = k < size_t(c_reAiGlobalValueCount) ? c_reAiGlobalValues[k].name : "(nothing)";
      const std::string got = k < labels.size() ? labels[k] : "(nothing)";
      if (want != got) {
        std::printf("unexpected label: line %zu of the block reads \"%s\" where %s is taken\n", k + 1, got.c_str(),
                    want.c_str());
        ++flagged;
      }
    }
  }

  const zorString traits = settings->m_physicsDirectory + "TRAITS.AI";
  const std::string traitsText = GameText(traits);
  std::printf("%s: %s\n", traits.c_str(), traitsText.empty() ? "missing (default raw traits)" : "read");
  reAiDriverTraitsDatabase::Startup();
  reAiDriverTraitsDatabase* database = reAiDriverTraitsDatabase::GetInstance();
  database->LoadDatabase();
  for (int id = 0; id < reAiDriverTraitsDatabase::c_slots; ++id) {
    reAiDriverTraits* t = database->GetDriverTrait(id);
    // Skips slots with no record for this driver number.
    if (!t || t->m_driverID != id) continue;
    std::printf("  driver %d:", id);
    for (int f = 1; f < reAiDriverTraits::c_fieldCount; ++f) std::printf(" %s %d", reAiDriverTraits::c_labels[f], *t->Field(f));
    reAiRawDriverTraits raw;
    t->PopulateRawDriverTraits(raw);
    std::printf("\n    raw %.4g %.4g %.4g %.4g %.4g %.4g %.4g %.4g %.4g %.4g %.4g %.4g %d %d\n", double(raw.m_caution),
                double(raw.m_aggression), double(raw.m_wetWeatherRoughness), double(raw.m_wetWeatherRoughness2),
                double(raw.m_crowdedRoadRoughness), double(raw.m_crowdedRoadRoughness2), double(raw.m_turnInBias),
                double(raw.m_brakingBias), double(raw.m_lowSpeedCornerFactor), double(raw.m_highSpeedCornerFactor),
                double(raw.m_combatClearance), double(raw.m_combatClearance2), int(raw.m_racePositionExpectation),
                int(raw.m_fuelReserveLaps));
  }
  if (!traitsText.empty()) {
    const std::vector<std::string> labels = Labels(traitsText);
    for (size_t k = 0; k < labels.size(); ++k) {
      const std::string want = reAiDriverTraits::c_labels[k % reAiDriverTraits::c_fieldCount];
      if (labels[k] != want) {
        std::printf("unexpected label: line %zu of the records reads \"%s\" where %s is taken\n", k + 1,
                    labels[k].c_str(), want.c_str());
        ++flagged;
      }
    }
    // A remainder means the last record is cut short. The loop above cannot see this, as it
    // compares only the lines that exist.
    if (labels.size() % reAiDriverTraits::c_fieldCount != 0) {
      std::printf("unexpected label: the records end part-way through one\n");
      ++flagged;
    }
  }
  // The result is 0 even when labels were flagged, so a script has to read this count.
  std::printf("%d unexpected labels\n", flagged);
  reAiDriverTraitsDatabase::Shutdown();
  delete archive;
  return 0;
}

// Every circuit of data/src/circuits gets its AI data and car places in the
// data archive: "tracks/NAME.AIB" and the track folder's ".tcp" files.
bool BuildAiData(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string folder = std::string(sourceDir) + "/src/circuits";
  const std::vector<std::string> files = z8CircuitSources(sourceDir);
  for (const std::string& file : files) {
    Generated g;
    // The first circuit that does not build ends the step with false, and the circuits after it
    // are not tried.
    if (!GenerateFrom("build-data ai", folder + "/" + file, &g)) return false;
    const std::string places = "Tracks/" + g.directory + "/";
    // The archive gets the binary form, and beside the three place files the two start files, made
    // from the race line and lap length that Generate kept.
    if (!out.AddArchived("Tracks/" + g.name + ".AIB", TrackBytes(g.data.get(), false)) ||
        !out.AddArchived(places + "GridPosn.tcp", PositionerBytes(&g.grid)) ||
        !out.AddArchived(places + "PitPosn.tcp", PositionerBytes(&g.pit)) ||
        !out.AddArchived(places + "ParadePos.tcp", PositionerBytes(&g.parade)) ||
        !out.AddArchived(places + "timetrialStart.tep", z8TimetrialStartBytes(g.raceLine, g.lapLength)) ||
        !out.AddArchived(places + "rollingStart.tep", z8RollingStartBytes(g.raceLine, g.lapLength, c_gridPlaces)))
      return false;
  }
  return true;
}

// These objects are not named again in the code: constructing them at program start ties each
// command's name, usage and help to its function, and the last ties the build-data step to
// BuildAiData.
z8ToolCommand s_aiBuild("ai-build", "ai-build CIRCUIT DIR [--name NAME] [--text] | ai-build --keys",
                        "a track's AI data (DIR/tracks/NAME.AIB, or .AI) and car places (DIR/Tracks/FOLDER/*.tcp) "
                        "from its circuit description, checked; or the circuit's \"ai KEY VALUE\" keys",
                        AiBuild);
z8ToolCommand s_aiDump("ai-dump",
                       "ai-dump [--data-root DIR] NAME [--circuit C] [--nearest X Y Z [--resolution R] "
                       "[--keys K,...]] [--write FILE]",
                       "a track's AI data and car places as the game loads them", AiDump);
z8ToolCommand s_aiTuning("ai-tuning", "ai-tuning [--data-root DIR] [--write-globals OUT] [--write-traits OUT]",
                         "GLOBALS.AI and TRAITS.AI as the game reads them, with unexpected labels flagged; or the "
                         "built-in globals with our own tuning and our drivers' traits written",
                         AiTuning);
z8BuildDataStep s_aiStep("ai", BuildAiData);

}  // namespace
