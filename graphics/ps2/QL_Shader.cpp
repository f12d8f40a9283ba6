/*
 * Holds the starting values of shaders and context sources, and the shader group: a fixed array of
 * shaders plus one packed shader block per vertex format. The shader manager packs a shader's
 * position in the group into shader blocks, so shaders are appended and not reordered.
 */
#include "graphics/ps2/QL_Shader.h"

#include "foundation/ZOR_Debug.h"

uint32_t g_shaderSourceChanges = 0;

qlShaderContextSourceBase::qlShaderContextSourceBase() : m_changeBit(0) {}
qlShaderContextSourceBase::~qlShaderContextSourceBase() {}

// A fixed context address of 0 makes the shader manager place the context itself. The -1 values
// stand until a group load sets the program start and a list flush sets the address.
qlShader::qlShader()
    : m_contextSize(0),
      m_contextAddress(-1),
      m_fixedContextAddress(0),
      m_programStart(-1),
      m_sourceMask(0),
      m_reserved(0),
      m_id(0),
      m_name("<unnamed shader>"),
      m_className("qlShader") {}

qlShader::~qlShader() {}

qlShaderGroup::qlShaderGroup() : m_shaderCount(0), m_shaders{}, m_vertexFormatShaderBlocks{} {}

// The new shader's index is the returned count minus one.
int qlShaderGroup::AddShader(qlShader* shader) {
  if (m_shaderCount >= c_qlShaderGroupMaxShaders)
    zorFATAL("qlShaderGroup::AddShader() -- group already holds %d shaders, cannot add \"%s\"\n",
             c_qlShaderGroupMaxShaders, shader ? shader->GetName() : "<null>");
  m_shaders[m_shaderCount] = shader;
  return ++m_shaderCount;
}

void qlShaderGroup::SetVertexFormatShaderBlock(int vertexFormat, uint32_t block) {
  if (vertexFormat < 0 || vertexFormat >= c_qlVertexFormatCount)
    zorFATAL("qlShaderGroup::SetVertexFormatShaderBlock() -- vertex format %d out of range\n", vertexFormat);
  m_vertexFormatShaderBlocks[vertexFormat] = block;
}

uint32_t qlShaderGroup::GetVertexFormatShaderBlock(int vertexFormat) const {
  if (vertexFormat < 0 || vertexFormat >= c_qlVertexFormatCount)
    zorFATAL("qlShaderGroup::GetVertexFormatShaderBlock() -- vertex format %d out of range\n", vertexFormat);
  return m_vertexFormatShaderBlocks[vertexFormat];
}

int FindShaderIndexInGroup(const qlShaderGroup* group, const qlShader* shader) {
  if (!group) return -1;
  for (int i = 0; i < group->GetShaderCount(); ++i)
    if (group->GetShader(i) == shader) return i;
  return -1;
}
