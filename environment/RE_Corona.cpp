/*
 * Draws the cars' rear lights in the wet: glowing sprites with a trail when the view runs along
 * the car, and reflections on the road. The manager owns the controllers, a controller owns its
 * sets, and a set owns its lights and one trail set per view; the look comes from a definition the
 * dictionary reads from a text file. Each car's scene node asks the controller for a set and lends
 * it the car. Drawing that node lifts the set's suppression, and the set raises it again when it
 * draws, so the node must be drawn before the manager in each view.
 */
#include "environment/RE_Corona.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "environment/GX_SkyRenderStates.h"
#include "environment/GX_WorldEnvironment.h"
#include "environment/RE_AeroEffects.h"
#include "environment/RE_CarRenderHooks.h"
#include "environment/RE_PrimitiveRenderer.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_MotionInterpolator.h"
#include "racerender/RE_TextureArchive.h"

extern uint8_t g_reEnableBrakeLightCoronaReflection;

namespace {

// The distance as it would look through a 70 degree lens (1 / tan 35).
constexpr float c_crLensScale = 1.428148f;
constexpr uint32_t c_crTrailColour = 0xFFFF0000u;
constexpr int c_crTrailPoints = 7;
constexpr float c_crTrailHalfWidth = 2.5f;

float CrClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A byte from a float that may lie outside 0..255 (or be no number).
uint32_t CrByte(float v) {
  // Written as a negated test so that a NaN, which fails every comparison, gives 0 instead of
  // reaching the cast.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint32_t(int(v));
}

qlRenderDeviceBase* CrDevice() { return qlRenderDeviceBase::s_instance; }

int CrGetState(int state) {
  qlRenderDeviceBase* d = CrDevice();
  return d ? d->GetRenderState(static_cast<qlRenderState>(state)) : 0;
}
bool CrGetOption(int option) {
  qlRenderDeviceBase* d = CrDevice();
  return d ? d->GetRenderOption(static_cast<qlRenderOption>(option)) : false;
}

// Written so it reads back exactly: 0 and 255 are exact, other channels sit
// a quarter step above their byte so truncation finds it again.
float CrChannel(uint32_t byte) {
  byte &= 0xFF;
  if (byte == 0 || byte == 255) return float(byte) / 255.0f;
  return (float(byte) + 0.25f) / 255.0f;
}
qlColor CrColourFromPacked(uint32_t c) {
  // Packed colours hold alpha in the top byte, then red, green and blue, while qlColor takes alpha
  // last. CrChannel masks its argument, so the shifts need no mask of their own.
  return qlColor(CrChannel(c >> 16), CrChannel(c >> 8), CrChannel(c), CrChannel(c >> 24));
}

bool CrIsCarCoronaSet(const qlSceneNode& node) { return dynamic_cast<const reCarCoronaSet*>(&node) != nullptr; }

// A device state block of the texture with the states given, option 6 on,
// stage 1 empty; the states the recording changes are put back.
void* CrRecordBlock(const qlTexture* texture, const int (*states)[2], int count, bool blackMaterial) {
  qlRenderDeviceBase* device = CrDevice();
  if (!device) return nullptr;
  // Room for four states, so count may not exceed 4; Optimise passes 2 and 3.
  int saved[4] = {0, 0, 0, 0};
  for (int i = 0; i < count; ++i) saved[i] = device->GetRenderState(static_cast<qlRenderState>(states[i][0]));
  const bool savedOption = device->GetRenderOption(static_cast<qlRenderOption>(6));
  const qlTexture* saved0 = device->GetTexture(0);
  const qlTexture* saved1 = device->GetTexture(1);
  device->SetRenderOption(static_cast<qlRenderOption>(6), true);
  if (blackMaterial) device->SetMaterial(qlMaterial(qlColor(1.0f, 1.0f, 1.0f, 1.0f), 0xFF000000u));
  void* block = gxSkyRecordStateBlock(texture, true, states, count);
  for (int i = count - 1; i >= 0; --i) device->SetRenderState(static_cast<qlRenderState>(states[i][0]), saved[i]);
  device->SetRenderOption(static_cast<qlRenderOption>(6), savedOption);
  device->SetTexture(1, saved1);
  device->SetTexture(0, saved0);
  return block;
}

}  // namespace

// ------------------------------------------------------------ definition

reCoronaDefinition::reCoronaDefinition() { Zero(); }

// The name is left alone, so a definition whose file could not be read is still found in the
// dictionary. Its cleared m_versionRead then stops LoadTexture from asking for a texture.
void reCoronaDefinition::Zero() {
  m_setType = 0;
  m_colour = m_reflectionColour = 0;
  m_reflectionHeight = 0;
  m_radius = m_minRadius = m_maxRadius = m_shiftForward = m_maxDistance = m_fullBrightness = 0;
  m_runtime = 0;
  m_textureName.clear();
  m_texture = nullptr;
  m_versionRead = false;
}

// Only the first letter counts, in either case: "brake" and "B" both give the brake type, and an
// empty word gives Other. The cast is needed because tolower is undefined for negative characters.
int reCoronaDefinition::SetTypeFromWord(const zorString& word) {
  const int c = word.empty() ? 0 : std::tolower(static_cast<unsigned char>(word[0]));
  return c == 's' ? reCoronaSetType_Sprite : c == 'b' ? reCoronaSetType_Brake : reCoronaSetType_Other;
}

