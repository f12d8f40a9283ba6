#pragma once
// Builds a track's occlusion databases from its sectors and its occluding
// boxes (grandstands, pit buildings). Seen from sector s, a sector or a node
// is hidden when it lies beyond the far clip from every point of s, or when
// one wall of a box stands between it and every point of s, the camera up to
// the maximum camera height over the sector's ground and the target up to its
// top (a sector's ground plus the maximum car height, a node's sphere top).
// Anything nearer is visible: the tests are conservative, they never hide
// what could be seen. A box stands in for its two diagonals, each a wall from
// the ground to the box's top, which are also the master's occluder records.
//
// The content tools call it while writing the track scene: the master goes
// anywhere in the scene, database g becomes a child of the parent whose
// subtree subtrees[g] describes.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ML_Vector.h"
#include "racerender/RE_TrackOcclusion.h"

class reTrackSectorManager;

struct reOcclusionSector {
  mlVector2D corners[4];  // a convex quadrilateral, in order round it
  float heights[4];       // ground under each corner
};

struct reOcclusionBox {
  mlVector2D corners[4];  // convex footprint, in order round it
  float top;              // roof height
};

// A node below a database's parent, in traversal order (entry j is
// traversal index j + 1); the sphere holds the node and its whole subtree
// in world space.
struct reOcclusionNodeBounds {
  mlVector3D centre;
  float radius;
  int32_t descendants;
  bool occludable;  // animated scenery and its ancestors are always drawn
};

struct reOcclusionSubtree {
  std::vector<reOcclusionNodeBounds> nodes;
};

struct reTrackOcclusionSettings {
  float farClipDistance = 1500.0f;
  float maxCameraHeight = 5.0f;
  float maxCarHeight = 2.0f;
};

struct reTrackOcclusionGenerated {
  reTrackOcclusionMasterDatabase* master = nullptr;      // the caller owns it
  std::vector<reTrackOcclusionDatabase*> databases;      // the caller owns them; one per subtree
};

// Sector a hidden from sector b (bit a + N b of the master's map).
std::vector<uint8_t> reGenerateSectorOcclusionMap(const std::vector<reOcclusionSector>& sectors,
                                                  const std::vector<reOcclusionBox>& boxes,
                                                  const reTrackOcclusionSettings& settings);

reTrackOcclusionGenerated reGenerateTrackOcclusion(const std::vector<reOcclusionSector>& sectors,
                                                   const std::vector<reOcclusionBox>& boxes,
                                                   const std::vector<reOcclusionSubtree>& subtrees,
                                                   const reTrackOcclusionSettings& settings);

// The sectors as the sector file holds them.
std::vector<reOcclusionSector> reOcclusionSectorsOf(const reTrackSectorManager& manager);
// The nodes below parent from their tree volumes, which must be up to date
// and in world space (a static tree carries no transforms below its root).
// Nodes without a volume, or with an infinite one, are never hidden.
reOcclusionSubtree reOcclusionSubtreeOf(const qlSceneNode& parent);

// The block a scene file holds for the node (and its children): the binary
// form ("BREM" first) or the text form.
std::string reOcclusionNodeBytes(qlSceneNode& node, bool binary);
