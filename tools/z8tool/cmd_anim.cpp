// z8tool spline-eval and spline-reduce: files of spline blocks (binary when
// they start with "BREM", else text), read with the library's own loader.
// Every load report is printed; a file that gave any is refused.
//
// z8tool anim-dump and anim-play: scene files holding animation prototypes,
// source sets and embedded actors. anim-dump lists them; anim-play links the
// embedded actors, advances the animation manager frame by frame and prints
// every actor's node transforms. No view culls the actors here, so every
// actor applies its controllers every frame. Load reports are printed; they
// do not refuse the file (the game carries on past them too).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationChannelShape.h"
#include "animation/YQ_AnimationChannels.h"
#include "animation/YQ_AnimationManager.h"
#include "animation/YQ_AnimationSource.h"
#include "animation/YQ_AnimationSplines.h"
#include "animation/YQ_AnimationStreams.h"
#include "animation/YQX_AnimationSound.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Installs itself as the animation manager's error handler for as long as it lives, so each
// command builds one before it loads anything. In anim-dump and anim-play it is declared after
// AnimLibrary and so is destroyed first, which takes the handler away before the manager shuts
// down.
class PrintingHandler : public yqAnimationManager::ErrorHandler {
 public:
  PrintingHandler() { yqAnimationManager::SetErrorHandler(this); }
  // Clears the handler instead of restoring an earlier one, so two of these must not overlap in
  // lifetime.
  ~PrintingHandler() { yqAnimationManager::SetErrorHandler(nullptr); }
  void HandleFileError(const zorString message) const override {
    std::fprintf(stderr, "z8tool: load report: %s\n", message.c_str());
    ++m_reports;
  }
  void DisplayWarning(const zorString message) const override {
    std::fprintf(stderr, "z8tool: warning: %s\n", message.c_str());
  }
  // Mutable because the handler callbacks are const. Only file errors are counted: a warning is
  // printed but never makes a spline command fail.
  mutable int m_reports = 0;
};

// A file of fewer than four bytes, the empty one included, counts as text. Reduce asks this again
// to choose its output format.
bool IsBinary(const std::string& bytes) { return bytes.size() >= 4 && bytes.compare(0, 4, "BREM") == 0; }

// Every spline block of the file, in order.
template <typename T>
std::vector<std::unique_ptr<yqAnimationSpline<T>>> LoadAll(const std::string& bytes) {
  std::vector<std::unique_ptr<yqAnimationSpline<T>>> splines;
  // Declared before the serialiser built on it, so the stream is destroyed after it. The caller's
  // bytes outlive both.
  std::unique_ptr<bqStream> in;
  if (IsBinary(bytes))
    in.reset(new bqBinaryMemoryInputStream(bytes.data(), int(bytes.size())));
  else
    in.reset(new bqTextMemoryInputStream(bytes.data(), int(bytes.size())));
  bqSerialiser s(*in);
  for (;;) {
    // Has to come before the end test: comments left after the last block would otherwise look
    // like the start of one more.
    s.SkipComments();
    if (s.Eof() || !s.Good()) break;
    // The position before the load lets the loop stop when a load consumes nothing; without that
    // check, input the loader cannot move past would repeat for ever.
    const int at = s.Tell();
    splines.emplace_back(yqAnimationSpline<T>::LoadSpline(s));
    if (!s.Good() || s.Tell() <= at) break;
  }
  return splines;
}

// Writes the blocks back to back in their order in the vector, the layout LoadAll reads.
template <typename T>
std::string WriteAll(const std::vector<std::unique_ptr<yqAnimationSpline<T>>>& splines, bool binary) {
  if (binary) {
    bqBinaryGrowingOutputStream out;
    {
      // The inner scope destroys the serialiser before the buffer is read, so nothing it writes
      // can come after the bytes are taken. The text branch does the same.
      bqSerialiser s(out);
      for (const auto& spline : splines) spline->Serialise(s);
    }
    return out.Bytes();
  }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    for (const auto& spline : splines) spline->Serialise(s);
  }
  return out.Text();
}

