/*
 * Sets up the collision library for the race and gives its materials their surface behaviour.
 * Startup creates the fixed entity materials and fills the surface table with defaults, then
 * overlays "surfaces.txt". LoadCollisionScene needs that table, because the ".cti" text names
 * surface kinds that are looked up in it and written onto the scene's materials. The text is read
 * by three small functions that share one position, each continuing where the last stopped. A
 * separate manager holds two display nodes for the scene, hidden until toggled.
 */
#include "car/RE_CollisionManager.h"

#include <vector>

#include "car/RE_CarStaticData.h"
#include "car/RE_CarStaticPhysicsDatabase.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/scene/QL_SceneNode.h"

namespace reEntityNameString {
// These strings serve both as material names in the table below and as the type names that
// CarTypeAttributes compares without regard to case.
const char* const PlayerRaceCar = "PlayerRaceCar";
const char* const AIRaceCar = "AIRaceCar";
const char* const NetworkCar = "NetworkCar";
const char* const GhostCar = "GhostCar";
const char* const CollidableEffect = "CollidableEffect";
const char* const CarDebrisWing = "CarDebrisWing";
const char* const CarDebrisWheel = "CarDebrisWheel";
}  // namespace reEntityNameString

// Index i here pairs with index i of the mask array, and also with the i-th block of
// "surfaces.txt", since blocks are read by position. Reordering one means reordering all three.
const char* const surfaceTypePhysicsNames[c_reSurfaceTypeCount] = {
    "Pit", "Ripple", "Road", "Dirt", "Sand", "Grass", "Wet", "HeavyGrass", "HeavySand", "Cheat", "TyreWall",
    "Concrete", "Steel"};
// Entry i is 2 shifted left by i, so each kind owns one bit and kinds can be combined: Road is 8,
// Wet is 128, together 136. Bit 1 belongs to no kind.
const uint32_t surfaceTypePhysicsEnums[c_reSurfaceTypeCount] = {2,   4,   8,    16,   32,   64,  128,
                                                                256, 512, 1024, 2048, 4096, 8192};
const char* const TBALabel = "TO_BE_ADDED";
const char* const EOFLabel = "EOF";

reCollisionCarHooks* reCollisionCarHooks::s_instance = nullptr;
reCollisionDisplayHooks* reCollisionDisplayHooks::s_instance = nullptr;
reCollisionManager* reCollisionManager::s_instance = nullptr;
bool reCollisionManager::s_running = false;
reCollisionVisualSceneManager* reCollisionVisualSceneManager::s_instance = nullptr;
bool reCollisionVisualSceneManager::s_running = false;

namespace {
// The AI car and player car bits (0x3) plus the scene's faces, edges and height map (0x7000000).
const int c_carMasks = 0x7000003;

// The two flags tell whether the values beside them are applied. A false setSurface leaves the new
// material's own friction and rebound untouched, so the zeros in such a row are not used.
struct MaterialRow {
  const char* name;
  int type;
  int masks;
  bool setSurface;
  float friction;
  float rebound;
  bool setJiggle;
};

// The ghost's mask has the scene bits but no car bits, so it names the track and not the other
// cars.
const MaterialRow c_materials[] = {
    {"PlayerRaceCar", 0x2, c_carMasks, true, 0.3f, 0.05f, false},
    {"AIRaceCar", 0x1, c_carMasks, true, 0.3f, 0.05f, false},
    {"NetworkCar", 0x8, c_carMasks, false, 0.0f, 0.0f, false},
    {"GhostCar", 0x4, 0x7000000, false, 0.0f, 0.0f, false},
    {"CollidableEffect", 0x10, c_carMasks, true, 1000.0f, 0.5f, true},
    {"CarDebrisWing", 0x20, c_carMasks, true, 1000.0f, 0.5f, true},
    {"CarDebrisWheel", 0x20, c_carMasks, true, 5.0f, 1.0f, true},
};

const zorString& CollisionPhysicsFolder() {
  const reGlobalSettings* g = reGlobalSettings::GetInstance();
  return g ? g->m_physicsDirectory : g_globalRaceEngineSettings.m_physicsDirectory;
}

// A network car gets the AI bit 1 here, not its own 8, and 1 is a bit that c_carMasks contains. An
// unrecognised name counts as a player car.
int CarTypeAttributes(const zorString& typeName) {
  if (reEqualNoCase(typeName.c_str(), reEntityNameString::AIRaceCar)) return 1;
  if (reEqualNoCase(typeName.c_str(), reEntityNameString::GhostCar)) return 4;
  if (reEqualNoCase(typeName.c_str(), reEntityNameString::NetworkCar)) return 1;
  return 2;
}

plCollisionMaterial* MakeCarMaterial(const zorString& name, const zorString& typeName, const reCarStaticData& data) {
  plCollisionMaterial* m = plCollisionManager::CreateMaterial(name);
  m->SetTypeAttributes(CarTypeAttributes(typeName));
  m->SetTestTypeMask(c_carMasks);
  m->SetNormaliseTypeMask(c_carMasks);
  m->SetReactTypeMask(c_carMasks);
  m->SetFriction(data.groundCoefFric);
  m->SetRebound(data.groundCoefRest);
  return m;
}
}  // namespace

