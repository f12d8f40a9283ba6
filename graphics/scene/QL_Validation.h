#pragma once
// Validation of node trees: finite floats, normalised rotations, fractions
// in range, bounding volumes that enclose what they should, scenes only at
// the root. Reports never stop the program and never change the tree; each
// goes, with the context descriptions pushed at the time, to the current
// error handler (the default handler drops it).
#include <cstdint>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/scene/QL_BoundingVolume.h"
#include "graphics/assets/QL_Color.h"

class qlSceneNode;

enum qlSceneValidationFlag : uint32_t {
  qlSceneValidationFlag_Geometry = 0x1,
  qlSceneValidationFlag_BoundingVolumes = 0x2,
  qlSceneValidationFlag_Materials = 0x4,
  qlSceneValidationFlag_Transforms = 0x8,
  qlSceneValidationFlag_All = 0x7FFFFFFF,
};

class qlSceneValidationInfo {
 public:
  explicit qlSceneValidationInfo(uint32_t flags) : m_flags(flags) {}
  uint32_t m_flags;
};

class qlValidationErrorHandler {
 public:
  virtual ~qlValidationErrorHandler() {}
};

class qlValidationErrorHandlerDefault : public qlValidationErrorHandler {
 public:
  // Receives the whole formatted report; the default does nothing with it.
  virtual void HandleSceneError(const zorString& report) {}
};

extern qlValidationErrorHandlerDefault g_errorHandlerDefault;

constexpr int c_qlValidationContextCapacity = 40;
extern zorString g_validationContextArray[c_qlValidationContextCapacity];
extern int g_validationContextLevel;

class qlValidationManager {
 public:
  static void ValidateSceneGraph(qlSceneNode* root, uint32_t flags);
  static void PushContextDescription(const char* text);
  static void PopContextDescription();
  // Formats the report, indented per context level under each pushed
  // description, and hands it to the current handler; always returns.
  static void ThrowError(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Null restores the default handler.
  static void SetErrorHandler(qlValidationErrorHandlerDefault* handler);
};

// Pushes a formatted context for its lifetime.
class qlValidationContext {
 public:
  explicit qlValidationContext(const char* format, ...) __attribute__((format(printf, 2, 3)));
  ~qlValidationContext();
};

class qlValidationUtility {
 public:
  static void ValidateFloat(float value, const char* name);
  static void ValidateFraction(float value, const char* name);
  static void ValidateVector(const mlVector3D& v, const char* name);
  static void ValidateColor(const qlColor& c, const char* name);
  static void ValidateQuaternion(const mlQuaternion& q, const char* name);
  static void ValidateTransform(const mlTransform& t, const char* name);
};

// Descriptions for reports and traces.
zorString qlInternal_GetSceneNodeTypeString(const qlSceneNode* node);
zorString GetSceneNodePathString(const qlSceneNode* node);
zorString GetBoundingVolumeDescription(const qlBoundingVolume& volume);
