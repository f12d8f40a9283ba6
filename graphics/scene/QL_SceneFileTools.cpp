#include "graphics/scene/QL_SceneFileTools.h"

#include <cstdio>
#include <typeinfo>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "graphics/scene/QL_Validation.h"

qlSceneNode* qlSceneFileRead(const std::string& bytes, bool* wasBinary) {
  const bool binary = bytes.size() >= 4 && bytes.compare(0, 4, "BREM") == 0;
  if (wasBinary) *wasBinary = binary;
  if (bytes.size() > 0x7FFFFFFFu) return nullptr;
  if (binary) {
    bqBinaryMemoryInputStream in(bytes.data(), static_cast<int>(bytes.size()));
    return qlLoadSceneNodeFromStream(in);
  }
  bqTextMemoryInputStream in(bytes.data(), static_cast<int>(bytes.size()));
  return qlLoadSceneNodeFromStream(in);
}

std::string qlSceneFileWrite(qlSceneNode& root, bool binary, bool* ok) {
  bool good = false;
  std::string result;
  if (binary) {
    bqBinaryGrowingOutputStream out;
    {
      bqSerialiser s(out);
      root.Serialise(s);
      good = s.Good();
    }
    if (good) result = out.Bytes();
  } else {
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      root.Serialise(s);
      good = s.Good();
    }
    if (good) {
      result = out.Text();
      if (!result.empty() && result.back() != '\n') result += '\n';
    }
  }
  if (ok) *ok = good;
  return result;
}

namespace {

void Describe(const qlSceneNode& n, int depth, std::string* out) {
  // Indent, class and name are appended whole: deep trees and long names
  // must not be cut by a fixed line buffer.
  char line[512];
  zorString className = qlSceneNodeFactory::FindTypeClassName(typeid(n));
  if (className.empty()) className = qlInternal_GetSceneNodeTypeString(&n);
  const mlVector3D p = n.GetPosition();
  const mlQuaternion q = n.GetOrientation();
  out->append(static_cast<size_t>(2 * depth), ' ');
  *out += className.c_str();
  *out += " \"";
  *out += n.GetName();
  *out += "\"";
  std::snprintf(line, sizeof line, " position (%g %g %g) rotation (%g %g %g %g) scale %g volume ", p.x, p.y, p.z,
                q.w, q.x, q.y, q.z, n.GetScale());
  *out += line;
  *out += GetBoundingVolumeDescription(n.GetBoundingVolume()).c_str();
  *out += " tree ";
  *out += GetBoundingVolumeDescription(n.GetBoundingVolumeTree()).c_str();
  std::snprintf(line, sizeof line, " attributes 0x%08x\n", n.GetAttributes());
  *out += line;
  for (const qlSceneNode* c = n.GetFirstChild(); c; c = c->GetNextSibling()) Describe(*c, depth + 1, out);
}

}  // namespace

std::string qlSceneFileDescribe(const qlSceneNode& root) {
  std::string out;
  Describe(root, 0, &out);
  return out;
}
