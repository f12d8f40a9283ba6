// The race pictures' track from the disc (z8_race_render.h): the track's
// generated scene loaded through the game's model archive, its textures
// found by the texture archive in the track's folder, compiled for the
// device as a loaded scene is.
#include <string>

#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "racerender/RE_ModelArchive.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/z8_race_render.h"

qlSceneNode* z8RaceTrackCreate(reModelArchive* models, const std::string& track) {
  if (!models || track.empty()) return nullptr;
  const std::string folder = "TracksP/" + track;
  reTextureArchiveDirectoryContext textures(folder.c_str());
  // Not kept: the scene becomes the race picture's own.
  const reModelDescription circuit("Circuit", "Circuit", folder.c_str(), reModelLoad_DoNotKeep | reModelLoad_DoNotOptimise,
                                   0, 1);
  qlSceneNode* scene = models->Load(circuit);
  if (!scene) return nullptr;
  // Meshes compiled for the device, bounding volumes where none were stored.
  qlSceneOptimiser::OptimiseTree(scene, 0x1 | 0x2 | 0x80000);
  return scene;
}
