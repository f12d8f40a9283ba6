/*
 * Draws the sky and upside-down car shapes as a blurred picture behind a view, for the wet road's
 * reflection. gxReflectionOfCars holds one tinted mesh per car, which Update mirrors under the car
 * and Cull may hide. gxTrackReflection owns the scene they hang in and the small surfaces used for
 * the blur. For each view UpdateTexture borrows the sky and the camera, renders into a corner of
 * the back buffer, shrinks and stretches the result over the view, clears depth and puts
 * everything back. It has to run before the view's own drawing.
 */
#include "racerender/GX_TrackReflection.h"

#include "racerender/RE_CarLODManager.h"
#include "racerender/RE_CarModel.h"
#include <strings.h>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsManager.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "datadict/TJ_Data.h"
#include "datadict/TJ_Object.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_RenderSurfaceUtility.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_FullScreenEffectPasses.h"
#include "racerender/RE_ModelArchive.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_TextureRenderSurface.h"

const char* const c_gxReflectionOfCarsDatabase = "effects/ReflectionOfCars.bdb";
// The track reflection's constructor sets this for each track, and InitialisePostRaceStartup tests
// it before making the car reflections.
uint8_t g_gxReflectCars = 1;
uint8_t g_reEnableBrakeLightCoronaReflection = 0;
gxTrackReflection* gxTrackReflection::s_instance = nullptr;
gxReflectionOfCarsInputs* gxReflectionOfCarsInputs::s_installed = nullptr;

namespace {

constexpr uint32_t c_trShown = qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree;
const qlRenderState c_trTextureBlend = qlRenderState(4);
const qlRenderState c_trTextureClamp = qlRenderState(6);
const qlRenderState c_trBilinear = qlRenderState(7);
const qlRenderState c_trPixelBlend = qlRenderState(8);
const qlRenderState c_trColourMask = qlRenderState(15);
const qlRenderState c_trDither = qlRenderState(23);
const qlRenderOption c_trDepthTest = qlRenderOption(6);
const qlRenderOption c_trDepthWrite = qlRenderOption(7);

// The physics manager's cars with the meta-game's entrants in the same order.
class TrRaceCars : public gxReflectionOfCarsInputs {
 public:
  int GetCarCount() const override {
    const reCarPhysicsManager* m = reCarPhysicsManager::GetInstance();
    return m ? m->GetNumberCars() : 0;
  }
  zorString GetTeamName(int car) const override {
    mgMetaGame* game = mgMetaGame::s_instance;
    // The index is checked against the entrants because the count of cars comes from the physics
    // manager. A missing game, entrant or team gives an empty name.
    mgEntrant* entrant = game && car < game->GetEntrantCount() ? game->GetEntrant(car) : nullptr;
    mgTeam* team = entrant ? entrant->GetTeam() : nullptr;
    return team ? team->GetName().Get() : zorString();
  }
  bool GetCarTransform(int car, mlTransform* t) const override {
    const reCarPhysicsManager* m = reCarPhysicsManager::GetInstance();
    const reCar* c = m ? m->GetCar(car) : nullptr;
    const plPhysicsKinematicParticle* p = c && c->GetPhysics() ? c->GetPhysics()->GetParticle() : nullptr;
    // On failure the caller's transform is left untouched, and Update then keeps the reflection
    // where it last was.
    if (!p) return false;
    *t = mlTransform(p->GetOrientation(), p->GetPosition(), 1.0f);
    return true;
  }
  bool IsGhostCarOptionOn() const override { return mgOptions::GetGhostCar() != 0; }
  bool IsCarModelShown(int car) const override {
    const reCarModel* model = Model(car);
    // A car with no drawn model counts as shown, so its reflection is not hidden for that reason.
    return model ? model->IsShown() : true;
  }
  bool IsGhostCarModel(int car) const override {
    const reCarModel* model = Model(car);
    return model && model->GetIsGhost();
  }

