#pragma once
// Shaders: one VU1 program stage and the main-processor object that feeds it
// its context. A shader knows its program (an ID of the micro manager's
// registry), how many quadwords of context it needs in VU1 data memory, where
// that context lives, and which context sources it reads; LoadContext
// uploads the context from them. Sources carry one change bit each, assigned
// when a group using them is loaded; publishing a value ORs that bit into
// g_shaderSourceChanges, and a context is uploaded only when a bit it reads
// is set. Shaders are reference counted (the shader registry holds one
// reference). Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_SharedResource.h"

extern uint32_t g_shaderSourceChanges;

class qlShaderContextSourceBase : public qlSharedObject {
 public:
  qlShaderContextSourceBase();
  ~qlShaderContextSourceBase() override;

  uint32_t GetChangeBit() const { return m_changeBit; }
  void SetChangeBit(uint32_t bit) { m_changeBit = bit; }
  const char* GetName() const { return m_name.c_str(); }
  void SetName(const char* name) { m_name = name; }
  // ORs the change bit into g_shaderSourceChanges.
  void MarkChanged() const { g_shaderSourceChanges |= m_changeBit; }

 private:
  uint32_t m_changeBit;
  zorString m_name;
};

// A source publishing a T that lives elsewhere; named
// "qlShaderContextSource<" + the type's name + ">".
template <typename T>
class qlShaderContextSource : public qlShaderContextSourceBase {
 public:
  qlShaderContextSource(T* value, const char* typeName) : m_value(value) {
    SetName((zorString("qlShaderContextSource<") + typeName + ">").c_str());
  }
  T* GetValue() const { return m_value; }
  void Publish(const T& value) {
    *m_value = value;
    MarkChanged();
  }

 private:
  T* m_value;
};

class qlShader : public qlSharedResource<9> {
 public:
  qlShader();
  ~qlShader() override;
  // Appends this stage's context packet(s) at the VU1 packet cursor.
  virtual void LoadContext() {}

  void SetName(const char* name) { m_name = name; }
  const char* GetName() const { return m_name.c_str(); }
  // The class name the registry puts before the ID ("qlShader_Light").
  const char* GetClassName() const { return m_className; }
  void SetID(int id) { m_id = id; }
  int GetID() const { return m_id; }
  void SetContextAddressFixed(int address) { m_fixedContextAddress = address; }
  int GetContextAddressFixed() const { return m_fixedContextAddress; }
  void AddContextSource(qlShaderContextSourceBase* source) { m_sources.push_back(source); }
  const std::vector<qlShaderContextSourceBase*>& GetContextSources() const { return m_sources; }

  int GetContextSize() const { return m_contextSize; }
  int GetContextAddress() const { return m_contextAddress; }
  void SetContextAddress(int address) { m_contextAddress = address; }
  int GetProgramStart() const { return m_programStart; }
  void SetProgramStart(int start) { m_programStart = start; }
  uint32_t GetSourceMask() const { return m_sourceMask; }
  void SetSourceMask(uint32_t mask) { m_sourceMask = mask; }

 protected:
  void SetContextSize(int quadwords) { m_contextSize = quadwords; }
  void SetClassName(const char* name) { m_className = name; }

 private:
  int32_t m_contextSize;
  int32_t m_contextAddress;
  int32_t m_fixedContextAddress;
  int32_t m_programStart;
  std::vector<qlShaderContextSourceBase*> m_sources;
  uint32_t m_sourceMask;
  uint32_t m_reserved;
  int32_t m_id;
  zorString m_name;
  const char* m_className;
};

constexpr int c_qlShaderGroupMaxShaders = 64;
constexpr int c_qlVertexFormatCount = 16;

class qlShaderGroup {
 public:
  qlShaderGroup();
  // Returns the new count; a 65th shader is a fatal error.
  int AddShader(qlShader* shader);
  int GetShaderCount() const { return m_shaderCount; }
  qlShader* GetShader(int index) const { return m_shaders[index]; }
  void SetVertexFormatShaderBlock(int vertexFormat, uint32_t block);
  uint32_t GetVertexFormatShaderBlock(int vertexFormat) const;

 private:
  int32_t m_shaderCount;
  qlShader* m_shaders[c_qlShaderGroupMaxShaders];
  uint32_t m_vertexFormatShaderBlocks[c_qlVertexFormatCount];
};

// The shader's index in the group, or -1.
int FindShaderIndexInGroup(const qlShaderGroup* group, const qlShader* shader);
