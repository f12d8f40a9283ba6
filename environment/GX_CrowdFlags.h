#pragma once
// Flags waved in the grandstands: up to 360 small flag models at random
// crowd points, each playing a flick book (whole flag meshes, one a frame)
// at its own phase and speed, in one of six textures and eight headings.
// They are grouped into a bounding-volume quadtree for culling, drawn only
// within 300 m, and thinned out when it rains. Main thread only.
#include <vector>

#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/scene/QL_SceneNode.h"

class qlTexture;
class reCrowdPoints;

// The frames of a flick book; never drawn itself.
class gxFlickAnimationPrototype : public qlSceneNode {
 public:
  gxFlickAnimationPrototype();
  void Cull() override {}
  void Render() override {}

  // Re-parents the node under the prototype and appends it.
  void AddFrame(qlSceneNode* frame);
  void Reserve(int n) { m_frames.reserve(size_t(n)); }
  int GetFrameCount() const { return m_frameCount; }
  float GetLastFrame() const { return m_lastFrame; }
  qlSceneNode* GetFrame(int i) const { return m_frames[size_t(i)]; }

 private:
  std::vector<qlSceneNode*> m_frames;
  int m_frameCount;
  float m_lastFrame;
};

class gxFlickAnimation : public qlSceneNode {
 public:
  explicit gxFlickAnimation(gxFlickAnimationPrototype* prototype);
  void Update() override;
  void Cull() override;
  void Render() override;
  void Optimise(qlSceneOptimiserInfo& info) override;

  void SetHeading(mlTransform* heading) { m_heading = heading; }
  void SetPlacement(const mlVector3D& position) { m_position = position; }
  const mlVector3D& GetPlacement() const { return m_position; }
  void SetTime(float t) { m_time = t; }
  float GetTime() const { return m_time; }
  void SetSpeed(float s) { m_speed = s; }
  float GetSpeed() const { return m_speed; }
  void SetTextureVariant(int v) { m_variant = uint8_t(v); }
  int GetTextureVariant() const { return m_variant; }
  // The variant's texture, for frames drawn without a compiled state block.
  void SetVariantTexture(qlTexture* t) { m_texture = t; }
  int GetInViewCount() const { return m_inView; }
  const mlTransform* GetHeading() const { return m_heading; }

 protected:
  gxFlickAnimationPrototype* m_prototype;
  mlTransform* m_heading;  // shared, not owned
  mlVector3D m_position;
  float m_time;   // a frame index, counted down
  float m_speed;  // frames an update
  uint8_t m_inView;
  uint8_t m_variant;
  qlTexture* m_texture;
};

class gxCrowdFlag : public gxFlickAnimation {
 public:
  explicit gxCrowdFlag(gxFlickAnimationPrototype* prototype) : gxFlickAnimation(prototype) {}
  void Update() override;
};

class gxCrowdFlagManager : public qlSceneNode {
 public:
  static constexpr int c_maxFlags = 360;
  static constexpr int c_variants = 6;
  static constexpr int c_headings = 8;
  static constexpr float c_drawDistance = 300.0f;

  // trackDirectory: where "CrowdFlags.txt" lies (e.g. "Tracks/RSM").
  explicit gxCrowdFlagManager(const zorString& trackDirectory);
  ~gxCrowdFlagManager() override;

  void LoadTextures();
  void LoadFlag();
  // The device's stages for the flags (constant material, then the transform
  // and clip), their block given to every geometry set of the prototype.
  void ApplyFlagShader();
  // Only with at least two crowd points and a prototype.
  void PlaceFlags(const reCrowdPoints* points);
  void Update() override;
  void Cull() override;
  void Optimise(qlSceneOptimiserInfo& info) override;

  // Takes the prototype (tests and tools that build their own flick book).
  void SetPrototype(gxFlickAnimationPrototype* prototype);

  int GetVisibleCount() const { return m_visible; }
  int GetTargetCount() const { return m_target; }
  void ChangeVisibleCount(int d) { m_visible += d; }
  int GetFlagCount() const { return m_count; }
  void SetFlagCount(int n) { m_count = n; }
  gxFlickAnimationPrototype* GetPrototype() const { return m_prototype; }
  qlSceneNode* GetFlagGroup() const { return m_group; }
  qlTexture* GetTexture(int i) const { return m_textures[i]; }
  const zorString& GetTextureName(int i) const { return m_textureNames[i]; }
  const mlTransform& GetHeadingTransform(int i) const { return m_headings[i]; }

  // The six built-in designs, used without a "CrowdFlags.txt".
  static const char* const c_builtInTextures[c_variants];
  // The count of a "CrowdFlags.txt", clamped to 0-360 (text form).
  static int ClampFlagCount(int n) { return n < 0 ? 0 : (n > c_maxFlags ? c_maxFlags : n); }

  static gxCrowdFlagManager* s_instance;

 private:
  int m_visible;
  int m_target;
  int m_count;
  gxFlickAnimationPrototype* m_prototype;
  qlSceneNode* m_group;
  mlTransform m_headings[c_headings];
  qlTexture* m_textures[c_variants];
  zorString m_textureNames[c_variants];
  zorString m_trackDirectory;
};

// The file's body: the count, then the six texture names ("" leaves one unset).
class bqSerialiser;
void gxSerialiseCrowdFlags(bqSerialiser& s, int* count, zorString names[gxCrowdFlagManager::c_variants]);

// The bounding-volume quadtree over node's children, at most five deep.
void CreateBoundingVolumeHierarchy(qlSceneNode* node, int minChildren);
// A child's sphere in its parent's space (a flag's own sphere is local).
qlBoundingVolume GetFixedBoundingVolumeTree(qlSceneNode* node);