// ---------------------------------------------------------------------------
// The ".cti" reader

bool SkipToNextLine(const zorString& text, size_t& position) {
  // On failure the position is left alone. A newline that ends the text does not start another
  // line: for "ab" plus a newline, the next position would be 3, equal to the size, so the answer
  // is false.
  const size_t newline = text.find('\n', position);
  if (newline == zorString::npos) return false;
  if (newline + 1 >= text.size()) return false;
  position = newline + 1;
  return true;
}

// An empty result means the list has ended, whether by the EOF label, by running out of text or by
// an unclosed quote. Lines starting with a slash are passed over as comments.
zorString GetNextTextureName(const zorString& text, size_t& position) {
  while (position < text.size() && text[position] == '/')
    if (!SkipToNextLine(text, position)) return zorString();
  // The search may cross line ends, so blank lines before the next name do no harm.
  const size_t open = text.find('"', position);
  if (open == zorString::npos) return zorString();
  const size_t close = text.find('"', open + 1);
  if (close == zorString::npos) return zorString();  // a quote left open ends the list
  zorString name = text.substr(open + 1, close - open - 1);
  if (name == EOFLabel) {
    position = open + 1;
    return zorString();
  }
  position = close + 1;
  return name;
}

// Unlike the texture name, the opening quote must lie on the current line. An empty result
// therefore means that this line has no more kinds, and the position stays on it so that
// SkipToNextLine can move to the next entry.
zorString GetNextSurfaceProperty(const zorString& text, size_t& position) {
  size_t lineEnd = text.find('\n', position);
  if (lineEnd == zorString::npos) lineEnd = text.size();
  const size_t open = text.find('"', position);
  if (open == zorString::npos || open > lineEnd) return zorString();
  const size_t close = text.find('"', open + 1);
  if (close == zorString::npos) return zorString();
  position = close + 1;
  return text.substr(open + 1, close - open - 1);
}

// ---------------------------------------------------------------------------

reCollisionManager::reCollisionManager() : m_surfaceTable(nullptr) {
  // Constructing registers the object, but GetInstance is fatal until Startup has run.
  s_instance = this;
  s_running = false;
}

reCollisionManager::~reCollisionManager() {
  delete[] m_surfaceTable;
  // Clears the pointer only if it still names this object, so destroying an older manager does not
  // unregister a newer one.
  if (s_instance == this) s_instance = nullptr;
}

reCollisionManager* reCollisionManager::GetInstance() {
  if (!s_running || !s_instance) zorFATAL("reCollisionManager::GetInstance() -- not started\n");
  return s_instance;
}

