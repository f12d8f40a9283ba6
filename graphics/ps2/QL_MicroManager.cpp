/*
 * Keeps VU1 programs and the shaders that use them, and decides where each program lies in micro
 * memory. A program gets one DMA image per name, is registered under an ID, and is placed by the
 * first Upload of that ID, which also appends its transfer to the display list. Micro memory is a
 * linked list of runs in address order: Upload splits a free run and Flush joins free neighbours
 * again. InitMicrocodeManager must run before LoadMicrocode or any shader registration, as both
 * are fatal without the manager; KillMicrocodeManager undoes it, but images and the block pool
 * stay for a later start.
 */
#include "graphics/ps2/QL_MicroManager.h"

#include <cstdio>
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_Shader_DualTexture.h"
#include "graphics/ps2/QL_Shader_DualTransform.h"
#include "graphics/ps2/QL_Shader_Fog.h"
#include "graphics/ps2/QL_Shader_InstanceGroup.h"
#include "graphics/ps2/QL_Shader_Light.h"
#include "graphics/ps2/QL_Shader_Material.h"
#include "graphics/ps2/QL_Shader_Sprite.h"
#include "platform/vu1/vu1.h"

qlMicroManager* vu1MicroManager = nullptr;
int rendererMicrocode = 0;
// The low bits hold the start of the context-load program. They are 0 until InitMicrocodeManager
// has placed it.
uint32_t contextLoadMicrocodeCall = 0x14000000u;
const int clipShaderContextAddress = 13;

namespace {

// A chunk of 127 quadwords is 254 instructions; 128 would be 256, one more than 8 bits can hold.
constexpr int c_mpgChunkQuadwords = 127;  // MPG counts 8 bits of 64-bit instructions
// One above the largest possible run, so that the strict comparison in Upload still accepts an
// entirely empty micro memory.
constexpr int c_placementBound = c_qlMicroMemoryQuadwords + 1;

zorFixedAllocator<qlMicroManager::qlMicroMem>* s_microMemPool = nullptr;

// Returns a free run that is not linked yet; the caller puts it in the list. The pool has a fixed
// capacity, and running out is fatal.
qlMicroManager::qlMicroMem* NewMicroMem(int32_t start, int32_t size) {
  qlMicroManager::qlMicroMem* m = qlMicroManager::qlMicroMem::Pool().Allocate();
  if (!m)
    zorFATAL("qlMicroManager: out of micro memory blocks (%d in use)", c_qlMicroMemPoolCapacity);
  m->next = nullptr;
  m->start = start;
  m->size = size;
  m->owner = nullptr;
  return m;
}

// Only the pointer to the name is kept, and later lookups compare through it, so the string must
// last for the whole run.
struct ProgramImage {
  const char* name;
  int quadwords;
  uint32_t address;
};

std::vector<ProgramImage>& ProgramImages() {
  static std::vector<ProgramImage> s_images;
  return s_images;
}

}  // namespace

// Built on first use: its storage comes from the heap, which exists only
// once the memory manager has started.
zorFixedAllocator<qlMicroManager::qlMicroMem>& qlMicroManager::qlMicroMem::Pool() {
  if (!s_microMemPool) s_microMemPool = new zorFixedAllocator<qlMicroMem>(c_qlMicroMemPoolCapacity);
  return *s_microMemPool;
}

// Looks the name up first, so asking twice gives the same address. The entry address can therefore
// serve as a program's identity in GetIDForEntryPoint.
uint32_t qlPS2Internal_GetProgramImage(const char* name, int quadwords) {
  for (const ProgramImage& p : ProgramImages()) {
    if (std::strcmp(p.name, name) != 0) continue;
    // One name stands for one length; a second caller that disagrees would otherwise place too
    // much or too little of the image.
    if (p.quadwords != quadwords)
      zorFATAL("qlMicroManager: program %s is %d quadwords, not %d", name, p.quadwords, quadwords);
    return p.address;
  }
  if (quadwords < 1 || quadwords > c_qlMicroMemoryQuadwords)
    zorFATAL("qlMicroManager: program %s of %d quadwords", name, quadwords);
  void* image;
  {
    // The context covers this one allocation, so that the image comes from memory fit for DMA; the
    // braces end it before the vector below grows. 18 quadwords take 288 bytes.
    zorMemoryAllocationContext context(zorMemoryPool_TransferDMA | zorMemoryPool_Normal);
    image = zorInternal_OperatorNew(size_t(quadwords) * 16);
  }
  vu1WriteProgramImage(image, uint32_t(quadwords), name);
  const uint32_t address = GetAddressForDMA(image);
  ProgramImages().push_back(ProgramImage{name, quadwords, address});
  return address;
}

