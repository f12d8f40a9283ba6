#pragma once
// qlxEffectGroup ("EffectGroup"): a scene node carrying a list of special
// effects that it updates with the tree and draws itself when visible, in
// two passes: effects in the group's space, then world-space effects.
// Effects are made by type name through the effect manager's factories;
// none registers in this system, so effect blocks met in scene files are
// skipped and groups read from files hold no effects. Main thread only.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_RenderStateGroup.h"
#include "graphics/scene/QL_BoundingVolume.h"
#include "graphics/scene/QL_SceneNode.h"

class bqSerialiser;
class qlTexture;
class qlxEffectGroup;

class qlxEffectBase {
 public:
  qlxEffectBase();
  virtual ~qlxEffectBase() {}
  virtual void TransformCoordinates(const mlTransform& t) {}
  virtual zorString GetTypeName() const = 0;
  virtual void CloneData(qlxEffectBase& target) const {}
  virtual void SerialiseData(bqSerialiser& s) {}
  virtual void Render(const mlMatrix3x4& cameraMatrix) = 0;
  virtual void Update() {}
  virtual void CullStep() {}
  virtual bool IsWorldSpace() const { return false; }
  virtual qlBoundingVolume GetBoundingVolume() const { return qlSharedBoundingVolumeZero; }

  // A new effect of the same type with this one's data; null when no
  // factory makes the type.
  qlxEffectBase* Clone() const;
  // A block named by the type name around the effect's data.
  void Serialise(bqSerialiser& s);

  int m_displayListIndex;
  qlTexture* m_texture;
  qlPixelBlendMode m_pixelBlendMode;
  bool m_disabled;
  qlxEffectGroup* m_group;
  qlxEffectBase* m_next;

  static bool s_isRootLevel;
};

typedef qlxEffectBase* (*qlxEffectMaker)();

struct qlxEffectFactory {
  const char* typeName;
  qlxEffectMaker create;
  qlxEffectFactory* next;
};

class qlxEffectManager {
 public:
  // The first factory of that name makes the effect; null when none does.
  static qlxEffectBase* GetNewEffect(const zorString& typeName);
  // Appends a factory (kept by pointer); nothing in this system adds one.
  static void AddFactory(qlxEffectFactory* factory);
  static void RemoveFactory(qlxEffectFactory* factory);

  static int GetDisplayListMode() { return s_displayListMode; }
  static int GetDisplayList(int index);
  static int GetDefaultDisplayList(int pixelBlendMode);

  static qlxEffectFactory* s_factories;
  static bool s_allowUpdateViaSceneTree;
  static int s_displayListMode;  // 0: groups draw their effects themselves
  static int s_displayLists[16];
  static int s_defaultDisplayLists[16];
};

class qlxEffectGroup : public qlSceneNode {
 public:
  qlxEffectGroup();
  ~qlxEffectGroup() override;

  void Update() override;
  void Cull() override;
  void Render() override;
  void TransformCoordinates(const mlTransform& t) override;
  void Optimise(qlSceneOptimiserInfo& info) override;
  void SerialiseData(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;
  virtual bool IsRootLevel() const;

  // Takes the effect over and appends it.
  void AddEffect(qlxEffectBase* effect);
  qlxEffectBase* GetEffect(int index) const;
  int GetEffectCount() const { return m_effectCount; }
  bool GetDrawEffects() const { return m_drawEffects; }

  static const mlMatrix3x4& GetCameraMatrix();
  static void RenderInWorldSpace();

  static mlMatrix3x4 s_qlxEffectGroupCameraMatrix;

 private:
  qlxEffectBase* m_firstEffect;
  int m_effectCount;
  bool m_drawEffects;
};
