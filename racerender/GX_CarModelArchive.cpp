/*
 * Keeps a map from car file name to model, builds and loads a model the first time its name is
 * asked for, and resets it on each request. The archive owns the models: callers borrow the
 * pointer, and it stays good until the archive's destructor deletes the lot. Two callers that ask
 * for the same name share one object, so the second request also resets the model the first is
 * using.
 */
#include "racerender/GX_CarModelArchive.h"

#include "foundation/ZOR_Debug.h"
#include "racerender/GX_CarModel.h"
#include "racerender/RE_CarEffectsLink.h"

gxCarModelArchive* gxCarModelArchive::s_instance = nullptr;

gxCarModelArchive::gxCarModelArchive() { s_instance = this; }

gxCarModelArchive::~gxCarModelArchive() {
  // A newer archive may have registered itself since, and its entry must survive this one's end.
  if (s_instance == this) s_instance = nullptr;
  for (auto& entry : m_models) delete entry.second;
  m_models.clear();
}

gxCarModel* gxCarModelArchive::GetCarModel(const zorString& fileName, const zorString& directory) {
  // The reference points into the map itself, so the assignment below stores the new model under
  // its name.
  gxCarModel*& model = m_models[std::string(fileName.c_str())];
  if (!model) model = ConstructCarModel(fileName, directory);
  model->Reset();
  return model;
}

gxCarModel* gxCarModelArchive::ConstructCarModel(const zorString& fileName, const zorString& directory) {
  gxCarModel* model = new gxCarModel();
  model->SetPosition(mlVector3D(1.0f, 1.0f, 1.0f));
  model->SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
  // A model that did not load is kept all the same (it draws nothing), but
  // the log names it.
  model->Load(fileName, directory, zorString(), 7);
  if (!model->GetModel())
    zorTraceOutput("warning: car model \"%s\" from \"%s\" did not load; kept empty\n", fileName.c_str(),
                   directory.c_str());
  return model;
}

gxCarModel* gxCarModelArchive::FindCarModel(const zorString& fileName) const {
  auto it = m_models.find(std::string(fileName.c_str()));
  return it == m_models.end() ? nullptr : it->second;
}

void gxCarModelArchive::DetachAllModels() {
  reCarEffectsLink* link = reCarEffectsLink::Get();
  for (auto& entry : m_models) {
    gxCarModel* model = entry.second;
    if (!model) continue;
    model->SetParent(nullptr, 0);
    // The contrail has a node of its own, reached through the effects link, and is detached
    // separately.
    if (model->GetContrail() && link)
      if (qlSceneNode* node = link->GetContrailNode(model->GetContrail())) node->SetParent(nullptr, 0);
  }
}

void DummySetPosition(qlSceneNode* node) {
  if (!node) return;
  // The position is copied out before the writes below change the transform.
  const mlTransform* t = node->GetLocalToParentTransformPointer();
  const mlVector3D p = t ? t->GetTranslation() : mlVector3D(0.0f, 0.0f, 0.0f);
  node->SetPosition(mlVector3D(0.0f, 0.0f, 1.0f));
  node->SetPosition(p);
}

void gxCarModelArchive::DummySetPositionOnAllCars() {
  for (auto& entry : m_models) {
    gxCarModel* model = entry.second;
    if (!model) continue;
    DummySetPosition(model);
    for (int i = 0; i < 4; ++i)
      if (reCarWheel* w = model->GetCarWheel(i)) {
        DummySetPosition(w->GetWheelNode());
        DummySetPosition(w->GetSpinningMesh());
      }
  }
}
