/*
 * Merges the elements of coarser trees into the finest one and draws a single run of them per
 * surface. The merge records the first and last index of each run in a behaviour on the surface;
 * Render asks the controller for a level and looks up that run. A load fixes the level count
 * first, then fetches the model, points its behaviours at the switcher and reads the geometry
 * costs. CalcLODLevel depends on a cached slope, so changes to the count, distances or fractions
 * end in UpdateSlope. It only returns a value; SetLODLevel is what changes the level drawn.
 */
#include "racerender/RE_LODSwitcher.h"

#include <cmath>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_MeshDevice.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "racerender/RE_ModelArchive.h"

int reMeshDetailElementBehaviour::s_lockedLOD = -1;

namespace {

// A tenth of the largest float. Its reciprocal, about 2.9e-38, is still above the smallest normal
// float (about 1.2e-38), so a distance clamped to it survives being stored as 1 / d and read back.
const float c_reLODFarAway = 3.4028235e37f;
const uint32_t c_reDetailStartAttribute = 32;

qlMeshSurface* reAsMesh(qlSceneNode* node) { return node ? qlMeshSurfaceUtil::DynamicCastToMeshSurface(node) : nullptr; }

}  // namespace

// ------------------------------------------------------------ detail behaviour

reMeshDetailElementBehaviour::reMeshDetailElementBehaviour(reMeshDetailController* controller, int levelCount)
    : m_controller(controller), m_ranges(nullptr), m_levelCount(levelCount > 0 ? levelCount : 0) {
  // One pair more than the levels, so zero levels still get a real array; the trailing parentheses
  // zero it.
  m_ranges = new int[size_t(m_levelCount) * 2 + 2]();
  if (m_levelCount > 0) m_ranges[1] = 1;
}

// The copy gets its own range array because each destructor frees the one it holds. The controller
// is not owned, so only the pointer is copied.
reMeshDetailElementBehaviour::reMeshDetailElementBehaviour(const reMeshDetailElementBehaviour& other)
    : qlMeshElementBehaviour(other),
      m_controller(other.m_controller),
      m_ranges(new int[size_t(other.m_levelCount) * 2 + 2]()),
      m_levelCount(other.m_levelCount) {
  for (int i = 0; i < m_levelCount * 2; ++i) m_ranges[i] = other.m_ranges[i];
}

reMeshDetailElementBehaviour::~reMeshDetailElementBehaviour() { delete[] m_ranges; }

// Both ends are inclusive, so an empty run is stored with last one below first.
void reMeshDetailElementBehaviour::SetDetailElementRange(int level, int first, int last) {
  if (level < 0 || level >= m_levelCount)
    zorFATAL("reMeshDetailElementBehaviour::SetDetailElementRange -- level %d outside 0-%d", level, m_levelCount - 1);
  m_ranges[level * 2] = first;
  m_ranges[level * 2 + 1] = last;
}

bool reMeshDetailElementBehaviour::GetDetailElementRange(int level, int* first, int* last) const {
  if (level < 0 || level >= m_levelCount) return false;
  *first = m_ranges[level * 2];
  *last = m_ranges[level * 2 + 1];
  return true;
}

// The locked level is not compared with this surface's count. If it lies past it, the range lookup
// fails and Render draws nothing for the surface.
int reMeshDetailElementBehaviour::GetLevelToDraw() const {
  if (s_lockedLOD != -1) return s_lockedLOD;
  return m_controller ? m_controller->GetDetailLevel() : 0;
}

bool reMeshDetailElementBehaviour::Render(qlMeshSurface* surface, qlMeshElement*, int) {
  int first = 0, last = -1;
  if (!surface || !GetDetailElementRange(GetLevelToDraw(), &first, &last)) return false;
  if (!g_qlMeshDevice) return false;
  const int count = surface->GetElementCount();
  // The element count is tested as well as last, since a run still at its initial (0, 1) reaches
  // past a surface with one element.
  for (int i = first; i <= last && i < count; ++i) {
    if (i < 0) continue;
    const qlMeshElement& e = surface->GetElement(i);
    if (void* block = e.GetActiveRenderStateBlock()) g_qlMeshDevice->SetStateBlock(block);
    if (e.GetGeometrySet()) g_qlMeshDevice->RenderGeometrySet(*e.GetGeometrySet());
  }
  return false;
}