const char* reCoronaDefinition::SetTypeWord(int type) {
  return type == reCoronaSetType_Sprite ? "Sprite" : type == reCoronaSetType_Brake ? "Brake" : "Other";
}

// The platform folder goes in after the first backslash: "effects\halo" becomes
// "effects\PS2\halo", and "halo" without a folder becomes "PS2\halo".
zorString reCoronaDefinition::PlatformTextureName(const zorString& name) {
  if (name.empty()) return zorString("effects\\PS2\\whitelighthalo");
  const size_t slash = name.find('\\');
  if (slash == zorString::npos) return zorString("PS2\\") + name;
  return name.substr(0, slash + 1) + "PS2\\" + name.substr(slash + 1);
}

// One routine both reads and writes, so the order of the calls is the layout of the file. The type
// and the colours pass through locals that reach the members only after a good read, while the
// floats and the texture name are read straight into place.
void reCoronaDefinition::Serialise(bqSerialiser& s) {
  const bool input = s.IsInput();
  s.BeginBlock("");
  s.SetLabelWidth(c_labelWidth);
  int version = c_version;
  s.TextLabel("Version");
  s.Serialise(version);
  s.TextNewLine();
  if (input && (!s.Good() || version != c_version)) {
    // Nothing after the version belongs to this layout.
    if (s.Good())
      zorTraceOutput("reCoronaDefinition -- version %d is not %d: the light type is left empty\n", version, c_version);
    else
      zorTraceOutput("reCoronaDefinition -- no version to read: the light type is left empty\n");
    Zero();
    // Moving to the end of the block lets the reader carry on with whatever follows it.
    s.SeekBlockEnd();
    s.EndBlock();
    return;
  }
  // When writing, this word is what goes out; when reading, it is overwritten and turned back into
  // a type at the end.
  zorString word(SetTypeWord(m_setType));
  s.TextLabel("CoronaSetType");
  s.Word(word);
  s.TextNewLine();
  qlColor colour = CrColourFromPacked(m_colour), reflection = CrColourFromPacked(m_reflectionColour);
  qlSerialise(s, colour, "Colour");
  qlSerialise(s, reflection, "ReflectionColour");
  const struct {
    const char* label;
    float* value;
  } floats[] = {{"ReflectionHeight", &m_reflectionHeight}, {"Radius", &m_radius},
                {"MinRadius", &m_minRadius},               {"MaxRadius", &m_maxRadius},
                {"ShiftForward", &m_shiftForward},         {"MaxDistance", &m_maxDistance},
                {"FullBrightness", &m_fullBrightness}};
  for (const auto& f : floats) {
    s.TextLabel(f.label);
    s.Serialise(*f.value);
    s.TextNewLine();
  }
  s.TextLabel("CaronaTexture");
  s.StringData(m_textureName);
  s.TextNewLine();
  s.EndBlock();
  if (input) {
    if (!s.Good()) {
      zorTraceOutput("reCoronaDefinition -- the light type cannot be read: it is left empty\n");
      // By now some floats may already hold values from the damaged text, so everything is wiped
      // instead of leaving a half-read light.
      Zero();
      return;
    }
    m_setType = SetTypeFromWord(word);
    m_colour = qlColorToPacked(colour);
    m_reflectionColour = qlColorToPacked(reflection);
    m_runtime = 0;
    m_versionRead = true;
  }
}

void reCoronaDefinition::LoadTexture() {
  // Cleared first, so a definition that was not read, or a missing archive, leaves no texture from
  // an earlier load.
  m_texture = nullptr;
  if (!m_versionRead) return;
  if (reTextureArchive* archive = reTextureArchive::s_instance)
    m_texture = archive->GetTexture(PlatformTextureName(m_textureName).c_str());
}

// ------------------------------------------------------------ dictionary

reCoronaDictionary* reCoronaDictionary::s_instance = nullptr;

// With the directory "\effects\lighttypes" and the name "Big" this gives
// "\effects\lighttypes\BigBrakeLight.txt".
zorString reCoronaDictionary::DefinitionFileName(const zorString& directory, const zorString& name) {
  return directory + "\\" + name + "BrakeLight.txt";
}

reCoronaDictionary::reCoronaDictionary(const zorString& directory) {
  reCoronaDefinition* d = new reCoronaDefinition;
  bqTextFileInputStream in(DefinitionFileName(directory, d->m_name));
  if (in.Good()) {
    bqSerialiser s(in);
    d->Serialise(s);
    d->LoadTexture();
  } else {
    zorTraceOutput("reCoronaDictionary -- no %s: the brake lights draw nothing\n",
                   DefinitionFileName(directory, d->m_name).c_str());
  }
  // Added even when its file is missing, so a lookup by name can still succeed and return an empty
  // definition. The dictionary owns it from here on.
  m_definitions.push_back(d);
  std::sort(m_definitions.begin(), m_definitions.end());
}

reCoronaDictionary::~reCoronaDictionary() {
  for (reCoronaDefinition* d : m_definitions) delete d;
}

void reCoronaDictionary::Startup(const zorString& directory) {
  // Definitions handed out by the old dictionary are deleted with it, so a set may not go on using
  // one across this call.
  delete s_instance;
  s_instance = new reCoronaDictionary(directory);
}

void reCoronaDictionary::Shutdown() {
  delete s_instance;
  s_instance = nullptr;
}