std::string Show(float v) {
  char b[32];
  // Nine significant digits are enough to read any float back exactly, at the price of output such
  // as 0.100000001 for 0.1f. The longest result fits easily in the 32 characters.
  std::snprintf(b, sizeof b, "%.9g", double(v));
  return b;
}
std::string Show(const mlVector3D& v) { return "(" + Show(v.x) + " " + Show(v.y) + " " + Show(v.z) + ")"; }
std::string Show(const mlVector4D& v) {
  return "(" + Show(v[0]) + " " + Show(v[1]) + " " + Show(v[2]) + " " + Show(v[3]) + ")";
}

// Packed splines other than Scalar leave their value in yqGlobalQuaternion.
template <typename T>
std::string ShowValue(yqAnimationSpline<T>* spline, float t) {
  // Value-initialised, so a float starts at 0 before GetData is asked to fill it.
  T v = T();
  spline->GetData(v, t);
  return Show(v);
}
template <>
std::string ShowValue<yqPackedQuaternion>(yqAnimationSpline<yqPackedQuaternion>* spline, float t) {
  yqPackedQuaternion v;
  spline->GetData(v, t);
  if (spline->GetSplineType() == yqAnimationSplineScalar_TypeName) return Show(v.Unpack());
  // The global holds only the latest result, so it is turned into text here, before another
  // GetData call can replace it.
  return Show(mlVector4D(yqGlobalQuaternion[0], yqGlobalQuaternion[1], yqGlobalQuaternion[2], yqGlobalQuaternion[3]));
}

template <typename T>
std::string ShowVelocity(yqAnimationSpline<T>* spline, float t) {
  T v = T();
  spline->GetVelocity(v, t);
  return Show(v);
}
// Velocities are read from v whatever the spline's kind; the global that ShowValue uses for values
// plays no part here.
template <>
std::string ShowVelocity<yqPackedQuaternion>(yqAnimationSpline<yqPackedQuaternion>* spline, float t) {
  yqPackedQuaternion v;
  spline->GetVelocity(v, t);
  return Show(v.Unpack());
}

// Both ends are included. SplineEval makes sure that step is above zero and t1 is not below t0
// before passing one on.
struct EvalRange {
  float t0, t1, step;
};

// Loads and prints every spline at each sample time. The handler must exist before LoadAll runs,
// or reports made during the load would be neither printed nor counted.
template <typename T>
int Evaluate(const std::string& bytes, const EvalRange& range) {
  PrintingHandler handler;
  auto splines = LoadAll<T>(bytes);
  // Sample times from the index, so long ranges do not drift.
  const long count = long(std::floor(double(range.t1 - range.t0) / double(range.step) + 1e-4)) + 1;
  for (size_t i = 0; i < splines.size(); ++i) {
    yqAnimationSpline<T>* spline = splines[i].get();
    std::printf("spline %zu: %s, %d keys, length %s\n", i, spline->GetSplineType().c_str(), spline->GetKeyCount(),
                Show(spline->GetLength()).c_str());
    // The small addition in count keeps the end point when the division falls just short. From 0
    // to 1 by 0.1f the quotient is about 9.99999985; adding 0.0001 lets floor give 10, so there
    // are 11 samples, not 10. When t0 equals t1 there is exactly one.
    for (long k = 0; k < count; ++k) {
      const float t = range.t0 + float(k) * range.step;
      // The two calls may run in either order, but they cannot interleave: ShowValue has read the
      // shared global into its own string before it returns. The temporary strings live until
      // printf is done.
      std::printf("  t %s value %s velocity %s\n", Show(t).c_str(), ShowValue(spline, t).c_str(),
                  ShowVelocity(spline, t).c_str());
    }
  }
  if (splines.empty()) std::fprintf(stderr, "z8tool: no spline blocks\n");
  // Reports do not stop the printing above; they only turn the exit code into 1.
  return splines.empty() || handler.m_reports ? 1 : 0;
}