// ---------------------------------------------------------------- manager

qlMicroManager::qlMicroManager()
    : m_memoryList(NewMicroMem(0, c_qlMicroMemoryQuadwords)),
      m_programList(nullptr),
      m_idTable(new qlMicrocodeBlock*[c_qlMicroProgramIDCount]()),
      m_unused(0),
      m_nextUniqueID(c_qlMicroProgramIDCount - 1) {}

// The table is set to null before Clear, which tests it and would otherwise write into freed
// memory.
qlMicroManager::~qlMicroManager() {
  delete[] m_idTable;
  m_idTable = nullptr;
  Clear();
}

// Only records the program: nothing is placed or sent until Upload. The name is kept as a pointer
// and must outlive the block. An ID out of range is fatal, while a taken one is left for the
// caller to handle.
bool qlMicroManager::Register(int entry, int size, int id, int fourth, const char* name) {
  if (id < 0 || id >= c_qlMicroProgramIDCount)
    zorFATAL("qlMicroManager::Register() -- ID %d of %s out of range", id, name ? name : "<unnamed>");
  if (m_idTable[id]) return false;
  qlMicrocodeBlock* b = new qlMicrocodeBlock;
  b->entry = uint32_t(entry);
  b->id = id;
  b->size = size;
  b->fourth = fourth;
  b->next = m_programList;
  b->resident = nullptr;
  b->cleared = 0;
  b->name = name;
  m_programList = b;
  m_idTable[id] = b;
  return true;
}

// IDs taken by number are skipped, so an ID handed out here never collides.
int qlMicroManager::GetUniqueID() {
  while (m_nextUniqueID >= 0 && m_idTable && m_idTable[m_nextUniqueID]) --m_nextUniqueID;
  if (m_nextUniqueID < 0) return -1;
  // Steps past the ID at once, so it is not offered again even if the caller never registers it.
  return m_nextUniqueID--;
}

// Scans upwards, so the lowest ID wins if one entry were registered under several. The cast
// matches the unsigned form in which Register stores the address.
int qlMicroManager::GetIDForEntryPoint(int entry) const {
  for (int id = 0; id < c_qlMicroProgramIDCount; ++id)
    if (m_idTable[id] && m_idTable[id]->entry == uint32_t(entry)) return id;
  return -1;
}

const qlMicroManager::qlMicrocodeBlock* qlMicroManager::GetBlock(int id) const {
  return id >= 0 && id < c_qlMicroProgramIDCount ? m_idTable[id] : nullptr;
}

// A program already resident costs nothing more: its start is returned and no transfer is
// appended.
int qlMicroManager::Upload(int id) {
  qlMicrocodeBlock* b = id >= 0 && id < c_qlMicroProgramIDCount ? m_idTable[id] : nullptr;
  if (!b) zorFATAL("qlMicroManager::Upload() -- no program registered as ID %d", id);
  if (b->resident) return b->resident->start;
  return Upload(b);
}

// Expects a program that is not resident; the overload by ID checks that first. Best fit: the
// smallest free run that is large enough wins, and among equals the first in the list, because the
// comparison is strict. This saves large runs for large programs.
int qlMicroManager::Upload(qlMicrocodeBlock* program) {
  qlMicroMem* chosen = nullptr;
  int best = c_placementBound;
  for (qlMicroMem* m = m_memoryList; m; m = m->next) {
    if (!m->owner && m->size >= program->size && m->size < best) {
      chosen = m;
      best = m->size;
    }
  }
  if (!chosen) {
    Dump();
    zorFATAL("qlMicroManager: Too much microcode to use fast microcode manager");
  }
  chosen->owner = program;
  program->resident = chosen;
  // The surplus becomes a new free run right behind the chosen one, which keeps the list in
  // address order as Flush needs. Starts count instructions and sizes quadwords, two instructions
  // each: placing 18 quadwords at the start of 1024 leaves a run with start 36 and size 1006.
  if (chosen->size > program->size) {
    qlMicroMem* rest = NewMicroMem((chosen->start / 2 + program->size) * 2, chosen->size - program->size);
    rest->next = chosen->next;
    chosen->next = rest;
    chosen->size = program->size;
  }
  // One REF chunk per 127 quadwords; FLUSHE keeps the running program intact.
  uint32_t source = program->entry;
  // The two cursors use different units: the source moves 16 bytes per quadword, the destination 2
  // instructions. 250 quadwords go as 127 and 123, the second from 2032 bytes into the image to
  // 254 instructions past the start.
  int destination = chosen->start;
  for (int left = program->size; left > 0;) {
    const int chunk = left < c_mpgChunkQuadwords + 1 ? left : c_mpgChunkQuadwords;
    qlPS2Internal_AppendQuadword(0x30000000u | uint32_t(chunk), source, 0x10000000u,
                                 0x4A000000u | uint32_t(chunk * 2) << 16 | uint32_t(destination));
    source += uint32_t(chunk) * 16;
    destination += chunk * 2;
    left -= chunk;
  }
  return chosen->start;
}