// An exact match, ignoring case, wins. Failing that, a definition whose name occurs inside the
// wanted one is taken, so "RearBrakeLight" would find one called "BrakeLight". The result stays
// the dictionary's and may be null.
reCoronaDefinition* reCoronaDictionary::GetDefinition(const zorString& name) const {
  const zorString wanted = zorStringToUppercase(name.c_str());
  for (reCoronaDefinition* d : m_definitions)
    if (zorStringToUppercase(d->m_name.c_str()) == wanted) return d;
  for (reCoronaDefinition* d : m_definitions)
    if (wanted.find(zorStringToUppercase(d->m_name.c_str())) != zorString::npos) return d;
  return nullptr;
}

// ------------------------------------------------------------ manager

reCoronaManager* reCoronaManager::s_instance = nullptr;
const char* const reCoronaManager::c_directory = "\\effects\\lighttypes";

reCoronaManager* reCoronaManager::CreateCoronaManager() {
  if (!s_instance) s_instance = new reCoronaManager;
  return s_instance;
}

void reCoronaManager::DeleteCoronaManager() {
  if (!s_instance) return;
  // Taken out of the scene tree before it is deleted; the destructor then clears s_instance.
  s_instance->SetParent(nullptr, c_qlSceneNodeInsertTail);
  delete s_instance;
}

reCoronaManager::reCoronaManager() {
  s_instance = this;
  SetName("Coronas");
  DeleteBoundingVolume();
  AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  reCoronaDictionary::Startup(zorString(c_directory));
  // Lets code that knows only scene nodes ask whether one is a car's corona set.
  g_reIsCarCoronaSet = &CrIsCarCoronaSet;
}

reCoronaManager::~reCoronaManager() {
  reCoronaDictionary::Shutdown();
  // The sets go with their controllers. Their definitions are already deleted at this point, so
  // the destructors of sets must not read them.
  for (reCoronaController* c : m_controllers) delete c;
  m_controllers.clear();
  // Cleared only if it is still this manager's function, so one installed by somebody else since
  // then survives.
  if (g_reIsCarCoronaSet == &CrIsCarCoronaSet) g_reIsCarCoronaSet = nullptr;
  if (s_instance == this) s_instance = nullptr;
}

// The manager deletes the controller later, so the caller must not.
void reCoronaManager::AddCoronaController(reCoronaController* controller) { m_controllers.push_back(controller); }

reCoronaController* reCoronaManager::GetCoronaController(int index) const {
  return index >= 0 && index < int(m_controllers.size()) ? m_controllers[size_t(index)] : nullptr;
}

// Counts n only over controllers of the wanted type, because n-- is reached only after the type
// matches. With a brake-light controller in slots 0 and 2 and n = 1, slot 2 is returned.
reCoronaController* reCoronaManager::GetCoronaController(reCoronaControllerType type, int n) const {
  for (reCoronaController* c : m_controllers)
    if (c && c->GetType() == type && n-- == 0) return c;
  return nullptr;
}

// The slots stay in the list as null, so the index of a controller added later does not shift;
// this is why the loops over the list test each pointer.
void reCoronaManager::DeleteCoronaControllers() {
  for (reCoronaController*& c : m_controllers) {
    delete c;
    c = nullptr;
  }
}

void reCoronaManager::Update() {
  for (reCoronaController* c : m_controllers)
    if (c) c->Update();
}

void reCoronaManager::Render() {
  for (reCoronaController* c : m_controllers)
    if (c) c->Render();
}

void reCoronaManager::Optimise(qlSceneOptimiserInfo& info) {
  for (reCoronaController* c : m_controllers)
    if (c) c->Optimise(info);
}

reBrakeLightCoronaSetController* reGetBrakeLightController() {
  reCoronaManager* m = reCoronaManager::s_instance;
  // The cast holds because CreateCoronaController pairs this type with this class. Null without a
  // manager or before the first such controller.
  return m ? static_cast<reBrakeLightCoronaSetController*>(m->GetCoronaController(reCoronaControllerType_BrakeLight, 0))
           : nullptr;
}

// ------------------------------------------------------------ single corona

reGlobalCorona::reGlobalCorona() {
  // Evenly spaced unit directions round the circle, worked out once and shared by every corona's
  // fan.
  for (int k = 0; k < c_directions; ++k) {
    const float a = mlAngleNormalise(float(k) * 6.28318531f / float(c_directions));
    m_cos[k] = mlCosFast(a);
    m_sin[k] = mlSinFast(a);
  }
  m_stateBlock.Initialise(nullptr, qlMaterial(qlColor(1.0f, 1.0f, 1.0f, 1.0f), 0xFF000000u),
                          static_cast<qlPixelBlendMode>(10), static_cast<qlTextureFilterMode>(1),
                          static_cast<qlTextureBlendMode>(2), true, false);
}

const mlVector4D reCorona::s_defaultPosition(0.0f, 0.0f, 0.0f, 0.0f);
const uint32_t reCorona::s_defaultColour = 0xFFFFFFFFu;

reGlobalCorona& reCorona::GlobalCorona() {
  // Built at the first call instead of at program start. Draw asks for it only after it has found
  // a device.
  static reGlobalCorona s_globalCorona;
  return s_globalCorona;
}

reCorona::reCorona()
    : m_centreColour(s_defaultColour),
      m_brightnessScale(0),
      m_minRadius(0),
      m_maxRadius(0),
      m_position(s_defaultPosition),
      m_phase{0, 0},
      m_phaseStep{0, 0},
      m_enabled(nullptr),
      m_vertices{},
      m_vertexCount(c_vertexCount) {}