// SplineReduce lets through only a tolerance of zero or more and a step above zero.
struct ReduceOptions {
  float tolerance, step;
  bool linearOnly;
};

// Unlike Evaluate, stops before doing any work if the load gave a report. The output file is
// written only after every spline has been reduced, so a refused input leaves it untouched.
template <typename T>
int Reduce(const std::string& bytes, const char* out, const ReduceOptions& options) {
  PrintingHandler handler;
  auto splines = LoadAll<T>(bytes);
  if (splines.empty() || handler.m_reports) {
    if (splines.empty()) std::fprintf(stderr, "z8tool: no spline blocks\n");
    return 1;
  }
  for (size_t i = 0; i < splines.size(); ++i) {
    // The reducers take the address of the pointer and may put a different spline in it, so the
    // unique_ptr gives up ownership first and takes back whatever the pointer holds afterwards.
    // The old kind and key count are copied beforehand because the old spline may be gone by the
    // time they are printed.
    yqAnimationSpline<T>* spline = splines[i].release();
    const std::string before = spline->GetSplineType().c_str();
    const int keysBefore = spline->GetKeyCount();
    if (options.linearOnly)
      ReduceToLinear(&spline, options.tolerance, options.step);
    else
      ReduceSpline(&spline, options.tolerance, options.step);
    splines[i].reset(spline);
    std::printf("spline %zu: %s, %d keys -> %s, %d keys\n", i, before.c_str(), keysBefore,
                spline->GetSplineType().c_str(), spline->GetKeyCount());
  }
  // The output takes the input's format: binary in, binary out, and text otherwise.
  if (!z8WriteHostFile(out, WriteAll(splines, IsBinary(bytes)))) {
    std::fprintf(stderr, "z8tool: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

// Accepts text only if the whole of it is one finite number: an empty string, "1.5x", "inf" and
// "1e999" all fail. On failure *out keeps its old value, so defaults survive.
bool ParseAnimFloat(const char* text, float* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (!end || end == text || *end || !std::isfinite(v)) return false;
  *out = float(v);
  return true;
}

// Keys_Unknown marks a name ParseKeys did not recognise. Both commands refuse it before their
// switch, so the default cases there never see it.
enum KeyType { Keys_Float, Keys_Vector3, Keys_Vector4, Keys_Packed, Keys_Unknown };

KeyType ParseKeys(const char* text) {
  if (!std::strcmp(text, "float")) return Keys_Float;
  if (!std::strcmp(text, "vector3")) return Keys_Vector3;
  if (!std::strcmp(text, "vector4")) return Keys_Vector4;
  if (!std::strcmp(text, "packed")) return Keys_Packed;
  return Keys_Unknown;
}

int SplineEval(int argc, char** argv) {
  std::vector<const char*> positional;
  KeyType keys = Keys_Float;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--keys") && i + 1 < argc) {
      keys = ParseKeys(argv[++i]);
    } else {
      // A trailing --keys without a value also lands here, and the checks below then refuse it,
      // either by the number of arguments or because it does not parse as a number. Negative times
      // such as -1 arrive here as ordinary arguments.
      positional.push_back(argv[i]);
    }
  }
  EvalRange range;
  // The count is tested first, so the later tests can index positional. The last test limits the
  // number of steps: 0 to 100 by 0.000001 would be about 1e8 steps and is refused, which also
  // keeps Evaluate's count well within a long.
  if (positional.size() != 4 || keys == Keys_Unknown || !ParseAnimFloat(positional[1], &range.t0) ||
      !ParseAnimFloat(positional[2], &range.t1) || !ParseAnimFloat(positional[3], &range.step) || !(range.step > 0.0f) ||
      range.t1 < range.t0 || (range.t1 - range.t0) / range.step > 1e7f)
    return z8ToolUsage("spline-eval");
  std::string bytes;
  if (!z8ReadHostFile(positional[0], &bytes)) {
    std::fprintf(stderr, "z8tool: cannot read %s\n", positional[0]);
    return 1;
  }
  switch (keys) {
    case Keys_Float: return Evaluate<float>(bytes, range);
    case Keys_Vector3: return Evaluate<mlVector3D>(bytes, range);
    case Keys_Vector4: return Evaluate<mlVector4D>(bytes, range);
    default: return Evaluate<yqPackedQuaternion>(bytes, range);
  }
}

int SplineReduce(int argc, char** argv) {
  std::vector<const char*> positional;
  KeyType keys = Keys_Float;
  // A tolerance of -1 means none was given; the check after the loop refuses it, which makes
  // --tolerance compulsory. The step defaults to a sixtieth.
  ReduceOptions options = {-1.0f, 0.016666668f, false};
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--keys") && i + 1 < argc) {
      keys = ParseKeys(argv[++i]);
    } else if (!std::strcmp(argv[i], "--tolerance") && i + 1 < argc) {
      // Once ok is false the short circuit also skips ++i, so the option's value is then taken as
      // an argument of its own. That does no harm, since a false ok ends in the usage text anyway.
      ok = ok && ParseAnimFloat(argv[++i], &options.tolerance);
    } else if (!std::strcmp(argv[i], "--step") && i + 1 < argc) {
      ok = ok && ParseAnimFloat(argv[++i], &options.step);
    } else if (!std::strcmp(argv[i], "--linear")) {
      options.linearOnly = true;
    } else {
      positional.push_back(argv[i]);
    }
  }
  // Packed keys can be evaluated but not reduced, so they are refused here. That leaves vector4 as
  // the only type that reaches the default case of the switch.
  if (!ok || positional.size() != 2 || !(options.tolerance >= 0.0f) || !(options.step > 0.0f) ||
      keys == Keys_Unknown || keys == Keys_Packed)
    return z8ToolUsage("spline-reduce");
  std::string bytes;
  if (!z8ReadHostFile(positional[0], &bytes)) {
    std::fprintf(stderr, "z8tool: cannot read %s\n", positional[0]);
    return 1;
  }
  switch (keys) {
    case Keys_Float: return Reduce<float>(bytes, positional[1], options);
    case Keys_Vector3: return Reduce<mlVector3D>(bytes, positional[1], options);
    default: return Reduce<mlVector4D>(bytes, positional[1], options);
  }
}

