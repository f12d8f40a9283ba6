// z8tool mesh-build, mesh-prim and scene-stats: the model pipeline. A
// Wavefront OBJ subset (v, vn, vt, f, usemtl, mtllib with Kd) becomes a scene
// file holding one "Mesh" node with an element per material, polygons cut
// into triangles; the code-built
// primitives are written the same way; scene-stats prints what each mesh's
// statistics say. Every block is written by the classes' own serialisers.
// Our content never ships compiled geometry sets: the game compiles meshes
// when it loads them.
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationChannelShape.h"
#include "animation/YQ_AnimationChannels.h"
#include "animation/YQ_AnimationManager.h"
#include "animation/YQ_AnimationSource.h"
#include "animation/YQ_AnimationStreams.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QLX_AnimatedPrimitives.h"
#include "graphics/assets/QLX_MeshPrimitives.h"
#include "graphics/assets/QL_MeshEnvelope.h"
#include "graphics/assets/QL_MeshVertexTween.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8_obj.h"
#include "tools/z8tool/z8tool.h"

namespace {

// What building meshes needs: the node classes and a console device to
// create vertex sets (never started: nothing is drawn).
class MeshLibrary {
 public:
  // The node types are registered after the factory and the name registry have started, and the
  // device comes last. Commands make a MeshLibrary before any mesh and delete their meshes while
  // it still lives.
  MeshLibrary() {
    zorMemoryManager_Startup();
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    m_device = new qlRenderDevice_PlayStation2;
  }
  // The device goes before the registries that were started ahead of it.
  ~MeshLibrary() {
    delete m_device;
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }

 private:
  qlRenderDevice_PlayStation2* m_device;
};

// Drops the folder and only the last extension: "models/car.low.obj" gives "car.low".
std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// ---------------------------------------------------------------- OBJ

struct ObjMaterial {
  std::string name;
  qlColor diffuse = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  // Three entries per triangle, each a place in ObjMesh::vertices. Sixteen bits suffice because
  // ParseObj refuses to make more than 65535 vertices.
  std::vector<uint16_t> indices;
};

struct ObjMesh {
  std::vector<mlVector3D> positions, normals;
  std::vector<mlVector2D> texCoords;
  // One vertex per distinct (position, texture, normal) triple.
  std::map<std::vector<int>, int> vertexOf;
  // Each entry holds position, texture and normal places counted from 0, with -1 for a texture or
  // normal the face left out. vertexOf is the way back from such a triple to its place here.
  std::vector<std::vector<int>> vertices;
  std::vector<ObjMaterial> materials;
  // Colours wait here by material name and are looked up only when the mesh is built, so an mtllib
  // line may stand before or after the usemtl that needs it.
  std::map<std::string, qlColor> library;
  // Set by the first face corner that names a normal or a texture coordinate; unused vn and vt
  // lines do not count.
  bool anyNormals = false, anyTexCoords = false;
};

// Returns false in every case, so a parser can report and give up in one statement.
bool MeshFail(std::string* error, int line, const std::string& what) {
  *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

void ReadMaterialLibrary(const std::string& path, ObjMesh* mesh) {
  std::string text;
  // A material library that cannot be read is no error: its materials are then drawn white.
  if (!z8ReadHostFile(path.c_str(), &text)) return;
  std::istringstream lines(text);
  std::string line, current;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "newmtl") {
      in >> current;
    } else if (key == "Kd" && !current.empty()) {
      float r = 1, g = 1, b = 1;
      in >> r >> g >> b;
      mesh->library[current] = qlColor(r, g, b, 1.0f);
    }
  }
}

// An OBJ index (1-based, negative from the end) into a list of n.
bool MeshResolve(const std::string& text, int n, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number, so an empty text or "3x" is refused.
  if (end == text.c_str() || *end) return false;
  // With n = 8, "1" gives 0 and "8" gives 7, while "-1" gives 7 and "-8" gives 0; "0", "9" and
  // "-9" fail. As n counts the entries read so far, a face can refer only to lines above it.
  const long i = v < 0 ? n + v : v - 1;
  if (v == 0 || i < 0 || i >= n) return false;
  *out = int(i);
  return true;
}

// ---------------------------------------------------------------- polygons

struct Point2 {
  double x, y;
};

