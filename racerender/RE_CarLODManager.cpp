/*
 * Chooses, at each cull, which cars are drawn and at what detail, where level 0 is the finest and
 * higher numbers are coarser. Cull tests each car and picks a level from its distance, coarsens or
 * refines levels against a vertex budget, then applies the split-screen and forced levels and
 * culls what is left. These steps share running vertex and triangle totals, so level changes made
 * for the budget go through SetCarLevel. Texture capture stands apart from the cull and is undone
 * by ReleaseCapture.
 */
#include "racerender/RE_CarLODManager.h"

#include <algorithm>
#include <cmath>

#include "car/RE_Car.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "racerender/RE_CarModel.h"
#include "racerender/RE_TrackOcclusion.h"

reCarLODManager* reCarLODManager::s_instance = nullptr;

namespace {
constexpr uint32_t c_reLodSharedTextures = 0x80000;
constexpr uint32_t c_reLodOutsideFrustum = 0x3F0000;
}  // namespace

// Starts with Mode_NoBudget set, so neither raising nor lowering happens until SetModeFlags
// replaces it.
reCarLODManager::reCarLODManager()
    : m_subjectCar(nullptr),
      m_highestLevel(9),
      m_lowestLevel(0),
      m_levelCount(10),
      m_modeFlags(Mode_NoBudget),
      m_forceLevel(false),
      m_forcedLevel(0),
      m_stripVertices(0),
      m_triangles(0),
      m_budget(45000),
      m_workingBudget(45000),
      m_histogram(10, 0),
      m_visibleCount(0),
      m_hiddenCount(0),
      m_raiseLimit(1),
      m_loweringPasses(3),
      m_spikeCounter(0),
      m_commonTextures(nullptr),
      m_captureRegion(nullptr),
      m_splitScreenFarCars(false),
      m_activeViews(1),
      m_renderTime(0.0f),
      m_framePeriod(1.0f / 30.0f) {
  SetName("Car LOD Manager");
  m_cars.reserve(c_maxCars);
  m_visible.reserve(c_maxCars);
  m_snapshot.reserve(c_maxCars);
  s_instance = this;
}

reCarLODManager::~reCarLODManager() {
  ReleaseCapture();
  if (s_instance == this) s_instance = nullptr;
}

void reCarLODManager::AddCar(reCarModel* car, int) {
  if (static_cast<int>(m_cars.size()) >= c_maxCars)
    zorFATAL("reCarLODManager::AddCar -- more than %d cars\n", c_maxCars);
  m_cars.push_back(car);
  // The first car is the subject until SetSubjectCar names another; the subject is never coarsened
  // for the budget or for split screen.
  if (m_cars.size() == 1) m_subjectCar = car;
}

void reCarLODManager::SetLODCount(int n) {
  m_levelCount = n;
  m_highestLevel = n - 1;
  m_histogram.assign(size_t(n > 0 ? n : 1), 0);
}

void reCarLODManager::SetLODStartDistance(float d) {
  for (reCarModel* c : m_cars) c->SetLODStartDistance(d);
}

void reCarLODManager::SetLODFinishDistance(float d) {
  for (reCarModel* c : m_cars) c->SetLODFinishDistance(d);
}

void reCarLODManager::Reset() {
  m_spikeCounter = 0;
  m_visibleCount = 0;
  m_hiddenCount = 0;
}

void reCarLODManager::Update() {
  for (reCarModel* c : m_cars) c->Update();
}

int32_t reCarLODManager::Cost(const reCarModel* car, int level, int32_t* triangles) const {
  const std::vector<qlGeometryDescription>& g = car->GetLevelGeometry();
  if (level < 0 || level >= static_cast<int>(g.size())) {
    if (triangles) *triangles = 0;
    return 0;
  }
  if (triangles) *triangles = g[size_t(level)].triangleCount;
  return g[size_t(level)].vertexCount;
}

// Swaps the car's old cost for its new one in the running totals. The totals must already include
// the car at its present level, which is why Cull uses this only after its first loop.
void reCarLODManager::SetCarLevel(reCarModel* car, int level) {
  int32_t oldTriangles, newTriangles;
  const int32_t before = Cost(car, car->GetLODLevel(), &oldTriangles);
  const int32_t after = Cost(car, level, &newTriangles);
  m_stripVertices += after - before;
  m_triangles += newTriangles - oldTriangles;
  car->SetLODLevel(level);
}

