#include "graphics/scene/QL_Validation.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneNode.h"

qlValidationErrorHandlerDefault g_errorHandlerDefault;
zorString g_validationContextArray[c_qlValidationContextCapacity];
int g_validationContextLevel = 0;

namespace {
qlValidationErrorHandlerDefault* s_handler = &g_errorHandlerDefault;

zorString FormatVarArg(const char* format, va_list args) {
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return zorString(buffer);
}

// A run of blanks for indentation.
const char* Blanks(int count) {
  static char s_blanks[1001];
  if (!s_blanks[0]) std::memset(s_blanks, ' ', 1000);
  if (count < 0) count = 0;
  if (count > 1000) count = 1000;
  return s_blanks + 1000 - count;
}
}  // namespace

void qlValidationManager::SetErrorHandler(qlValidationErrorHandlerDefault* handler) {
  s_handler = handler ? handler : &g_errorHandlerDefault;
}

void qlValidationManager::PushContextDescription(const char* text) {
  // Contexts deeper than the array are counted but not kept.
  if (g_validationContextLevel >= 0 && g_validationContextLevel < c_qlValidationContextCapacity)
    g_validationContextArray[g_validationContextLevel] = text ? text : "";
  ++g_validationContextLevel;
}

void qlValidationManager::PopContextDescription() {
  if (g_validationContextLevel > 0) --g_validationContextLevel;
}

void qlValidationManager::ThrowError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const zorString message = FormatVarArg(format, args);
  va_end(args);
  zorString report;
  const int levels =
      g_validationContextLevel < c_qlValidationContextCapacity ? g_validationContextLevel : c_qlValidationContextCapacity;
  for (int i = 0; i < levels; ++i) {
    report += Blanks(2 * i);
    report += g_validationContextArray[i];
    report += "\n";
  }
  report += Blanks(2 * levels);
  report += message;
  s_handler->HandleSceneError(report);
}

void qlValidationManager::ValidateSceneGraph(qlSceneNode* root, uint32_t flags) {
  if (!root) return;
  qlValidationContext context("Validating scene graph");
  qlSceneValidationInfo info(flags);
  root->ValidateTree(info);
}

qlValidationContext::qlValidationContext(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const zorString text = FormatVarArg(format, args);
  va_end(args);
  qlValidationManager::PushContextDescription(text.c_str());
}

qlValidationContext::~qlValidationContext() { qlValidationManager::PopContextDescription(); }

void qlValidationUtility::ValidateFloat(float value, const char* name) {
  if (!mlIsValid(value)) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    qlValidationManager::ThrowError("%s invalid float -- %10.6f %08x\n", name, static_cast<double>(value), bits);
  }
}

void qlValidationUtility::ValidateFraction(float value, const char* name) {
  qlValidationContext context("%s", name);
  ValidateFloat(value, name);
  if (value < 0.0f || !(value <= 1.0f))
    qlValidationManager::ThrowError("value out of range (%10.6f)\n", static_cast<double>(value));
}

void qlValidationUtility::ValidateVector(const mlVector3D& v, const char* name) {
  qlValidationContext context("%s", name);
  ValidateFloat(v.x, "vector.x");
  ValidateFloat(v.y, "vector.y");
  ValidateFloat(v.z, "vector.z");
}

void qlValidationUtility::ValidateColor(const qlColor& c, const char* name) {
  qlValidationContext context("%s", name);
  ValidateFraction(c.a, "alpha");
  ValidateFraction(c.r, "red");
  ValidateFraction(c.g, "green");
  ValidateFraction(c.b, "blue");
}

void qlValidationUtility::ValidateQuaternion(const mlQuaternion& q, const char* name) {
  qlValidationContext context("%s", name);
  ValidateFloat(q.x, "quaternion.x");
  ValidateFloat(q.y, "quaternion.y");
  ValidateFloat(q.z, "quaternion.z");
  ValidateFloat(q.w, "quaternion.w");
  const float m = q.MagnitudeSquared();
  const float diff = m - 1.0f;
  if (diff > 0.001f || diff < -0.001f)
    qlValidationManager::ThrowError(
        "invalid quaternion (non-normalised)\n(%10.6f, (%10.6f, %10.6f, %10.6f)) magnitude squared=%10.6f\n",
        static_cast<double>(q.w), static_cast<double>(q.x), static_cast<double>(q.y), static_cast<double>(q.z),
        static_cast<double>(m));
}

void qlValidationUtility::ValidateTransform(const mlTransform& t, const char* name) {
  qlValidationContext context("%s", name);
  ValidateVector(t.GetTranslation(), "translation");
  ValidateQuaternion(t.GetRotation(), "rotation");
  ValidateFloat(t.GetScale(), "scale");
}

// ---------------------------------------------------------------- node checks

void qlSceneNode::ValidateTree(qlSceneValidationInfo& info) {
  qlValidationContext context("%s", qlSceneUtil::GetSceneNodeDescription(this).c_str());
  Validate(info);
  for (qlSceneNode* c = GetFirstChild(); c; c = c->GetNextSibling()) c->ValidateTree(info);
}