// Gives up the program's place but not its registration, so a later Upload can place it again,
// perhaps elsewhere. Returns false when the ID is unknown or not resident. Nothing is sent to the
// VU1.
bool qlMicroManager::Flush(int id) {
  qlMicrocodeBlock* program = nullptr;
  for (qlMicrocodeBlock* b = m_programList; b; b = b->next)
    if (b->id == id && b->resident) {
      program = b;
      break;
    }
  if (!program) return false;
  program->resident->owner = nullptr;
  program->resident = nullptr;
  qlMicroMem* m = m_memoryList;
  while (m) {
    if (m->owner) {
      // After a merge m stays where it is, so that it can absorb the next free run as well;
      // freeing a run between two free ones thus leaves a single run.
      m = m->next;
    } else if (m->next && !m->next->owner) {
      qlMicroMem* absorbed = m->next;
      // Measures from the start of m to the end of the absorbed run, in quadwords. Start 0 with
      // size 18 and a neighbour at start 36 with size 3 give 3 + 18 - 0 = 21.
      m->size = absorbed->size + absorbed->start / 2 - m->start / 2;
      m->next = absorbed->next;
      qlMicroMem::Pool().Free(absorbed);
    } else {
      // The next run is owned here, or it would have been merged, so the walk can step over it.
      m = m->next ? m->next->next : nullptr;
    }
  }
  return true;
}

// Takes the slots out of the table along with the programs, unless the destructor has already
// dropped the table. The runs return to the pool, which outlives the manager.
void qlMicroManager::Clear() {
  while (m_programList) {
    qlMicrocodeBlock* next = m_programList->next;
    if (m_idTable && m_programList->id >= 0 && m_programList->id < c_qlMicroProgramIDCount)
      m_idTable[m_programList->id] = nullptr;
    delete m_programList;
    m_programList = next;
  }
  while (m_memoryList) {
    qlMicroMem* next = m_memoryList->next;
    qlMicroMem::Pool().Free(m_memoryList);
    m_memoryList = next;
  }
}

// The console's diagnostic walk prints nothing.
void qlMicroManager::Dump() const {
  int blocks = 0;
  for (const qlMicroMem* m = m_memoryList; m; m = m->next) ++blocks;
  for (const qlMicrocodeBlock* b = m_programList; b; b = b->next) ++blocks;
  (void)blocks;
}

// The manager pointer becomes null, so LoadMicrocode is fatal again until the next
// InitMicrocodeManager.
void KillMicrocodeManager() {
  qlxMicrocodeShaderManager::Shutdown();
  delete vu1MicroManager;
  vu1MicroManager = nullptr;
}

// The returned start is in 64-bit instructions. The first load of an ID writes to the display
// list, so call it only where a transfer may be appended.
int LoadMicrocode(int id) {
  if (!vu1MicroManager) zorFATAL("LoadMicrocode() -- no micro manager");
  return vu1MicroManager->Upload(id);
}

// ---------------------------------------------------------------- shader registry

namespace {
std::vector<qlxMicrocodeShaderManager::ShaderInterface>& ShaderArray() {
  static std::vector<qlxMicrocodeShaderManager::ShaderInterface> s_array;
  return s_array;
}
}  // namespace

// Room for more than the 16 shaders that InitMicrocodeManager registers, which spares the array
// from growing during start-up.
void qlxMicrocodeShaderManager::Startup() { ShaderArray().reserve(32); }

// The registry takes the shader over: Shutdown deletes it if nobody holds it by then. ID 3 gives
// the suffix "(03)". The start is 0 because registering does not place the program.
void qlxMicrocodeShaderManager::RegisterShaderInstance(const char* standardName, qlShader* shader, int id) {
  char suffix[16];
  std::snprintf(suffix, sizeof(suffix), "(%02d)", id);
  shader->SetName((zorString(shader->GetClassName()) + suffix).c_str());
  shader->SetID(id);
  shader->SetProgramStart(0);
  ShaderArray().push_back(ShaderInterface{zorString(standardName), shader});
}

