#pragma once
// The VU1 program registry and micro-memory placement. Every VU1 program is
// an image in DMA memory, registered under a small ID (0-78). A shader group
// makes its programs resident when it is loaded: the manager places each in
// the smallest free block of micro memory that holds it and appends the MPG
// transfer at the VU1 packet cursor; a flushed program's block is merged
// with free neighbours. Programs are never evicted: running out of micro
// memory is fatal. The second registry, qlxMicrocodeShaderManager, keeps the
// shader instances by standard name. Main thread only.
//
// VU1 data memory map shared with the programs (quadwords): 0-3 model-to-
// screen matrix for the context-load program; 4 shader list header; 5-8 the
// active shaders (program start, context address); 13-16 transform-and-clip
// context; 17-20 clip-to-screen; 21 clip enabled; 53 on the dynamic shader
// contexts (below 117); 117-176 clipping work buffers; 180, 452, 724 the
// input buffers; 1020-1023 GIF tag templates.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "foundation/ZOR_String.h"

class qlShader;

constexpr int c_qlMicroProgramIDCount = 79;  // IDs 0-78
constexpr int c_qlMicroMemoryQuadwords = 1024;
constexpr int c_qlMicroMemPoolCapacity = 158;

class qlMicroManager {
 public:
  struct qlMicrocodeBlock;

  // A run of micro memory; start in 64-bit instruction units, size in quadwords.
  struct qlMicroMem {
    qlMicroMem* next;
    int32_t start;
    int32_t size;
    qlMicrocodeBlock* owner;  // null when free

    static zorFixedAllocator<qlMicroMem>& Pool();
  };

  struct qlMicrocodeBlock {
    uint32_t entry;  // DMA address of the image
    int32_t id;
    int32_t size;  // quadwords
    int32_t fourth;
    qlMicrocodeBlock* next;
    qlMicroMem* resident;
    uint32_t cleared;
    const char* name;
  };

  qlMicroManager();
  ~qlMicroManager();

  // False (and nothing changes) when the ID is taken.
  bool Register(int entry, int size, int id, int fourth, const char* name);
  // The next ID from 78 down whose slot is free; -1 when none is.
  int GetUniqueID();
  int GetIDForEntryPoint(int entry) const;
  // Makes the program resident if it is not and returns its start (64-bit units).
  int Upload(int id);
  int Upload(qlMicrocodeBlock* block);
  bool Flush(int id);
  void Clear();
  void Dump() const;

  // Inspection.
  const qlMicroMem* GetMemoryList() const { return m_memoryList; }
  const qlMicrocodeBlock* GetBlock(int id) const;

 private:
  qlMicroManager(const qlMicroManager&) = delete;
  qlMicroManager& operator=(const qlMicroManager&) = delete;

  qlMicroMem* m_memoryList;
  qlMicrocodeBlock* m_programList;
  qlMicrocodeBlock** m_idTable;
  uint32_t m_unused;
  int32_t m_nextUniqueID;
};

extern qlMicroManager* vu1MicroManager;
extern int rendererMicrocode;
extern uint32_t contextLoadMicrocodeCall;
extern const int clipShaderContextAddress;

// The DMA address of a program's image: `quadwords` quadwords whose first
// names the VU1 routine `name`. Made on first use and kept for the run, so a
// program has one entry address.
uint32_t qlPS2Internal_GetProgramImage(const char* name, int quadwords);

void InitMicrocodeManager();
int LoadMicrocode(int id);
void KillMicrocodeManager();

class qlxMicrocodeShaderManager {
 public:
  struct ShaderInterface {
    zorString standardName;
    qlShader* shader;
  };

  static void Startup();
  // Names the shader "<class name>(%02d)", sets its ID and clears its start.
  static void RegisterShaderInstance(const char* standardName, qlShader* shader, int id);
  static qlShader* FindShaderByStandardName(const char* name);
  // Drops the registry's reference to each shader (deleting it at zero).
  static void Shutdown();
  static const std::vector<ShaderInterface>& GetShaderArray();
};

// Standard names of the library shaders.
extern const char* const qlShaderName_InstanceGroup;
extern const char* const qlShaderName_DefaultLighting;
extern const char* const qlShaderName_DiffuseLightingQuadric;
extern const char* const qlShaderName_TransformSprite;
extern const char* const qlShaderName_TransformSpriteSmudge;
extern const char* const qlShaderName_ParticlePhysics;
extern const char* const qlShaderName_ConstantMaterial;
extern const char* const qlShaderName_MeshEnvelope;
extern const char* const qlShaderName_MeshVertexTween;
extern const char* const qlShaderName_TextureTransform;
extern const char* const qlShaderName_AlphaFog;
extern const char* const qlShaderName_DualTexture;
extern const char* const qlShaderName_LineClip;
extern const char* const qlShaderName_DualTransform;
extern const char* const qlShaderName_DualTextureDualTransform;
extern const char* const qlShaderName_DualTransformSprite;

// A library program: its VU1 routine's name and its length in quadwords.
struct qlMicrocodeProgram {
  const char* name;
  int quadwords;
};
extern const qlMicrocodeProgram qlShaderAssembly_ShaderManager;
extern const qlMicrocodeProgram qlShaderAssembly_TransformClip_PCT;
extern const qlMicrocodeProgram qlShaderAssembly_TransformClip_PCT_LoadContext;
extern const qlMicrocodeProgram qlShaderAssembly_DualTransformSprite;
extern const qlMicrocodeProgram qlShader_LightDirectNormals;
extern const qlMicrocodeProgram qlShaderAssembly_TrackSpecular;
// The fifteen programs InitMicrocodeManager registers, in order.
extern const qlMicrocodeProgram c_qlLibraryShaderPrograms[15];

// Registers a program (one ID per entry address, reused when it was
// registered before) and its shader under a standard name; returns the ID.
// A refused registration is fatal.
int qlPS2Internal_RegisterShaderProgram(const qlMicrocodeProgram& program, const char* standardName,
                                        qlShader* shader);