// Only the fraction f of x counts, and f * f - f is zero at both 0 and 1, so the curve joins up as
// the phase passes a whole number. At f = 0.5 it is 0.0075 * -0.25 * sin(10), about 0.00102, which
// the scale of 3000 turns into a radius near 3.06 before clamping.
float reCorona::JitterEquation(float x) {
  const float f = x - std::trunc(x);
  return 0.0075f * (f * f - f) * std::sin(20.0f * f);
}

void reCorona::Update() {
  if (!m_enabled || !*m_enabled) return;
  m_phase[0] += m_phaseStep[0];
  m_phase[1] += m_phaseStep[1];
  m_brightnessScale = 3000.0f;
}

void reCorona::Render() {
  if (!m_enabled || !*m_enabled) return;
  Draw(CrClamp(JitterEquation(m_phase[0]) * m_brightnessScale, m_minRadius, m_maxRadius));
}

void reCorona::Draw(float r) {
  reRenderingInfo* info = reRenderingInfo::s_instance;
  qlRenderDeviceBase* device = CrDevice();
  if (!info || !device) return;
  const mlMatrix4x4& m = info->GetWorldToScreen();
  // The position's own w is ignored and taken as 1, which is why row 3 is added unscaled.
  const mlVector4D p = m[0] * m_position.x + m[1] * m_position.y + m[2] * m_position.z + m[3];
  // A point in the camera's plane has no place on the screen, and the divisions below would fail.
  if (p.w == 0.0f) return;
  const float x = p.x / p.w, y = p.y / p.w, z = p.z / p.w;
  const reGlobalCorona& g = GlobalCorona();
  int n = 0, k = 0;
  // Each turn writes a centre and a rim vertex, starting from direction 1, and the pair after the
  // loop ends on direction 0. The vertex count must therefore be even, or that last pair would run
  // past it. Rim texture coordinates map the unit circle onto 0 to 1, so direction 0 lands on (1,
  // 0.5).
  while (n < m_vertexCount - 2) {
    k = (k + 1) % reGlobalCorona::c_directions;
    m_vertices[n++] = qlPrimitiveVertex{x, y, z, m_centreColour, 0.5f, 0.5f};
    m_vertices[n++] = qlPrimitiveVertex{x + g.m_cos[k] * r, y + g.m_sin[k] * r, z, 0xFF020202u,
                                        0.5f + 0.5f * g.m_cos[k], 0.5f + 0.5f * g.m_sin[k]};
  }
  m_vertices[n++] = qlPrimitiveVertex{x, y, z, m_centreColour, 0.5f, 0.5f};
  m_vertices[n++] = qlPrimitiveVertex{x + g.m_cos[0] * r, y + g.m_sin[0] * r, z, 0xFF020202u, 1.0f, 0.5f};
  g.m_stateBlock.Apply();
  const int saved = device->GetRenderState(static_cast<qlRenderState>(23));
  device->SetRenderState(static_cast<qlRenderState>(23), 1);
  device->RenderPrimitive(static_cast<qlRenderPrimitiveType>(10), m_vertices, n);
  device->SetRenderState(static_cast<qlRenderState>(23), saved);
}

// ------------------------------------------------------------ sets and controllers

reCoronaSet::reCoronaSet() : m_controller(nullptr), m_definition(nullptr) {}

// Brake is the one type with a class here; the others give null.
reCoronaSet* reCoronaSet::CreateCoronaSet(reCoronaSetType type) {
  if (type == reCoronaSetType_Brake) return new reBrakeLightCoronaSet;
  return nullptr;
}

reCoronaController::reCoronaController(reCoronaControllerType type) : m_name("Invalid"), m_type(type) {}

reCoronaController::~reCoronaController() {
  for (reCoronaSet* s : m_sets) delete s;
}

// With a manager present the controller is registered and belongs to it; without one the caller
// has to delete it. Types other than the brake light give null.
reCoronaController* reCoronaController::CreateCoronaController(reCoronaControllerType type) {
  reCoronaController* c = nullptr;
  if (type == reCoronaControllerType_BrakeLight) c = new reBrakeLightCoronaSetController;
  if (c && reCoronaManager::s_instance) reCoronaManager::s_instance->AddCoronaController(c);
  return c;
}

void reCoronaController::Update() {
  for (reCoronaSet* s : m_sets) s->Update();
}

void reCoronaController::Render() {
  for (reCoronaSet* s : m_sets) s->Render();
}

void reCoronaController::Optimise(qlSceneOptimiserInfo& info) {
  for (reCoronaSet* s : m_sets) s->Optimise(info);
}

reBrakeLightCoronaSetController::reBrakeLightCoronaSetController()
    : reCoronaController(reCoronaControllerType_BrakeLight) {
  // The reflected rectangles' vertices are set up with the controller and deleted with it, so they
  // exist for as long as its sets can draw.
  reReflectedRectangle::CreateTessalationVertices();
}

reBrakeLightCoronaSetController::~reBrakeLightCoronaSetController() {
  reReflectedRectangle::DeleteTessalationVertices();
}

// The set belongs to the controller, whose base destructor deletes it; callers only borrow the
// pointer.
reCoronaSet* reBrakeLightCoronaSetController::CreateCoronaSet() {
  reCoronaSet* s = reCoronaSet::CreateCoronaSet(reCoronaSetType_Brake);
  s->SetController(this);
  AddCoronaSet(s);
  return s;
}

void reBrakeLightCoronaSetController::Render() {
  const reWorldEnvironment* e = reWorldEnvironment::s_instance;
  // On a dry track the sets are not visited at all. On a wet one each set still applies its own
  // threshold of 0.1.
  if (!e || e->IsDry()) return;
  reCoronaController::Render();
}