// The first match wins, so a second shader registered under the same standard name is not found by
// it.
qlShader* qlxMicrocodeShaderManager::FindShaderByStandardName(const char* name) {
  if (!name) return nullptr;
  for (const ShaderInterface& s : ShaderArray())
    if (s.standardName == name) return s.shader;
  return nullptr;
}

// A shader that someone still holds (count above 0) is left to its last
// holder, whose release deletes it; the rest are the registry's alone.
void qlxMicrocodeShaderManager::Shutdown() {
  std::vector<ShaderInterface>& array = ShaderArray();
  for (size_t i = 0; i < array.size(); ++i) {
    qlShader* shader = array[i].shader;
    bool seen = false;  // one shader under two names is deleted once
    for (size_t j = 0; j < i; ++j) seen = seen || array[j].shader == shader;
    if (shader && !seen && shader->m_referenceCount <= 0) delete shader;
  }
  array.clear();
}

const std::vector<qlxMicrocodeShaderManager::ShaderInterface>& qlxMicrocodeShaderManager::GetShaderArray() {
  return ShaderArray();
}

// ---------------------------------------------------------------- the library

const char* const qlShaderName_InstanceGroup = "ShaderInstanceGroup";
const char* const qlShaderName_DefaultLighting = "DefaultLighting";
const char* const qlShaderName_DiffuseLightingQuadric = "DiffuseLightingQuadric";
const char* const qlShaderName_TransformSprite = "ShaderTransformSprite";
const char* const qlShaderName_TransformSpriteSmudge = "ShaderTransformSpriteSmudge";
const char* const qlShaderName_ParticlePhysics = "ShaderParticlePhysics";
const char* const qlShaderName_ConstantMaterial = "ShaderConstantMaterial";
const char* const qlShaderName_MeshEnvelope = "ShaderMeshEnvelope";
const char* const qlShaderName_MeshVertexTween = "ShaderMeshVertexTween";
const char* const qlShaderName_TextureTransform = "TextureTransform";
const char* const qlShaderName_AlphaFog = "ShaderAlphaFog";
const char* const qlShaderName_DualTexture = "ShaderDualTexture";
const char* const qlShaderName_LineClip = "ShaderLineClip";
const char* const qlShaderName_DualTransform = "ShaderDualTransform";
const char* const qlShaderName_DualTextureDualTransform = "ShaderDualTextureDualTransform";
const char* const qlShaderName_DualTransformSprite = "ShaderDualTransformSprite";

const qlMicrocodeProgram qlShaderAssembly_ShaderManager = {"qlShaderAssembly_ShaderManager", 18};
const qlMicrocodeProgram qlShaderAssembly_TransformClip_PCT = {"qlShaderAssembly_TransformClip_PCT", 250};
const qlMicrocodeProgram qlShaderAssembly_TransformClip_PCT_LoadContext = {
    "qlShaderAssembly_TransformClip_PCT_LoadContext", 3};
const qlMicrocodeProgram qlShaderAssembly_DualTransformSprite = {"qlShaderAssembly_DualTransformSprite", 42};
const qlMicrocodeProgram qlShader_LightDirectNormals = {"qlShader_LightDirectNormals", 24};
const qlMicrocodeProgram qlShaderAssembly_TrackSpecular = {"qlShaderAssembly_TrackSpecular", 13};

// The order must match the names and shaders arrays in InitMicrocodeManager, which are paired with
// it by index. The fifteen lengths add up to 669 quadwords; with the 18, 250 and 3 of the fixed
// programs that makes 940 of the 1024.
const qlMicrocodeProgram c_qlLibraryShaderPrograms[15] = {
    {"qlShaderAssembly_InstanceGroup", 37},
    {"qlShaderAssembly_LightDiffuse", 24},
    {"qlShaderAssembly_LightQuadric", 24},
    {"qlShaderAssembly_TransformSprite", 27},
    {"qlShaderAssembly_TransformSpriteSmudge", 31},
    {"qlShaderAssembly_ParticlePhysics", 20},
    {"qlShaderAssembly_ConstantMaterial", 6},
    {"qlShaderAssembly_MeshEnvelope", 52},
    {"qlShaderAssembly_MeshVertexTween", 12},
    {"qlShaderAssembly_TextureTransform", 23},
    {"qlShaderAssembly_AlphaFog", 24},
    {"qlShaderAssembly_DualTexture", 79},
    {"qlShaderAssembly_LineClip", 44},
    {"qlShaderAssembly_DualTransform", 83},
    {"qlShaderAssembly_DualTextureDualTransform", 183},
};

