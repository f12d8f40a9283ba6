#pragma once
// gxCarModelArchive: one car model per car-model file name for the whole
// game. The first request for a name makes and loads the model; every later
// one hands the same model back, reset. The shell owns the one archive.
// Main thread only.
#include <map>
#include <string>

#include "foundation/ZOR_String.h"

class gxCarModel;
class qlSceneNode;

class gxCarModelArchive {
 public:
  gxCarModelArchive();
  ~gxCarModelArchive();

  static gxCarModelArchive* GetInstance() { return s_instance; }

  // The file name alone is the key (case matters); the directory only
  // tells the first request where to load from.
  gxCarModel* GetCarModel(const zorString& fileName, const zorString& directory);
  gxCarModel* ConstructCarModel(const zorString& fileName, const zorString& directory);
  // Every model and its contrail out of the scene; the models stay.
  void DetachAllModels();
  void DummySetPositionOnAllCars();

  int GetModelCount() const { return int(m_models.size()); }
  // The model for a name, or null; nothing is made or reset.
  gxCarModel* FindCarModel(const zorString& fileName) const;

 private:
  gxCarModelArchive(const gxCarModelArchive&) = delete;
  gxCarModelArchive& operator=(const gxCarModelArchive&) = delete;

  std::map<std::string, gxCarModel*> m_models;
  static gxCarModelArchive* s_instance;
};

// Writes the node's transform twice and leaves it where it was.
void DummySetPosition(qlSceneNode* node);
