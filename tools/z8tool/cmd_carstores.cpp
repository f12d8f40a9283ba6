// z8tool geomdb-build, geomdb-dump, clonedb-build, clonedb-dump and car-test:
// the car geometry database ("geomDB.gmb") and the clone-map database
// ("CloneDB.cmb"), written and read by the stores' own Serialise. Files
// ending ".gmb" or ".cmb" are written in the binary form, others in the text
// form; an input's form is told by its "BREM" header. A damaged input ends
// in the reader's own fatal error (status 1). Also the build-data step that
// puts both stores into the data archive, from data/src/cars/.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "racerender/RE_ModelCloneMap.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/cars/CR_MeasureCarGeometry.h"
#include "tools/cars/CR_TestCar.h"
#include "tools/z8tool/z8_cars.h"
#include "tools/z8tool/z8_physics.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// The scene-node classes and a console device for vertex sets (never
// started: nothing is drawn).
class StoreLibrary {
 public:
  // Commands that need the library declare it ahead of their databases and scene lists, so C++
  // destroys those locals first and the classes and the device are still there while they go.
  StoreLibrary() {
    zorMemoryManager_Startup();
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    m_device = new qlRenderDevice_PlayStation2;
  }
  // Undoes the constructor from the end: the device first, then the names, then the node factory.
  ~StoreLibrary() {
    delete m_device;
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }

 private:
  qlRenderDevice_PlayStation2* m_device;
};

// The size test sends a file shorter than four bytes, an empty one included, to the text reader.
bool StoreIsBinary(const std::string& bytes) { return bytes.size() >= 4 && bytes.compare(0, 4, "BREM") == 0; }

// A host file's bytes, read by the serialiser under the file's own name, so
// that a structure error says which file it is.
template <typename Base>
class NamedInput : public Base {
 public:
  // The base is handed a pointer into bytes. ReadStore declares bytes before the stream, so the
  // buffer outlives whatever reads from it.
  NamedInput(const std::string& bytes, const char* name)
      : Base(bytes.data(), int(bytes.size())), m_name(name) {}
  zorString FileName() override { return m_name; }

 private:
  zorString m_name;
};

// False means only that the host file could not be read; what Serialise meets in the bytes is not
// reported through the return value. The store is filled in place, so callers pass a fresh one.
template <typename T>
bool ReadStore(T& store, const char* path) {
  std::string bytes;
  if (!z8ReadHostFile(path, &bytes)) {
    std::fprintf(stderr, "z8tool: cannot read %s\n", path);
    return false;
  }
  // Set ahead of Serialise, so the store already knows its source while it reads.
  store.SetSourceName(path);
  std::unique_ptr<bqStream> in;
  // The contents choose the reader, whatever the file is called; WriteStore goes by the file's
  // ending instead. A binary database renamed to .txt is still read as binary.
  if (StoreIsBinary(bytes))
    in.reset(new NamedInput<bqBinaryMemoryInputStream>(bytes, path));
  else
    in.reset(new NamedInput<bqTextMemoryInputStream>(bytes, path));
  bqSerialiser s(*in);
  store.Serialise(s);
  return true;
}

// The store is not const because the same Serialise both reads and writes; the stream under the
// serialiser sets the direction.
template <typename T>
std::string StoreBytes(T& store, bool binary) {
  if (binary) {
    bqBinaryGrowingOutputStream out;
    {
      // The inner scope ends the serialiser before the bytes are taken, so anything its destructor
      // still does to the stream is included. The text branch does the same.
      bqSerialiser s(out);
      store.Serialise(s);
    }
    return out.Bytes();
  }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    store.Serialise(s);
  }
  return out.Text();
}