void reBrakeLightCoronaSetController::InitialiseLightTrails() {
  for (reCoronaSet* s : m_sets) static_cast<reBrakeLightCoronaSet*>(s)->ConfigureBrakeLightTrails();
}

void reBrakeLightCoronaSetController::FreeLightTrails() {
  for (reCoronaSet* s : m_sets) static_cast<reBrakeLightCoronaSet*>(s)->FreeBrakeLightTrails();
}

void reBrakeLightCoronaSetController::DeleteBrakeLightStateBlocks() {
  // The blocks are shared by all the sets, so one static call serves for the whole list.
  if (!m_sets.empty()) reBrakeLightCoronaSet::DeleteStateBlocks();
}

// ------------------------------------------------------------ ground lookup

reGroundLookup::reGroundLookup(const mlTransform& frame, const mlVector3D& localPoint, float offset, int hint)
    : m_frame(frame),
      m_localPoint(localPoint),
      m_hint(hint),
      m_offset(offset),
      m_queried(false),
      m_haveLocal(false),
      m_havePlane(false),
      m_distanceDown(0),
      m_normal(0.0f, 0.0f, 1.0f),
      m_groundType(0),
      m_nextHint(hint) {}

// Runs at most once per lookup, at the first question asked, and every accessor goes through it,
// so the answers all describe the same point.
void reGroundLookup::Query() {
  if (m_queried) return;
  m_queried = true;
  mlVector3D p = m_frame.TransformPoint(m_localPoint);
  // Raised by 1 so that a light that has sunk a little into the road still starts above it.
  p.z += 1.0f;
  plHeightMapResult r{};
  if (plCollisionScene::GetHeightMapData(r, p, m_hint)) {
    m_distanceDown = r.m_height;
    m_normal = r.m_normal;
    m_groundType = r.m_surfaceType;
    m_nextHint = r.m_areaHint;
  } else {
    // No height map: open ground where the point stands, of no kind.
    m_distanceDown = 1.0f;
    m_normal = mlVector3D(0.0f, 0.0f, 1.0f);
    // With no bits set DrawReflection's road test fails, so no reflection appears where the ground
    // is unknown.
    m_groundType = 0;
    m_nextHint = m_hint;
  }
  // Takes off both the raise and the drop. A light 0.43 above the ground measures 1.43 down and
  // ends at the ground plus the offset; without a height map the drop of 1 cancels the raise, and
  // the point keeps its own height plus the offset.
  p.z -= m_distanceDown;
  p.z += m_offset;
  m_world = p;
}

const mlVector3D& reGroundLookup::WorldCollisionPosition() {
  Query();
  return m_world;
}

const mlVector3D& reGroundLookup::LocalCollisionPosition() {
  if (!m_haveLocal) {
    m_local = m_frame.TransformPointInverse(WorldCollisionPosition());
    m_haveLocal = true;
  }
  return m_local;
}

// The plane in the car's space: xyz is the unit normal and w its dot product with the ground
// point, so a point is above the plane when its own dot product with the normal exceeds w.
const mlVector4D& reGroundLookup::LocalPlane() {
  if (!m_havePlane) {
    Query();
    mlVector3D n = m_frame.TransformVectorInverse(m_normal);
    if (!n.NormaliseSafe()) n = mlVector3D(0.0f, 0.0f, 1.0f);
    // Ground within about 8 degrees of level, seen from the car, is treated as exactly level.
    if (n.z > 0.99f) n = mlVector3D(0.0f, 0.0f, 1.0f);
    m_plane = mlVector4D(n.x, n.y, n.z, n * LocalCollisionPosition());
    m_havePlane = true;
  }
  return m_plane;
}

int reGroundLookup::CollisionGroundType() {
  Query();
  return m_groundType;
}

int reGroundLookup::NextHint() {
  Query();
  return m_nextHint;
}

// ------------------------------------------------------------ brake-light set

qlTexture* reBrakeLightCoronaSet::s_reflectionTexture = nullptr;
void* reBrakeLightCoronaSet::s_brakeLightStateBlock = nullptr;
void* reBrakeLightCoronaSet::s_reflectionStateBlock = nullptr;

reBrakeLightCoronaSet::reBrakeLightCoronaSet()
    : m_activation(0),
      m_car(nullptr),
      m_sizeScale(1.0f),
      m_minSize(3.0f),
      m_maxSize(10.0f),
      m_shiftForward(0.8f),
      m_maxDistance(600.0f),
      m_fullBrightnessDistance(150.0f),
      m_alphaScale(1.0f),
      m_drawFlags(Draw_Sprite | Draw_Reflection),
      m_suppressed(true),
      m_interpolator(nullptr),
      m_spritesDrawn(0),
      m_reflectionsDrawn(0) {
  // One trail set per view, since a trail drawn for one camera does not suit another.
  for (reLightTrailSet*& t : m_trails) t = new reLightTrailSet;
  // The texture is shared by all sets. If there was no archive, the pointer is still null and the
  // next set to be made tries again.
  if (!s_reflectionTexture) PreloadReflectionTexture();
}

reBrakeLightCoronaSet::~reBrakeLightCoronaSet() {
  for (reLightTrailSet* t : m_trails) delete t;
}