namespace {
// For programs that other code reaches by a known number. Repeating the same pair is accepted; an
// ID held by another program is fatal.
void RegisterFixed(const qlMicrocodeProgram& program, int id) {
  const uint32_t entry = qlPS2Internal_GetProgramImage(program.name, program.quadwords);
  if (vu1MicroManager->GetIDForEntryPoint(int(entry)) == id) return;
  if (!vu1MicroManager->Register(int(entry), program.quadwords, id, 0, program.name))
    zorFATAL("InitMicrocodeManager() -- ID %d is taken, cannot register %s", id, program.name);
}
}  // namespace

int qlPS2Internal_RegisterShaderProgram(const qlMicrocodeProgram& program, const char* standardName,
                                        qlShader* shader) {
  if (!vu1MicroManager) zorFATAL("qlPS2Internal_RegisterShaderProgram() -- no micro manager");
  const int entry = int(qlPS2Internal_GetProgramImage(program.name, program.quadwords));
  // Shaders that share a program also share its ID, so the program takes up micro memory only
  // once.
  int id = vu1MicroManager->GetIDForEntryPoint(entry);
  if (id < 0) {
    id = vu1MicroManager->GetUniqueID();
    if (id < 0 || !vu1MicroManager->Register(entry, program.quadwords, id, 0, program.name))
      zorFATAL("qlPS2Internal_RegisterShaderProgram() -- no free program ID for %s", program.name);
  }
  qlxMicrocodeShaderManager::RegisterShaderInstance(standardName, shader, id);
  return id;
}

// The manager must exist before anything is registered. The fixed IDs 7, 3 and 1 come first; the
// library programs then get free IDs from 78 downwards, far from the low ones.
void InitMicrocodeManager() {
  qlxMicrocodeShaderManager::Startup();
  vu1MicroManager = new qlMicroManager;
  RegisterFixed(qlShaderAssembly_ShaderManager, 7);
  RegisterFixed(qlShaderAssembly_TransformClip_PCT, 3);
  RegisterFixed(qlShaderAssembly_TransformClip_PCT_LoadContext, 1);
  const char* const names[15] = {qlShaderName_InstanceGroup,  qlShaderName_DefaultLighting,
                                 qlShaderName_DiffuseLightingQuadric, qlShaderName_TransformSprite,
                                 qlShaderName_TransformSpriteSmudge,  qlShaderName_ParticlePhysics,
                                 qlShaderName_ConstantMaterial, qlShaderName_MeshEnvelope,
                                 qlShaderName_MeshVertexTween,  qlShaderName_TextureTransform,
                                 qlShaderName_AlphaFog,         qlShaderName_DualTexture,
                                 qlShaderName_LineClip,         qlShaderName_DualTransform,
                                 qlShaderName_DualTextureDualTransform};
  qlShader* const shaders[15] = {new qlShader_InstanceGroup,    new qlShader_Light,
                                 new qlShader_LightQuadric,     new qlShader_TransformSprite,
                                 new qlShader_TransformSpriteSmudge, new qlShader_ParticlePhysics,
                                 new qlShader_ConstantMaterial, new qlShader_MeshEnvelope,
                                 new qlShader_MeshVertexTween,  new qlShader_TextureTransform,
                                 new qlShader_AlphaFog,         new qlShader_DualTexture,
                                 new qlShader_LineClip,         new qlShader_DualTransform,
                                 new qlShader_DualTextureDualTransform};
  // Registers without placing: the fifteen programs take no micro memory until something uploads
  // their IDs.
  for (int i = 0; i < 15; ++i) qlPS2Internal_RegisterShaderProgram(c_qlLibraryShaderPrograms[i], names[i], shaders[i]);
  // Only programs 7 and 1 are made resident here. In a still empty micro memory the first starts
  // at 0 and, being 18 quadwords long, puts the second at 36, so the call word becomes 0x14000024.
  rendererMicrocode = LoadMicrocode(7);
  contextLoadMicrocodeCall = 0x14000000u | uint32_t(LoadMicrocode(1));
  qlShader_TransformClip* clip = new qlShader_TransformClip;
  // Its program was registered above as ID 3, so only the shader instance is added, without asking
  // for a new ID.
  qlxMicrocodeShaderManager::RegisterShaderInstance(qlShaderName_DefaultTransformClip, clip, 3);
  g_transformStateSource_clipStatus.MarkChanged();
  g_clipStatus = 0;
}