// ------------------------------------------------------------ detail manager

void reMeshDetailManager::CreateController(qlSceneNode* main, qlSceneNode** detail, int count,
                                           reMeshDetailController* controller) {
  AttachTreeDetail(main, detail, count, controller);
}

// Nodes are matched by position among their siblings, not by name, so the trees must list their
// children in the same order. A node that is no mesh is still descended through.
void reMeshDetailManager::AttachTreeDetail(qlSceneNode* main, qlSceneNode** detail, int count,
                                           reMeshDetailController* controller) {
  if (!main) return;
  if (qlMeshSurface* surface = reAsMesh(main)) {
    std::vector<qlMeshSurface*> meshes(size_t(count > 0 ? count : 0), nullptr);
    bool complete = true;
    for (int k = 0; k < count; ++k) {
      meshes[size_t(k)] = reAsMesh(detail[k]);
      if (!meshes[size_t(k)]) complete = false;
    }
    // One missing counterpart rules out all levels for this surface, because CreateDetailMesh
    // dereferences every entry. Its children are still tried below.
    if (complete)
      CreateDetailMesh(surface, meshes.data(), count, controller);
    else
      zorTraceOutput("reMeshDetailManager::AttachTreeDetail -- \"%s\" has no mesh counterpart in every level: "
                     "it gets no detail levels\n", main->GetName());
  }
  std::vector<qlSceneNode*> children(size_t(count > 0 ? count : 0), nullptr);
  for (int k = 0; k < count; ++k) children[size_t(k)] = detail[k] ? detail[k]->GetFirstChild() : nullptr;
  for (qlSceneNode* c = main->GetFirstChild(); c; c = c->GetNextSibling()) {
    AttachTreeDetail(c, children.data(), count, controller);
    // A level whose siblings run out stays null from there on, which makes the remaining main
    // meshes at this depth incomplete.
    for (int k = 0; k < count; ++k)
      if (children[size_t(k)]) children[size_t(k)] = children[size_t(k)]->GetNextSibling();
  }
}

// The behaviour has one level more than there are detail surfaces, level 0 being the surface's own
// elements. With 3 own elements and details of 2 and 1, the runs become (0, 2), (3, 4) and (5, 5).
void reMeshDetailManager::CreateDetailMesh(qlMeshSurface* surface, qlMeshSurface** detail, int count,
                                           reMeshDetailController* controller) {
  reMeshDetailElementBehaviour* b = new reMeshDetailElementBehaviour(controller, count + 1);
  delete surface->GetElementBehaviour();
  // Must precede AddDetailToMesh, which finds the behaviour through the surface. Level 0's run
  // must also be set before anything is appended, or it would take in the coarser elements.
  surface->AttachElementBehaviour(b);
  b->SetDetailElementRange(0, 0, surface->GetElementCount() - 1);
  for (int j = 1; j <= count; ++j) AddDetailToMesh(surface, detail[j - 1], j);
}

void reMeshDetailManager::AddDetailToMesh(qlMeshSurface* surface, qlMeshSurface* detail, int level) {
  // Read before the append, so it is the index where the new elements begin. An empty detail
  // surface at 5 elements gives the run (5, 4), which draws nothing.
  const int first = surface->GetElementCount();
  if (surface->GetElementCount() > 0) surface->GetElement(0).SetAttribute(c_reDetailStartAttribute, true);
  if (detail->GetElementCount() > 0) {
    detail->GetElement(0).SetAttribute(c_reDetailStartAttribute, true);
    qlMeshSurfaceUtil::AppendMeshSurface(surface, detail);
  }
  if (reMeshDetailElementBehaviour* b = dynamic_cast<reMeshDetailElementBehaviour*>(surface->GetElementBehaviour()))
    if (level < b->GetLevelCount()) b->SetDetailElementRange(level, first, surface->GetElementCount() - 1);
}

// Passing null is allowed and sends the behaviours back to level 0, unless a level is locked.
void reMeshDetailManager::AttachController(qlSceneNode* tree, reMeshDetailController* controller) {
  if (!tree) return;
  if (qlMeshSurface* surface = reAsMesh(tree))
    if (reMeshDetailElementBehaviour* b = dynamic_cast<reMeshDetailElementBehaviour*>(surface->GetElementBehaviour()))
      b->SetController(controller);
  for (qlSceneNode* c = tree->GetFirstChild(); c; c = c->GetNextSibling()) AttachController(c, controller);
}

