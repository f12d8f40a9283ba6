// z8tool model-dump: a model as the race's model archive loads it from the
// disc (direct normals, the device started on the headless GS): its tree,
// each mesh's elements with their compiled vertex format, render-state
// blocks, vertex attributes and shader stages, for merged levels the element
// run each level draws, and whether a second load gave a separate clone.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_System.h"
#include "platform/ee/ee_kernel.h"
#include "platform/host/pf_options.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/RE_LODSwitcher.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8_physics.h"
#include "tools/z8tool/z8tool.h"

namespace {

// The stages a shader block names in the car shader group; a geometry set's
// "by vertex format" block is the group's block for its format.
std::string MdStages(const qlGeometrySet* g) {
  if (!g || !g_carShaderGroup) return "-";
  uint32_t block = g->GetActiveShaderBlock();
  // The group's block for the format replaces the marker before the None test below, so a format
  // whose own block carries the None bit also prints as none.
  if (block == c_qlShaderBlockVertexFormat) block = g_carShaderGroup->GetVertexFormatShaderBlock(int(g->GetVertexFormat()));
  if (block & c_qlShaderBlockNone) return "none";
  std::string out;
  // The low three bits hold the number of stages, and each stage is a six-bit shader index
  // starting from bit 3. A block of 0x42A that gets this far gives a count of 2, then (0x42A >> 3)
  // & 63 = 5 and (0x42A >> 9) & 63 = 2, so shaders 5 and 2 are named in that order.
  for (int i = 0; i < int(block & 7); ++i) {
    const int index = int(block >> (3 + 6 * i)) & 63;
    if (!out.empty()) out += ",";
    // An index beyond the group's shaders prints as "?" instead of being looked up.
    out += index < g_carShaderGroup->GetShaderCount() ? g_carShaderGroup->GetShader(index)->GetName() : "?";
  }
  return out.empty() ? "none" : out;
}

// Prints depth first: the node's own line, then its elements and levels if it is a mesh, then each
// child one step deeper, at two spaces a step. The node must not be null, since it is dereferenced
// at once.
void MdPrintTree(qlSceneNode* node, int depth) {
  // Where type names are mangled the Itanium way, a plain class name comes with its length in
  // front, as in 13qlMeshSurface; the loop steps over those digits.
  const char* type = typeid(*node).name();
  while (*type >= '0' && *type <= '9') ++type;
  std::printf("%*s%s \"%s\"", 2 * depth, "", type, node->HasName() ? node->GetName() : "");
  qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(node);
  if (!mesh) {
    std::printf("\n");
  } else {
    std::printf(" elements=%d\n", mesh->GetElementCount());
    for (int i = 0; i < mesh->GetElementCount(); ++i) {
      const qlMeshElement& e = mesh->GetElement(i);
      const qlGeometrySet* g = e.GetGeometrySet();
      int blocks = 0;
      // Counts the slots that hold a block, so the figure is 0 until something has filled them;
      // --state-blocks compiles them before the tree is printed.
      for (int s = 0; s < c_qlMeshElementStateBlocks; ++s) blocks += e.GetRenderStateBlock(s) ? 1 : 0;
      // An element without a geometry set still gets its line, with format -1, attributes 0 and
      // "-" for the stages.
      std::printf("%*s element %d format=%d attributes=%X stages=%s stateblocks=%d surface=%s\n", 2 * depth, "", i,
                  g ? int(g->GetVertexFormat()) : -1, g ? g->GetVertexAttributeGroup() : 0u, MdStages(g).c_str(),
                  blocks, e.GetSurfaceProperties() ? "yes" : "no");
    }
    // Only a mesh whose element behaviour is of this type has levels to list. A level it reports
    // no range for prints as none, so the level numbers stay complete.
    if (const reMeshDetailElementBehaviour* d = dynamic_cast<const reMeshDetailElementBehaviour*>(mesh->GetElementBehaviour())) {
      std::printf("%*s levels", 2 * depth, "");
      for (int l = 0; l < d->GetLevelCount(); ++l) {
        int first = 0, last = -1;
        if (d->GetDetailElementRange(l, &first, &last))
          std::printf(" %d:%d-%d", l, first, last);
        else
          std::printf(" %d:none", l);
      }
      std::printf("\n");
    }
  }
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) MdPrintTree(c, depth + 1);
}