// Twice the signed area of the triangle abc, positive when c lies to the left of the way from a to
// b. For (0,0), (2,0), (0,1) it is 2.
double Cross(const Point2& a, const Point2& b, const Point2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Closed segments ab and cd meet (touching counts), within eps.
bool SegmentsMeet(const Point2& a, const Point2& b, const Point2& c, const Point2& d, double eps) {
  const double d1 = Cross(a, b, c), d2 = Cross(a, b, d), d3 = Cross(c, d, a), d4 = Cross(c, d, b);
  // A true crossing: each segment has its two ends clearly on opposite sides of the other.
  // Anything nearer than eps falls through to the touching test.
  if (((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)) && ((d3 > eps && d4 < -eps) || (d3 < -eps && d4 > eps)))
    return true;
  // The touching case: an end lies on the other segment's line and also within its bounding box.
  // Without the box test, separate segments on one line would count as meeting. The side value is
  // an area, while the small slack of the box is a length.
  auto on = [eps](const Point2& p, const Point2& q, const Point2& r, double side) {
    // r on segment pq, given r is (nearly) on its line.
    return std::fabs(side) <= eps && r.x >= std::min(p.x, q.x) - 1e-12 && r.x <= std::max(p.x, q.x) + 1e-12 &&
           r.y >= std::min(p.y, q.y) - 1e-12 && r.y <= std::max(p.y, q.y) + 1e-12;
  };
  return on(a, b, c, d1) || on(a, b, d, d2) || on(c, d, a, d3) || on(c, d, b, d4);
}

// Triangulated can also mean no triangles at all, for a polygon without area. SelfIntersecting
// stands for each polygon that is refused, also one folded onto a line or one where no ear can be
// found.
enum class PolygonResult { Triangulated, SelfIntersecting };

// Triangles of a simple polygon (corners as positions, in the file's
// winding), by ear clipping in the polygon's own plane; corner numbers go to
// out in threes, in the same winding. Ears are taken from the second corner
// on, so a convex polygon gives the fan from its first corner.
PolygonResult TriangulatePolygon(const std::vector<mlVector3D>& given, std::vector<int>* out) {
  // A triangle is taken as it is, even with no area; the plane, the crossing test and the ears
  // matter from four corners on.
  if (given.size() == 3) {
    for (int k = 0; k < 3; ++k) out->push_back(k);
    return PolygonResult::Triangulated;
  }
  // A corner repeated at once (a quad written for a triangle) adds no edge.
  std::vector<int> number;
  std::vector<mlVector3D> corners;
  // The wrap at the end also catches a last corner equal to the first. If corners 2 and 3 of a
  // quad are equal, 2 is dropped and number becomes 0, 1, 3, which leads back to the corners the
  // caller gave.
  for (size_t i = 0; i < given.size(); ++i)
    if (given[i] != given[(i + 1) % given.size()]) {
      number.push_back(int(i));
      corners.push_back(given[i]);
    }
  const int n = int(corners.size());
  if (n < 3) return PolygonResult::Triangulated;  // no area: nothing to draw
  if (n == 3) {
    out->insert(out->end(), number.begin(), number.end());
    return PolygonResult::Triangulated;
  }
  // Newell's normal: the plane of a bent or non-convex polygon too.
  double nx = 0, ny = 0, nz = 0;
  // For a flat polygon the sum's length is twice the area. The unit square (0,0), (1,0), (1,1),
  // (0,1) at z = 0 gives nz = 2, so a counterclockwise winding points the normal at the viewer.
  for (int i = 0; i < n; ++i) {
    const mlVector3D& a = corners[size_t(i)];
    const mlVector3D& b = corners[size_t((i + 1) % n)];
    nx += (double(a.y) - b.y) * (double(a.z) + b.z);
    ny += (double(a.z) - b.z) * (double(a.x) + b.x);
    nz += (double(a.x) - b.x) * (double(a.y) + b.y);
  }
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (length == 0.0) return PolygonResult::SelfIntersecting;  // no area: the corners fold onto a line
  nx /= length, ny /= length, nz /= length;
  // u, v across the plane with u x v along the normal: the winding turns positive.
  double ux = 0, uy = 0, uz = 0;
  // The axis crossed with the normal must not run nearly along it, or u would shrink to nothing.
  // Below 0.9 the x axis leaves a length over 0.43; otherwise the y axis leaves at least 0.9, so
  // the division by ul is sound.
  if (std::fabs(nx) < 0.9)
    ux = 0, uy = nz, uz = -ny;  // normal x (1, 0, 0)
  else
    ux = -nz, uy = 0, uz = nx;  // (0, 1, 0) x normal
  const double ul = std::sqrt(ux * ux + uy * uy + uz * uz);
  ux /= ul, uy /= ul, uz /= ul;
  // v needs no scaling, as the normal and u are already of length one and at right angles.
  const double vx = ny * uz - nz * uy, vy = nz * ux - nx * uz, vz = nx * uy - ny * ux;
  std::vector<Point2> p(static_cast<size_t>(n));
  double extent = 0;
  for (int i = 0; i < n; ++i) {
    const mlVector3D& c = corners[size_t(i)];
    p[size_t(i)] = {c.x * ux + c.y * uy + c.z * uz, c.x * vx + c.y * vy + c.z * vz};
    extent = std::max(extent, std::max(std::fabs(p[size_t(i)].x - p[0].x), std::fabs(p[size_t(i)].y - p[0].y)));
  }
  // Cross products are areas, so the tolerance grows with the square of the size and the same
  // shape is judged alike at any scale. An extent of 10 gives 1e-7.
  const double eps = 1e-9 * extent * extent;
  // Simple: edges that do not follow each other never meet, and edges that
  // do never fold back along each other.
  for (int i = 0; i < n; ++i) {
    const Point2& a = p[size_t(i)];
    const Point2& b = p[size_t((i + 1) % n)];
    const Point2& c = p[size_t((i + 2) % n)];
    // A straight corner is allowed, a reversal is not: (0,0), (2,0), (1,0) has no turn and a dot
    // product of -2, so the second edge runs back over the first.
    if (std::fabs(Cross(a, b, c)) <= eps && (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y) <= 0.0)
      return PolygonResult::SelfIntersecting;
    for (int j = i + 2; j < n; ++j) {
      // The first and the last edge share corner 0, so they always touch there.
      if (i == 0 && j == n - 1) continue;
      if (SegmentsMeet(a, b, p[size_t(j)], p[size_t((j + 1) % n)], eps)) return PolygonResult::SelfIntersecting;
    }
  }
  // The corners not yet clipped, as places in p. They go through number on the way out, since
  // dropped duplicates may have shifted them.
  std::vector<int> left(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) left[size_t(i)] = i;
  size_t at = 1;
  // Every pass either takes one corner out of left or returns, so the loop ends after at most n -
  // 3 passes.
  while (left.size() > 3) {
    const size_t m = left.size();
    bool clipped = false;
    for (size_t tried = 0; tried < m && !clipped; ++tried) {
      const size_t k = (at + tried) % m;
      const int a = left[(k + m - 1) % m], b = left[k], c = left[(k + 1) % m];
      const double turn = Cross(p[size_t(a)], p[size_t(b)], p[size_t(c)]);
      // A corner that bends inward or runs straight cannot be an ear.
      if (turn <= eps) continue;
      bool empty = true;
      for (int q : left) {
        if (q == a || q == b || q == c) continue;
        const Point2& r = p[size_t(q)];
        // The tolerance makes a corner on the triangle's border block the ear as well, not just
        // one inside it.
        if (Cross(p[size_t(a)], p[size_t(b)], r) >= -eps && Cross(p[size_t(b)], p[size_t(c)], r) >= -eps &&
            Cross(p[size_t(c)], p[size_t(a)], r) >= -eps) {
          empty = false;
          break;
        }
      }
      if (!empty) continue;
      for (int v : {a, b, c}) out->push_back(number[size_t(v)]);
      left.erase(left.begin() + std::ptrdiff_t(k));
      // The search goes on from the corner that slid into the gap. A convex pentagon thus gives 0
      // 1 2, then 0 2 3, and leaves 0 3 4 for the end.
      at = k < left.size() ? k : 0;
      clipped = true;
    }
    if (clipped) continue;
    // No ear: a corner on the line of its neighbours adds no area and goes.
    for (size_t k = 0; k < m && !clipped; ++k) {
      const int a = left[(k + m - 1) % m], b = left[k], c = left[(k + 1) % m];
      if (std::fabs(Cross(p[size_t(a)], p[size_t(b)], p[size_t(c)])) <= eps) {
        left.erase(left.begin() + std::ptrdiff_t(k));
        at = k < left.size() ? k : 0;
        clipped = true;
      }
    }
    // By now out may hold some triangles of the refused polygon; ParseObj collects them in a local
    // list and throws that away on failure.
    if (!clipped) return PolygonResult::SelfIntersecting;
  }
  // A last triangle without area is left out, and the polygon still counts as done.
  if (Cross(p[size_t(left[0])], p[size_t(left[1])], p[size_t(left[2])]) > eps)
    for (int v : left) out->push_back(number[size_t(v)]);
  return PolygonResult::Triangulated;
}

// Reads the text once from top to bottom and stops at the first bad line. After a failure the mesh
// may be partly filled, so callers drop it.
bool ParseObj(const std::string& text, const std::string& folder, ObjMesh* mesh, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  int faces = 0;  // counted from 1, as errors name them
  // Points into mesh->materials, which moves when it grows. Only the material helper below adds to
  // that list, and each call stores its result here, so the pointer stays valid; a new caller has
  // to do the same.
  ObjMaterial* current = nullptr;
  // Looks the name up first, so faces that return to an earlier material join the same element
  // instead of starting another.
  auto material = [&](const std::string& name) {
    for (ObjMaterial& m : mesh->materials)
      if (m.name == name) return &m;
    mesh->materials.push_back(ObjMaterial());
    mesh->materials.back().name = name;
    return &mesh->materials.back();
  };
  while (std::getline(lines, line)) {
    ++number;
    // getline leaves the carriage return of a Windows line end, which would otherwise stay on an
    // empty line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string key;
    if (!(in >> key) || key[0] == '#') continue;
    if (key == "v" || key == "vn") {
      float x, y, z;
      if (!(in >> x >> y >> z)) return MeshFail(error, number, "three numbers expected");
      (key == "v" ? mesh->positions : mesh->normals).push_back(mlVector3D(x, y, z));
    } else if (key == "vt") {
      float u, v;
      if (!(in >> u >> v)) return MeshFail(error, number, "two numbers expected");
      mesh->texCoords.push_back(mlVector2D(u, 1.0f - v));  // OBJ counts v from the bottom
    } else if (key == "usemtl") {
      std::string name;
      in >> name;
      current = material(name);
    } else if (key == "mtllib") {
      std::string name;
      in >> name;
      // The library's name is taken relative to the OBJ file's own folder.
      ReadMaterialLibrary(folder + name, mesh);
    } else if (key == "f") {
      if (!current) current = material("default");
      std::vector<int> corners;
      std::string corner;
      while (in >> corner) {
        std::vector<std::string> parts(3);
        // A corner may be written "7", "7/2", "7//3" or "7/2/3". For "7//3" the slashes are at 1
        // and 2, so the texture part is empty and the normal part is "3"; an empty part keeps its
        // -1 below.
        size_t a = corner.find('/'), b = a == std::string::npos ? a : corner.find('/', a + 1);
        parts[0] = corner.substr(0, a);
        if (a != std::string::npos) parts[1] = corner.substr(a + 1, b == std::string::npos ? b : b - a - 1);
        if (b != std::string::npos) parts[2] = corner.substr(b + 1);
        std::vector<int> key3 = {-1, -1, -1};
        if (!MeshResolve(parts[0], int(mesh->positions.size()), &key3[0]))
          return MeshFail(error, number, "bad position index " + parts[0]);
        if (!parts[1].empty() && !MeshResolve(parts[1], int(mesh->texCoords.size()), &key3[1]))
          return MeshFail(error, number, "bad texture index " + parts[1]);
        if (!parts[2].empty() && !MeshResolve(parts[2], int(mesh->normals.size()), &key3[2]))
          return MeshFail(error, number, "bad normal index " + parts[2]);
        mesh->anyTexCoords |= key3[1] >= 0;
        mesh->anyNormals |= key3[2] >= 0;
        // Corners that agree in all three places share a vertex. A cube with 8 positions and a
        // normal per face still needs 24 vertices, since each position is used with three normals.
        auto found = mesh->vertexOf.find(key3);
        if (found == mesh->vertexOf.end()) {
          // Checked only when a new vertex is needed, so faces that reuse old ones may go on. The
          // highest place is 65534, which fits the 16-bit indices.
          if (mesh->vertices.size() >= 65535) return MeshFail(error, number, "more than 65535 vertices");
          found = mesh->vertexOf.emplace(key3, int(mesh->vertices.size())).first;
          mesh->vertices.push_back(key3);
        }
        corners.push_back(found->second);
      }
      ++faces;
      if (corners.size() < 3) return MeshFail(error, number, "a face needs three corners");
      std::vector<mlVector3D> points;
      // The triangulation works on positions alone, so corners that differ only in normal or
      // texture coordinate count as the same point there.
      for (int v : corners) points.push_back(mesh->positions[size_t(mesh->vertices[size_t(v)][0])]);
      std::vector<int> triangles;
      if (TriangulatePolygon(points, &triangles) != PolygonResult::Triangulated)
        return MeshFail(error, number, "face " + std::to_string(faces) + " crosses itself");
      // The numbers in triangles are corners of this face and are turned into mesh vertices here.
      // Corners 4, 7, 9, 2 cut as 0 1 2 and 0 2 3 become 4 7 9 and 4 9 2.
      for (int k : triangles) current->indices.push_back(uint16_t(corners[size_t(k)]));
    }
    // Other statements (o, g, s ...) carry nothing a mesh keeps.
  }
  // Vertices come only from faces, so a file with nothing but v lines ends here, and the line
  // named is the last one read.
  if (mesh->vertices.empty()) return MeshFail(error, number, "no faces");
  return true;
}

qlMeshSurface* BuildMesh(ObjMesh& obj, const std::string& name, qlTexture* texture) {
  // One set of attributes serves the whole mesh, so a single corner with a normal gives every
  // vertex room for one.
  uint32_t mask = qlVertexAttribute_Position;
  if (obj.anyNormals) mask |= qlVertexAttribute_Normal;
  if (obj.anyTexCoords) mask |= qlVertexAttribute_TextureCoords;
  const int n = int(obj.vertices.size());
  qlVertexSet* set = qlCreateVertexSet(n, mask);
  // The loop below skips a normal or texture coordinate that a corner left out, so those keep what
  // this call put there.
  set->InitialiseDefaultAttributes();
  {
    // The inner block ends the iterators' life before the set is unlocked.
    qlVertexIteratorGroup g(*set, qlVertexSet::Write);
    for (int i = 0; i < n; ++i) {
      const std::vector<int>& k = obj.vertices[size_t(i)];
      const mlVector3D& p = obj.positions[size_t(k[0])];
      g.position[i].Set(p.x, p.y, p.z);
      if (g.normal && k[2] >= 0) {
        mlVector3D d = obj.normals[size_t(k[2])];
        // A normal without length cannot be scaled to one and becomes the z axis.
        if (!d.NormaliseSafe()) d.Set(0, 0, 1);
        g.normal[i].Set(d.x, d.y, d.z);
      }
      if (g.textureCoords && k[1] >= 0) g.textureCoords[i].stage[0] = obj.texCoords[size_t(k[1])];
    }
  }
  set->Unlock();
  qlMeshSurface* mesh = new qlMeshSurface;
  mesh->SetName(name.c_str());
  mesh->SetVertexSet(set);
  for (const ObjMaterial& m : obj.materials) {
    // A usemtl that no triangle followed leaves an entry without indices, which gets no element.
    if (m.indices.empty()) continue;
    const auto colour = obj.library.find(m.name);
    const qlMaterial material(colour == obj.library.end() ? qlColor(1, 1, 1, 1) : colour->second, 0xFF000000u);
    mesh->CreateElement(new qlFaceSet(qlFaceSet::TriangleList, m.indices.data(), int(m.indices.size())), material,
                        texture);
  }
  // A box round the points, so a loaded mesh culls before it is optimised.
  mesh->UpdateBoundingVolume();
  return mesh;
}

// Keeps the slash, "models/car.obj" giving "models/", and is empty for a bare name, so a file name
// can be appended in both cases.
std::string MeshFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Needs a living MeshLibrary. Returns null with the reason in error, or a mesh named after the
// file, which the caller deletes.
qlMeshSurface* MeshFromObjFile(const std::string& path, qlTexture* texture, std::string* error) {
  std::string text;
  if (!z8ReadHostFile(path.c_str(), &text)) {
    *error = "cannot read";
    return nullptr;
  }
  ObjMesh obj;
  if (!ParseObj(text, MeshFolder(path), &obj, error)) return nullptr;
  return BuildMesh(obj, BaseName(path), texture);
}

int MeshBuild(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  const char* textureName = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--texture") && i + 1 < argc)
      textureName = argv[++i];
    else if (!in)
      in = argv[i];
    else if (!out)
      out = argv[i];
    else
      return z8ToolUsage("mesh-build");
  }
  if (!in || !out) return z8ToolUsage("mesh-build");
  // Declared ahead of the texture, so it is destroyed after it; the mesh is deleted by hand while
  // both still live.
  MeshLibrary library;
  // Surface properties name their texture; the archive finds it at load.
  qlTexture texture(textureName ? textureName : "", textureName ? textureName : "");
  std::string error;
  qlMeshSurface* mesh = MeshFromObjFile(in, textureName ? &texture : nullptr, &error);
  if (!mesh) {
    std::fprintf(stderr, "mesh-build: %s: %s\n", in, error.c_str());
    return 1;
  }
  const int status = z8WriteSceneFile(*mesh, out);
  delete mesh;
  return status;
}

