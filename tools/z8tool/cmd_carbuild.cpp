// The teams' cars for the data archive: per team "Teams/Tnn/<FILE>00..06",
// "wheel_FL00..06" .. "wheel_RR00..06" and "half<FILE>", the team's textures
// in "teams/texturep" with their blurred variants, the shared wet and dirty
// tyre textures and brake disc, and the texture shadow and dirty tread in
// "effects/PS2". The caller owns the scene library's start-up.
#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <climits>
#include <cstdlib>

#include "animation/YQ_AnimationActor.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Writer.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_ZipWriter.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "platform/hostfs/pf_hostfs.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "tools/cars/CR_Driver.h"
#include "tools/cars/CR_Livery.h"
#include "tools/cars/CR_RacingCar.h"
#include "tools/z8tool/z8_cars.h"
#include "tools/z8tool/z8tool.h"

namespace {

// A team's car texture budget (the car texture group's size).
constexpr int c_carBuildTeamTextureBudget = 131072;

// Declared ahead because z8BuildTeamCars calls it as its last step and the definition comes
// further down. It gives true with nothing added when there is no driver.def, and false after any
// failure.
bool CarBuildDriver(const std::string& dir, const std::vector<crLivery>& liveries, z8BuildDataOutput& out);

// Writes one scene into the archive and takes over the tree: it is deleted here whether or not the
// writing succeeds, so callers must not touch it afterwards. A null tree is reported as a failed
// build, which lets callers pass a builder's result straight in.
bool CarBuildScene(qlSceneNode* tree, const std::string& path, z8BuildDataOutput& out) {
  if (!tree) {
    std::fprintf(stderr, "car-build: %s did not build\n", path.c_str());
    return false;
  }
  bool ok = false;
  const std::string bytes = qlSceneFileWrite(*tree, true, &ok);
  delete tree;
  if (!ok) std::fprintf(stderr, "car-build: cannot write %s\n", path.c_str());
  return ok && out.AddArchived(path, bytes);
}

}  // namespace

// Collects a car model for each team from the world's text. "Team 3" opens a record, and the next
// CarModel line closes it with its last word as the file and "Teams/T03" as the directory. The
// result is accepted only if it lists teams 0 to 11 in order, since callers use the team as an
// index. A failed check leaves what was read in models.
bool z8ReadTeamCarModels(const std::string& worldDef, std::vector<z8TeamCarModel>* models) {
  std::string text;
  if (!z8ReadHostFile(worldDef.c_str(), &text)) {
    std::fprintf(stderr, "car-build: cannot read %s\n", worldDef.c_str());
    return false;
  }
  models->clear();
  std::istringstream in(text);
  std::string line;
  int team = -1;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // The team is held until its CarModel line turns up. Indented lines in between are taken as
    // the record's other fields and passed over.
    if (w.size() == 2 && w[0] == "Team") team = std::atoi(w[1].c_str());
    else if (w.size() >= 2 && w[0] == "CarModel" && team >= 0) {
      char dir[24];
      // The team is not negative here, so even ten digits after "Teams/T" fit the 24 bytes with
      // the terminator.
      std::snprintf(dir, sizeof dir, "Teams/T%02d", team);
      models->push_back(z8TeamCarModel{team, w.back(), dir});
      // Closes the record, so a second CarModel line under the same team is ignored.
      team = -1;
    } else if (!w.empty() && line.find_first_not_of(" \t") == 0) {
      team = -1;  // another record
    }
  }
  // Each entry's team must equal its place: teams 0, 1, 3 fail at place 2. An empty list skips
  // this loop and is caught by the count below.
  for (size_t i = 0; i < models->size(); ++i)
    if ((*models)[i].team != int(i) || (*models)[i].file.empty()) {
      std::fprintf(stderr, "car-build: %s: the teams' car models are not teams 0..%zu in order\n", worldDef.c_str(),
                   models->size() - 1);
      return false;
    }
  if (models->size() != 12) {
    std::fprintf(stderr, "car-build: %s names %zu car models (12 wanted)\n", worldDef.c_str(), models->size());
    return false;
  }
  return true;
}