// Walks both trees in step and stops at the shorter list of children. The copies draw level 0
// until AttachController gives them a controller.
void reMeshDetailManager::CloneElementBehaviour(qlSceneNode* source, qlSceneNode* clone) {
  if (!source || !clone) return;
  qlMeshSurface* from = reAsMesh(source);
  qlMeshSurface* to = reAsMesh(clone);
  if (from && to)
    if (reMeshDetailElementBehaviour* b = dynamic_cast<reMeshDetailElementBehaviour*>(from->GetElementBehaviour())) {
      reMeshDetailElementBehaviour* copy = new reMeshDetailElementBehaviour(*b);
      copy->SetController(nullptr);
      // The clone may still point at the source's own behaviour; deleting that would leave the
      // source with a dangling pointer.
      if (to->GetElementBehaviour() != b) delete to->GetElementBehaviour();
      to->AttachElementBehaviour(copy);
    }
  qlSceneNode* a = source->GetFirstChild();
  qlSceneNode* c = clone->GetFirstChild();
  for (; a && c; a = a->GetNextSibling(), c = c->GetNextSibling()) CloneElementBehaviour(a, c);
}

// ------------------------------------------------------------ switcher

reLODSwitcher::reLODSwitcher()
    : m_model(nullptr),
      m_currentLevel(0),
      m_levelCount(1),
      m_levelValue(0.0f),
      m_fractions{1.0f, 0.75f, 0.52f, 0.325f, 0.13f, 0.05f, 0.025f, 0.0f, 0.0f, 0.0f},
      m_start(1.0f / 7.5f),
      m_finish(1.0f / 75.0f),
      m_slope(0.0f),
      m_cameraDistance(c_reLODFarAway),
      m_modelRadius(0.0f) {
  m_transform.SetIdentity();
  m_levelGeometry.reserve(c_maxLevels);
  AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  UpdateSlope();
}

reLODSwitcher::~reLODSwitcher() {}

// The slope maps reciprocal distance to a fraction, from m_fractions[n - 2] at the finish to
// m_fractions[0] at the start. With four levels and the constructor's values it is (1 - 0.52) /
// (0.13333 - 0.01333) = 4. Equal distances would divide by zero, so they give 0.
void reLODSwitcher::UpdateSlope() {
  const int n = m_levelCount;
  if (n < 2 || m_start == m_finish) {
    m_slope = 0.0f;
    return;
  }
  m_slope = (m_fractions[0] - m_fractions[n - 2]) / (m_start - m_finish);
}

void reLODSwitcher::SetLODCount(int count) {
  if (count < 1) count = 1;
  if (count > c_maxLevels) count = c_maxLevels;
  m_levelCount = count;
  // Setting both distances to themselves recomputes the slope, which reads the fraction at n - 2
  // and so depends on the count.
  SetLODStartDistance(GetLODStartDistance());
  SetLODFinishDistance(GetLODFinishDistance());
}

namespace {
float reClampDistance(float d) {
  // Written as a negated comparison so that NaN also ends up at 0.01, as do zero and negative
  // distances.
  if (!(d >= 0.01f)) return 0.01f;
  if (d > c_reLODFarAway) return c_reLODFarAway;
  return d;
}
}  // namespace

void reLODSwitcher::SetLODStartDistance(float distance) {
  m_start = 1.0f / reClampDistance(distance);
  UpdateSlope();
}

void reLODSwitcher::SetLODFinishDistance(float distance) {
  m_finish = 1.0f / reClampDistance(distance);
  UpdateSlope();
}

// Entries past count become 0 rather than keeping their old values.
void reLODSwitcher::SetLODPercents(const float* fractions, int count) {
  for (float& f : m_fractions) f = 0.0f;
  if (count > c_maxLevels) count = c_maxLevels;
  for (int i = 0; i < count; ++i) m_fractions[i] = fractions[i];
  UpdateSlope();
}