// The whole text must be a number. The out value is written even on failure, so use it only after
// true; ranges are up to the caller.
bool Number(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text && !*end;
}

// ---------------------------------------------------------------- animated assets

// The asset as the game plays it: a prototype "AnimProto_NAME" holding the
// figure, a source set "NAME Set" with one stream playing to and fro, and an
// actor NAME built from both when the scene is linked.
qlSceneNode* AnimatedScene(const std::string& name, qlSceneNode* figure, const char* streamName,
                           yqAnimationChannel* channel) {
  qlSceneNode* scene = new qlSceneNode;
  scene->SetName((name + " scene").c_str());
  yqAnimationPrototype* prototype = new yqAnimationPrototype;
  prototype->SetName(("AnimProto_" + name).c_str());
  prototype->SetParent(scene, c_qlSceneNodeInsertTail);
  figure->SetParent(prototype, c_qlSceneNodeInsertTail);
  yqAnimationStream* stream = new yqAnimationStream;
  stream->SetName(streamName);
  yqAnimationControllerSetup setup;
  setup.playing = true;
  setup.playbackType = yqAnimationPlayback_PingPong;
  stream->SetDefaultControllerSetup(setup);
  stream->AddChannel(channel);
  yqAnimationSourceSet* set = new yqAnimationSourceSet;
  set->SetName((name + " Set").c_str());
  set->AddAnimationSource(stream);
  set->SetParent(scene, c_qlSceneNodeInsertTail);
  yqAnimationActor* actor = new yqAnimationActor;
  actor->SetName(name.c_str());
  // The actor finds its parts by name, so these must be the names given above: for the arm
  // "AnimProto_Arm", "Arm Set" and "bend".
  actor->SetEmbedData({zorString(prototype->GetName()), zorString(set->GetName()), zorString(streamName), 0.0f});
  actor->SetParent(scene, c_qlSceneNodeInsertTail);
  // A camera 7 units in front, looking at the figure, for z8tool render.
  qlCamera* camera = new qlCamera;
  camera->SetName("camera");
  camera->SetPosition(mlVector3D(1.0f, 0.5f, 7.0f));
  camera->SetOrientation(mlQuaternion(mlAxis_Y, 1.5707964f));
  // A quarter turn about the camera's own x axis, as the turn about y has left it; the two turns
  // cannot be swapped.
  camera->Rotate(qlSceneNode::RotationType_Local, mlAxis_X, -1.5707964f);
  camera->SetParent(scene, c_qlSceneNodeInsertTail);
  return scene;
}