// Paints each team's textures, builds and writes its scenes, and enters the measured car into db
// under the model's file name; the shared textures and the driver come after the last team.
// Without car.def or world.def there is nothing to do and the result is true. Any other failure
// gives false at once, and what was already added to out and db stays there, so the caller must
// drop the whole build.
bool z8BuildTeamCars(const char* sourceDir, z8BuildDataOutput& out, reCarModelGeometryInfoDatabase* db, bool verbose) {
  const std::string dir = std::string(sourceDir) + "/src/cars";
  std::string shapeText, liveryText, error;
  if (!z8ReadHostFile((dir + "/car.def").c_str(), &shapeText)) return true;  // no cars to build
  if (!z8ReadHostFile((dir + "/liveries.def").c_str(), &liveryText)) {
    std::fprintf(stderr, "car-build: cannot read %s/liveries.def\n", dir.c_str());
    return false;
  }
  crCarShape shape;
  if (!crReadCarShape(shapeText, &shape, &error)) {
    std::fprintf(stderr, "car-build: %s/car.def: %s\n", dir.c_str(), error.c_str());
    return false;
  }
  std::vector<crLivery> liveries;
  if (!crReadLiveries(liveryText, &liveries, &error)) {
    std::fprintf(stderr, "car-build: %s/liveries.def: %s\n", dir.c_str(), error.c_str());
    return false;
  }
  // The cars are the world's teams' cars: no world, no teams to build for.
  const std::string world = std::string(sourceDir) + "/src/world/world.def";
  std::string probe;
  // The text itself is not used. The probe separates a missing world, which is allowed, from the
  // read error that z8ReadTeamCarModels would report.
  if (!z8ReadHostFile(world.c_str(), &probe)) return true;
  std::vector<z8TeamCarModel> models;
  if (!z8ReadTeamCarModels(world, &models)) return false;

  for (const z8TeamCarModel& m : models) {
    // The team is 0 to 11 after the checks in z8ReadTeamCarModels, so liveries has to hold at
    // least twelve entries.
    const crLivery& livery = liveries[size_t(m.team)];
    // An empty list is the sign of failure, with the reason in error.
    std::vector<crTextureFile> textures = crPaintTeam(livery, shape, &error);
    if (textures.empty()) {
      std::fprintf(stderr, "car-build: team %d: %s\n", m.team, error.c_str());
      return false;
    }
    int bytes = 0;
    for (const crTextureFile& t : textures) {
      bytes += t.VideoBytes();
      // The limit applies to the bare name, without the folder and ".dtf" added below.
      if (t.name.size() > 15) {
        std::fprintf(stderr, "car-build: texture name %s is over 15 characters\n", t.name.c_str());
        return false;
      }
      if (!out.AddArchived("Teams/texturep/" + t.name + ".dtf", t.dtf)) return false;
    }
    // The sum covers the team's own textures only, not the shared ones painted after the loop.
    // Exactly 131072 bytes still passes.
    if (bytes > c_carBuildTeamTextureBudget) {
      std::fprintf(stderr, "car-build: team %d's textures take %d bytes (at most %d)\n", m.team, bytes,
                   c_carBuildTeamTextureBudget);
      return false;
    }
    crRacingCar car(shape, crTeamTextureNames(m.team));
    const std::string prefix = m.directory + "/";
    // Strip vertices per level, the body and its four wheels together; they serve only the verbose
    // report.
    int counts[crRacingCar::c_levelCount] = {};
    for (int level = 0; level < crRacingCar::c_levelCount; ++level) {
      char suffix[8];
      // Level 2 gives "02", so team 3's body goes to "Teams/T03/" and the model's file name with
      // "02.qbin" after it, beside its wheels of the same level.
      std::snprintf(suffix, sizeof suffix, "%02d", level);
      qlSceneNode* body = car.BuildBody(m.file.c_str(), level);
      // Has to be counted before CarBuildScene, which deletes the tree. A null body counts as 0
      // here and is reported there.
      counts[level] = body ? crRacingCar::StripVertices(body) : 0;
      if (!CarBuildScene(body, prefix + m.file + suffix + ".qbin", out)) return false;
      for (int w = 0; w < 4; ++w) {
        // The same w picks the wheel to build and its file name, so the order of c_wheelFiles must
        // match BuildWheel's.
        qlSceneNode* wheel = car.BuildWheel(w, level);
        counts[level] += wheel ? crRacingCar::StripVertices(wheel) : 0;
        if (!CarBuildScene(wheel, prefix + crRacingCar::c_wheelFiles[w] + suffix + ".qbin", out)) return false;
      }
    }
    if (!CarBuildScene(car.BuildHalfCar(), prefix + "half" + m.file + ".qbin", out)) return false;
    reCarModelGeometryInfo* g = car.Measure(m.file.c_str());
    if (!g) return false;
    // Entries are keyed by the model's file name without the team's directory, so two teams cannot
    // use the same name although their scenes would lie in different folders.
    if (db->FindEntry(m.file.c_str())) {
      std::fprintf(stderr, "car-build: %s twice\n", m.file.c_str());
      // The refused measurement was not handed to the database, so it is still this function's to
      // delete.
      delete g;
      return false;
    }
    db->AddEntry(m.file.c_str(), g);
    if (verbose) {
      std::printf("%s %s: textures %d bytes, strip vertices with wheels", m.directory.c_str(), m.file.c_str(), bytes);
      for (int c : counts) std::printf(" %d", c);
      std::printf("\n");
    }
  }
  std::vector<crTextureFile> shared = crPaintSharedCarTextures(&error);
  if (shared.empty()) {
    std::fprintf(stderr, "car-build: %s\n", error.c_str());
    return false;
  }
  for (const crTextureFile& t : shared)
    if (!out.AddArchived("Teams/texturep/" + t.name + ".dtf", t.dtf)) return false;
  // These painters return a single texture each, so failure shows as empty dtf data and not as an
  // empty list.
  const crTextureFile shadow = crPaintShadow(shape, &error), dirty = crPaintDirty(&error);
  if (shadow.dtf.empty() || dirty.dtf.empty()) {
    std::fprintf(stderr, "car-build: %s\n", error.c_str());
    return false;
  }
  // The chain stops at the first failure; the driver is built only once both effects textures are
  // in.
  return out.AddArchived("effects/PS2/SHADOW.dtf", shadow.dtf) && out.AddArchived("effects/PS2/DIRTY.dtf", dirty.dtf) &&
         CarBuildDriver(dir, liveries, out);
}