void reBrakeLightCoronaSet::Initialise() {
  // Without a definition the size limits of 3 and 10 from the constructor stay.
  if (!m_definition) return;
  m_minSize = m_definition->m_minRadius;
  m_maxSize = m_definition->m_maxRadius;
}

void reBrakeLightCoronaSet::AddCorona(const mlVector3D& position, const mlVector3D& direction) {
  reBrakeLight light;
  light.position = position;
  light.direction = direction;
  m_coronas.push_back(light);
}

void reBrakeLightCoronaSet::PreloadReflectionTexture() {
  reTextureArchive* archive = reTextureArchive::s_instance;
  if (!archive) return;
  s_reflectionTexture = archive->GetTextureClass("\\effects\\PS2\\lightreflection", reTextureArchive::TextureClass(14));
}

// Must run after the lights are added, because their number decides whether there is a trail.
// However many lights there are, only the first gets one; views that are not enabled give theirs
// up.
void reBrakeLightCoronaSet::ConfigureBrakeLightTrails() {
  for (int v = 0; v < c_views; ++v) {
    if (reRenderingInfo::GetViewIDEnabled(v)) {
      m_trails[v]->SetTrailCount(int(m_coronas.size()) > 0 ? 1 : 0, c_crTrailPoints);
      m_trails[v]->SetColour(c_crTrailColour);
      m_trails[v]->SetHalfWidth(c_crTrailHalfWidth);
    } else {
      m_trails[v]->FreeTrails();
    }
  }
}

void reBrakeLightCoronaSet::FreeBrakeLightTrails() {
  for (reLightTrailSet* t : m_trails) t->FreeTrails();
}

// Takes the blocks away from every brake-light set at once, not just from one car's.
void reBrakeLightCoronaSet::DeleteStateBlocks() {
  gxSkyDeleteStateBlock(s_brakeLightStateBlock);
  gxSkyDeleteStateBlock(s_reflectionStateBlock);
  reLightTrailSet::DeleteStateBlock();
}

void reBrakeLightCoronaSet::Update() {
  reCarEffectsCar car;
  // If the car is absent this frame, the last transform is kept.
  if (!m_car || !reCarRenderHooks::GetCar(m_car, &car)) return;
  const mlQuaternion q = mlQuaternionFromRotationMatrix(car.matrix.GetMatrix3x3());
  m_carTransform = mlTransform(q, car.matrix.GetTranslation(), 1.0f);
}

// Compares directions only, not positions. Looking the same way as the car gives facing = -1. The
// limits are the cosines of 70 and 45 degrees: up to 45 the lights show from behind, from 45 to 70
// only their reflection does, and beyond 70 nothing.
int reBrakeLightCoronaSet::TestOffscreen(reRenderingInfo& info, float& facing) const {
  const mlVector3D forward = m_carTransform.TransformVector(mlVector3D(1.0f, 0.0f, 0.0f));
  facing = -(forward * info.GetCameraForward());
  if (facing >= -0.34202015f) return Hidden;
  if (facing <= -0.70710677f) return FromBehind;
  return ReflectionOnly;
}

void reBrakeLightCoronaSet::SwitchOffTrails(int view) {
  reLightTrailSet& t = *m_trails[view];
  for (int i = 0; i < t.GetTrailCount(); ++i) t.SwitchOffTrail(i);
}