void reCollisionManager::Startup(int entities, int pairs, int events, int materials) {
  if (s_running) zorFATAL("reCollisionManager::Startup() -- Startup/Shutdown mismatch");
  s_running = true;
  // The manager starts before the scene; Shutdown takes them down in the reverse order.
  plCollisionManager::Startup(entities, pairs, events, materials);
  plCollisionScene::Startup();
  // Tools run without a television set-up: they step at the PAL frame.
  const float frameTime = reRegionAndBroadcast::s_instance ? reRegionAndBroadcast::s_instance->m_frameTime : 0.02f;
  // Gravity is given as the speed gained in one frame: at 0.02 s that is -0.196 along z, which
  // points up.
  plCollisionManager::SetGravityAccelerationPerFrame(mlVector3D(0.0f, 0.0f, -9.8f * frameTime));
  plCollisionManager::SetPairPassCount(1);
  plCollisionManager::SetMaxSceneFacesPassCount(2);
  for (const MaterialRow& row : c_materials) {
    plCollisionMaterial* m = plCollisionManager::CreateMaterial(row.name);
    m->SetTypeAttributes(row.type);
    m->SetTestTypeMask(row.masks);
    m->SetNormaliseTypeMask(row.masks);
    m->SetReactTypeMask(row.masks);
    if (row.setSurface) {
      m->SetFriction(row.friction);
      m->SetRebound(row.rebound);
    }
    if (row.setJiggle) {
      m->SetPositionJiggleReduction(0.01f);
      m->SetOrientationJiggleReduction(0.01f);
    }
  }
  // The pointer is null on a first start and after Shutdown, where deleting it does nothing.
  delete[] m_surfaceTable;
  m_surfaceTable = new reSurfaceTypeProperties[c_reSurfaceTypeCount];
  // Names and masks come from the code, and the constructor supplies 0.5 for rebound and friction.
  // This must come before the file is loaded, which only overwrites those two numbers.
  for (int i = 0; i < c_reSurfaceTypeCount; ++i) {
    m_surfaceTable[i].name = surfaceTypePhysicsNames[i];
    m_surfaceTable[i].typeMask = surfaceTypePhysicsEnums[i];
  }
  LoadSurfaceTypeInformationFile(CollisionPhysicsFolder() + "surfaces.txt");
}

void reCollisionManager::Shutdown() {
  if (!s_running) zorFATAL("reCollisionManager::Shutdown() -- Startup/Shutdown mismatch");
  s_running = false;
  delete[] m_surfaceTable;
  // Null makes later surface lookups answer null instead of reading freed memory.
  m_surfaceTable = nullptr;
  plCollisionScene::Shutdown();
  plCollisionManager::Shutdown();
}

// A missing scene file is traced and ends the load, so its ".cti" file is not tried either. The
// inner scope closes the scene stream before the second file is opened.
void reCollisionManager::LoadCollisionScene(const zorString& fileName) {
  {
    bqBinaryFileInputStream stream(fileName);
    if (!stream.Good()) {
      zorTraceOutput("reCollisionManager: no collision scene %s\n", fileName.c_str());
      return;
    }
    bqSerialiser s(stream);
    plCollisionScene::Serialise(s);
  }
  // Gives the three scene types a low common rebound and friction first; LoadCTIFile then sets the
  // values of the individual materials it names.
  for (int type : {reCollisionType_SceneFaces, reCollisionType_SceneEdges, reCollisionType_SceneHeightMap}) {
    plCollisionScene::SetRebound(0.01f, type);
    plCollisionScene::SetFriction(0.01f, type);
  }
  LoadCTIFile(fileName);
}

bool reCollisionManager::CalculateGroundPosition(const mlVector3D& point, mlVector3D& out) {
  plHeightMapResult result;
  result.m_height = 0.0f;
  result.m_material = nullptr;
  result.m_surfaceType = 0;
  result.m_areaHint = -1;
  if (plCollisionScene::GetHeightMapData(result, point, -1)) {
    // The result's height is measured from the ground up to the point, hence the subtraction: a
    // point at z = 5 with height 1.5 has its ground at 3.5. On a miss the caller gets false and a
    // default vector.
    out = mlVector3D(point.x, point.y, point.z - result.m_height);
    return true;
  }
  out = mlVector3D();
  return false;
}

void reCollisionManager::Update(float dt) { plCollisionManager::Tick(dt); }

// Cars with the same physics key and type share one material: the first request makes it and later
// ones find it by name. Physics absent from the database is fatal, as there would be no friction
// or rebound to use.
plCollisionMaterial* reCollisionManager::GetCarMaterial(const zorString& typeName, const zorString& physicsName) {
  reCarStaticPhysicsDatabase* db = reCarStaticPhysicsDatabase::s_instance;
  const reCarStaticData* data = db ? db->GetReferenceToCarStaticData(physicsName.c_str()) : nullptr;
  if (!data) zorFATAL("Unable to load static physics from DB <%s>\n", physicsName.c_str());
  const zorString name = data->physicsKey + typeName;
  plCollisionMaterial* m = plCollisionManager::GetMaterial(name);
  return m ? m : MakeCarMaterial(name, typeName, *data);
}