 private:
  // The drawn car of the physics manager's car, from the level-of-detail
  // manager that holds every race car model.
  static const reCarModel* Model(int car) {
    const reCarPhysicsManager* m = reCarPhysicsManager::GetInstance();
    const reCarLODManager* lod = reCarLODManager::s_instance;
    const reCar* c = m && car < m->GetNumberCars() ? m->GetCar(car) : nullptr;
    if (!c || !lod) return nullptr;
    // Matches by car pointer, so the two managers need not hold their cars in the same order.
    for (int i = 0; i < lod->GetCarCount(); ++i)
      if (lod->GetCarModel(i)->GetCar() == c) return lod->GetCarModel(i);
    return nullptr;
  }
};

// Null for a missing device and also for a render scheme of another kind; callers then work with a
// single arrangement.
qlSupersamplingRenderScheme* TrSupersampling() {
  qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
  return d ? dynamic_cast<qlSupersamplingRenderScheme*>(d->GetRenderScheme()) : nullptr;
}

qlRenderSurface* TrFrameBuffer(qlFrameBufferStatus which) {
  qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
  qlRenderScheme* scheme = d ? d->GetRenderScheme() : nullptr;
  return scheme ? static_cast<qlRenderSurface*>(scheme->GetFrameBuffer(which)) : nullptr;
}

}  // namespace