template <typename T>
yqAnimationSpline<T>* Ramp(float length, const T& from, const T& to) {
  // Two keys, at 0 and at length, with a straight line between them: from 0 to 2 over two seconds,
  // the value after half a second is 0.5.
  const float times[2] = {0.0f, length};
  const T values[2] = {from, to};
  return new yqAnimationSplineLinear<T>(2, times, values);
}

// Any kind but arm and flag gives the face, so MeshPrim lets only the three known names through.
qlSceneNode* AnimatedAsset(const std::string& kind) {
  if (kind == "arm") {
    // The elbow bends by 60 degrees about z in a second.
    yqAnimationRotation* bend = new yqAnimationRotation;
    bend->SetName("elbow");
    // A quaternion holds half the angle: 30 degrees, or 0.5235988 radians, for a bend of 60. The
    // scalar part comes first, so the keys run from (1, 0, 0, 0) to about (0.866, 0, 0, 0.5).
    const float half = 0.5235988f;
    bend->SetSpline(Ramp(1.0f, mlVector4D(1, 0, 0, 0), mlVector4D(std::cos(half), 0, 0, std::sin(half))));
    return AnimatedScene("Arm", qlxAnimatedPrimitives::CreateArm(), "bend", bend);
  }
  if (kind == "flag") {
    yqAnimationShape2* channel = new yqAnimationShape2;
    channel->SetName("flag");
    channel->SetSpline(Ramp(1.0f, 0.0f, 1.0f));
    return AnimatedScene("Flag", qlxAnimatedPrimitives::CreateFlag(), "wave", channel);
  }
  // Shapes: none, the smile, the brows, over two seconds.
  yqAnimationShape* channel = new yqAnimationShape;
  channel->SetName("face");
  channel->SetShapes(25, qlxAnimatedPrimitives::CreateFaceShapes(), {-1, 0, 1});
  // The value is a place in the list of three above, so it runs from 0 to 2, one place a second; a
  // longer list needs a higher end value.
  channel->SetSpline(Ramp(2.0f, 0.0f, 2.0f));
  return AnimatedScene("Face", qlxAnimatedPrimitives::CreateFace(), "expressions", channel);
}

