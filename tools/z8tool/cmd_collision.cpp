// z8tool col-build, col-dump, col-query and col-sim: a track's collision
// scene made from its circuit description, listed, asked and driven with
// falling bodies as the game reads it; and the build-data step that puts
// every circuit's scene on the disc.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneEdges.h"
#include "collision/PL_CollisionSceneFaces.h"
#include "collision/PL_CollisionSceneFacesTwo.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/circuit/CI_CircuitCollision.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Builds the circuit's scene and writes it in the chosen form.
bool BuildScene(const std::string& circuitPath, bool text, std::string* bytes, std::string* name) {
  // Loading comes before the scene is touched, so a circuit that cannot be read returns with
  // nothing to shut down.
  ciCircuit circuit;
  std::string error;
  if (!circuit.Load(circuitPath, &error)) {
    std::fprintf(stderr, "col-build: %s\n", error.c_str());
    return false;
  }
  // The scene is one global object. Shutting it down first drops whatever an earlier call or
  // command left, so that BuildCircuits can come through here once per circuit without mixing
  // their geometry.
  plCollisionScene::Shutdown();
  plCollisionScene::Startup();
  const bool ok = ciBuildCollisionScene(circuit, &error);
  if (ok) {
    if (text) {
      bqTextStringOutputStream out;
      {
        bqSerialiser s(out);
        plCollisionScene::Serialise(s);
      }
      *bytes = out.Text();
    } else {
      bqBinaryGrowingOutputStream out;
      {
        bqSerialiser s(out);
        plCollisionScene::Serialise(s);
      }
      *bytes = out.Bytes();
    }
  } else {
    std::fprintf(stderr, "col-build: %s: %s\n", circuitPath.c_str(), error.c_str());
  }
  // Reached whether the build worked or not; the bytes have been copied out by now, so the scene
  // is no longer needed.
  plCollisionScene::Shutdown();
  if (name) *name = circuit.m_name;
  return ok;
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps line ends from being translated, which would damage a binary scene on some
  // platforms.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing before the test matters: buffered data is flushed here, so a full disk shows up in the
  // result. A file that could not be opened also ends as false.
  out.close();
  return bool(out);
}