void reCarLODManager::CalculateLODLevel(reCarModel* car, const mlMatrix3x4& modelToCamera, float fov) {
  car->SetTransformMatrix(modelToCamera);
  if (car->GetLODCount() == 1) {
    car->SetLODLevel(0);
    return;
  }
  const mlVector3D& t = modelToCamera.row[3];
  const float d = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
  car->SetCameraDistance(d);
  // The reciprocal of distance times the half-angle tangent, so zooming in counts like coming
  // closer: 20 units at 90 degrees gives 1 / 20 = 0.05, at 60 degrees about 0.087.
  const float x = (1.0f / d) / mlTanFast(0.5f * fov * 3.14159265f / 180.0f);
  const float v = car->CalcLODLevel(x);
  // The cast drops the fraction, so 2.7 selects level 2, while the level value keeps 2.7.
  car->SetLODLevel(static_cast<int>(v));
  car->SetLODLevelValue(v);
}

bool reCarLODManager::DetermineVisibility(reCarModel* car) {
  bool visible = car->HasAttributes(qlSceneNodeAttribute_Visible);
  if (visible && car->GetCar())
    if (reTrackOcclusionManager* occlusion = reTrackOcclusionManager::GetInstance())
      if (const reTrackSector* sector = car->GetCar()->GetTrackSector())
        if (!occlusion->IsSectorVisible(sector)) visible = false;
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  if (visible && info) {
    // The car's placement in the manager's frame, whose camera matrix the
    // traversal holds.
    mlMatrix3x4 modelToCamera = info->CurrentMatrix();
    const qlSceneNode* chain[8];
    int depth = 0;
    // Collects the nodes from the car up to, but not including, the manager; the loop below
    // applies them from the outermost inwards, as each local transform is relative to its parent.
    for (const qlSceneNode* n = car; n && n != this && depth < 8; n = n->GetParent()) chain[depth++] = n;
    while (depth > 0)
      if (const mlTransform* t = chain[--depth]->GetLocalToParentTransformPointer()) {
        // Copied because the product is written back into one of its own operands.
        const mlMatrix3x4 outer = modelToCamera;
        mlMatrixMultiply(modelToCamera, outer, t->GetMatrix());
      }
    if (info->m_frustum.TestBoundingSphereInternal(car->GetBoundingVolume(), modelToCamera) & c_reLodOutsideFrustum)
      visible = false;
    else
      CalculateLODLevel(car, modelToCamera, info->m_camera ? info->m_camera->GetFieldOfView() : 90.0f);
  }
  // Only the shown flag takes the result. The visible attribute is left alone, so a car out of
  // view now is tested again at the next cull.
  car->SetShown(visible);
  return visible;
}