// Does not look for an existing material. The car number at the end of the name keeps cars of the
// same type apart, for instance "AIRaceCar3" after the base name.
plCollisionMaterial* reCollisionManager::CreateCarMaterial(const zorString& typeName, const zorString& baseName,
                                                           reCarPhysics* car) {
  reCollisionCarHooks* hooks = reCollisionCarHooks::s_instance;
  const int number = hooks ? hooks->GetCarNumber(car) : 0;
  const reCarStaticData* handling = hooks ? hooks->GetHandling(car) : nullptr;
  // Stands in when there are no hooks or the hooks return no handling record.
  const reCarStaticData fresh;
  return MakeCarMaterial(baseName + typeName + zorFormatString("%d", number), typeName, handling ? *handling : fresh);
}

// Ignores case. Null means either an unknown name or that the table does not exist yet.
const reSurfaceTypeProperties* reCollisionManager::GetSurfaceTypeAttribues(const char* name) const {
  if (!m_surfaceTable) return nullptr;
  for (int i = 0; i < c_reSurfaceTypeCount; ++i)
    if (reEqualNoCase(m_surfaceTable[i].name.c_str(), name)) return &m_surfaceTable[i];
  return nullptr;
}

void reCollisionManager::SerialiseSurfaceType(bqSerialiser& s, reSurfaceTypeProperties& row) {
  zorString label;
  if (s.IsInput()) {
    // The block's own type is passed straight back, so any block name is accepted and the row
    // keeps the name it was given at Startup.
    const zorString type = s.PeekBlockType();
    s.BeginBlock(type);
    if (!s.BlockEnded()) {
      // The labels are read only to step over them, so the values must come in the order rebound,
      // then friction, as the writing half puts them.
      s.StringData(label);
      s.Serialise(row.rebound);
      s.StringData(label);
      s.Serialise(row.friction);
    }
    s.EndBlock("");
    return;
  }
  s.BeginBlock(row.name);
  label = "Rebound";
  s.StringData(label);
  s.Serialise(row.rebound);
  s.TextNewLine();
  label = "Friction";
  s.StringData(label);
  s.Serialise(row.friction);
  s.TextNewLine();
  s.EndBlock("");
}

void reCollisionManager::LoadSurfaceTypeInformationFile(const zorString& path) {
  bqTextFileInputStream stream(path);
  if (!stream.Good()) {
    zorTraceOutput("reCollisionManager: no surface table %s\n", path.c_str());
    return;
  }
  bqSerialiser s(stream);
  for (int k = 0; k < c_reSurfaceTypeCount; ++k) {
    s.SkipComments();
    const zorString type = s.PeekBlockType();
    if (!s.Good() || type.empty()) {
      // Running out of blocks is a normal end, so the failure state is cleared.
      s.SetGood(true);
      break;  // fewer rows: the others keep their defaults
    }
    SerialiseSurfaceType(s, m_surfaceTable[k]);
    if (!s.Good()) break;
  }
}

void reCollisionManager::LoadCTIFile(const zorString& sceneFileName) {
  const size_t dot = sceneFileName.rfind('.');
  // Swaps the extension: "a.xyz" gives "a.cti", and a name without a dot just gains ".cti".
  const zorString ctiName = (dot == zorString::npos ? sceneFileName : sceneFileName.substr(0, dot)) + ".cti";
  zorString text;
  {
    bqTextFileInputStream stream(ctiName);
    if (!stream.Good()) {
      zorTraceOutput("reCollisionManager: no surface kinds %s\n", ctiName.c_str());
      return;
    }
    const int size = stream.Size();
    if (size > 0) {
      std::vector<char> bytes(static_cast<size_t>(size));
      stream.SerialiseData(bytes.data(), size);
      text.assign(bytes.data(), size_t(size));
    }
  }
  ApplySurfaceKinds(ctiName, text);
}