int MeshPrim(int argc, char** argv) {
  if (argc < 2) return z8ToolUsage("mesh-prim");
  const std::string kind = argv[1];
  if (kind == "arm" || kind == "flag" || kind == "face") {
    if (argc != 3) return z8ToolUsage("mesh-prim");
    MeshLibrary library;
    yqAnimationManager::Startup();  // the animation node classes
    qlSceneNode* scene = AnimatedAsset(kind);
    const int status = z8WriteSceneFile(*scene, argv[2]);
    // Taken down against the order of setup: the actors go first, then the scene, and the
    // animation manager only when no node is left that needs its classes.
    yqDeleteAnimationActors(scene);
    delete scene;
    yqAnimationManager::Shutdown();
    return status;
  }
  double size = 0, columns = 0, rows = 0;
  unsigned long mask = 0;
  const char* out = nullptr;
  char* end = nullptr;
  if (kind == "cube" && argc == 5 && Number(argv[2], &size)) {
    // Base 0 accepts hexadecimal with 0x as well as decimal, so "0x41" and "65" both ask for
    // positions and texture coordinates.
    mask = std::strtoul(argv[3], &end, 0);
    out = argv[4];
  } else if (kind == "grid" && argc == 7 && Number(argv[2], &size) && Number(argv[3], &columns) &&
             Number(argv[4], &rows) && columns >= 1 && rows >= 1 && columns <= 255 && rows <= 255) {
    mask = std::strtoul(argv[5], &end, 0);
    out = argv[6];
  } else {
    return z8ToolUsage("mesh-prim");
  }
  // Characters after the number are refused. An empty mask reads as 0 and fails for want of the
  // position bit.
  if (!end || *end || !(mask & qlVertexAttribute_Position)) {
    std::fprintf(stderr, "mesh-prim: the attribute mask must hold positions (0x1)\n");
    return 2;
  }
  MeshLibrary library;
  // Columns and rows were read as doubles and lose any fraction here, so 3.7 makes 3.
  qlMeshSurface* mesh = kind == "cube" ? qlxMeshPrimitives::CreateCube(float(size), unsigned(mask))
                                       : qlxMeshPrimitives::CreateGrid(float(size), int(columns), int(rows),
                                                                       unsigned(mask));
  const int status = z8WriteSceneFile(*mesh, out);
  delete mesh;
  return status;
}