void reBrakeLightCoronaSet::Render() {
  m_spritesDrawn = m_reflectionsDrawn = 0;
  reRenderingInfo* info = reRenderingInfo::s_instance;
  if (!m_car || !info) return;
  // A view number outside the range uses the nearest trail set instead of reading past the array.
  const int view = std::min(std::max(info->GetViewID(), 0), c_views - 1);
  if (m_suppressed || m_activation == 0) {
    SwitchOffTrails(view);
    return;
  }
  // Raised again at once, so a car whose node is not drawn before the next pass drops out by
  // itself.
  m_suppressed = true;
  // Every way out from here must call PostRenderTree, or the car's motion would stay in force for
  // whatever is drawn next.
  if (m_interpolator) m_interpolator->PreRenderTree();
  float facing = 0.0f;
  int v = TestOffscreen(*info, facing);
  const reWorldEnvironment* environment = reWorldEnvironment::s_instance;
  // Below this wetness the sprites and trails go as well as the reflections.
  if (!environment || environment->GroundWetness() < 0.1f) v = Hidden;
  if (v == Hidden) {
    SwitchOffTrails(view);
    if (m_interpolator) m_interpolator->PostRenderTree();
    return;
  }
  qlRenderDeviceBase* device = CrDevice();
  // Read before any block is applied and written back at the end, since both the sprite pass and
  // DrawReflection change them.
  const int saved23 = CrGetState(23);
  const bool saved15 = CrGetOption(15);
  const float t = info->GetTanHalfFov();
  if (v == FromBehind && device && m_definition) {
    qlRenderDevicePrimitive* sprites = device->GetPrimitiveRenderer();
    gxSkyApplyBlock(s_brakeLightStateBlock, m_definition->m_texture);
    gxSkySetState(23, 2);
    gxSkySetOption(15, true);
    gxSkySetOption(7, false);
    if (sprites) sprites->PrimitiveStartSpriteSet();
    // Full brightness looking straight along the car: 3.415 - 2.415 = 1. At 45 degrees it has
    // fallen to just under 0, which CrByte turns into 0, so the sprites do not pop at the limit.
    const float b = 3.415f * -facing - 2.415f;
    const float span = m_maxDistance - m_fullBrightnessDistance;
    const float fade = span != 0.0f ? 1.0f / span : 0.0f;
    const mlVector3D camera = info->GetCameraPosition();
    reLightTrailSet& trails = *m_trails[view];
    for (size_t i = 0; i < m_coronas.size(); ++i) {
      reBrakeLight& light = m_coronas[i];
      mlVector3D p = m_carTransform.TransformPoint(light.position);
      // Equals the true distance through a 70 degree lens, where t is tan 35. A narrower lens
      // makes t smaller, so a zoomed-in light counts as nearer.
      const float a = c_crLensScale * (p - camera).Magnitude() * t;
      // Kept for DrawReflection, which needs it for the reflection's length and strength.
      light.apparentDistance = a;
      // Draws the light nearer the camera, by 0.8 where a equals the true distance. The test
      // avoids dividing by zero.
      if (a > 0.0f) p -= (p - camera) * (m_shiftForward / a);
      // Through a lens with t = 0.7, a distance of 10.8 and the constructor's values give 0.7 * 10
      // = 7, inside the limits of 3 and 10.
      const float size = CrClamp(m_sizeScale * t * (a - m_shiftForward), m_minSize, m_maxSize);
      if (a > m_maxDistance) {
        // Otherwise the trail would stay lit behind a light that is no longer drawn.
        if (int(i) < trails.GetTrailCount()) trails.SwitchOffTrail(int(i));
        continue;
      }
      // Fades in a straight line between the two distances. With 150 and 600, a light at 375 seen
      // straight on gets 255 * 225 / 450 = 127.5, cut to 127.
      uint32_t alpha = a > m_fullBrightnessDistance ? CrByte(255.0f * (m_maxDistance - a) * fade * b)
                                                    : CrByte(255.0f * b);
      alpha = CrByte(float(alpha) * m_alphaScale);
      const uint32_t colour = (m_definition->m_colour & 0x00FFFFFFu) | alpha << 24;
      if ((m_drawFlags & Draw_Sprite) && sprites) {
        sprites->PrimitiveAddSpriteVertex(p, colour, size);
        ++m_spritesDrawn;
      }
      // The trail starts at half the strength of its light.
      if (int(i) < trails.GetTrailCount()) trails.UpdateTrail(int(i), p, uint8_t(alpha / 2));
    }
    if (sprites) sprites->PrimitiveEndSpriteSet();
    // Set to on, not to a saved value, so option 7 is on after this pass whatever it was before.
    gxSkySetOption(7, true);
    if (trails.GetTrailCount() > 0) trails.Render();
  }
  if (g_reEnableBrakeLightCoronaReflection && m_definition) {
    for (reBrakeLight& light : m_coronas) {
      reGroundLookup lookup(m_carTransform, light.position, 0.03f, light.hint);
      DrawReflection(*info, light, lookup, facing);
      // The area found is kept with the light as the starting hint for its next lookup.
      light.hint = lookup.NextHint();
    }
  }
  gxSkySetOption(15, saved15);
  gxSkySetState(23, saved23);
  if (m_interpolator) m_interpolator->PostRenderTree();
}

// Expects m_definition to be set; Render checks it before calling. The lookup is made per light,
// and its plane and position are in the car's space, like everything worked out here.
void reBrakeLightCoronaSet::DrawReflection(reRenderingInfo& info, reBrakeLight& light, reGroundLookup& lookup,
                                           float& facing) {
  const reWorldEnvironment* environment = reWorldEnvironment::s_instance;
  const float w = environment ? environment->GroundWetness() : 0.0f;
  const mlVector3D c = m_carTransform.TransformPointInverse(info.GetCameraPosition());
  const float t = info.GetTanHalfFov();
  const float d = light.apparentDistance;
  // The lens factors in d cancel, which leaves the camera's height above the light over its
  // distance, the sine of the angle it looks down at. The limit below is the sine of 46 degrees.
  const float h = d != 0.0f ? c_crLensScale * (c.z - light.position.z) * t / d : 0.0f;
  float k = 1.0f, s = 1.0f, q = 1.0f;
  if (h <= 0.71933979f) {
    // Takes over where the sprites end: 1 at 45 degrees off the car's direction, falling to 0 at
    // 70.
    if (facing > -0.70710677f) k = -0.93681914f - 2.739076f * facing;
    if (d >= 5.4f) {
      // Far reflections grow longer and a little wider. At 10.8 the length factor s is 2.5 and the
      // width factor q 1.2; both reach their caps at 32.4.
      s = std::min(1.0f + 1.5f * (d / 5.4f - 1.0f), 8.5f);
      q = std::min(1.0f + 0.2f * (d / 5.4f - 1.0f), 2.0f);
      k *= 1.12f - 0.02192982f * d;
      // Also lifts the angle fade above, so from 5.4 outwards a reflection never drops under 0.1.
      k = CrClamp(k, 0.1f, 1.0f);
    }
  } else {
    // Seen from steeply above the reflection weakens: h = 0.8 gives 0.6, and straight down gives
    // 0.5.
    k = 1.0f - 0.5f * h;
  }
  if (!(lookup.CollisionGroundType() & 8)) return;  // only the road shines
  mlVector4D plane = lookup.LocalPlane();
  // Adding to w lifts the plane along its normal, so the mirror lies slightly above the road
  // surface.
  plane.w += 0.0535f;
  const mlVector3D normal(plane.x, plane.y, plane.z);
  // A camera on or under the plane cannot see a reflection in it.
  if (c * normal <= plane.w + 0.0001f) return;
  mlVector3D v = m_carTransform.TransformVectorInverse(info.GetCameraForward());
  if (!(m_drawFlags & Draw_FlatReflection)) v = v * -1.0f;
  // What is left of the up axis once its part along the view is removed, so the rectangle stands
  // upright and faces the camera. Looking straight up or down leaves nothing, and the reflection
  // is skipped.
  mlVector3D u = mlVectorCross(mlVectorCross(v, mlVector3D(0.0f, 0.0f, 1.0f)), v);
  if (!u.NormaliseSafe()) return;
  u = u * 0.4f;
  mlVector3D r = mlVectorCross(v, u);
  if (!r.NormaliseSafe()) return;
  r = r * (0.2f * q);
  // Only the upper edge is stretched. With s = 2.5 the rectangle runs from 0.4 below its centre to
  // 1.0 above it.
  const mlVector3D e = u * s;
  const mlVector3D m = light.position + mlVector3D(0.0f, 0.0f, m_definition->m_reflectionHeight);
  const reReflectedRectangle rectangle(m - r - u, m + r - u, m + r + e, m - r + e, plane, c);
  gxSkyApplyBlock(s_reflectionStateBlock, s_reflectionTexture);
  gxSkySetState(23, 1);
  gxSkySetOption(7, false);
  gxSkySetOption(15, true);
  const uint32_t colour = m_definition->m_reflectionColour & 0x00FFFFFFu;
  if (m_drawFlags & Draw_Reflection) {
    // Strength follows wetness: at alpha scale 1, a wetness and k of 0.5 each give 150 * 0.25 =
    // 37.5, cut to 37. The mirrored form wins if both draw flags are set; the flat one ignores
    // wetness.
    rectangle.Render(nullptr, colour | CrByte(m_alphaScale * 150.0f * w * k) << 24, &m_carTransform, true);
    ++m_reflectionsDrawn;
  } else if (m_drawFlags & Draw_FlatReflection) {
    rectangle.RenderNotReflected(colour | CrByte(255.0f * m_alphaScale) << 24, &m_carTransform);
    ++m_reflectionsDrawn;
  }
  gxSkySetOption(7, true);
}