// Each entry is a quoted texture name followed on the same line by its kinds. For "wall" "Road"
// "Wet", the material's mask becomes 8 | 128 = 136, while rebound and friction come from Road
// alone because it is first.
void reCollisionManager::ApplySurfaceKinds(const zorString& ctiName, const zorString& text) {
  size_t position = 0;
  zorString texture = GetNextTextureName(text, position);
  while (!texture.empty()) {
    plCollisionMaterial* material = plCollisionScene::FindSceneMaterial(texture);
    // A texture that the scene does not use is passed over: its kinds are not read or checked, and
    // SkipToNextLine jumps past them.
    if (material) {
      uint32_t mask = 0;
      bool first = true;
      bool dropped = false;
      for (zorString property = GetNextSurfaceProperty(text, position); !property.empty();
           property = GetNextSurfaceProperty(text, position)) {
        // Keeps consuming the line's remaining kinds without looking them up, so an unknown name
        // after the label is not fatal.
        if (dropped) continue;
        const reSurfaceTypeProperties* row = GetSurfaceTypeAttribues(property.c_str());
        if (row) {
          mask |= row->typeMask;
          if (first) {
            material->SetRebound(row->rebound);
            material->SetFriction(row->friction);
            first = false;
          }
        } else if (property == TBALabel) {
          // A texture still marked this way keeps its former surface mask. Rebound and friction
          // already set by a kind earlier on the line remain.
          dropped = true;
        } else {
          zorFATAL("Error reading %s: Surface type %s is invalid!\n", ctiName.c_str(), property.c_str());
        }
      }
      // A known texture must have at least one kind or the label; a bare name stops the program.
      if (first && !dropped)
        zorFATAL("Error reading %s: No surface type found for texture %s.\n", ctiName.c_str(), texture.c_str());
      if (!dropped) material->m_surfaceType = int(mask);
    }
    if (!SkipToNextLine(text, position)) break;
    texture = GetNextTextureName(text, position);
  }
}

// ---------------------------------------------------------------------------

reCollisionVisualSceneManager::reCollisionVisualSceneManager() : m_faceNode(nullptr), m_normalsNode(nullptr) {
  s_instance = this;
  s_running = false;
}

reCollisionVisualSceneManager::~reCollisionVisualSceneManager() {
  if (s_instance == this) s_instance = nullptr;
}

void reCollisionVisualSceneManager::Startup() {
  if (s_running) zorFATAL("reCollisionVisualSceneManager::Startup() -- Startup/Shutdown mismatch");
  s_running = true;
  m_faceNode = nullptr;
  m_normalsNode = nullptr;
}

void reCollisionVisualSceneManager::Shutdown() {
  if (!s_running) zorFATAL("reCollisionVisualSceneManager::Shutdown() -- Startup/Shutdown mismatch");
  s_running = false;
}

void reCollisionVisualSceneManager::CreateCollisionVisualScene(qlSceneNode* parent) {
  reCollisionDisplayHooks* hooks = reCollisionDisplayHooks::s_instance;
  m_faceNode = hooks ? hooks->CreateDisplay() : nullptr;
  // A plain empty node takes the place of a missing display, so the toggles and GetFaceNode work
  // without a renderer.
  if (!m_faceNode) m_faceNode = new qlSceneNode();
  m_faceNode->SetName("CollisionFaces");
  m_faceNode->SetParent(parent, 0x7FFFFFFF);
  // Both nodes start hidden. The toggles flip this same bit, so the first call shows them.
  m_faceNode->SetAttributes(m_faceNode->GetAttributes() & ~uint32_t(qlSceneNodeAttribute_VisibleTree));
  m_normalsNode = new qlSceneNode();
  m_normalsNode->SetName("CollisionNormals");
  if (hooks) {
    // Either normals display may be null, in which case the parent simply has one child fewer.
    if (qlSceneNode* n = hooks->CreateDisplayFaceNormals()) n->SetParent(m_normalsNode, 0x7FFFFFFF);
    if (qlSceneNode* n = hooks->CreateDisplayGroundNormals()) n->SetParent(m_normalsNode, 0x7FFFFFFF);
  }
  m_normalsNode->SetParent(parent, 0x7FFFFFFF);
  m_normalsNode->SetAttributes(m_normalsNode->GetAttributes() & ~uint32_t(qlSceneNodeAttribute_VisibleTree));
}

void reCollisionVisualSceneManager::ToggleCollisionSceneVisibility() {
  // Does nothing before CreateCollisionVisualScene has made the node.
  if (m_faceNode) m_faceNode->SetAttributes(m_faceNode->GetAttributes() ^ uint32_t(qlSceneNodeAttribute_VisibleTree));
}

void reCollisionVisualSceneManager::ToggleCollisionSceneNormalsVisibility() {
  if (m_normalsNode)
    m_normalsNode->SetAttributes(m_normalsNode->GetAttributes() ^ uint32_t(qlSceneNodeAttribute_VisibleTree));
}