void reCarLODManager::Cull() {
  m_stripVertices = 0;
  m_triangles = 0;
  m_visible.clear();
  // Started at opposite ends so the first visible car sets both. They record the levels found in
  // the first loop, before the budget moves them.
  m_highestLevel = 0;
  m_lowestLevel = m_levelCount - 1;

  float factor = 1.0f;
  if (m_modeFlags & Mode_SpikeReduction) {
    // The counter falls by one each cull and rises by ten after a frame above 97.5% of the period,
    // up to 30. One slow frame from zero gives 10, so the factor is 0.9 and a budget of 45000
    // becomes about 40500; at 30 it is about 31500.
    if (m_spikeCounter > 0) --m_spikeCounter;
    if (1000.0f * m_renderTime > 975.0f * m_framePeriod) m_spikeCounter = std::min(m_spikeCounter + 10, 30);
    if (m_spikeCounter > 0) factor = 1.0f - 0.3f * static_cast<float>(m_spikeCounter) / 30.0f;
  }
  const int32_t budget = static_cast<int32_t>(static_cast<float>(m_budget) * factor);
  m_workingBudget = budget;

  for (reCarModel* car : m_cars) {
    if (!DetermineVisibility(car)) continue;
    m_visible.push_back(car);
    const int level = car->GetLODLevel();
    m_highestLevel = std::max(m_highestLevel, level);
    m_lowestLevel = std::min(m_lowestLevel, level);
    int32_t triangles;
    m_stripVertices += Cost(car, level, &triangles);
    m_triangles += triangles;
  }
  m_visibleCount = static_cast<int32_t>(m_visible.size());
  m_hiddenCount = static_cast<int32_t>(m_cars.size()) - m_visibleCount;
  // Nearest first: lowering walks this order from the back and raising from the front, so detail
  // is taken from far cars and given to near ones.
  std::sort(m_visible.begin(), m_visible.end(),
            [](const reCarModel* a, const reCarModel* b) { return a->GetCameraDistance() < b->GetCameraDistance(); });

  if (!(m_modeFlags & Mode_NoBudget)) {
    bool lowered = false;
    if ((m_modeFlags & Mode_Lower) && m_stripVertices > budget) {
      lowered = true;
      for (int pass = 0; pass < m_loweringPasses && m_stripVertices > budget; ++pass) {
        for (int i = static_cast<int>(m_visible.size()) - 1; i >= 0; --i) {
          reCarModel* car = m_visible[size_t(i)];
          if (car == m_subjectCar || car->GetLODLevel() >= m_levelCount - 1) continue;
          SetCarLevel(car, car->GetLODLevel() + 1);
          if (m_stripVertices < budget) break;
        }
      }
    }
    // Raising is barred in a cull that started over budget with lowering on, or it could undo the
    // lowering just done.
    if (!lowered && (m_modeFlags & Mode_Raise) && m_stripVertices < budget) {
      m_snapshot.clear();
      // Indexed like m_visible, so that list must keep its order until raising ends.
      for (reCarModel* car : m_visible) m_snapshot.push_back(car->GetLODLevel());
      bool changed = true;
      while (changed && m_stripVertices < budget) {
        changed = false;
        for (size_t i = 0; i < m_visible.size(); ++i) {
          reCarModel* car = m_visible[i];
          const int level = car->GetLODLevel();
          if (level < 1) continue;
          const int gained = m_snapshot[i] - level;
          // The second bound is zero for a car that started at the coarsest level: with ten levels
          // and a raise limit of 1, a car at 9 is left there while one at 8 may rise to 7.
          const int limit = std::min(m_raiseLimit, m_levelCount - 1 - m_snapshot[i]);
          if (gained >= limit) continue;
          // Stops the sweep instead of skipping the car, so a farther car cannot take room that a
          // nearer one was refused.
          if (m_stripVertices + Cost(car, level - 1, nullptr) - Cost(car, level, nullptr) > budget) break;
          SetCarLevel(car, level - 1);
          changed = true;
        }
      }
    }
  }

  if (m_activeViews >= 2)
    for (reCarModel* car : m_visible) {
      if (car == m_subjectCar) continue;
      if (m_splitScreenFarCars) {
        if (car->GetLODLevel() < 2) SetCarLevel(car, 2);
      } else if (car->GetLODLevel() == 0) {
        SetCarLevel(car, 1);
      }
    }

  std::fill(m_histogram.begin(), m_histogram.end(), 0);
  for (reCarModel* car : m_visible) {
    const int level = car->GetLODLevel();
    if (level >= 0 && level < static_cast<int>(m_histogram.size())) ++m_histogram[size_t(level)];
  }

  for (reCarModel* car : m_visible) {
    // Forced last and past SetCarLevel, so the totals and histogram still describe the chosen
    // levels.
    if (m_forceLevel) car->SetLODLevel(m_forcedLevel);
    car->Cull();
  }
  // Children that are not listed cars are culled here; skipping the listed ones keeps hidden cars
  // out and visible ones from being culled twice.
  for (qlSceneNode* child = GetFirstChild(); child; child = child->GetNextSibling())
    if (std::find(m_cars.begin(), m_cars.end(), child) == m_cars.end()) child->Cull();
}

void reCarLODManager::CaptureCommonTextures(qlTextureGroupRegion* region, uint32_t optimiserFlags) {
  ReleaseCapture();
  m_commonTextures = new qlTextureGroup();
  m_commonTextures->SetName("Common Car Textures");
  m_captureRegion = region;
  for (reCarModel* car : m_cars) {
    // Done before the walk so that any nodes it hangs in the tree are searched too.
    car->AttachWheelsAndDriver();
    car->AddExtraTextures(m_commonTextures);
    for (qlSceneNode* n = car; n; n = qlSceneUtil::GetNextInTreeTraversal(car, n)) {
      if (!n->HasAttributes(c_reLodSharedTextures)) continue;
      if (qlMeshSurface* m = dynamic_cast<qlMeshSurface*>(n))
        for (int e = 0; e < m->GetElementCount(); ++e)
          if (qlSurfaceProperties* p = m->GetElement(e).GetSurfaceProperties())
            if (qlTexture* t = p->GetTexture(0))
              if (!m_commonTextures->ContainsTexture(t)) m_commonTextures->AddTexture(t);
    }
  }
  if (!region) return;
  region->AddTextureGroup(m_commonTextures);
  if (!region->CaptureTextureGroup(m_commonTextures)) return;
  region->BeginStateBlockCompile(m_commonTextures);
  for (reCarModel* car : m_cars) {
    for (qlSceneNode* n = car; n; n = qlSceneUtil::GetNextInTreeTraversal(car, n))
      if (n->HasAttributes(c_reLodSharedTextures)) qlSceneOptimiser::Optimise(n, optimiserFlags, nullptr);
    car->CompileExtraStateBlocks();
  }
  region->EndStateBlockCompile(m_commonTextures);
}

void reCarLODManager::ReleaseCapture() {
  // Taken out before the delete, or the region would keep a pointer to a dead group. The region
  // itself is not owned and must still exist here.
  if (m_captureRegion && m_commonTextures) m_captureRegion->RemoveTextureGroup(m_commonTextures);
  m_captureRegion = nullptr;
  delete m_commonTextures;
  m_commonTextures = nullptr;
}