namespace {

// The clone data's text forms, built to their binary forms through the
// game's file layer reading the host.
bool CarBuildDatabase(const std::string& hostPath, std::string* bytes) {
  char resolved[PATH_MAX];
  // The file layer's root becomes "/" below, so the path has to be absolute; a path relative to
  // the working directory would be looked up from the root. realpath also fails when the file does
  // not exist.
  if (!realpath(hostPath.c_str(), resolved)) {
    std::fprintf(stderr, "car-build: no %s\n", hostPath.c_str());
    return false;
  }
  // Root, sources and media flag are global to the process. They are saved here and put back after
  // the build whether it succeeded or not, so no return may be added in between.
  const std::string oldRoot = pfDataRoot();
  const bqFileSources oldSources = bqGetFileSources();
  const bool oldFinal = g_zorUseFinalMedia;
  pfSetDataRoot("/");
  g_zorUseFinalMedia = false;
  bqSetFileSources(bqFileSources(2));
  zorString message;
  const bool ok = tjWriter::Build(zorString(resolved), true, bytes, &message);
  // Done after a failed build too. CarBuildDriver calls this function twice, and the second
  // database should not meet the dictionaries of the first.
  tjDictionaryManager::RemoveAllDictionaries();
  bqSetFileSources(oldSources);
  g_zorUseFinalMedia = oldFinal;
  pfSetDataRoot(oldRoot.c_str());
  if (!ok) std::fprintf(stderr, "car-build: %s\n", message.c_str());
  return ok;
}

// The driver figure, its textures and its clone data.
bool CarBuildDriver(const std::string& dir, const std::vector<crLivery>& liveries, z8BuildDataOutput& out) {
  std::string text, error;
  if (!z8ReadHostFile((dir + "/driver.def").c_str(), &text)) return true;  // no driver to build
  crDriverShape shape;
  if (!crReadDriverShape(text, &shape, &error)) {
    std::fprintf(stderr, "car-build: %s/driver.def: %s\n", dir.c_str(), error.c_str());
    return false;
  }
  crDriverTextures textures;
  // textures is declared before the scenes and outlives both, because the figure's surfaces point
  // into it. The prefix is empty here, while CarViewDriver passes the texture folder.
  qlSceneNode* scene = crBuildDriver(shape, "", &textures);
  bool ok = false;
  const std::string bytes = qlSceneFileWrite(*scene, true, &ok);
  // The actors are found through the scene, so they have to go while it still exists.
  yqDeleteAnimationActors(scene);
  delete scene;
  if (!ok || !out.AddArchived("Teams/Driver/Driver.qbin", bytes)) {
    std::fprintf(stderr, "car-build: the driver does not write\n");
    return false;
  }
  // The front end's finer figure: in the data archive and, for loose
  // loading, zipped beside it.
  qlSceneNode* finest = crBuildDriver(shape, "", &textures, true);
  const std::string fineBytes = qlSceneFileWrite(*finest, true, &ok);
  yqDeleteAnimationActors(finest);
  delete finest;
  bqZipWriter fineZip;
  // The zip holds the same bytes as the archived copy, under the bare file name without folders.
  if (ok) fineZip.AddFile("driver_hi.qbin", fineBytes.data(), fineBytes.size());
  if (!ok || !out.AddArchived("Teams/Driver/driver_hi.qbin", fineBytes) ||
      !out.AddLoose("Z8_DEMO/Teams/Driver/driver_hi.zip", fineZip.Finish())) {
    std::fprintf(stderr, "car-build: the front end's driver does not write\n");
    return false;
  }
  for (const crTextureFile& t : crPaintCrests(&error))
    if (!out.AddArchived("Teams/texturep/" + t.name + ".dtf", t.dtf)) return false;
  for (const crTextureFile& t : crPaintDriverTextures(liveries, &error)) {
    if (!out.AddArchived("Teams/texturep/" + t.name + ".dtf", t.dtf)) return false;
    // The front end dresses its finer figures from the clone data's names
    // with "_Hi" after them: the same pictures.
    const bool team = t.name.size() > 3 && t.name[0] == 'T' && std::isdigit(static_cast<unsigned char>(t.name[1]));
    // A name counts as a team's when it is longer than three characters and starts with T and a
    // digit: "T05Arm" is stored again as "T05Arm_Hi", "T05" alone is not.
    if (team && !out.AddArchived("Teams/texturep/" + t.name + "_Hi.dtf", t.dtf)) return false;
  }
  // A painter that fails with an empty list would merely skip its loop above, so failure of either
  // is noticed here through error.
  if (!error.empty()) {
    std::fprintf(stderr, "car-build: driver textures: %s\n", error.c_str());
    return false;
  }
  // Both text forms are built before either is added, so a bad .tdb does not leave a lone .bmd in
  // the archive.
  std::string dictionary, database;
  return CarBuildDatabase(dir + "/driverCD.tmd", &dictionary) && CarBuildDatabase(dir + "/driverCD.tdb", &database) &&
         out.AddArchived("Teams/Driver/driverCD.bmd", dictionary) && out.AddArchived("Teams/Driver/driverCD.bdb", database);
}

}  // namespace