int SceneStats(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("scene-stats");
  MeshLibrary library;
  std::string bytes;
  if (!z8ReadHostFile(argv[1], &bytes)) {
    std::fprintf(stderr, "z8tool: cannot read %s\n", argv[1]);
    return 1;
  }
  bool binary = false;
  qlSceneNode* root = qlSceneFileRead(bytes, &binary);
  if (!root) {
    std::fprintf(stderr, "z8tool: %s holds no readable scene\n", argv[1]);
    return 1;
  }
  int meshes = 0;
  // The walk begins with the root itself, so a file whose root is the mesh, as mesh-build writes
  // it, is counted too.
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n)) {
    qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n);
    if (!mesh) continue;
    // Filled in the order triangles, face groups, indices, elements, ideal strip vertices,
    // stripper version. The printout puts elements first, so its arguments are not in the order of
    // the array.
    int s[6] = {0, 0, 0, 0, 0, 0};
    mesh->GenerateStats(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5]);
    std::printf("mesh \"%s\": vertices %d, elements %d, triangles %d, face groups %d, indices %d, "
                "ideal strip vertices %d, stripper version %d\n",
                mesh->GetName(), mesh->GetVertexSet() ? mesh->GetVertexSet()->GetVertexCount() : 0, s[3], s[0], s[1],
                s[2], s[4], s[5]);
    ++meshes;
  }
  std::printf("%d meshes\n", meshes);
  delete root;
  return 0;
}