z8ToolCommand s_splineEval("spline-eval", "spline-eval FILE T0 T1 STEP [--keys float|vector3|vector4|packed]",
                           "prints each spline's kind, key count, values and velocities from T0 to T1", SplineEval);
z8ToolCommand s_splineReduce("spline-reduce",
                             "spline-reduce IN OUT --tolerance T [--linear] [--step S] [--keys float|vector3|vector4]",
                             "reduces each spline to the smallest within T (or to linear keys) and writes them",
                             SplineReduce);

// ---------------------------------------------------------------- anim-dump, anim-play

// The node classes, and a console device (never started) for the cube that
// stands in for a missing prototype.
class AnimLibrary {
 public:
  // Must be built before a scene is loaded and must outlive it. Node types are registered only
  // once the factory and the name registry are up, and the animation manager starts last.
  AnimLibrary() {
    zorMemoryManager_Startup();
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    m_device = new qlRenderDevice_PlayStation2;
    yqAnimationManager::Startup();
  }
  // Takes things down in roughly the reverse order of the constructor: the animation manager goes
  // first, and the device outlives the texture archive.
  ~AnimLibrary() {
    yqAnimationManager::Shutdown();
    // The constructor does not create the archive, so the pointer may still be null here, which
    // delete allows. Clearing it afterwards leaves no dangling instance behind.
    delete qlTextureArchive::s_instance;
    qlTextureArchive::s_instance = nullptr;
    delete m_device;
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }

