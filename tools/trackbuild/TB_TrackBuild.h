#pragma once
// The drawable track made from a circuit description: the scene the track
// model loads ("TracksP/<name>/CIRCUIT.QBIN"), its textures as 8-bit indexed
// texture files, and the per-track lists the track preparation reads.
//
// The scene's root "Circuit" holds the scenery's levels "L0" (drawn to the
// far clip) to "L5" (nearest) and four groups, each with the same six
// levels: "road" (asphalt, painted lines, start line, grid boxes, pit
// lane), "nonReflective" (kerbs, run-offs, barriers and their boards,
// terrain to the horizon), "reflect" (the pit building's glass) and
// "Animation" (flags over the stands). Under each level one child named
// "... _StaticTree" holds that level's geometry, in pieces along the lap.
// By level: L0 the land, asphalt, run-offs, stands, pit building and
// footbridges; L1 trees and the pit lane; L2 kerbs, barriers, crowd, garage
// doors and glass; L3 painted lines, boards and flags; L4 the start line
// and grid boxes; L5 the pit lane's lines.
#include <string>
#include <vector>

#include "foundation/ML_Vector.h"
#include "tools/trackbuild/TB_TrackPictures.h"

class ciCircuit;
class qlRenderDevice_PlayStation2;
class qlSceneNode;
class qlTexture;


// A stretch of the lap a footbridge crosses (the circuit's cover ranges).
struct tbSpan {
  float from = 0.0f, to = 0.0f;
};

struct tbTexture {
  std::string name;      // as the scene names it, e.g. "RSM_ASPHALT"
  std::string gamePath;  // where the game reads it, e.g. "TracksP/RSM/RSM_ASPHALT.dtf"
  tbPictureKind kind;
  int bytes = 0;           // in video memory
  bool permanent = false;  // in the permanent track group (else paged)
  bool trackGroup = true;  // counted in the track's two groups
};

struct tbFile {
  std::string gamePath;
  std::string bytes;
};

struct tbTrackBuild {
  tbTrackBuild() {}
  ~tbTrackBuild();  // deletes the scene, then the textures its meshes name
  tbTrackBuild(const tbTrackBuild&) = delete;
  tbTrackBuild& operator=(const tbTrackBuild&) = delete;

  qlSceneNode* scene = nullptr;
  std::vector<qlTexture*> sceneTextures;  // what the scene's surfaces point at
  std::vector<tbTexture> textures;
  std::vector<tbFile> files;  // the scene file, textures and lists
  // Where the crowd sits: a point per block of up to four rows of each
  // grandstand stretch, at head height.
  std::vector<mlVector3D> crowdPoints;
  int permanentBytes = 0, pagedBytes = 0;
};

// The two texture regions the track's groups are captured into.
const int c_tbPermanentBytes = 458752;
const int c_tbPagedBytes = 237568;
struct tbTextureBudget {
  int permanent = c_tbPermanentBytes, paged = c_tbPagedBytes;
};

// The whole track, with its occlusion databases (the master under the root,
// one under each static tree but the animated scenery's, made from the
// circuit's sectors and its grandstands and pit building); false with a
// message naming the circuit when it cannot be built (textures over the budget, checked before anything is written,
// a cover range off the lap ...). text
// writes the scene in the serialiser's text form (".QTXT").
bool tbBuildTrack(const ciCircuit& circuit, const std::vector<tbSpan>& covers, bool text, tbTrackBuild* out,
                  std::string* error, const tbTextureBudget& budget = tbTextureBudget());

// The crowd points of the circuit's grandstands, as tbBuildTrack places them.
std::vector<mlVector3D> tbCrowdPoints(const ciCircuit& circuit);

// What writing scene files needs: the node classes and a console device to
// create vertex sets (never started).
class tbSceneLibrary {
 public:
  tbSceneLibrary();
  ~tbSceneLibrary();

 private:
  qlRenderDevice_PlayStation2* m_device;
};
