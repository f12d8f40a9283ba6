/*
 * Lends car models to the race and poses their drivers: one animation manager holds the shared
 * driver figure, one archive hands out the models, and both are made on first need and dropped
 * together.
 */
#include "tools/z8tool/z8_race_drivers.h"

#include <cstdio>

#include "racerender/GX_AnimationManager.h"
#include "racerender/GX_CarModel.h"
#include "racerender/GX_CarModelArchive.h"

bool z8RaceDrivers::Startup() {
  if (!m_animation) {
    m_animation = new gxAnimationManager;
    m_animation->Startup();
    if (!m_animation->LoadGeometry("Teams/Driver/", "Driver"))
      std::fprintf(stderr, "race: no driver figure in Teams/Driver/; the cars race without drivers\n");
  }
  if (!m_archive) m_archive = new gxCarModelArchive;
  // False still leaves both objects made, and a repeat call does not retry the load until Shutdown
  // has run.
  return m_animation->GetDriverGeometry() != nullptr;
}

gxCarModel* z8RaceDrivers::GetCarModel(const zorString& fileName, const zorString& directory, int team, int driver) {
  // Startup makes the archive last, so a non-null archive means m_animation exists too, which the
  // driver step below relies on.
  if (!m_archive) Startup();
  gxCarModel* model = m_archive->GetCarModel(fileName, directory);
  if (model && model->GetDriver()) m_animation->ApplyCloneData(team, driver, model->GetDriver(), false);
  return model;
}

void z8RaceDrivers::Step(float seconds) {
  if (m_animation) m_animation->Update(seconds);
}

void z8RaceDrivers::Shutdown() {
  delete m_archive;
  m_archive = nullptr;
  if (m_animation) m_animation->Shutdown();
  delete m_animation;
  m_animation = nullptr;
}