 private:
  qlRenderDevice_PlayStation2* m_device;
};

// Returns a tree the caller owns and must pass to DeleteScene, or null once the reason has been
// printed. Load reports go to the installed handler and do not by themselves make the result null.
qlSceneNode* LoadAnimScene(const char* path) {
  std::string bytes;
  if (!z8ReadHostFile(path, &bytes)) {
    std::fprintf(stderr, "z8tool: cannot read %s\n", path);
    return nullptr;
  }
  bool binary = false;
  qlSceneNode* root = qlSceneFileRead(bytes, &binary);
  if (!root) std::fprintf(stderr, "z8tool: %s holds no readable scene\n", path);
  return root;
}

// The actors go first, while the tree they are looked up from still exists. Call this before
// AnimLibrary is destroyed; root must not be used afterwards.
void DeleteScene(qlSceneNode* root) {
  yqDeleteAnimationActors(root);
  delete root;
}

// Quotes inside the text are not escaped, so a name that contains one is printed as it stands.
std::string AnimQuoted(const char* text) { return std::string("\"") + text + "\""; }
std::string AnimQuoted(const zorString& text) { return AnimQuoted(text.c_str()); }

template <typename T>
std::string SplineText(const yqAnimationSpline<T>* spline) {
  if (!spline) return "none";
  return std::string(spline->GetSplineType().c_str()) + " " + std::to_string(spline->GetKeyCount()) + " keys";
}

// Prints the part common to all channels, then tries the known kinds in turn; the first cast that
// succeeds adds its details. A kind not in the list still gets its common part and the line end.
void DumpChannel(const yqAnimationChannel* c) {
  if (!c) {
    std::printf("      channel (unrecognised)\n");
    return;
  }
  std::printf("      channel %s node %s length %s", c->GetChannelType().c_str(), AnimQuoted(c->GetName()).c_str(),
              Show(c->GetLength()).c_str());
  if (const yqAnimationTranslation* t = dynamic_cast<const yqAnimationTranslation*>(c)) {
    std::printf(" spline %s", SplineText(t->GetSpline()).c_str());
  } else if (const yqAnimationRotation* r = dynamic_cast<const yqAnimationRotation*>(c)) {
    // A rotation has a plain and a packed spline slot, and both are shown; an empty one reads
    // "none".
    std::printf(" spline %s packed %s", SplineText(r->GetSpline()).c_str(), SplineText(r->GetPackedSpline()).c_str());
  } else if (const yqAnimationScale* sc = dynamic_cast<const yqAnimationScale*>(c)) {
    std::printf(" spline %s", SplineText(sc->GetSpline()).c_str());
  } else if (const yqAnimationVisibility* v = dynamic_cast<const yqAnimationVisibility*>(c)) {
    std::printf(" hide tree %s spline %s", v->GetHideTree() ? "true" : "false", SplineText(v->GetSpline()).c_str());
  } else if (const yqAnimationShape* sh = dynamic_cast<const yqAnimationShape*>(c)) {
    std::printf(" spline %s vertices %d shapes %d", SplineText(sh->GetSpline()).c_str(), sh->GetVertexCount(),
                sh->GetVertexSetCount());
  } else if (const yqAnimationShape2* sh2 = dynamic_cast<const yqAnimationShape2*>(c)) {
    std::printf(" spline %s", SplineText(sh2->GetSpline()).c_str());
  } else if (const yqAnimationTrigger* tr = dynamic_cast<const yqAnimationTrigger*>(c)) {
    std::printf(" handler %s user data %d", AnimQuoted(tr->GetHandlerClassName()).c_str(), tr->GetUserData());
  }
  std::printf("\n");
}

