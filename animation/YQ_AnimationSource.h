#pragma once
// Animation sources and source sets. A source is a named, shareable piece of
// animation (a stream of channels, an aim-at-node rule, a sound sample); it
// keeps no per-actor state, and gives each actor a controller of its own.
// Sources are created by type name through the source factory list and live
// in source sets, scene nodes that own them in file order.
//
// Lifetime: controllers point at their sources without owning them, so a
// source set must outlive every actor it was registered with. Destroying a
// set that a registered actor still plays is a fatal programming error.
#include <vector>

#include "animation/YQ_AnimationManager.h"
#include "graphics/scene/QL_SceneNode.h"

class bqSerialiser;
class mlTransform;
class yqAnimationActor;
class yqAnimationController;

class yqAnimationSource {
 public:
  yqAnimationSource();
  // Copies the name; the minimum screen size starts at 0.
  yqAnimationSource(const yqAnimationSource& o);
  virtual ~yqAnimationSource();

  virtual void TransformCoordinates(const mlTransform& t) = 0;
  virtual float GetLength() const = 0;
  // The factory type name, also the block type in files.
  virtual const zorString& GetSourceType() const = 0;
  // Derived classes add to the base's 12 + name length.
  virtual int GetMemorySize() const = 0;
  virtual yqAnimationSource* Clone() const = 0;
  virtual int GetAnimatedNodeNameCount() const = 0;
  virtual const zorString& GetAnimatedNodeName(int index) const = 0;
  // A new controller, owned by the caller, that plays this source on actor.
  virtual yqAnimationController* GetController(yqAnimationActor* actor) = 0;
  virtual void SerialiseData(bqSerialiser& s) = 0;
  virtual int GetCodeVersion() const { return 1; }
  virtual int GetOldestSupportedVersion() const { return GetCodeVersion(); }

  // The source's block: type, name, "Version\t", then SerialiseData. A data
  // version outside [oldest, code] is reported and the block skipped.
  void Serialise(bqSerialiser& s);

  const zorString& GetName() const { return m_name; }
  void SetName(const zorString& name) { m_name = name; }
  // A stream controller applies the source only while the actor's screen
  // size is at least this. Never stored in files.
  float GetMinimumScreenSize() const { return m_minimumScreenSize; }
  void SetMinimumScreenSize(float size) { m_minimumScreenSize = size; }

  // Null when no factory knows the type name.
  static yqAnimationSource* GetNewSource(const zorString& typeName);
  static void RegisterSource(yqAnimationSourceFactory* factory);
  static void Startup() {}

 private:
  yqAnimationSource& operator=(const yqAnimationSource&) = delete;

  zorString m_name;
  float m_minimumScreenSize;
};

// The factory of one source class, registered when constructed.
template <typename T>
class yqAnimationSourceFactoryOf : public yqAnimationSourceFactory {
 public:
  // The name must outlive the factory (a global of the same source file,
  // defined before it).
  explicit yqAnimationSourceFactoryOf(const zorString& typeName) : m_typeName(typeName) {}
  yqAnimationSource* GetInstance() const override { return new T; }
  const zorString& GetSourceName() const override { return m_typeName; }

 private:
  const zorString& m_typeName;
};

class yqAnimationSourceSet : public qlSceneNode, public yqAnimationSourceSetInterface {
 public:
  yqAnimationSourceSet();
  // Fatal while a registered actor still plays one of its sources.
  ~yqAnimationSourceSet() override;

  void TransformCoordinates(const mlTransform& t) override;
  void Optimise(qlSceneOptimiserInfo& info) override;
  void SerialiseData(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;

  int GetAnimationSourceCount() const { return int(m_sources.size()); }
  // An entry is null where the file named an unknown source type.
  yqAnimationSource* GetAnimationSource(int index) const { return m_sources[index]; }
  // Takes the source over and appends it (sets built in code: tools, tests).
  void AddAnimationSource(yqAnimationSource* source);

  zorString GetSourceSetName() const override { return zorString(GetName()); }

 private:
  void DeleteSources();

  std::vector<yqAnimationSource*> m_sources;
};