// ---------------------------------------------------------------- car-view

#include <cmath>
#include <cstring>

#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "foundation/ZOR_MemoryManager.h"
#include "animation/YQ_AnimationController.h"
#include "animation/YQ_AnimationManager.h"
#include "animation/YQ_AnimationSource.h"
#include "racerender/RE_AnimationDriver.h"
#include "racerender/RE_AnimationManager.h"

namespace {

// The team's driver as the game dresses him: the figure posed with the
// wheel at steer (-1 full right lock .. 1 full left), baked into plain
// nodes, recoloured and retextured by the team's clone data and placed in
// the car. Null (said on stderr) when the sources do not read.
qlSceneNode* CarViewDriver(const std::string& dataDir, int team, int driverIndex, float steer) {
  std::string text, error;
  crDriverShape shape;
  const std::string def = dataDir + "/src/cars/driver.def";
  if (!z8ReadHostFile(def.c_str(), &text) || !crReadDriverShape(text, &shape, &error)) {
    std::fprintf(stderr, "car-view: %s: %s\n", def.c_str(), error.c_str());
    return nullptr;
  }
  // The figure's surfaces point at these until the tool ends.
  static crDriverTextures* s_textures = new crDriverTextures;
  // The figure is built with the texture folder in its names, which the name swap below relies on
  // when it compares full paths.
  qlSceneNode* scene = crBuildDriver(shape, "Teams/texturep/", s_textures);
  yqAnimationActor* actor = dynamic_cast<yqAnimationActor*>(yqAnimationManager::CreateActor("AnimProto_Driver"));
  qlSceneNode* figure = nullptr;
  if (actor) {
    actor->RegisterAnimation(
        dynamic_cast<yqAnimationSourceSet*>(yqAnimationManager::FindSourceSet("AnimSourceSet_Driver")));
    reAnimationDriver driver(actor);
    // Maps steer from -1..1 to 0..1 after clamping it: -1 gives 0, straight ahead 0.5, 0.5 gives
    // 0.75, and 3 counts as 1.
    const float fraction = 0.5f * (1.0f + (steer < -1.0f ? -1.0f : steer > 1.0f ? 1.0f : steer));
    // Wheel and both hands are set to the same fraction of their own lengths, which keeps the
    // hands with the wheel even if the animations differ in length. A missing controller is
    // skipped.
    for (yqAnimationController* c : {driver.GetWheelTurn(), driver.GetLeftHand(0), driver.GetRightHand(0)})
      if (c) c->SetTime(fraction * c->GetLength());
    actor->SetAlwaysApply(true);
    // A step of zero asks for the pose at the times just set, without moving on from them.
    actor->UpdateAnimation(0.0f);
    // A clone lands beside its original: take it out of the actor.
    figure = actor->GetAnimatedRoot() ? actor->GetAnimatedRoot()->CloneTree() : nullptr;
    if (figure) figure->SetParent(nullptr, 0);
  }
  // The figure is a detached copy by now, so the actors and the source scene can go. Its surfaces
  // still use s_textures, which is why that list is static and not freed here.
  yqDeleteAnimationActors(scene);
  delete scene;
  if (!figure) return nullptr;
  // The clone data, read from their text form on the host.
  char resolved[PATH_MAX];
  const std::string cars = dataDir + "/src/cars";
  // The clone map fetched below comes from this local manager, so it may be used only until this
  // function returns.
  reAnimationManager manager;
  if (realpath(cars.c_str(), resolved)) {
    const std::string oldRoot = pfDataRoot();
    const bqFileSources oldSources = bqGetFileSources();
    const bool oldFinal = g_zorUseFinalMedia;
    pfSetDataRoot("/");
    g_zorUseFinalMedia = false;
    bqSetFileSources(bqFileSources(2));
    // Runs under the same switched root, sources and flag as CarBuildDatabase, and they are
    // restored straight afterwards.
    manager.LoadDriverCloneData(zorString(resolved) + "/", "driverCD.tdb");
    bqSetFileSources(oldSources);
    g_zorUseFinalMedia = oldFinal;
    pfSetDataRoot(oldRoot.c_str());
  }
  const reAnimationCloneMap* map = manager.GetCloneDatabase(team, driverIndex);
  // Only a warning: the map is still applied and the driver shown, with his textures unchanged.
  if (map && map->GetTextureCount() == 0) std::fprintf(stderr, "car-view: no clone data for team %d\n", team);
  if (map) {
    map->Apply(figure, zorString());
    // Without a texture archive the names are swapped here, in the disc's
    // own paths.
    for (qlSceneNode* n = figure; n; n = qlSceneUtil::GetNextInTreeTraversal(figure, n))
      if (qlMeshSurface* m = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n))
        for (int e = 0; e < m->GetElementCount(); ++e) {
          qlSurfaceProperties* p = m->GetElement(e).GetSurfaceProperties();
          const qlTexture* t = p->GetTexture(0);
          if (!t) continue;
          // The name is copied before any swap, so replacements do not chain: with A to B and B to
          // C both in the map, a surface using A ends with B. If A is listed twice, the later
          // entry wins.
          const std::string name = t->GetName().c_str();
          for (int k = 0; k < map->GetTextureCount(); ++k)
            if (name == "Teams/texturep/" + std::string(map->GetSourceTexture(k).c_str())) {
              const std::string to = "Teams/texturep/" + std::string(map->GetCloneTexture(k).c_str());
              // The list owns the new texture, and the surface gets only the bare pointer, so it
              // has to stay in s_textures for as long as the figure is used.
              s_textures->emplace_back(new qlTexture(to.c_str(), to.c_str()));
              p->SetTexture(0, s_textures->back().get());
            }
        }
  } else {
    // With no map to apply, the figure gets a fixed place instead.
    figure->SetPosition(mlVector3D(0.3f, 0.0f, 0.4f));
  }
  return figure;
}