// A stream lists its default setup and channels, a sound its file and size, and any other source
// the names of the nodes it animates. A null source still gets a line, so the printed indexes
// match the set's own.
void DumpSource(int index, const yqAnimationSource* source) {
  if (!source) {
    std::printf("  source %d (unrecognised)\n", index);
    return;
  }
  std::printf("  source %d %s %s length %s\n", index, source->GetSourceType().c_str(), AnimQuoted(source->GetName()).c_str(),
              Show(source->GetLength()).c_str());
  if (const yqAnimationStream* stream = dynamic_cast<const yqAnimationStream*>(source)) {
    yqAnimationControllerSetup setup;
    stream->GetDefaultControllerSetup(setup);
    std::printf("    setup playing %s paused %s time %s speed %s weight %s reverse %s type %d priority %s LOD %s\n",
                setup.playing ? "true" : "false", setup.paused ? "true" : "false", Show(setup.time).c_str(),
                Show(setup.speed).c_str(), Show(setup.weight).c_str(), setup.reverse ? "true" : "false",
                int(setup.playbackType), Show(setup.priority).c_str(), Show(setup.lod).c_str());
    for (int i = 0; i < stream->GetChannelCount(); ++i) DumpChannel(stream->GetChannel(i));
    return;
  }
  if (const yqxAnimationSoundSource* sound = dynamic_cast<const yqxAnimationSoundSource*>(source)) {
    std::printf("    file %s, %d bytes, %lld samples\n", AnimQuoted(sound->GetFileName()).c_str(), sound->GetBufferSize(),
                static_cast<long long>(sound->GetSampleCount()));
    return;
  }
  for (int i = 0; i < source->GetAnimatedNodeNameCount(); ++i)
    std::printf("    node %s\n", AnimQuoted(source->GetAnimatedNodeName(i)).c_str());
}

// Walks the whole tree and prints only prototypes, actors and source sets. A prototype's figure is
// listed under the prototype itself; the outer walk may meet the same nodes again, but ordinary
// nodes print nothing there.
void Dump(qlSceneNode* root) {
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n)) {
    if (const yqAnimationPrototype* p = dynamic_cast<const yqAnimationPrototype*>(n)) {
      std::printf("prototype %s\n", AnimQuoted(p->GetName()).c_str());
      const qlSceneNode* figure = p->GetFirstChild();
      // Only the first child is taken as the figure. A prototype without children gives a null
      // figure and the loop does not run.
      for (const qlSceneNode* f = figure; f; f = qlSceneUtil::GetNextInTreeTraversal(figure, f)) {
        int depth = 0;
        // Depth is the number of parent links up to the figure, so the climb relies on the
        // traversal staying at or below it. The figure has depth 0; a grandchild has depth 2 and
        // is indented by four more spaces.
        for (const qlSceneNode* up = f; up != figure; up = up->GetParent()) ++depth;
        std::printf("  %*snode %s\n", 2 * depth, "", AnimQuoted(f->GetName()).c_str());
      }
    } else if (const yqAnimationActor* a = dynamic_cast<const yqAnimationActor*>(n)) {
      std::printf("actor %s", AnimQuoted(a->GetName()).c_str());
      if (const yqAnimationActor::EmbedData* e = a->GetEmbedData())
        std::printf(" embedded prototype %s source set %s source %s start %s", AnimQuoted(e->prototypeName).c_str(),
                    AnimQuoted(e->sourceSetName).c_str(), AnimQuoted(e->sourceName).c_str(), Show(e->startTime).c_str());
      std::printf("\n");
    } else if (const yqAnimationSourceSet* set = dynamic_cast<const yqAnimationSourceSet*>(n)) {
      std::printf("source set %s: %d sources\n", AnimQuoted(set->GetName()).c_str(), set->GetAnimationSourceCount());
      for (int i = 0; i < set->GetAnimationSourceCount(); ++i) DumpSource(i, set->GetAnimationSource(i));
    }
  }
}