// The disc's models: every data/src/models/*.obj as a binary scene file.
bool BuildModels(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string dir = std::string(sourceDir) + "/src/models";
  DIR* d = opendir(dir.c_str());
  // A source tree without a models folder has nothing to build, which counts as success.
  if (!d) return true;
  // The names are collected and the folder closed before any mesh is built, so a failure further
  // down has no open folder to look after.
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (z8EndsWith(name, ".obj")) names.push_back(name);
  }
  closedir(d);
  MeshLibrary library;
  for (const std::string& name : names) {
    std::string error;
    qlMeshSurface* mesh = MeshFromObjFile(dir + "/" + name, nullptr, &error);
    if (!mesh) {
      std::fprintf(stderr, "models: %s: %s\n", name.c_str(), error.c_str());
      // One bad model fails the whole step; models added before it stay in the output.
      return false;
    }
    bool ok = false;
    const std::string bytes = qlSceneFileWrite(*mesh, true, &ok);
    // The bytes already hold the whole scene, so the mesh can go before they are added, and both
    // outcomes below leave nothing to delete.
    delete mesh;
    if (!ok || !out.AddArchived("models/" + BaseName(name) + ".qbin", bytes)) return false;
  }
  return true;
}

const z8ToolCommand s_meshBuild("mesh-build", "mesh-build IN.obj OUT.qtxt|OUT.qbin [--texture NAME]",
                                "a scene file of one mesh from a Wavefront OBJ file (v, vn, vt, f, usemtl; Kd from "
                                "its mtllib), an element per material, each textured with NAME when given",
                                &MeshBuild);