// Returns an exit status, 0 for success, not a bool as ReadStore does; commands hand it straight
// back.
template <typename T>
int WriteStore(T& store, const char* path) {
  const bool binary = z8EndsWith(path, ".gmb") || z8EndsWith(path, ".cmb");
  if (!z8WriteHostFile(path, StoreBytes(store, binary))) {
    std::fprintf(stderr, "z8tool: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

// What the level switcher divides by, and what the physics places wheels by.
bool EntryIsUsable(const zorString& name, const reCarModelGeometryInfo& g, const char* from) {
  // The level count is tested first, so level 0 is looked at only when there is one. Further
  // levels may have zero counts and still pass.
  if (g.m_levelCount < 1 || g.m_levels[0].vertexCount == 0 || g.m_levels[0].triangleCount == 0) {
    std::fprintf(stderr, "geomdb-build: %s: %s has no level-0 strip-vertex or triangle count\n", from, name.c_str());
    return false;
  }
  bool anyCentre = false;
  // Centres at exactly the origin count as not set. One non-zero component in one wheel is enough:
  // a record whose only value is y = 0.3 on a single wheel passes.
  for (const mlVector3D& c : g.m_wheelCentres) anyCentre = anyCentre || c.x != 0.0f || c.y != 0.0f || c.z != 0.0f;
  if (!anyCentre) {
    std::fprintf(stderr, "geomdb-build: %s: %s has no wheel centres\n", from, name.c_str());
    return false;
  }
  return true;
}

// Merges all inputs in memory and writes once at the end, so a refused entry or an unreadable
// input leaves OUT untouched.
int GeomDbBuild(int argc, char** argv) {
  if (argc < 3) return z8ToolUsage("geomdb-build");
  StoreLibrary library;
  reCarModelGeometryInfoDatabase out;
  for (int i = 2; i < argc; ++i) {
    reCarModelGeometryInfoDatabase in;
    if (!ReadStore(in, argv[i])) return 1;
    for (const reCarModelGeometryInfoDatabase::Entry& e : in.GetEntries()) {
      // The search is in the merged result, so it catches a name repeated within one input as well
      // as one shared by two inputs.
      if (out.FindEntry(e.name.c_str())) {
        std::fprintf(stderr, "geomdb-build: %s: a second entry %s\n", argv[i], e.name.c_str());
        return 1;
      }
      if (!EntryIsUsable(e.name, *e.info, argv[i])) return 1;
      // The input database ends with this turn of the loop, so the merged one gets a record of its
      // own. Nothing here deletes it after AddEntry.
      reCarModelGeometryInfo* copy = new reCarModelGeometryInfo(*e.info);
      out.AddEntry(e.name, copy);
    }
  }
  const int status = WriteStore(out, argv[1]);
  if (status == 0) std::printf("%s: %d entries\n", argv[1], int(out.GetEntries().size()));
  return status;
}

void PrintBox(const char* label, const qlBoundingBox& b) {
  std::printf("%-12s (%g %g %g) (%g %g %g)\n", label, b.minimum.x, b.minimum.y, b.minimum.z, b.maximum.x, b.maximum.y,
              b.maximum.z);
}

// Only the last line depends on level; the boxes, wheels, nulls and the rest belong to the whole
// model.
void PrintRecord(const reCarModelGeometryInfo& g, int level) {
  static const char* const c_wheels[4] = {"FL", "FR", "RL", "RR"};
  PrintBox("model", g.m_modelBox);
  std::printf("%-12s (%g %g %g) %g\n", "sphere", g.m_modelVolume.GetSphereCentre().x,
              g.m_modelVolume.GetSphereCentre().y, g.m_modelVolume.GetSphereCentre().z,
              g.m_modelVolume.GetSphereRadius());
  for (int w = 0; w < 4; ++w) {
    const std::string label = std::string("wheel ") + c_wheels[w];
    PrintBox(label.c_str(), g.m_wheelBoxes[w]);
    // The empty label still takes its twelve columns, which lines this row up under the wheel's
    // box.
    std::printf("%-12s (%g %g %g) scale %g radius %g\n", "", g.m_wheelCentres[w].x, g.m_wheelCentres[w].y,
                g.m_wheelCentres[w].z, g.m_wheelScales[w], g.m_wheelVolumes[w].GetSphereRadius());
  }
  PrintBox("front wing", g.m_frontWingBox);
  PrintBox("rear wing", g.m_rearWingBox);
  std::printf("%-12s (%g %g %g)\n", "driver", g.m_driverPosition.x, g.m_driverPosition.y, g.m_driverPosition.z);
  for (const reCarNullDefinition& n : g.m_nulls) {
    const mlVector3D& t = n.m_transform.GetTranslation();
    std::printf("%-12s %s (%g %g %g)\n", "null", n.m_name.c_str(), t.x, t.y, t.z);
  }
  std::printf("%-12s %d\n", "levels", int(g.m_levelCount));
  // Filled through pointers by the three calls below, one each for body, driver and wheel at the
  // chosen level.
  qlGeometryDescription body, driver, wheel;
  g.GetGeometryDescription(&body, level);
  g.GetDriverGeometryDescription(&driver, level);
  g.GetWheelGeometryDescription(&wheel, level);
  std::printf("level %d: body %d strip vertices %d triangles; driver %d %d; wheel %d %d\n", level, body.vertexCount,
              body.triangleCount, driver.vertexCount, driver.triangleCount, wheel.vertexCount, wheel.triangleCount);
}

// Without --lookup the whole database goes to stdout as text, and --level has no effect on it.
// With --lookup one record is printed, or status 1 is returned if there is none.
int GeomDbDump(int argc, char** argv) {
  if (argc < 2) return z8ToolUsage("geomdb-dump");
  const char* cloneDb = nullptr;
  const char* name = nullptr;
  const char* directory = nullptr;
  int level = 0;
  // Each option first checks that its values are present and then steps i over them. With "FILE
  // --lookup A", argc is 4 and i is 2, so i + 2 < argc fails and the usage is shown.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--clonedb" && i + 1 < argc) {
      cloneDb = argv[++i];
    } else if (a == "--lookup" && i + 2 < argc) {
      name = argv[++i];
      directory = argv[++i];
    } else if (a == "--level" && i + 1 < argc) {
      char* end = nullptr;
      level = int(std::strtol(argv[++i], &end, 10));
      // A character left after the number is refused, so "3x" gives the usage; levels 0 to 6 are
      // accepted.
      if (!end || *end || level < 0 || level > 6) return z8ToolUsage("geomdb-dump");
    } else {
      return z8ToolUsage("geomdb-dump");
    }
  }
  StoreLibrary library;
  reCarModelGeometryInfoDatabase db;
  if (!ReadStore(db, argv[1])) return 1;
  // Declared even without --clonedb, so the clone lookup further down has an empty database to ask
  // and simply finds nothing.
  reModelCloneMapDatabase clones;
  if (cloneDb) {
    if (!ReadStore(clones, cloneDb)) return 1;
    // The geometry lookup takes only a name and a directory, so the clone maps reach it through
    // this shared pointer. It has to be set before that call.
    reModelCloneMapDatabase::s_instance = &clones;
  }
  int status = 0;
  if (!name) {
    const std::string text = StoreBytes(db, false);
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else if (const reCarModelGeometryInfo* g = db.GetCarModelGeometryInfo(name, directory)) {
    if (const reModelCloneMap* map = clones.GetCloneMap(name, directory))
      std::printf("%s in %s: clone of %s\n", name, directory, map->m_sourceFilename.c_str());
    PrintRecord(*g, level);
  } else {
    std::printf("%s in %s: no entry\n", name, directory);
    status = 1;
  }
  // Cleared before clones goes out of scope, or the shared pointer would be left pointing at a
  // destroyed local.
  reModelCloneMapDatabase::s_instance = nullptr;
  return status;
}

// The checked copy of a read clone-map database, model paths normalised;
// false (said on stderr) for a texture name the game would cut or a model
// mapped twice.
bool CopyCloneDb(const reModelCloneMapDatabase& in, reModelCloneMapDatabase* out, const char* from) {
  // The longest name was noted while the input was read, so one test covers the whole database. It
  // comes before any copying, and out is still empty when it fails.
  if (in.GetLongestTextureNameRead() > reModelCloneMapTransform::c_textureNameCapacity - 1) {
    std::fprintf(stderr, "clonedb-build: %s: a texture name of %d characters (15 at most)\n", from,
                 in.GetLongestTextureNameRead());
    return false;
  }
  // Transforms are copied in index order into an empty out, so each keeps its number. The clone
  // maps below rely on this to find their transform again; skipping or merging one here would
  // shift the later ones.
  for (int t = 0; t < in.GetTransformCount(); ++t) {
    reModelCloneMapTransform* copy = out->AddTransform();
    for (const reModelCloneMapTransform::reTextureMap& m : in.GetTransform(t)->GetTextureMaps())
      copy->AddTextureMap(m.source, m.clone);
    for (const reModelCloneMapTransform::reColorMap& m : in.GetTransform(t)->GetColorMaps())
      copy->AddColorMap(m.source, m.clone);
  }
  // In the order of the input's buckets, so a built file rebuilds the same.
  for (int b = 0; b < reModelCloneMapDatabase::c_bucketCount; ++b) {
    for (const reModelCloneMap* map : in.GetBucket(b)) {
      // Normalised before the search, so two spellings of one path that normalise alike are caught
      // as the same model.
      const zorString path = reModelCloneMapDatabase::NormalisePath(map->m_modelPathname.c_str());
      if (out->GetCloneMap(map->m_modelFilename.c_str(), path.c_str())) {
        std::fprintf(stderr, "clonedb-build: %s: a second clone map of %s in %s\n", from,
                     map->m_modelFilename.c_str(), path.c_str());
        return false;
      }
      // The map's transform pointer leads into the input database, so it is turned into an index
      // and looked up in out: a map using transform 2 there gets out's own transform 2. Only the
      // model path is normalised; the source path and archive name go over unchanged.
      out->AddCloneMap(map->m_modelFilename, path, map->m_sourceFilename, map->m_sourcePathname,
                       map->m_sourceArchiveName, out->GetTransform(in.TransformIndex(map->m_transform)));
    }
  }
  return true;
}

// Takes exactly one input, unlike geomdb-build. The result is a checked copy, and nothing is
// written if the check fails.
int CloneDbBuild(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("clonedb-build");
  reModelCloneMapDatabase in;
  if (!ReadStore(in, argv[2])) return 1;
  reModelCloneMapDatabase out;
  if (!CopyCloneDb(in, &out, argv[2])) return 1;
  const int status = WriteStore(out, argv[1]);
  if (status == 0)
    std::printf("%s: %d transforms, %d clone maps\n", argv[1], out.GetTransformCount(), out.GetCloneMapCount());
  return status;
}

// Works in three stages: the whole database as text without --lookup, one clone map with it, and
// with --apply also a changed scene file.
int CloneDbDump(int argc, char** argv) {
  if (argc < 2) return z8ToolUsage("clonedb-dump");
  const char* name = nullptr;
  const char* path = nullptr;
  const char* sceneIn = nullptr;
  const char* sceneOut = nullptr;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--lookup" && i + 2 < argc) {
      name = argv[++i];
      path = argv[++i];
    } else if (a == "--apply" && i + 2 < argc) {
      sceneIn = argv[++i];
      sceneOut = argv[++i];
    } else {
      return z8ToolUsage("clonedb-dump");
    }
  }
  // The substitutions come from the map that --lookup finds, so --apply alone has nothing to work
  // with.
  if (sceneIn && !name) return z8ToolUsage("clonedb-dump");
  StoreLibrary library;
  reModelCloneMapDatabase db;
  if (!ReadStore(db, argv[1])) return 1;
  if (!name) {
    const std::string text = StoreBytes(db, false);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  const reModelCloneMap* map = db.GetCloneMap(name, path);
  if (!map) {
    std::printf("%s in %s: no clone map\n", name, path);
    // For a plain lookup, finding no map is an answer and gives status 0. With --apply it is a
    // failure, since no output scene gets written.
    return sceneIn ? 1 : 0;
  }
  std::printf("%s in %s: source %s in %s, archive %s, transform %d\n", name, path, map->m_sourceFilename.c_str(),
              map->m_sourcePathname.c_str(), map->m_sourceArchiveName.c_str(), db.TransformIndex(map->m_transform));
  if (!sceneIn) return 0;
  std::string bytes;
  if (!z8ReadHostFile(sceneIn, &bytes)) {
    std::fprintf(stderr, "z8tool: cannot read %s\n", sceneIn);
    return 1;
  }
  // Clone textures are made by name and never loaded here.
  qlTexture::SetLoadingMode(qlTextureLoadingMode_Deferred);
  reTextureArchive archive;
  bool binary = false;
  qlSceneNode* root = qlSceneFileRead(bytes, &binary);
  if (!root) {
    std::fprintf(stderr, "z8tool: %s holds no readable scene\n", sceneIn);
    return 1;
  }
  // Apply works on the loaded tree itself, so the write must follow it, and the tree is deleted
  // only after that.
  map->Apply(*root, true, true);
  const int status = z8WriteSceneFile(*root, sceneOut);
  delete root;
  return status;
}

// The smoke puff the effects draw: 32 x 32 white, its alpha a soft disc
// (full at the centre, falling off as the square of the distance).
std::string SmokeTexture() {
  qlDTFPicture picture;
  picture.width = picture.height = 32;
  picture.colours.resize(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // The middle of 32 pixels lies between 15 and 16, hence 15.5; dividing by 16 makes the
      // radius 1 just outside the outermost pixels.
      const float dx = (x - 15.5f) / 16.0f, dy = (y - 15.5f) / 16.0f;
      const float d2 = dx * dx + dy * dy;
      // Opacity is (1 - d2) squared, which reaches zero smoothly at the rim. Halfway out d2 is
      // 0.25, giving 0.5625 and an alpha byte of 143; pixel (0, 0) has d2 of about 1.88 and is
      // fully clear.
      const float a = d2 >= 1.0f ? 0.0f : (1.0f - d2) * (1.0f - d2);
      // Clear pixels stay white too, so filtering across the soft rim mixes in no dark colour.
      picture.colours[size_t(y * 32 + x)] = uint32_t(a * 255.0f + 0.5f) << 24 | 0xFFFFFFu;
    }
  std::string dtf, error;
  qlDTFWrite(picture, qlDTF_PS2CT32, false, &dtf, &error);
  return dtf;
}

// The test car's levels, measured.
reCarModelGeometryInfo* MeasureTestCar(const char* name, std::vector<qlSceneNode*>* levels) {
  // The trees are pushed in level order and belong to the caller, who deletes them after
  // measuring. The returned record is used after the trees are gone, and callers check it for
  // null.
  for (int level = 0; level < crTestCar::c_levelCount; ++level) levels->push_back(crTestCar::BuildLevel(name, level));
  return crMeasureCarGeometry(levels->data(), int(levels->size()));
}

int CarTest(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("car-test");
  const std::string dir = argv[2];
  mkdir(dir.c_str(), 0755);
  StoreLibrary library;
  std::vector<qlSceneNode*> levels;
  int status = 0;
  reCarModelGeometryInfoDatabase db;
  // These trees exist only to be written and are deleted at once; MeasureTestCar builds its own
  // set afterwards.
  for (int level = 0; level < crTestCar::c_levelCount; ++level) {
    qlSceneNode* tree = crTestCar::BuildLevel(argv[1], level);
    // Once a write fails its status is kept and no later file is written, though the loop still
    // builds and frees the remaining trees. The file takes its name from the tree's root node.
    status = status ? status : z8WriteSceneFile(*tree, (dir + "/" + tree->GetName() + ".qtxt").c_str());
    delete tree;
  }
  reCarModelGeometryInfo* g = MeasureTestCar(argv[1], &levels);
  // Freed ahead of the null test, so a failed measurement does not leave the trees behind.
  for (qlSceneNode* tree : levels) delete tree;
  if (!g) return 1;
  db.AddEntry(argv[1], g);
  const std::string record = dir + "/" + argv[1] + ".txt";
  // The name ends in .txt, so WriteStore picks the text form. It is skipped if a level failed to
  // write.
  status = status ? status : WriteStore(db, record.c_str());
  if (status == 0) {
    std::printf("%s: %d levels in %s\n", argv[1], crTestCar::c_levelCount, dir.c_str());
    PrintRecord(*g, 0);
  }
  return status;
}

// From data/src/cars/ (nothing without it): the clone maps' text form and the
// test car.
bool BuildCarStores(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string dir = std::string(sourceDir) + "/src/cars";
  struct stat st;
  // A source tree without this folder is a valid build with no car stores, so the step succeeds
  // and adds nothing.
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  StoreLibrary library;
  reModelCloneMapDatabase source, clones;
  const std::string clonesPath = dir + "/CloneDB.txt";
  // The file is read into one database and its checked copy into another; only the copy is
  // archived.
  if (!ReadStore(source, clonesPath.c_str()) || !CopyCloneDb(source, &clones, clonesPath.c_str())) return false;
  if (!out.AddArchived("CloneDB.cmb", StoreBytes(clones, true))) return false;
  std::vector<qlSceneNode*> levels;
  reCarModelGeometryInfo* g = MeasureTestCar("TestCar", &levels);
  // The levels as the model archive reads a car of merged levels from the
  // data archive: cars/TestCar/TestCar00.qbin .. 06.
  bool written = true;
  for (qlSceneNode* tree : levels) {
    bool ok = false;
    const std::string bytes = qlSceneFileWrite(*tree, true, &ok);
    // After the first failure nothing more is added, but the loop runs on so that every tree is
    // deleted.
    written = written && ok && out.AddArchived(std::string("cars/TestCar/") + tree->GetName() + ".qbin", bytes);
    delete tree;
  }
  // Tested only here, after the trees are freed; the failure then stops the step before any
  // geometry database is archived.
  if (!g || !written) return false;
  reCarModelGeometryInfoDatabase db;
  db.AddEntry("TestCar", g);
  // Receives the database that already holds TestCar, and must run before the database is turned
  // into bytes below, or the teams' records would be missing from geomDB.gmb.
  if (!z8BuildTeamCars(sourceDir, out, &db, false)) return false;
  if (!out.AddArchived("geomDB.gmb", StoreBytes(db, true))) return false;
  return out.AddArchived("effects/PS2/SMOKE.dtf", SmokeTexture());
}

// GeomDbBuild is reached only through this object. Its first string is the name the function
// passes to z8ToolUsage, so change the two together; the same goes for the other commands.
const z8ToolCommand s_geomDbBuild("geomdb-build", "geomdb-build OUT IN...",
                                  "merges car geometry databases (binary or text) into OUT (\".gmb\" binary, else "
                                  "text); refuses a name twice (ignoring case), a level 0 without counts and a "
                                  "record without wheel centres",
                                  &GeomDbBuild);
const z8ToolCommand s_geomDbDump("geomdb-dump", "geomdb-dump FILE [--clonedb C] [--lookup NAME DIR [--level N]]",
                                 "a car geometry database as read (text form), or the record the game finds for "
                                 "a model in a directory (through clone map C) with the level's body, driver and "
                                 "wheel counts",
                                 &GeomDbDump);
const z8ToolCommand s_cloneDbBuild("clonedb-build", "clonedb-build OUT IN",
                                   "a clone-map database (\".cmb\" binary, else text) with normalised model paths; "
                                   "refuses texture names over 15 characters and a clone map twice",
                                   &CloneDbBuild);
const z8ToolCommand s_cloneDbDump("clonedb-dump", "clonedb-dump FILE [--lookup NAME PATH [--apply IN OUT]]",
                                  "a clone-map database as read (text form), the clone map of a model in a path, "
                                  "or that map's substitutions applied to scene IN, written to OUT",
                                  &CloneDbDump);
// The help text spells out seven levels and the ending 06, while the code loops to
// crTestCar::c_levelCount; a change to that count needs this text changed too.
const z8ToolCommand s_carTest("car-test", "car-test NAME DIR",
                              "the test car: its seven levels as DIR/NAME00.qtxt .. NAME06.qtxt and its measured "
                              "geometry record as DIR/NAME.txt",
                              &CarTest);
// The files of the data archive, as loose files under a folder.
class CarBuildFolder : public z8BuildDataOutput {
 public:
  explicit CarBuildFolder(const std::string& root) : m_root(root) {}
  // Loose and archived files land in the same folder tree, so a path given to both would be
  // written twice, the later one staying.
  bool AddLoose(const std::string& path, const std::string& bytes) override { return AddArchived(path, bytes); }
  bool AddArchived(const std::string& path, const std::string& bytes) override {
    const std::string full = m_root + "/" + path;
    // Makes each parent folder in turn, starting after the root, which CarBuild has already made.
    // With root "out" and path "cars/TestCar/a.qbin" it makes out/cars, then out/cars/TestCar. An
    // existing folder just makes mkdir fail, which is ignored; a folder that is really missing
    // shows up when the file is written.
    for (size_t slash = full.find('/', m_root.size() + 1); slash != std::string::npos; slash = full.find('/', slash + 1))
      mkdir(full.substr(0, slash).c_str(), 0755);
    if (!z8WriteHostFile(full.c_str(), bytes)) {
      std::fprintf(stderr, "car-build: cannot write %s\n", full.c_str());
      return false;
    }
    return true;
  }

 private:
  std::string m_root;
};

// Runs the team-car part of the build step into a plain folder, so the result can be looked at
// without making an archive.
int CarBuild(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("car-build");
  mkdir(argv[2], 0755);
  StoreLibrary library;
  CarBuildFolder out(argv[2]);
  reCarModelGeometryInfoDatabase db;
  // Read only to find out whether car.def is there, so that its absence gets a clear message; the
  // text itself is not used.
  std::string world;
  if (!z8ReadHostFile((std::string(argv[1]) + "/src/cars/car.def").c_str(), &world)) {
    std::fprintf(stderr, "car-build: no %s/src/cars/car.def\n", argv[1]);
    return 1;
  }
  if (!z8BuildTeamCars(argv[1], out, &db, true)) return 1;
  std::vector<qlSceneNode*> levels;
  reCarModelGeometryInfo* g = MeasureTestCar(c_z8TestCarModel, &levels);
  // The test car's scenes are not written here; only its measured record goes into the database.
  for (qlSceneNode* tree : levels) delete tree;
  if (!g) return 1;
  db.AddEntry(c_z8TestCarModel, g);
  // One database is written in both forms, so geomDB.txt shows the same records as the binary
  // file.
  if (!out.AddArchived("geomDB.gmb", StoreBytes(db, true))) return 1;
  return out.AddArchived("geomDB.txt", StoreBytes(db, false)) ? 0 : 1;
}

const z8ToolCommand s_carBuild("car-build", "car-build SRC OUT",
                               "the teams' cars from SRC/src/cars (car.def, liveries.def) named by "
                               "SRC/src/world/world.def, as the data archive holds them, written under OUT: models, "
                               "textures, shadow and dirt, and geomDB.gmb (with TestCar) and its text form geomDB.txt",
                               &CarBuild);
const z8BuildDataStep s_carStores("carstores", &BuildCarStores);

}  // namespace

// For callers outside this file. The library lives only for this call, and the scenes are deleted
// before it shuts down. The caller gets the record to keep, or null if the measurement gave none.
reCarModelGeometryInfo* z8MeasureTestCarGeometry() {
  StoreLibrary library;
  std::vector<qlSceneNode*> levels;
  reCarModelGeometryInfo* g = MeasureTestCar(c_z8TestCarModel, &levels);
  for (qlSceneNode* tree : levels) delete tree;
  return g;
}
