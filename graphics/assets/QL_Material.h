#pragma once
// qlMaterial: the colour description of a surface, a diffuse colour whose
// alpha is the opacity and a packed specular colour (0xAARRGGBB). Ambient
// colour and specular power exist only in the stored block (white and 0).
#include <cstdint>

#include "graphics/assets/QL_Color.h"

class bqSerialiser;

class qlMaterial {
 public:
  qlMaterial() : m_diffuse(1.0f, 1.0f, 1.0f, 1.0f), m_specular(0xFF000000u) {}
  qlMaterial(const qlColor& diffuse, qlColorPacked specular) : m_diffuse(diffuse), m_specular(specular) {}

  const qlColor& GetDiffuse() const { return m_diffuse; }
  void SetDiffuse(const qlColor& diffuse) { m_diffuse = diffuse; }
  float GetOpacity() const { return m_diffuse.a; }
  void SetOpacity(float opacity) { m_diffuse.a = opacity; }
  qlColorPacked GetSpecular() const { return m_specular; }
  void SetSpecular(qlColorPacked specular) { m_specular = specular; }

  // Reports out-of-range channels through the validation manager.
  void Validate() const;

 private:
  qlColor m_diffuse;
  qlColorPacked m_specular;
};

// Diffuse white with opacity 1, specular black with alpha 255.
extern const qlMaterial qlMaterialDefault;

// The "Material" block (diffuse, specular, ambient, specularPower).
void qlSerialise(bqSerialiser& s, qlMaterial& material);