// Builds one team's car, adds the driver and a camera, and writes the scene as text. SRC, TEAM and
// OUT are argv[1] to argv[3] and options start at argv[4]. The result is 0 only if the scene was
// both serialised and written.
int CarView(int argc, char** argv) {
  if (argc < 4) return z8ToolUsage("car-view");
  int level = 0, driverIndex = 0;
  bool withDriver = true;
  float steer = 0.0f;
  std::string view = "three";
  for (int i = 4; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--level") && i + 1 < argc) level = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--view") && i + 1 < argc) view = argv[++i];
    else if (!std::strcmp(argv[i], "--steer") && i + 1 < argc) steer = float(std::atof(argv[++i]));
    else if (!std::strcmp(argv[i], "--driver") && i + 1 < argc) driverIndex = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--no-driver")) withDriver = false;
    else return z8ToolUsage("car-view");
  }
  if (driverIndex < 0 || driverIndex > 1) return z8ToolUsage("car-view");
  // atoi turns text that is not a number into 0, so such a TEAM means team 0 and passes the range
  // check below.
  const int team = std::atoi(argv[2]);
  std::string text, error;
  crCarShape shape;
  const std::string def = std::string(argv[1]) + "/src/cars/car.def";
  if (!z8ReadHostFile(def.c_str(), &text) || !crReadCarShape(text, &shape, &error)) {
    std::fprintf(stderr, "car-view: %s: %s\n", def.c_str(), error.c_str());
    return 1;
  }
  // The same ranges the build uses: twelve teams, and levels 0 to 6 for the suffixes 00 to 06.
  if (team < 0 || team > 11 || level < 0 || level > 6) return z8ToolUsage("car-view");
  zorMemoryManager_Startup();
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  // Shuts the registries down on each way out of the function, in the reverse order of their
  // start. As it is declared before the device and the car, those are destroyed first.
  struct Shutdown {
    ~Shutdown() {
      qlNameRegistry::Shutdown();
      qlSceneNodeFactory::Shutdown();
    }
  } shutdown;
  std::unique_ptr<qlRenderDevice_PlayStation2> device(new qlRenderDevice_PlayStation2);
  // The disc's own texture paths, so that the render tool finds them.
  crCarTextures names = crTeamTextureNames(team);
  // The loop goes over pointers so that the members of names themselves change. The build uses
  // these names without the folder.
  for (std::string* n : {&names.body, &names.tread, &names.wall, &names.hub, &names.disc}) *n = "Teams/texturep/" + *n;
  crRacingCar car(shape, names);
  qlSceneNode* model = car.BuildAssembled("Car", level);
  if (!model) return 1;
  // The driver is drawn near (the game's cull keeps his arms and wheel to
  // level 0).
  if (withDriver && level == 0) {
    qlSceneNode* driver = CarViewDriver(argv[1], team, driverIndex, steer);
    if (!driver) {
      // The model has no parent yet, so nothing else would free it.
      delete model;
      return 1;
    }
    // From here the driver is part of the model's tree, so the recolouring below visits him too
    // and he goes wherever the model goes.
    driver->SetParent(model, c_qlSceneNodeInsertTail);
  }
  // The shader marker colours of hub and disc drawn plain.
  for (qlSceneNode* n = model; n; n = qlSceneUtil::GetNextInTreeTraversal(model, n))
    if (qlMeshSurface* m = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n))
      for (int i = 0; i < m->GetElementCount(); ++i) {
        qlSurfaceProperties* p = m->GetElement(i).GetSurfaceProperties();
        const qlColor c = p->GetMaterial().GetDiffuse();
        // The test is full red with no blue, whatever the green: (1, 0, 0) and (1, 0.5, 0) both
        // turn white, while a white surface is left as it is.
        if (c.r == 1.0f && c.b == 0.0f) p->SetMaterial(qlMaterial(qlColor(1, 1, 1, 1), 0xFF000000u));
      }
  // Camera places with angles in degrees. At yaw 0 the camera looks along +X, so "front", standing
  // at x = 7, needs 180 to look back at the car; a positive pitch looks down, nearly straight down
  // for "top" at 89.
  struct View {
    const char* name;
    mlVector3D at;
    float yaw, pitch;
  } views[] = {{"side", mlVector3D(0.2f, 8.5f, 0.6f), -90.0f, 0.0f},  {"front", mlVector3D(7.0f, 0.0f, 0.8f), 180.0f, 4.0f},
               {"top", mlVector3D(0.2f, 0.0f, 9.0f), 0.0f, 89.0f},    {"three", mlVector3D(5.5f, 5.2f, 2.6f), -137.0f, 17.0f},
               {"rear", mlVector3D(-6.0f, 2.5f, 1.8f), -22.0f, 13.0f},
               {"cockpit", mlVector3D(1.4f, 1.3f, 1.6f), -126.0f, 30.0f}};
  const View* v = nullptr;
  for (const View& x : views)
    if (view == x.name) v = &x;
  if (!v) return z8ToolUsage("car-view");
  qlScene* scene = new qlScene;
  model->SetParent(scene, c_qlSceneNodeInsertTail);
  qlCamera* camera = new qlCamera;
  // Yaw about +Z, then pitch down about the turned +Y.
  const float yaw = v->yaw * 3.14159265f / 360.0f, pitch = v->pitch * 3.14159265f / 360.0f;
  const mlQuaternion qy(std::cos(yaw), 0.0f, 0.0f, std::sin(yaw)), qp(std::cos(pitch), 0.0f, std::sin(pitch), 0.0f);
  camera->SetLocalToParentTransform(mlTransform(qy * qp, v->at, 1.0f));
  // The second letter tells "top" from "three", so only the view from above gets the narrower 30
  // degrees.
  camera->SetFieldOfView(v->name[0] == 't' && v->name[1] == 'o' ? 30.0f : 40.0f);
  camera->SetParent(scene, 0);
  bool ok = false;
  // false asks for the text form that .qtxt holds, where the build's .qbin scenes pass true.
  const std::string bytes = qlSceneFileWrite(*scene, false, &ok);
  // Model, driver and camera all hang from the scene by now, so none of them is deleted
  // separately.
  delete scene;
  return ok && z8WriteHostFile(argv[3], bytes) ? 0 : 1;
}

// A team outside 0 to 11, a level outside 0 to 6 or an unknown view name just brings up this usage
// text.
const z8ToolCommand s_carView("car-view",
                              "car-view SRC TEAM OUT.qtxt [--level L] [--view side|front|top|three|rear|cockpit] "
                              "[--steer S] [--driver 0|1] [--no-driver]",
                              "a scene of one team's car (built from SRC/src/cars) with its driver (at level 0; the "
                              "wheel at S, -1 full right lock to 1 full left) and a camera, for z8tool render OUT.qtxt "
                              "on a disc holding the cars' textures",
                              &CarView);

}  // namespace