void qlSceneNode::Validate(qlSceneValidationInfo& info) {
  if ((info.m_flags & qlSceneValidationFlag_Transforms) && GetLocalToParentTransformPointer())
    qlValidationUtility::ValidateTransform(*GetLocalToParentTransformPointer(), "local-to-parent transform");
  if (!(info.m_flags & qlSceneValidationFlag_BoundingVolumes)) return;
  if ((GetAttributes() & qlSceneNodeAttribute_Visible) && !GetBoundingVolumeTree().Contains(GetBoundingVolume()))
    qlValidationManager::ThrowError(
        "node's bounding volume exceeds node's tree volume\n  tree bound:     %s\n  node bound:     %s\n",
        GetBoundingVolumeDescription(GetBoundingVolumeTree()).c_str(),
        GetBoundingVolumeDescription(GetBoundingVolume()).c_str());
  for (const qlSceneNode* a = GetParent(); a; a = a->GetParent()) {
    mlTransform t;
    qlSceneUtil::BuildTransform(t, this, a);
    qlBoundingVolume node = GetBoundingVolume();
    node.Transform(t);
    if (!a->GetBoundingVolumeTree().Contains(node))
      qlValidationManager::ThrowError(
          "descendent's node bounding volume exceeds ancestor's tree volume\n  ancestor:       %s\n    tree bound:   "
          "  %s\n  descendent:     %s\n    node bound:     %s (in ancestor's coordinates)\n",
          qlSceneUtil::GetSceneNodeDescription(a).c_str(),
          GetBoundingVolumeDescription(a->GetBoundingVolumeTree()).c_str(),
          qlSceneUtil::GetSceneNodeDescription(this).c_str(), GetBoundingVolumeDescription(node).c_str());
    qlBoundingVolume tree = GetBoundingVolumeTree();
    tree.Transform(t);
    if (!a->GetBoundingVolumeTree().Contains(tree))
      qlValidationManager::ThrowError(
          "descendent's tree bounding volume exceeds ancestor's tree volume\n  ancestor:       %s\n    tree bound:   "
          "  %s\n  descendent:     %s\n    tree bound:     %s (in ancestor's coordinates)\n",
          qlSceneUtil::GetSceneNodeDescription(a).c_str(),
          GetBoundingVolumeDescription(a->GetBoundingVolumeTree()).c_str(),
          qlSceneUtil::GetSceneNodeDescription(this).c_str(), GetBoundingVolumeDescription(tree).c_str());
  }
}

void qlScene::Validate(qlSceneValidationInfo& info) {
  if ((info.m_flags & qlSceneValidationFlag_Transforms) && GetParent())
    qlValidationManager::ThrowError("qlScene instance is not at root level\n");
  qlSceneNode::Validate(info);
}

// ---------------------------------------------------------------- descriptions

zorString qlInternal_GetSceneNodeTypeString(const qlSceneNode* node) {
  if (!node) return zorString("(null)");
  const char* mangled = typeid(*node).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  zorString name(status == 0 && demangled ? demangled : mangled);
  std::free(demangled);
  return name;
}

namespace {
zorString NodeLabel(const qlSceneNode* node) {
  zorString text = qlInternal_GetSceneNodeTypeString(node);
  if (node && node->HasName()) {
    text += "(\"";
    text += node->GetName();
    text += "\")";
  }
  return text;
}
}  // namespace

zorString qlSceneUtil::GetSceneNodeDescription(const qlSceneNode* node) {
  zorString text = NodeLabel(node);
  text += zorFormatString(" 0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(node)));
  return text;
}

zorString GetSceneNodePathString(const qlSceneNode* node) {
  zorString text;
  if (!node) return text;
  if (node->GetParent()) text = GetSceneNodePathString(node->GetParent());
  text += NodeLabel(node);
  text += " / ";
  return text;
}

zorString GetBoundingVolumeDescription(const qlBoundingVolume& v) {
  if (v.IsInfinite()) return zorString("<infinite>");
  if (v.IsZero()) return zorString("<zero>");
  const mlVector3D& c = v.GetSphereCentre();
  return zorFormatString("[(%f,%f,%f) r=%f]", static_cast<double>(c.x), static_cast<double>(c.y),
                         static_cast<double>(c.z), static_cast<double>(v.GetSphereRadius()));
}

zorString qlSceneUtil::TraceSceneNode(const qlSceneNode* node) {
  if (!node) return zorString();
  zorString line(Blanks(2 * node->GetDepth()));
  line += NodeLabel(node);
  line += "\n";
  return line;
}

zorString qlSceneUtil::TraceSceneNodeAncestors(const qlSceneNode* node) {
  if (!node) return zorString();
  zorString text = node->GetParent() ? TraceSceneNodeAncestors(node->GetParent()) : zorString();
  text += TraceSceneNode(node);
  return text;
}
