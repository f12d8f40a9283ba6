#pragma once
// reAnimationCloneMap: what turns the one shared driver figure into a team's
// driver: material colours to swap, texture names to swap, and where the
// figure sits in the car. The animation manager keeps one per team and
// driver and applies it to a cloned driver. Loading time only.
#include <cstddef>
#include <vector>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_Color.h"

class qlSceneNode;

class reAnimationCloneMap {
 public:
  // Colours closer than this in each of red, green and blue match.
  static constexpr float c_colourTolerance = 1.0f / 512.0f;

  reAnimationCloneMap();
  ~reAnimationCloneMap();

  void AddColorEntry(const qlColor& source, const qlColor& clone);
  void AddTextureEntry(const zorString& source, const zorString& clone);
  void SetDriverPosition(const mlVector3D& position) { m_position = position; }
  void SetDriverOrientation(const mlQuaternion& orientation) { m_orientation = orientation; }
  // Takes the other map's colours, position and orientation; keeps its own
  // textures.
  void SetDataExceptTexture(const reAnimationCloneMap* other);
  // The first entry equal to name ignoring case, or -1.
  static int GetIndex(const std::vector<zorString>& list, const zorString& name);
  // Recolours and retextures every mesh below node (node included) and
  // places node; the suffix follows every replacement texture name.
  void Apply(qlSceneNode* node, const zorString& suffix) const;

  int GetColorCount() const { return int(m_sourceColors.size()); }
  const qlColor& GetSourceColor(int i) const { return m_sourceColors[size_t(i)]; }
  const qlColor& GetCloneColor(int i) const { return m_cloneColors[size_t(i)]; }
  int GetTextureCount() const { return int(m_sourceTextures.size()); }
  const zorString& GetSourceTexture(int i) const { return m_sourceTextures[size_t(i)]; }
  const zorString& GetCloneTexture(int i) const { return m_cloneTextures[size_t(i)]; }
  const mlVector3D& GetDriverPosition() const { return m_position; }
  const mlQuaternion& GetDriverOrientation() const { return m_orientation; }

 private:
  std::vector<qlColor> m_sourceColors;
  std::vector<qlColor> m_cloneColors;
  std::vector<zorString> m_sourceTextures;
  std::vector<zorString> m_cloneTextures;
  mlVector3D m_position;
  mlQuaternion m_orientation;
};

// The decimal text of value modulo 10000 (one to four digits and the end
// byte) into buffer of bufferSize bytes; base is ignored. A negative value or
// a buffer under five bytes is a fatal error.
char* itoa(char* buffer, size_t bufferSize, int value, int base);