// With four levels and the constructor's values, x = 0.05 gives t = 0.52 + 4 * 0.03667 = 0.6667.
// That lies between 0.75 and 0.52, so the result is 2 + 0.0833 / 0.23, about 2.36. With two levels
// the slope is 0 and t stays at m_fractions[0] until x reaches the finish.
float reLODSwitcher::CalcLODLevel(float x) const {
  const int n = m_levelCount;
  if (n < 2) return 0.0f;
  float t;
  if (x > m_start)
    t = 1.0f;
  else if (x <= m_finish)
    t = 0.0f;
  else
    t = m_fractions[n - 2] + m_slope * (x - m_finish);
  if (t == 1.0f) return 0.0f;
  if (t == 0.0f) return static_cast<float>(n - 1);
  for (int i = 1; i < n; ++i)
    if (t > m_fractions[i])
      return static_cast<float>(i) + (m_fractions[i - 1] - t) / (m_fractions[i - 1] - m_fractions[i]);
  return 0.0f;
}

// The continuous value moves by the same step and keeps its offset from the level: going from
// level 1 to 3 turns 1.4 into 3.4.
void reLODSwitcher::SetLODLevel(int level) {
  if (level < 0) level = 0;
  if (level > m_levelCount - 1) level = m_levelCount - 1;
  m_levelValue += static_cast<float>(level - m_currentLevel);
  m_currentLevel = level;
}

bool reLODSwitcher::LoadModels(const reModelDescription& description) {
  reModelDescription copy = description;
  SetLODCount(description.m_levelCount);
  copy.m_loadOptions |= 0x80;
  reModelArchive* archive = reModelArchive::s_instance;
  qlSceneNode* model = archive ? archive->Load(copy) : nullptr;
  if (!model) return false;
  // The old model goes only once a new one has arrived, so a failed load leaves it in place.
  delete m_model;
  m_model = model;
  model->SetParent(this, c_qlSceneNodeInsertHead);
  reMeshDetailManager::AttachController(model, this);
  InitLODModel(description.m_modelName.c_str(), description.m_directory.c_str());
  // The switcher stands for its whole model: a root that draws nothing of
  // its own (a null over the parts) is seen by its tree's volume.
  const qlBoundingVolume& own = model->GetBoundingVolume();
  SetBoundingVolume(own.IsZero() ? model->GetBoundingVolumeTree() : own);
  SetBoundingVolumeTree(model->GetBoundingVolumeTree());
  return true;
}

void reLODSwitcher::InitLODModel(const char* modelName, const char* directory) {
  m_levelGeometry.clear();
  reCarModelGeometryInfoDatabase* db = reCarModelGeometryInfoDatabase::s_instance;
  reCarModelGeometryInfo* info = db ? db->GetCarModelGeometryInfo(modelName, directory) : nullptr;
  if (!info) {
    // Without geometry info there is still one zero entry per level, so the list can be indexed by
    // level; the fractions stay as they were.
    for (int i = 0; i < m_levelCount; ++i) m_levelGeometry.push_back(qlGeometryDescription());
    m_modelRadius = 2.5f;
    return;
  }
  qlGeometryDescription base;
  info->GetGeometryDescription(&base, 0);
  for (int i = 0; i < m_levelCount; ++i) {
    qlGeometryDescription level, wheel, driver;
    info->GetGeometryDescription(&level, i);
    info->GetWheelGeometryDescription(&wheel, i);
    info->GetDriverGeometryDescription(&driver, i);
    // The fraction counts the body alone, without wheels or driver: 1500 of 3000 vertices gives
    // 0.5. Level 0 comes out as exactly 1, the value CalcLODLevel tests for.
    if (base.vertexCount != 0)
      m_fractions[i] = static_cast<float>(level.vertexCount) / static_cast<float>(base.vertexCount);
    qlGeometryDescription total;
    // Wheels count four times: 3000 for the body, 200 per wheel and 500 for the driver make 4300.
    total.vertexCount = level.vertexCount + 4 * wheel.vertexCount + driver.vertexCount;
    total.triangleCount = level.triangleCount + 4 * wheel.triangleCount + driver.triangleCount;
    m_levelGeometry.push_back(total);
  }
  qlBoundingBox box;
  info->GetModelBoundingBox(&box);
  // The product of a vector with itself is its squared length, so the radius is the distance from
  // the model's origin to the farther of the two box corners.
  const float a = std::sqrt(box.minimum * box.minimum);
  const float b = std::sqrt(box.maximum * box.maximum);
  m_modelRadius = a > b ? a : b;
  UpdateSlope();
}
