#include "graphics/scene/QL_Light.h"

#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

static qlSceneNodeLibraryClass s_lightLibraryClass(2, "Light", typeid(qlLight),
                                                   &qlSceneNodeMakerTemplate<qlLight>::CreateInstance);
static qlSceneNodeLibraryClass s_lightSoftImageLibraryClass(
    10, "LightSoftImage", typeid(qlLightSoftImage), &qlSceneNodeMakerTemplate<qlLightSoftImage>::CreateInstance);

qlLight::qlLight() : m_light(new Record) {}

qlLight::~qlLight() {
  delete m_light;
  m_light = nullptr;
}

void qlLight::SerialiseData(bqSerialiser& s) {
  qlSerialise(s, m_light->intensity, "intensity");
  qlSerialise(s, m_light->color, "color");
  qlSceneNode::SerialiseData(s);
}

void qlLight::CloneData(qlSceneNode& clone) const {
  qlSceneNode::CloneData(clone);
  if (qlLight* c = dynamic_cast<qlLight*>(&clone)) *c->m_light = *m_light;
}

qlLightSoftImage::qlLightSoftImage() : m_softImage(new Record) {}

qlLightSoftImage::~qlLightSoftImage() {
  delete m_softImage;
  m_softImage = nullptr;
}

void qlLightSoftImage::TransformCoordinates(const mlTransform& t) {
  m_softImage->interestPosition = t.TransformPoint(m_softImage->interestPosition);
  qlSceneNode::TransformCoordinates(t);
}

void qlLightSoftImage::SerialiseData(bqSerialiser& s) {
  int version = GetCodeVersion();
  s.TextFormatting("Version\t");
  s.Serialise(version);
  s.TextNewLine();
  if (version != GetCodeVersion()) {
    // An unknown layout: the node keeps its defaults.
    s.SeekBlockEnd();
    return;
  }
  Record& r = *m_softImage;
  qlSerialise(s, r.softImageType, "softImageType");
  qlSerialise(s, r.active, "active");
  qlSerialise(s, r.interestPosition, "interestPosition");
  qlSerialise(s, r.cone, "cone");
  qlSerialise(s, r.spread, "spread");
  qlSerialise(s, r.startFalloff, "startFalloff");
  qlSerialise(s, r.endFalloff, "endFalloff");
  qlLight::SerialiseData(s);
}

void qlLightSoftImage::CloneData(qlSceneNode& clone) const {
  qlLight::CloneData(clone);
  if (qlLightSoftImage* c = dynamic_cast<qlLightSoftImage*>(&clone)) *c->m_softImage = *m_softImage;
}