void reBrakeLightCoronaSet::Optimise(qlSceneOptimiserInfo& info) {
  if (!(info.flags & 0x200)) return;
  // Recorded by the first set that gets here and then shared. Render hands over its own
  // definition's texture when it applies the block.
  if (!s_brakeLightStateBlock) {
    static const int states[][2] = {{4, 2}, {8, 10}};
    s_brakeLightStateBlock = CrRecordBlock(m_definition ? m_definition->m_texture : nullptr, states, 2, false);
  }
  if (!s_reflectionStateBlock) {
    static const int states[][2] = {{6, 3}, {4, 2}, {8, 10}};
    s_reflectionStateBlock = CrRecordBlock(s_reflectionTexture, states, 3, true);
  }
  m_trails[0]->Optimise(info);
}

// ------------------------------------------------------------ car corona set

const mlVector3D reCarCoronaSet::c_rearLight(-2.0551071f, 0.0f, 0.43020919f);

reCarCoronaSet::reCarCoronaSet() : m_set(nullptr) {
  SetName("CarCoronaSet");
  AddAttributes(qlSceneNodeAttribute_Visible);
  // The first car to be set up makes the one controller that later cars share. Without a manager
  // none is made, and the calls below then do nothing.
  if (reCoronaManager::s_instance && !reGetBrakeLightController())
    reCoronaController::CreateCoronaController(reCoronaControllerType_BrakeLight);
}

// The geometry is not read: the light goes at the fixed place c_rearLight. The set is made on the
// first call only, but every call adds a light.
void reCarCoronaSet::ScanGeometryInfo(reCarModelGeometryInfo*) {
  reBrakeLightCoronaSetController* controller = reGetBrakeLightController();
  if (!m_set) {
    if (!controller) return;
    reCoronaDefinition* definition =
        reCoronaDictionary::s_instance ? reCoronaDictionary::s_instance->GetDefinition(zorString("BrakeLight")) : nullptr;
    // Borrowed from the controller, which deletes it, so this node must not be used once the
    // controllers are gone.
    m_set = static_cast<reBrakeLightCoronaSet*>(controller->CreateCoronaSet());
    m_set->SetDefinition(definition);
    m_set->Startup();
    // Any value but 0 will do for Render, which draws nothing while the activation is 0.
    m_set->SetActivation(4);
  }
  m_set->AddCorona(c_rearLight, mlVector3D(1.0f, 0.0f, 0.0f));
}

void reCarCoronaSet::SetCarMotionInterpolator(reSceneNodeMotionInterpolator* interpolator) {
  // The set exists only after ScanGeometryInfo, so an interpolator or a car given before that is
  // dropped.
  if (m_set) m_set->SetCarMotionInterpolator(interpolator);
}

void reCarCoronaSet::Startup(const reCarPhysics* car) {
  if (m_set) m_set->SetCar(car);
}

void reCarCoronaSet::Shutdown() {
  // Without a car the set's Update and Render return at once; the set itself stays with its
  // controller.
  if (m_set) m_set->SetCar(nullptr);
}

void reCarCoronaSet::Update() {
  if (m_set) m_set->SetSuppressed(!HasAttributes(qlSceneNodeAttribute_Visible));
}

void reCarCoronaSet::Render() {
  // Being drawn at all is the signal that the car is in this view, so the set may draw its lights
  // once.
  if (m_set) m_set->SetSuppressed(false);
}