// Rounds up and keeps exact powers: 100 gives 128, 128 stays 128, and zero or a negative number
// gives 1. The limit of 2 to the 30th stops the shift before a signed int would overflow.
int gxNextPowerOfTwo(int n) {
  if (n < 2) return 1;
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

gxReflectionOfCarsInputs& gxReflectionOfCarsInputs::Race() {
  // Built on the first call and shared by later ones.
  static TrRaceCars s_race;
  return s_race;
}

// ---------------------------------------------------------------- car reflections

gxReflectionOfCars::gxReflectionOfCars() : m_nodes{}, m_carCount(0) {
  SetName("gxReflectionOfCars");
  // Opened first because TeamNameToColor searches it for each car in the loop below.
  m_colours.Open(zorString(c_gxReflectionOfCarsDatabase), false);
  reModelArchive* archive = reModelArchive::s_instance;
  if (!archive) return;
  const reModelDescription description("carshadow", "carshadow", "effects", 1, 0, 1);
  qlSceneNode* model = archive->Load(description);
  qlMeshSurface* shadow =
      model ? qlMeshSurfaceUtil::DynamicCastToMeshSurface(model->FindNode("Car_Shadow")) : nullptr;
  if (shadow) {
    gxReflectionOfCarsInputs& cars = gxReflectionOfCarsInputs::Get();
    // The count is taken once, here, so the cars must already exist when this object is made. Cars
    // past c_maxCars get no reflection.
    int count = cars.GetCarCount();
    if (count > c_maxCars) count = c_maxCars;
    for (int i = 0; i < count; ++i) {
      const qlColor team = TeamNameToColor(cars.GetTeamName(i));
      qlMeshSurface* clone = qlMeshSurfaceUtil::DynamicCastToMeshSurface(shadow->Clone());
      // Stopping at the first failed clone keeps the filled entries together at the front, which
      // is what m_carCount promises the other methods.
      if (!clone) break;
      // The second mesh element carries the team's tint. Green, blue and alpha are replaced while
      // red stays as the model has it, and the changed material must be written back because m is
      // a copy.
      if (clone->GetElementCount() > 1)
        if (qlSurfaceProperties* p = clone->GetElement(1).GetSurfaceProperties()) {
          qlMaterial m = p->GetMaterial();
          qlColor c = m.GetDiffuse();
          c.g = team.g;
          c.b = team.b;
          c.a = team.a;
          m.SetDiffuse(c);
          p->SetMaterial(m);
        }
      // The interpolator wraps the clone, and Update and Cull reach the mesh again through its
      // target.
      m_nodes[i] = new qlSceneNodeMotionInterpolator(clone);
      clone->DeleteBoundingVolumeTree();
      clone->SetParent(this, 0);
      m_carCount = i + 1;
    }
  }
  // The clones no longer need the loaded model. This also runs when the load failed or the mesh
  // was not found, as deleting null does nothing.
  delete model;
  archive->DeleteSource(description);
}

gxReflectionOfCars::~gxReflectionOfCars() {}

// Searches the database from the start on each call and ignores case. Objects without both keys,
// or with values of the wrong kind, are skipped before their data is read.
qlColor gxReflectionOfCars::TeamNameToColor(const zorString& teamName) {
  for (tjObject* o = m_colours.GetFirstObject(); o; o = m_colours.GetNextObject()) {
    tjData* name = o->GetData(zorString("TeamName"));
    tjData* colour = o->GetData(zorString("TeamColor"));
    if (!name || !colour || name->GetKind() != tjDataKind_String || colour->GetKind() != tjDataKind_Color) continue;
    if (strcasecmp(name->GetDataString().c_str(), teamName.c_str()) != 0) continue;
    const qlColor& c = colour->GetDataColor();
    // Brightens all four channels without a clamp: 0.5 becomes 0.7 and 1.0 becomes 1.4.
    return qlColor(c.r * 1.4f, c.g * 1.4f, c.b * 1.4f, c.a * 1.4f);
  }
  // Alpha 0: an unknown team's reflection is not seen.
  return qlColor(1.0f, 1.0f, 0.0f, 0.0f);
}

// Places each mesh at its car and mirrors it in a plane through the car's position, with the car's
// own up axis as the normal. On a banked road the reflection therefore leans with the car. For a
// level car at height 3, the plane sends a point at 3.5 to 2.5.
void gxReflectionOfCars::Update() {
  gxReflectionOfCarsInputs& cars = gxReflectionOfCarsInputs::Get();
  for (int i = 0; i < m_carCount; ++i) {
    qlSceneNode* target = m_nodes[i] ? m_nodes[i]->GetTarget() : nullptr;
    mlTransform car;
    if (!target || !cars.GetCarTransform(i, &car)) continue;
    car.SetScale(1.0f);
    const mlVector3D up = car.TransformVector(mlVector3D(0.0f, 0.0f, 1.0f));
    const mlTransform mirror = mlTransformUtility::TransformFromReflection(car.GetTranslation(), up);
    mlTransform t;
    mlCombineTransform(t, car, mirror);
    target->SetLocalToParentTransform(t);
  }
  // Runs after the new transforms are set, so the base class updates the nodes in their current
  // places.
  qlSceneNode::Update();
}

// With a single view, hides the reflections of cars that are not drawn, for this one cull. With
// any other view count the cars' shown and ghost states are not consulted.
void gxReflectionOfCars::Cull() {
  gxReflectionOfCarsInputs& cars = gxReflectionOfCarsInputs::Get();
  if (cars.GetViewCount() != 1) {
    qlSceneNode::Cull();
    return;
  }
  for (int i = 0; i < m_carCount; ++i) {
    qlSceneNode* target = m_nodes[i] ? m_nodes[i]->GetTarget() : nullptr;
    if (!target) continue;
    // A ghost car needs both: its model must be shown and the ghost option must be on.
    const bool shown = cars.IsCarModelShown(i) && (!cars.IsGhostCarModel(i) || cars.IsGhostCarOptionOn());
    if (!shown) target->RemoveAttributes(c_trShown);
  }
  qlSceneNode::Cull();
  // Gives every mesh its visible attributes back, so the next cull decides afresh.
  for (int i = 0; i < m_carCount; ++i)
    if (qlSceneNode* target = m_nodes[i] ? m_nodes[i]->GetTarget() : nullptr) target->AddAttributes(c_trShown);
}

// ---------------------------------------------------------------- track reflection

gxTrackReflection::gxTrackReflection(bool flag)
    : m_small{nullptr, nullptr},
      m_second{nullptr, nullptr},
      m_smallSize(c_smallSize),
      m_secondSize(c_secondSize),
      m_regionWidth(c_regionWidth),
      m_rendering(0),
      m_reflectionOfCars(nullptr),
      m_sceneDisplay(nullptr),
      m_scene(nullptr),
      m_viewport(nullptr),
      m_drawCount(0) {
  s_instance = this;
  SetName("gxTrackReflection");
  qlSupersamplingRenderScheme* scheme = TrSupersampling();
  // One pair of surfaces is made for each buffer arrangement, at most two, and
  // BlurMainBackBufferSurface picks the pair by the current arrangement's index.
  const int arrangements = scheme ? scheme->GetBufferArrangementCount() : 1;
  if (qlRenderDeviceBase::s_instance)
    for (int i = 0; i < arrangements && i < 2; ++i) {
      // With a supersampling scheme the surfaces share the first pages of
      // the arrangement's depth buffer: the scheme leaves no memory beside
      // its own, and they are only drawn after the reflection scene, before
      // the depth clear that follows the blur and covers those pages.
      qlDepthBuffer* depth = scheme ? scheme->GetDepthBufferForArrangement(i) : nullptr;
      qlVideoObjectAllocationContext atDepth(depth, qlVideoMemoryPlacement_Start, 1);
      // The surface is rounded up to a power of two, while the blur works with m_smallSize itself
      // and may leave part of it unused.
      m_small[i] = new reTextureRenderSurface(i ? "WetRoadReflection[1]" : "WetRoadReflection[0]",
                                              gxNextPowerOfTwo(m_smallSize), 24, depth ? &atDepth : nullptr);
      // Stays null without a supersampling depth buffer, and both surfaces then go wherever the
      // allocator puts them by default.
      qlVideoMemoryObject* small = depth ? m_small[i]->GetSurface() : nullptr;
      qlVideoObjectAllocationContext afterSmall(small, qlVideoMemoryPlacement_After, 1);
      m_second[i] = new reTextureRenderSurface(i ? "WetRoadReflection2[1]" : "WetRoadReflection2[0]",
                                               gxNextPowerOfTwo(m_secondSize), 24, small ? &afterSmall : nullptr);
      // Later objects of the partition are not placed after them, inside
      // the scheme's memory.
      if (small) {
        m_small[i]->GetSurface()->SetPlacementAnchorExcluded(true);
        if (qlTextureRenderSurface* second = m_second[i]->GetSurface()) second->SetPlacementAnchorExcluded(true);
      }
    }
  AddAttributes(qlSceneNodeAttribute_Visible);
  m_sceneDisplay = new qlSceneDisplay;
  m_sceneDisplay->SetBackgroundColor(qlColor(1.0f, 0.0f, 0.0f, 1.0f));
  // The display clears nothing itself; UpdateTexture clears depth once the blur is finished.
  m_sceneDisplay->SetClearMode(false, false, false);
  m_scene = new qlScene;
  // The scene is drawn through m_sceneDisplay and is not a child of this node, so Update has to
  // call the car reflections directly.
  m_scene->AddAttributes(c_trShown);
  m_viewport = new qlViewport(qlDeviceRect(0.0f, 0.0f, float(m_regionWidth), float(m_regionWidth)));
  m_sceneDisplay->SetViewport(m_viewport);
  // The flag is inverted: true turns the brake light corona reflection off.
  g_reEnableBrakeLightCoronaReflection = flag ? 0 : 1;
  const mgRace* race = mgRace::s_instance;
  const zorString track = race && race->GetTrack() ? race->GetTrack()->GetAbbreviation() : zorString();
  // Cars are not reflected on the tracks abbreviated MON and EUR, in either case of letters.
  // Without a race or a track the comparison fails and they are.
  g_gxReflectCars = strcasecmp(track.c_str(), "MON") == 0 || strcasecmp(track.c_str(), "EUR") == 0 ? 0 : 1;
}

gxTrackReflection::~gxTrackReflection() {
  for (int i = 0; i < 2; ++i) {
    delete m_small[i];
    delete m_second[i];
    m_small[i] = m_second[i] = nullptr;
  }
  delete m_sceneDisplay;
  delete m_viewport;
  delete m_scene;  // with the car reflections
  m_reflectionOfCars = nullptr;
  g_reEnableBrakeLightCoronaReflection = 0;
  // A newer instance may have taken the pointer already, and it must keep it.
  if (s_instance == this) s_instance = nullptr;
}

// Separate from the constructor because the car reflections count the cars and read their teams
// while being built. A second call does nothing.
void gxTrackReflection::InitialisePostRaceStartup() {
  if (g_gxReflectCars != 1 || m_reflectionOfCars) return;
  m_reflectionOfCars = new gxReflectionOfCars;
  m_reflectionOfCars->SetParent(m_scene, c_qlSceneNodeInsertTail);
}

void gxTrackReflection::Update() {
  if (m_reflectionOfCars) m_reflectionOfCars->Update();
}

void gxTrackReflection::Cull() {
  // The node follows the camera, and it is moved before the base class tests it against the view.
  if (reRenderingInfo* info = reRenderingInfo::s_instance) SetPosition(info->GetCameraPosition());
  qlSceneNode::Cull();
}

// A strip of fixed width at the view's top left corner, with the view's proportions: a view of 512
// by 448 has the ratio 0.875, so the height is 0.875 of the width. The view must not have zero
// width, which UpdateTexture checks first.
qlDeviceRect gxTrackReflection::ReflectionRect(const qlDeviceRect& v) {
  const float a = (v.y1 - v.y0) / (v.x1 - v.x0);
  return qlDeviceRect(v.x0, v.y0, v.x0 + float(c_regionWidth), v.y0 + float(c_regionWidth) * a);
}

// Gives the view's part of the frame buffer as fractions. For the lower half of a 640 by 448
// screen the result is (0, 0, 1, 0.5): the top is zero because the view's y0 is already in the
// destination rectangle.
qlDeviceRect gxTrackReflection::FractionRect(const qlDeviceRect& v, float w, float h) {
  return qlDeviceRect(v.x0 / w, 0.0f, v.x1 / w, v.y1 / h - v.y0 / h);
}

void gxTrackReflection::UpdateTexture(int motionContext, qlCamera* viewCamera, const qlDeviceRect& view) {
  // The early returns come before any state is touched, so there is nothing to put back. Only
  // passes that go on are counted.
  if (reEnvironmentLink::SkyState() < c_minimumSkyState) return;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlRenderSurface* target = TrFrameBuffer(qlFrameBufferStatus_Back);
  qlRenderSurface* front = TrFrameBuffer(qlFrameBufferStatus_Front);
  if (!device || !target || !front || view.x1 <= view.x0) return;
  ++m_drawCount;

  // 1. The sky and the view's camera join the reflection scene for the pass.
  const int colourMask = device->GetRenderState(c_trColourMask);
  qlSceneNode* sky = reEnvironmentLink::SkyNode();
  // The sky's parent and display list index are remembered, since it is only on loan from its own
  // scene.
  qlSceneNode* skyParent = sky ? sky->GetParent() : nullptr;
  const int skyList = sky ? sky->GetDisplayListIndex() : 0;
  if (sky) {
    sky->SetParent(m_scene, 0);
    sky->SetDisplayListIndex(0);
  }
  qlSceneNode* cameraParent = viewCamera ? viewCamera->GetParent() : nullptr;
  // The camera may be null; the scene is then not rendered, but the copies and the depth clear
  // still run.
  if (viewCamera) viewCamera->SetParent(m_scene, c_qlSceneNodeInsertTail);
  m_sceneDisplay->SetCamera(viewCamera);

  // 2-4. The scene into the corner of frame buffer 1.
  const float aspect = (view.y1 - view.y0) / (view.x1 - view.x0);
  const qlDeviceRect rect = ReflectionRect(view);
  qlRenderSurface* former = device->GetRenderTarget();
  // The open frame on the former target is closed before another target is set.
  if (former && former->IsRendering()) former->EndFrame();
  const mlVector2D scale = target->GetPixelScale();
  // At a scale of 1 the rectangles below mean plain pixels. The target's own scale comes back
  // before the depth clear.
  target->SetPixelScale(mlVector2D(1.0f, 1.0f));
  device->SetRenderState(c_trColourMask, 0xFFFFFF);
  // Stays 1 while the reflection is drawn, blurred and cleared, so other code can tell this pass
  // from the view's normal drawing.
  m_rendering = 1;
  device->SetRenderTarget(target);
  target->BeginFrame();
  device->SetRenderState(c_trTextureClamp, 3);
  m_viewport->SetScreenRect(rect);
  m_sceneDisplay->SetViewport(m_viewport);
  m_sceneDisplay->SetMotionContext(motionContext);
  if (m_sceneDisplay->GetCamera()) m_sceneDisplay->Render();
  target->EndFrame();
  // A scene drawn field by field ends on the second field's drawing offset;
  // the copies below place their rectangles from the standard one.
  reResetXYOffset();

  // 5. Shrink and stretch, second field then first.
  const float w = float(front->GetWidth()), h = float(front->GetHeight());
  const qlDeviceRect fraction = FractionRect(view, w, h);
  // The two fields lie in one buffer, g_qlBetwixtFieldOffset lines apart, so the same blur runs
  // once for each with its source and destination moved by that offset.
  const float offset = float(g_qlBetwixtFieldOffset), field = float(g_qlBetwixtFieldHeight);
  const float reflected = float(c_regionWidth) * aspect;
  // Stretched over the frame buffer's whole width (512 on the console's
  // interlaced buffer), of which the fraction keeps the view's columns.
  BlurMainBackBufferSurface(qlDeviceRect(0.0f, view.y0 + offset, float(c_regionWidth), view.y0 + offset + reflected),
                            qlDeviceRect(0.0f, view.y0 + offset, w, view.y0 + offset + field), fraction, aspect);
  BlurMainBackBufferSurface(qlDeviceRect(0.0f, view.y0, float(c_regionWidth), view.y0 + reflected),
                            qlDeviceRect(0.0f, view.y0, w, view.y0 + field), fraction, aspect);

  // 6. Depth cleared for the view's own drawing; the former target back.
  device->SetRenderState(c_trColourMask, 0xFFFFFFFF);
  target->SetPixelScale(scale);
  // The frame's own start sets the screen scale and then the target, so the
  // viewport and the screen mapping both follow the restored scale; setting
  // the target first would take the viewport at the new scale under the
  // old mapping, and the frame's start would then skip it as unchanged
  // (a clear over the first field only, in the game's two-field scheme).
  target->BeginFrame();
  device->ClearViewport(2, 0xFFFFFFFFu, 1.0f, 0);
  // Leaves the device as it was found. Another former target gets its frame opened again, a former
  // target that is this same buffer keeps the frame just begun, and with no former target the
  // frame is closed.
  if (former && former != target) {
    target->EndFrame();
    device->SetRenderTarget(former);
    former->BeginFrame();
  } else if (!former) {
    target->EndFrame();
  }

  // 7.
  m_rendering = 0;
  device->SetRenderState(c_trColourMask, colourMask);
  if (sky) {
    // Returns the sky to its old parent, as the last child whatever its former place, with its old
    // display list index.
    sky->SetParent(skyParent, c_qlSceneNodeInsertTail);
    sky->SetDisplayListIndex(skyList);
  }
  if (viewCamera) viewCamera->SetParent(cameraParent, c_qlSceneNodeInsertTail);
  // The display outlives this pass, so it must not keep a camera that belongs to the caller.
  m_sceneDisplay->SetCamera(nullptr);
}

// Blurs by losing detail: the source s is shrunk into the small surface and then stretched over
// the part of d that the fractions f select. Both copies use bilinear filtering, and the second
// writes over the corner the first one read.
void gxTrackReflection::BlurMainBackBufferSurface(const qlDeviceRect& s, const qlDeviceRect& d, const qlDeviceRect& f,
                                                  float aspect) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlSupersamplingRenderScheme* scheme = TrSupersampling();
  const int arrangement = scheme ? scheme->GetCurrentBufferArrangementIndex() : 0;
  reTextureRenderSurface* small = m_small[arrangement & 1];
  qlRenderSurface* frame = TrFrameBuffer(qlFrameBufferStatus_Back);
  if (!device || !small || !small->GetSurface() || !frame) return;
  qlRenderSurface* surface = small->GetSurface();
  // With depth testing and writing off, the copies are neither rejected by old depth values nor
  // leave new ones.
  device->SetRenderOption(c_trDepthWrite, false);
  device->SetRenderOption(c_trDepthTest, false);
  device->SetRenderState(c_trPixelBlend, 0);
  device->SetRenderState(c_trTextureBlend, 2);
  device->SetRenderState(c_trBilinear, 1);
  device->SetRenderState(c_trDither, 0);
  device->SetRenderState(c_trTextureClamp, 3);
  const float n = float(m_smallSize);
  // Keeps the view's proportions: a size of 64 with an aspect of 0.875 uses 64 by 56 pixels.
  const qlDeviceRect shrunk(0.0f, 0.0f, n, n * aspect);
  qlRenderSurfaceUtility::CopySurfaceRect(frame, surface, s, shrunk);
  // The fractions scale the destination's width and height: for d of (0, 0, 512, 224) and f of (0,
  // 0, 1, 0.5) the picture lands on (0, 0, 512, 112).
  const float dw = d.x1 - d.x0, dh = d.y1 - d.y0;
  qlRenderSurfaceUtility::CopySurfaceRect(
      surface, frame, shrunk, qlDeviceRect(d.x0 + f.x0 * dw, d.y0 + f.y0 * dh, d.x0 + f.x1 * dw, d.y0 + f.y1 * dh));
  // Both options are switched on rather than restored, so they are on afterwards whatever the
  // caller had set.
  device->SetRenderOption(c_trDepthWrite, true);
  device->SetRenderOption(c_trDepthTest, true);
}