int ColBuild(int argc, char** argv) {
  // The option is accepted only as the last argument, which is why a count of 4 can stand for
  // "text" below.
  if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "--text") == 0)) return z8ToolUsage("col-build");
  std::string bytes;
  if (!BuildScene(argv[1], argc == 4, &bytes, nullptr)) return 1;
  if (!WriteBytes(argv[2], bytes)) {
    std::fprintf(stderr, "col-build: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

// Reads a scene file the way the game does, in whichever form it is.
bool LoadScene(const char* tool, const char* path) {
  // Opened directly only to look at the first four bytes; the scene itself is read through the
  // game's streams. A file shorter than that leaves zeros in magic and is passed on to the text
  // reader.
  FILE* f = std::fopen(path, "rb");
  char magic[4] = {0, 0, 0, 0};
  const bool readable = f && std::fread(magic, 1, 4, f) <= 4;
  if (f) std::fclose(f);
  zorString name;
  if (!readable || !z8FilesUseHostFile(path, &name)) {
    std::fprintf(stderr, "%s: cannot read %s\n", tool, path);
    return false;
  }
  // On success the scene stays up, and the caller has to shut it down once it has finished asking.
  plCollisionScene::Startup();
  // Must come before Serialise, which is where the file's data is read.
  plCollisionSceneFaceDataTwo::Install();  // version-110 files
  bool good;
  if (std::memcmp(magic, "BREM", 4) == 0) {
    bqBinaryFileInputStream in(name);
    bqSerialiser s(in);
    plCollisionScene::Serialise(s);
    good = s.Good();
  } else {
    bqTextFileInputStream in(name);
    if (!in.Good()) {
      std::fprintf(stderr, "%s: cannot read %s\n", tool, path);
      return false;
    }
    bqSerialiser s(in);
    plCollisionScene::Serialise(s);
    good = s.Good();
  }
  // The serialiser's state after the read is the only sign of a damaged file, so it is taken while
  // the serialiser still exists.
  if (!good) std::fprintf(stderr, "%s: %s is cut short or not a collision scene\n", tool, path);
  return good;
}

// Used for all three kinds of database. An index entry of 0 is counted as an empty block, one that
// has no sub-grid.
void DumpGrid(const plCollisionSceneGrid& g) {
  int empty = 0;
  const int blocks = g.GetIndexGridWidth() * g.GetIndexGridHeight();
  for (int i = 0; i < blocks; ++i)
    if (g.GetIndexGridEntry(i) == 0) ++empty;
  std::printf("    grid: %d x %d cells of %g x %g from (%g %g), blocks %d x %d (%d empty) of %d x %d cells "
              "(shift %d, mask %d), %d sub-grids, %d index list entries, %d bytes\n",
              g.GetCellsAcross(), g.GetCellsDown(), g.GetCellSize().x, g.GetCellSize().y, g.GetMinCorner().x,
              g.GetMinCorner().y, g.GetIndexGridWidth(), g.GetIndexGridHeight(), empty, g.GetSubGridSize(),
              g.GetSubGridSize(), g.GetShift(), g.GetMask(), g.GetSubGridCount(), g.GetIndexListEntryCount(),
              g.GetMemorySize());
}

int ColDump(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("col-dump");
  if (!LoadScene("col-dump", argv[1])) return 1;
  std::printf("%s: version %d\n", argv[1], g_plCollisionSceneVersion);
  int count = 0;
  // The list is walked once to count and again to print, because the total goes out before the
  // entries.
  for (plCollisionMaterial* m = plCollisionScene::GetFirstSceneMaterial(); m; m = m->GetNext()) ++count;
  std::printf("materials %d\n", count);
  for (plCollisionMaterial* m = plCollisionScene::GetFirstSceneMaterial(); m; m = m->GetNext())
    std::printf("  \"%s\" texture type 0x%08x type 0x%08x\n", m->GetName().c_str(), unsigned(m->m_surfaceType),
                unsigned(m->GetTypeAttributes()));
  for (plCollisionSceneDatabase* d = plCollisionScene::GetFirstDatabase(); d; d = plCollisionScene::GetNextDatabase(d)) {
    std::printf("%s\n", d->GetMaterial()->GetName().c_str());
    // The base class does not say which kind it is, so each is tried in turn. A database of
    // another kind still gets its material name printed, with nothing below it.
    if (auto* e = dynamic_cast<plCollisionSceneEdgeData*>(d)) {
      std::printf("    edges %d\n", e->GetEdgeCount());
      DumpGrid(e->GetGrid());
    } else if (auto* f = dynamic_cast<plCollisionSceneFaceData*>(d)) {
      std::printf("    faces %d, thickness %g, %d bytes\n", f->GetFaceCount(), plCollisionFace::s_faceThickness,
                  f->GetMemorySize());
      DumpGrid(f->GetGrid());
    } else if (auto* h = dynamic_cast<plCollisionSceneHeightMapData*>(d)) {
      const mlVector3D& low = h->GetLowestPoint();
      std::printf("    areas %d, surfaces %d, normals %d, default height %g, snap-up %g, lowest point (%g %g %g)\n",
                  h->GetAreaCount(), h->GetSurfaceCount(), h->GetNormalCount(), h->GetDefaultHeight(),
                  h->GetSnapUpDistance(), low.x, low.y, low.z);
      DumpGrid(h->GetGrid());
    }
  }
  // Comes last because the materials and databases printed above belong to the scene.
  plCollisionScene::Shutdown();
  return 0;
}

// The whole argument has to be a number: "1.5" passes, while "1.5x" and an empty string do not. On
// false, the values before the bad one have already been stored.
bool Numbers(char** argv, int n, float* out) {
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    out[i] = std::strtof(argv[i], &end);
    if (end == argv[i] || *end) return false;
  }
  return true;
}

// The fraction is left out for spheres, which have no path to measure it along. A contact without
// a material prints an empty name.
void PrintContact(const plSceneIntersectionResult& r, bool withFraction) {
  if (withFraction) std::printf("fraction %g ", r.m_fraction);
  std::printf("depth %g point (%g %g %g) normal (%g %g %g) material \"%s\"\n", r.m_depth, r.m_point.x, r.m_point.y,
              r.m_point.z, r.m_normal.x, r.m_normal.y, r.m_normal.z,
              r.m_material ? r.m_material->GetName().c_str() : "");
}

int ColQuery(int argc, char** argv) {
  if (argc < 3) return z8ToolUsage("col-query");
  const std::string kind = argv[2];
  float v[6] = {0, 0, 0, 0, 0, 0};
  const int n = argc - 3;
  const bool height = kind == "height" && (n == 2 || n == 3);
  // The counts are tested before Numbers runs, so at most six values are written into v. Arguments
  // are checked in full before the scene is loaded.
  if (!(height || (kind == "ray" && n == 6) || (kind == "sphere" && n == 4)) || !Numbers(argv + 3, n, v))
    return z8ToolUsage("col-query");
  if (!LoadScene("col-query", argv[1])) return 1;
  if (height) {
    // From high above unless a height is given: the ground under the point.
    const mlVector3D p(v[0], v[1], n == 3 ? v[2] : 1000.0f);
    plHeightMapResult r;
    const bool found = plCollisionScene::GetHeightMapData(r, p, 0);
    // The height is the distance down from the point asked about, so the ground is its z less
    // that: from z 1000 with height 988 the ground is at 12. When no area is found the line starts
    // with "default" but is printed all the same.
    std::printf("%s: ground %g height %g surface 0x%x material \"%s\" normal (%g %g %g)\n",
                found ? "area" : "default", p.z - r.m_height, r.m_height, unsigned(r.m_surfaceType),
                r.m_material->GetName().c_str(), r.m_normal.x, r.m_normal.y, r.m_normal.z);
  } else if (kind == "ray") {
    plSceneIntersectionResult r;
    // The two vectors are the ends of a segment, not a start and a direction, so nothing past the
    // second point is hit.
    if (plCollisionScene::GetIntersection(r, mlVector3D(v[0], v[1], v[2]), mlVector3D(v[3], v[4], v[5]),
                                          plCollisionSceneType_All)) {
      std::printf("hit ");
      PrintContact(r, true);
    } else {
      std::printf("no hit\n");
    }
  } else {
    plCollisionModelSphere sphere;
    sphere.Initialise(mlVector3D(v[0], v[1], v[2]), v[3]);
    plSceneIntersectionResult r;
    if (plCollisionScene::GetIntersection(r, sphere, nullptr, plCollisionSceneType_All)) {
      std::printf("contact ");
      PrintContact(r, false);
    } else {
      std::printf("no contact\n");
    }
  }
  plCollisionScene::Shutdown();
  return 0;
}

// --- col-sim: bodies dropped onto the scene, stepped as a car owner would.

struct SimBody {
  std::string kind;
  mlVector3D start;
  float mass;
  plCollisionModel* model;
  plCollisionModelPath* path;
  // Held by value, and the collision entity is given its address. The bodies are therefore
  // allocated singly and kept as pointers, so that a growing list cannot move them.
  plPhysicsKinematicParticle particle;
  plCollisionEntity* entity;
  // Measured with the body upright; it is subtracted from the height of the reference point to get
  // the gap to the ground, so for a tilted box or cylinder that gap is only approximate.
  float bottom;  // from the reference point down to the shape's lowest point
  int events;
};

// One handler is made per body. The collision manager calls it during its Tick, so event lines
// come out before the path lines of the same frame.
class SimEvents : public plCollisionEntity::CollisionHandler {
 public:
  SimEvents(SimBody* body, int index, int* frame) : m_body(body), m_index(index), m_frame(frame) {}
  void SceneCollisionHandler(const plCollisionEvent& e) override { Print("world", e); }
  void ObjectCollisionHandler(const plCollisionEvent& e) override { Print("body", e); }

 private:
  void Print(const char* what, const plCollisionEvent& e) {
    ++m_body->events;
    std::printf("event frame %d body %d %s %s at %.6f %.6f %.6f normal %.6f %.6f %.6f impulse %.6f\n", *m_frame,
                m_index, what, e.GetMaterial() ? e.GetMaterial()->GetName().c_str() : "", e.GetPosition().x,
                e.GetPosition().y, e.GetPosition().z, e.GetNormal().x, e.GetNormal().y, e.GetNormal().z,
                e.GetImpulse());
  }
  SimBody* m_body;
  int m_index;
  // Points at ColSim's loop counter, so each event prints the frame in progress and not the one in
  // which the handler was made.
  int* m_frame;
};

// Copies the raw bits, which avoids reading a float through an unsigned pointer. Printed in hex,
// they show differences between two runs that six decimals would hide.
unsigned Bits(float f) {
  unsigned u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Sets shape, mass, moments of inertia and bottom together, as they depend on the same sizes and
// have to be changed as a set. An unknown kind returns false before anything is allocated.
bool MakeSimBody(SimBody& b) {
  if (b.kind == "box") {
    const mlVector3D half(1.0f, 0.5f, 0.3f);
    b.model = new plCollisionModelBox(-half, half);
    b.particle.SetMass(b.mass);
    // A solid box: mass times the sum of the squares of the two other half sizes, over 3. The
    // squares are 1, 0.25 and 0.09, so 600 kg gives 68, 218 and 250.
    b.particle.SetAngularMass(mlVector3D(b.mass * (0.25f + 0.09f) / 3.0f, b.mass * (1.0f + 0.09f) / 3.0f,
                                         b.mass * (1.0f + 0.25f) / 3.0f));
    b.bottom = 0.3f;
  } else if (b.kind == "sphere") {
    plCollisionModelSphere* s = new plCollisionModelSphere;
    s->Initialise(mlVector3D(), 0.5f);
    b.model = s;
    b.particle.SetMass(b.mass);
    // A solid sphere, two fifths of mass times radius squared; with radius 0.5 and 600 kg that is
    // 60 about every axis.
    const float i = 0.4f * b.mass * 0.25f;
    b.particle.SetAngularMass(mlVector3D(i, i, i));
    b.bottom = 0.5f;
  } else if (b.kind == "cylinder") {
    b.model = new plCollisionModelCylinder(1.0f, 0.4f, mlVectorZ);
    b.particle.SetMass(b.mass);
    // A solid cylinder of length 1 and radius 0.4 standing along z: mass times (3 r² + length²) /
    // 12 across it, and half of mass times r² about its axis. For 600 kg that makes 74 and 48.
    const float side = b.mass * (3.0f * 0.16f + 1.0f) / 12.0f;
    b.particle.SetAngularMass(mlVector3D(side, side, 0.5f * b.mass * 0.16f));
    b.bottom = 0.5f;
  } else {
    return false;
  }
  b.path = new plCollisionModelPath(b.model);
  b.particle.SetPosition(b.start);
  return true;
}

int ColSim(int argc, char** argv) {
  if (argc < 2) return z8ToolUsage("col-sim");
  std::vector<SimBody*> bodies;
  int frames = 250;
  float mass = 600.0f;
  bool ok = true;
  for (int i = 2; i < argc && ok; ++i) {
    const std::string a = argv[i];
    float v[3];
    // Takes four values, the kind and three coordinates, hence the check on i + 4 and the skip of
    // 4. The kind is not checked here but in MakeSimBody.
    if (a == "--drop" && i + 4 < argc && Numbers(argv + i + 2, 3, v)) {
      // The empty brackets zero the members, so model and path are null until MakeSimBody sets
      // them and can be deleted even if it never ran for this body.
      SimBody* b = new SimBody();
      b->kind = argv[i + 1];
      b->start = mlVector3D(v[0], v[1], v[2]);
      b->mass = mass;
      bodies.push_back(b);
      i += 4;
    } else if (a == "--mass" && i + 1 < argc && Numbers(argv + i + 1, 1, v) && v[0] > 0.0f) {
      mass = v[0];
      // The mass applies to all bodies wherever the option stands; when it is given twice, the
      // last one wins.
      for (SimBody* b : bodies) b->mass = mass;
      ++i;
    } else if (a == "--frames" && i + 1 < argc && Numbers(argv + i + 1, 1, v) && v[0] >= 1.0f && v[0] <= 100000.0f) {
      // Fractions are cut off: 2.7 runs 2 frames.
      frames = int(v[0]);
      ++i;
    } else {
      ok = false;
    }
  }
  // Runs after all options are read, because the moments of inertia need the final mass. Once one
  // body fails, the rest are not made.
  for (SimBody* b : bodies) ok = ok && MakeSimBody(*b);
  if (!ok || bodies.empty()) {
    for (SimBody* b : bodies) {
      delete b->path;
      delete b->model;
      delete b;
    }
    return z8ToolUsage("col-sim");
  }
  if (!LoadScene("col-sim", argv[1])) return 1;

  // As the race starts it: one pair pass, two scene-face passes, a frame of
  // 1/50 s and the gravity of one frame.
  const float dt = 1.0f / 50.0f;
  const mlVector3D gravity(0.0f, 0.0f, -9.8f);
  plCollisionManager::Startup(160, 4000, 400, 32);
  plCollisionManager::SetPairPassCount(1);
  plCollisionManager::SetMaxSceneFacesPassCount(2);
  // The manager is told the change of one frame, 9.8 / 50 = 0.196 downward. The pull on each body
  // is a separate force, applied in the loop below.
  plCollisionManager::SetGravityAccelerationPerFrame(gravity * dt);
  plCollisionMaterial* material = plCollisionManager::CreateMaterial(zorString("Body"));
  material->SetTypeAttributes(0x1);
  material->SetTestTypeMask(0x7000000 | 0x1);
  // Declared ahead of the handlers, which keep its address.
  int frame = 0;
  std::vector<SimEvents*> handlers;
  for (size_t i = 0; i < bodies.size(); ++i) {
    SimBody* b = bodies[i];
    b->entity = plCollisionManager::CreateCollisionEntity(&b->particle, b->path, material);
    handlers.push_back(new SimEvents(b, int(i), &frame));
    b->entity->m_handler = handlers.back();
  }
  // At rest: moved less than a millimetre a frame for the last ten frames
  // (the speed read after the step still holds that frame's gravity).
  std::vector<int> still(bodies.size(), 0);
  std::vector<mlVector3D> last(bodies.size());
  // The start position counts as the last one, so the first frame already has something to be
  // compared with.
  for (size_t i = 0; i < bodies.size(); ++i) last[i] = bodies[i]->particle.GetPosition();
  for (frame = 1; frame <= frames; ++frame) {
    for (SimBody* b : bodies) {
      // Force is mass times gravity and acts at the centre of mass, so it pulls the body down
      // without turning it.
      b->particle.ApplyForceAt(gravity * b->mass, b->particle.GetWorldCenterOfMass());
      b->particle.Tick(dt);
    }
    // Comes after all bodies have moved, so that contacts are worked out from the new positions of
    // every body and not from a mix of old and new.
    plCollisionManager::Tick(dt);
    for (size_t i = 0; i < bodies.size(); ++i) {
      const plPhysicsKinematicParticle& p = bodies[i]->particle;
      // The limit is on the squared distance: 1e-6 is 0.001 squared. One larger move sets the
      // count back to 0, so ten still frames must follow each other without a break.
      still[i] = (p.GetPosition() - last[i]).MagnitudeSquared() < 1e-6f ? still[i] + 1 : 0;
      last[i] = p.GetPosition();
      std::printf("path frame %d body %zu at %.6f %.6f %.6f speed %.6f\n", frame, i, p.GetPosition().x,
                  p.GetPosition().y, p.GetPosition().z, p.GetSpeed());
    }
  }
  for (size_t i = 0; i < bodies.size(); ++i) {
    const SimBody& b = *bodies[i];
    const mlVector3D& at = b.particle.GetPosition();
    plHeightMapResult ground;
    // Asks from 10 m above the body so that ground it has sunk into slightly is still below the
    // point.
    const bool found = plCollisionScene::GetHeightMapData(ground, mlVector3D(at.x, at.y, at.z + 10.0f), 0);
    // The ground is the asking height less the distance found. A sphere at z 2.5 with height 12
    // has ground at 0.5 and, with its bottom 0.5 down, a gap of 1.5. A negative gap means the body
    // is in the ground.
    const float gap = found ? at.z - b.bottom - (at.z + 10.0f - ground.m_height) : 0.0f;
    std::printf("rest body %zu %s %s at %.6f %.6f %.6f (bits %08x %08x %08x) speed %.6f",
                i, b.kind.c_str(), still[i] >= 10 ? "at rest" : "moving", at.x, at.y, at.z, Bits(at.x),
                Bits(at.y), Bits(at.z), b.particle.GetSpeed());
    if (found)
      std::printf(" ground %.6f gap %.6f %s\n", at.z + 10.0f - ground.m_height, gap,
                  ground.m_material ? ground.m_material->GetName().c_str() : "");
    else
      std::printf(" no ground\n");
    std::printf("events body %zu %d\n", i, b.events);
  }
  // The manager goes before the bodies, because its entities still refer to their particles, paths
  // and handlers.
  plCollisionManager::Shutdown();
  plCollisionScene::Shutdown();
  for (size_t i = 0; i < bodies.size(); ++i) {
    delete handlers[i];
    delete bodies[i]->path;
    delete bodies[i]->model;
    delete bodies[i];
  }
  return 0;
}

// Every circuit of data/src/circuits becomes "Tracks/NAME/NAME.Col" in the
// data archive (the track's folder and model name are the circuit's name).
bool BuildCircuits(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string folder = std::string(sourceDir) + "/src/circuits";
  const std::vector<std::string> files = z8CircuitSources(sourceDir);
  // Circuits are always written in binary here. The first failure ends the step, and an empty list
  // counts as success.
  for (const std::string& file : files) {
    std::string bytes, name;
    if (!BuildScene(folder + "/" + file, false, &bytes, &name)) return false;
    if (!out.AddArchived("Tracks/" + name + "/" + name + ".Col", bytes)) return false;
  }
  return true;
}

z8ToolCommand s_colBuild("col-build", "col-build CIRCUIT OUT.Col [--text]",
                         "a track's collision scene from its circuit description (binary, or text)", ColBuild);
z8ToolCommand s_colDump("col-dump", "col-dump FILE",
                        "a collision scene's materials, databases and grids as the game reads them", ColDump);
z8ToolCommand s_colQuery("col-query",
                         "col-query FILE height X Y [Z] | ray X0 Y0 Z0 X1 Y1 Z1 | sphere X Y Z R",
                         "the ground under a point, a segment's first hit or a resting sphere's contact", ColQuery);
// ColSim repeats this form by hand: the file comes first, then the options in any order, with at
// least one body to drop.
z8ToolCommand s_colSim("col-sim", "col-sim FILE --drop box|sphere|cylinder X Y Z [--drop ...] [--mass M] [--frames N]",
                       "bodies dropped onto a collision scene: their paths, events and rest positions", ColSim);
z8BuildDataStep s_collisionStep("collision", BuildCircuits);

}  // namespace
