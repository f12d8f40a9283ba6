#pragma once
// The track's pictures, drawn in code: asphalt, kerbs, grass, gravel,
// barriers, adverts of our own brands, crowd, garages, tree cards, the
// horizon panorama and the road's specular map. Each is an 0xAARRGGBB
// picture; tbIndexPicture reduces it to the 256 colours of an 8-bit
// indexed texture file. No colour is a saturated blue, so that the blue
// test cars stand out of a race picture.
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/assets/QL_DTFWriter.h"

struct tbPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;

  tbPicture() {}
  tbPicture(int w, int h, uint32_t fill = 0xFF000000u) : width(w), height(h), argb(size_t(w) * size_t(h), fill) {}
  uint32_t& At(int x, int y) { return argb[size_t(((y % height) + height) % height) * size_t(width) + size_t(((x % width) + width) % width)]; }
  uint32_t Get(int x, int y) const {
    return argb[size_t(((y % height) + height) % height) * size_t(width) + size_t(((x % width) + width) % width)];
  }
};

// The kinds of picture a track uses.
enum tbPictureKind {
  tbPicture_Asphalt,
  tbPicture_AsphaltContrast,  // the road's high-contrast pass
  tbPicture_PitLane,
  tbPicture_PitLaneContrast,
  tbPicture_Lines,
  tbPicture_LinesContrast,
  tbPicture_StartLine,
  tbPicture_StartLineContrast,
  tbPicture_RunOff,  // paved run-off
  tbPicture_Kerb,
  tbPicture_Grass,
  tbPicture_Gravel,
  tbPicture_Terrain,
  tbPicture_TyreWall,
  tbPicture_Concrete,
  tbPicture_Armco,
  tbPicture_Advert0,  // three invented brands
  tbPicture_Advert1,
  tbPicture_Advert2,
  tbPicture_Crowd,
  tbPicture_Stand,
  tbPicture_Garage,
  tbPicture_Building,
  tbPicture_Glass,
  tbPicture_Bridge,
  tbPicture_Tree,
  tbPicture_Flags,
  tbPicture_Horizon,
  tbPicture_RoadSpecular,
  tbPicture_StartLamps,  // the gantry's lamps: dark left half, lit right half
  tbPicture_VideoBoard,  // four pictures, one a quarter
  tbPicture_ScrollSign,  // four adverts stacked, scrolled upward
  tbPicture_Bay,         // water that drifts
  tbPicture_Count
};

tbPicture tbDrawPicture(tbPictureKind kind);

// At most 256 colours (alpha counted), every pixel its nearest entry.
qlDTFPicture tbIndexPicture(const tbPicture& picture);

// The bytes an 8-bit indexed texture of this size takes in video memory:
// its bitmap's GS blocks (as the console uploads it) and its palette's.
int tbIndexedTextureBytes(int width, int height);

// The picture as a PNG file's bytes; empty when it cannot be encoded.
std::string tbPictureToPNG(const tbPicture& picture);