// Parses the words, starts the services the loader needs, loads and prints the model, then takes
// everything down again. It returns 1 when the archive or the model is not found.
int ModelDump(int argc, char** argv) {
  std::vector<std::string> own;
  int status = 2;
  if (!z8PhysicsParseHost(argc, argv, {{"--options", 1}, {"--levels", 1}, {"--state-blocks", 0}}, &own, &status)) return status;
  std::vector<std::string> names;
  uint32_t options = 0xA0;
  long levels = 7;
  bool stateBlocks = false;
  for (size_t i = 0; i < own.size(); ++i) {
    if (own[i] == "--options" && i + 1 < own.size()) {
      char* end = nullptr;
      // Base 16 takes A0 and 0xA0 alike as 160. The end pointer must reach the end of the word, so
      // A0g is refused instead of being read as A0.
      options = uint32_t(std::strtoul(own[++i].c_str(), &end, 16));
      if (!end || *end) return z8ToolUsage("model-dump");
    } else if (own[i] == "--levels" && i + 1 < own.size()) {
      if (!hostParseInt(own[++i].c_str(), 1, reLODSwitcher::c_maxLevels, &levels)) return z8ToolUsage("model-dump");
    } else if (own[i] == "--state-blocks") {
      stateBlocks = true;
    } else {
      names.push_back(own[i]);
    }
  }
  if (names.size() != 3) return z8ToolUsage("model-dump");

  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  eeFieldClockStartup();
  zorMemoryManager_Startup();
  std::unique_ptr<bqZipArchive> archive(z8OpenDataDisc());
  if (!archive) {
    std::fprintf(stderr, "model-dump: no data archive Z8Data.zip on the disc\n");
    return 1;
  }
  // The pointer owns the settings only if they were created here; an instance that already exists
  // is left alone. The next line goes through GetInstance, so it relies on the constructor making
  // the new object the instance.
  std::unique_ptr<reGlobalSettings> settings;
  if (!reGlobalSettings::GetInstance()) settings.reset(new reGlobalSettings);
  reGlobalSettings::GetInstance()->m_isUsingDataArchive = true;
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  reTextureArchive* textures = new reTextureArchive;
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  device->SetDisplayMode(EncodeDisplayMode(4, 7, 0, 0));
  device->Startup();
  device->SetTextureRegion(nullptr);
  reRegisterRaceShaders();
  reBuildRaceShaderGroups();
  // Both loads below must run with the flag raised, and the caller's value is put back after them.
  const bool savedNormals = g_qlVertexSetUseDirectNormals;
  g_qlVertexSetUseDirectNormals = true;
  int result = 0;
  {
    // The inner block ends the model archive's life before the shader groups are deleted and the
    // system shuts down.
    gxModelArchive models;
    // The names go in the reverse of their command-line order: model, archive, directory.
    const reModelDescription d(names[2].c_str(), names[1].c_str(), names[0].c_str(), options, 0, int(levels));
    qlSceneNode* tree = models.Load(d);
    if (!tree) {
      std::fprintf(stderr, "model-dump: no model %s (archive %s) in %s\n", names[2].c_str(), names[1].c_str(),
                   names[0].c_str());
      result = 1;
    } else {
      std::printf("model %s in %s options %X levels %ld files read %d\n", names[2].c_str(), names[0].c_str(), options,
                  levels, models.GetFilesRead());
      if (stateBlocks) {
        // The switch is raised only while the optimiser runs. It works on the loaded tree itself,
        // so the printout below shows the compiled blocks.
        const bool saved = g_ps2StateBlocksEnabled;
        g_ps2StateBlocksEnabled = true;
        qlSceneOptimiser::OptimiseTree(tree, qlMeshOptimise_CompileStateBlocks);
        g_ps2StateBlocksEnabled = saved;
      }
      MdPrintTree(tree, 0);
      // A second load: a clone of its own, or the archive's shared tree.
      qlSceneNode* again = models.Load(d);
      // Compare this count with the one in the first line: an equal number means the second load
      // read no further file.
      std::printf("second load: %s, files read %d\n",
                  !again ? "nothing" : again == tree ? "the same tree" : "a separate clone", models.GetFilesRead());
      // A shared tree must be deleted once only, by the next line. When the second load gave
      // nothing, deleting the null pointer does nothing.
      if (again != tree) delete again;
      delete tree;
    }
  }
  g_qlVertexSetUseDirectNormals = savedNormals;
  reDeleteRaceShaderGroups();
  qlSystem::Shutdown();
  delete textures;
  return result;
}

// The defaults in this help text repeat the literals 0xA0 and 7 in ModelDump, so change them
// together.
const z8ToolCommand s_modelDump("model-dump",
                                "model-dump [--data-root D] DIRECTORY ARCHIVE MODEL [--options HEX] [--levels N] [--state-blocks]",
                                "a model as the race's model archive loads it from the disc (options default A0, "
                                "a car of merged levels; 7 levels): its tree, each mesh's elements (vertex "
                                "format, vertex attributes, shader stages, state blocks; --state-blocks: after compiling the "
                                "surfaces' own), each level's element run and whether a second load gave a separate "
                                "clone",
                                &ModelDump);

}  // namespace
