#pragma once
// A wheel's brake disc glows with its brake temperature: a render behaviour
// on the wheel's mesh surface replaces the disc element's material colour,
// when it is drawn, by the colour of the temperature. Main thread only.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "racerender/RE_DisplayList_FastCars.h"

class qlGeometrySet;
class qlMeshElement;
class qlMeshSurface;
class qlTexture;
struct reCarEffectsWheel;
class reRenderStateBlock;

struct reBrakeDiscTweakers {
  static float temperatureOfBaseColour, temperatureOfFirstColour, temperatureOfSecondColour;
  static qlColor baseColour, firstColour, secondColour;
  static float temperatureForBlur, blurMaxAmbientBrightness;
  static int blurCountMax;
  static float blurFadeFactorPS, blurFadeFactorPF;
  static const qlTexture* brakeDiscTexture;
};

struct reBrakeDiscBlur {
  uint32_t words[2] = {0, 0};
  mlVector3D corners[4];
};

class reBrakeDiscRenderBehaviour : public reMeshSurfaceRenderBehaviour_FastCars {
 public:
  reBrakeDiscRenderBehaviour(qlMeshSurface* surface, qlGeometrySet* set);
  ~reBrakeDiscRenderBehaviour() override {}
  // The disc's colour goes to the shader context as its material colour.
  int PreRenderElement(void* context, qlGeometrySet* set) override;

  qlColor m_colour;
  qlGeometrySet* m_geometrySet;
};

class reBrakeDisc {
 public:
  static void Initialise();
  // The disc of a wheel surface, or null when no element is one.
  static reBrakeDisc* CreateBrakeDisc(qlMeshSurface* surface);
  static qlColor BrakeColourFromTemperature(float t);
  // Whether the element is a disc: textured "DISC", or pure yellow.
  static bool IsDiscElement(const qlMeshElement& element);

  reBrakeDisc(qlMeshElement* element, reBrakeDiscRenderBehaviour& behaviour);
  ~reBrakeDisc();
  // Null: nothing changes.
  void UpdateDisc(const reCarEffectsWheel* wheel);

  const qlColor& GetColour() const { return m_colour; }
  bool GetBlur() const { return m_blur != 0; }
  reBrakeDiscRenderBehaviour& GetBehaviour() const { return *m_behaviour; }

 private:
  qlMeshElement* m_element;
  reBrakeDiscBlur* m_blurs;
  int m_blurCount;
  int m_blurIndex;
  reRenderStateBlock* m_stateBlock;
  uint8_t m_blur;
  qlColor m_colour;
  reBrakeDiscRenderBehaviour* m_behaviour;

  reBrakeDisc(const reBrakeDisc&) = delete;
  reBrakeDisc& operator=(const reBrakeDisc&) = delete;
};