int AnimDump(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("anim-dump");
  AnimLibrary library;
  PrintingHandler handler;
  qlSceneNode* root = LoadAnimScene(argv[1]);
  if (!root) return 1;
  Dump(root);
  DeleteScene(root);
  return 0;
}

// Prints the state left by the last manager update, so AnimPlay calls it after Update in each
// frame.
void PrintActors(qlSceneNode* root) {
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n)) {
    yqAnimationActor* actor = dynamic_cast<yqAnimationActor*>(n);
    if (!actor) continue;
    std::printf("  actor %s\n", AnimQuoted(actor->GetName()).c_str());
    for (int i = 0; i < actor->GetNodeCount(); ++i) {
      const qlSceneNode* node = actor->GetNode(i);
      const mlVector3D p = node->GetPosition();
      const mlQuaternion q = node->GetOrientation();
      // The quaternion is copied with w first, so the rotation reads w x y z. The two digits after
      // "visible" are the node's own flag and then its tree flag: "10" is a node whose own flag is
      // set while the tree flag is not.
      std::printf("    %s position %s rotation %s scale %s visible %d%d\n", AnimQuoted(node->GetName()).c_str(),
                  Show(p).c_str(), Show(mlVector4D(q.w, q.x, q.y, q.z)).c_str(), Show(node->GetScale()).c_str(),
                  node->HasAttributes(qlSceneNodeAttribute_Visible) ? 1 : 0,
                  node->HasAttributes(qlSceneNodeAttribute_VisibleTree) ? 1 : 0);
    }
  }
}

int AnimPlay(int argc, char** argv) {
  const char* file = nullptr;
  // Stays at -1 unless --frames is given, which makes the option compulsory. Zero is allowed: the
  // scene is loaded and linked but no frame is printed.
  long frames = -1;
  float dt = 1.0f / 60.0f;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
      char* end = nullptr;
      frames = std::strtol(argv[++i], &end, 10);
      // Trailing characters such as in "12x" are refused. A number too large for a long comes back
      // from strtol as the largest long and fails the upper limit.
      ok = ok && end && !*end && frames >= 0 && frames <= 1000000;
    } else if (!std::strcmp(argv[i], "--dt") && i + 1 < argc) {
      // A step of zero is accepted and passed to the manager as it is; negative steps are not.
      ok = ok && ParseAnimFloat(argv[++i], &dt) && dt >= 0.0f && dt <= 3600.0f;
    } else if (!file) {
      file = argv[i];
    } else {
      ok = false;
    }
  }
  if (!ok || !file || frames < 0) return z8ToolUsage("anim-play");
  AnimLibrary library;
  PrintingHandler handler;
  qlSceneNode* root = LoadAnimScene(file);
  if (!root) return 1;
  // Needs the loaded scene, and comes before the first Update so that the embedded actors are
  // linked when frame 1 is played.
  yqAnimationManager::BuildEmbeddedActors();
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n))
    if (yqAnimationActor* actor = dynamic_cast<yqAnimationActor*>(n)) actor->SetAlwaysApply(true);
  // Update runs before the print, so frame 1 shows the actors after one step of dt; the state
  // before any update is not printed.
  for (long frame = 1; frame <= frames; ++frame) {
    yqAnimationManager::Update(dt);
    std::printf("frame %ld\n", frame);
    PrintActors(root);
  }
  DeleteScene(root);
  return 0;
}

z8ToolCommand s_animDump("anim-dump", "anim-dump FILE",
                         "lists a scene's animation prototypes, actors, source sets, sources and channels", AnimDump);
z8ToolCommand s_animPlay("anim-play", "anim-play FILE --frames N [--dt S]",
                         "links a scene's embedded actors and prints their node transforms for N frames of S seconds",
                         AnimPlay);

}  // namespace