const z8ToolCommand s_meshPrim("mesh-prim",
                               "mesh-prim cube SIZE MASK OUT | grid SIZE COLUMNS ROWS MASK OUT | arm OUT | flag OUT | "
                               "face OUT",
                               "a scene file of a code-built cube or grid with the vertex attributes of MASK "
                               "(0x1 positions, 0x4 normals, 0x8 colours, 0x40 texture coordinates), or of an "
                               "animated test asset with its prototype, stream and embedded actor: a two-bone "
                               "skinned arm whose elbow bends, a cloth flag waved by a yqAnimationShape2 channel, "
                               "a face blended by a yqAnimationShape channel",
                               &MeshPrim);
const z8ToolCommand s_sceneStats("scene-stats", "scene-stats FILE",
                                 "each mesh of a scene file with its vertex, element, triangle, strip and index "
                                 "counts",
                                 &SceneStats);
const z8BuildDataStep s_models("models", &BuildModels);

}  // namespace

// Gives loose triangles, three corners each and grouped by material, with shared vertices written
// out again for every use. It builds no scene nodes and so needs no MeshLibrary.
bool z8ReadObjTriangles(const std::string& path, std::vector<z8ObjCorner>* corners, std::string* error) {
  std::string text;
  if (!z8ReadHostFile(path.c_str(), &text)) {
    *error = "cannot read";
    return false;
  }
  ObjMesh obj;
  if (!ParseObj(text, MeshFolder(path), &obj, error)) return false;
  // Cleared only once the file has been parsed, so on failure the caller's list is as it was.
  corners->clear();
  for (const ObjMaterial& m : obj.materials) {
    const auto found = obj.library.find(m.name);
    const qlColor colour = found == obj.library.end() ? qlColor(1, 1, 1, 1) : found->second;
    for (uint16_t index : m.indices) {
      const std::vector<int>& k = obj.vertices[index];
      // Starts at zero, so a missing normal or texture coordinate reads as zeros; the two flags
      // tell it from a real zero.
      z8ObjCorner c = {};
      const mlVector3D& p = obj.positions[size_t(k[0])];
      c.position[0] = p.x, c.position[1] = p.y, c.position[2] = p.z;
      c.hasNormal = k[2] >= 0;
      if (c.hasNormal) {
        // Passed on as the file has it, not scaled to length one as BuildMesh does.
        const mlVector3D& n = obj.normals[size_t(k[2])];
        c.normal[0] = n.x, c.normal[1] = n.y, c.normal[2] = n.z;
      }
      c.hasTexCoord = k[1] >= 0;
      if (c.hasTexCoord) {
        // ParseObj has already turned v over, so it counts from the top here.
        const mlVector2D& t = obj.texCoords[size_t(k[1])];
        c.texCoord[0] = t.x, c.texCoord[1] = t.y;
      }
      c.colour[0] = colour.r, c.colour[1] = colour.g, c.colour[2] = colour.b;
      corners->push_back(c);
    }
  }
  return true;
}
