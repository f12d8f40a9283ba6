/*
 * Checks a material's colours and passes them through the serialiser.
 */
#include "graphics/assets/QL_Material.h"

#include "graphics/scene/QL_SceneNodeLoader.h"
#include "graphics/scene/QL_Validation.h"

const qlMaterial qlMaterialDefault;

void qlMaterial::Validate() const {
  qlValidationUtility::ValidateFraction(m_diffuse.a, "material opacity");
  // Opacity was checked above under its own name, so the colour check gets a copy with alpha 1.
  qlColor diffuse = m_diffuse;
  diffuse.a = 1.0f;
  qlValidationUtility::ValidateColor(diffuse, "material diffuse");
  qlValidationUtility::ValidateColor(qlColorFromPacked(m_specular), "material specular");
  qlValidationUtility::ValidateColor(qlColorWhite, "material ambient");
}

void qlSerialise(bqSerialiser& s, qlMaterial& material) {
  // Local copies let one routine serve both reading and writing.
  qlColor diffuse = material.GetDiffuse();
  uint32_t specular = material.GetSpecular();
  qlSerialiseMaterialFields(s, diffuse, specular);
  material.SetDiffuse(diffuse);
  material.SetSpecular(specular);
}
