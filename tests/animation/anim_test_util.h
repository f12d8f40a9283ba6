/*
 * Starts and stops the process-wide scene and animation services around each test and builds the
 * heap objects the tests run on. Typically channels or sources are made first, gathered in a
 * stream or set and registered with an actor, whose nodes are then looked up by name and compared
 * within a tolerance. The builders return plain pointers and free nothing themselves. LoggedSource
 * stands in for a real source where a test asks which calls the actor makes and in what order. A
 * derived fixture must run the base SetUp before its own work and the base TearDown after it.
 */
#pragma once
// Shared set-up of the actor, controller, source, stream and channel tests:
// the scene-node factory with the library's classes, a handler that keeps
// the load reports, small figures and sources built in code, and scene
// text read and written through the nodes' own serialisers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/graphics/scene/scene_test_util.h"
#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationChannels.h"
#include "animation/YQ_AnimationController.h"
#include "animation/YQ_AnimationManager.h"
#include "animation/YQ_AnimationSource.h"
#include "animation/YQ_AnimationStreams.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

// The handler methods are const, so the list has to be mutable. Warnings are dropped, which means
// an empty list rules out file errors but not warnings.
class ReportKeeper : public yqAnimationManager::ErrorHandler {
 public:
  void HandleFileError(const zorString message) const override { reports.push_back(message.c_str()); }
  void DisplayWarning(const zorString) const override {}
  mutable std::vector<std::string> reports;
};

class AnimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory and the name registry must be running before the node types are registered with
    // them.
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    qlSceneManager::SetDefaultOptimisations(0);
    qlSceneNodeSerialisationState::fatalErrorOnUnknownNodeTypes = false;
    // The manager is shut down here as well as in TearDown, so a test does not depend on how the
    // one before it ended.
    yqAnimationManager::Shutdown();
    yqAnimationManager::SetErrorHandler(&m_reports);
  }
  void TearDown() override {
    // The handler is a member of this fixture, so the manager must let go of it before the fixture
    // is destroyed. The services then stop in the reverse order of their start.
    yqAnimationManager::SetErrorHandler(nullptr);
    yqAnimationManager::Shutdown();
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }
  const std::vector<std::string>& Reports() const { return m_reports.reports; }

  ReportKeeper m_reports;
};

// Inserting at the tail keeps siblings in call order, which tests that fetch nodes by index rely
// on. With a null parent the node stays free and belongs to the caller.
inline qlSceneNode* AddNode(qlSceneNode* parent, const char* name, const mlVector3D& at = mlVector3D()) {
  qlSceneNode* n = new qlSceneNode;
  n->SetName(name);
  n->SetPosition(at);
  if (parent) n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

// A prototype whose first child is root > (arm > hand, head); a second
// child "spare" follows it.
inline yqAnimationPrototype* MakeFigure(const char* name) {
  // No node is turned, so positions simply add up: the arm is at (1, 0, 1), the hand at (1.5, 0,
  // 1) and the head at (0, 0, 1.5) in the prototype's terms.
  yqAnimationPrototype* p = new yqAnimationPrototype;
  p->SetName(name);
  qlSceneNode* root = AddNode(p, "root", mlVector3D(0.0f, 0.0f, 1.0f));
  qlSceneNode* arm = AddNode(root, "arm", mlVector3D(1.0f, 0.0f, 0.0f));
  AddNode(arm, "hand", mlVector3D(0.5f, 0.0f, 0.0f));
  AddNode(root, "head", mlVector3D(0.0f, 0.0f, 0.5f));
  AddNode(p, "spare");
  return p;
}

// Both lists must be equally long, because only the number of times is passed on. They die when
// this returns, so the spline has to copy them while it is constructed.
template <typename T>
yqAnimationSpline<T>* Linear(std::vector<float> times, std::vector<T> values) {
  return new yqAnimationSplineLinear<T>(int(times.size()), times.data(), values.data());
}

inline yqAnimationTranslation* MakeTranslation(const char* node, const mlVector3D& at1) {
  yqAnimationTranslation* c = new yqAnimationTranslation;
  c->SetName(node);
  c->SetSpline(Linear<mlVector3D>({0.0f, 1.0f}, {mlVector3D(), at1}));
  return c;
}

// (w, x, y, z) of a rotation by angle about z.
inline mlVector4D RotationZ(float angle) {
  // A quaternion holds the half angle: a quarter turn gives about (0.707, 0, 0, 0.707). The scalar
  // part comes first and so sits in the vector's x.
  return mlVector4D(std::cos(angle / 2.0f), 0.0f, 0.0f, std::sin(angle / 2.0f));
}

// C appears only in the return type and cannot be deduced, so callers name the channel class
// explicitly.
template <typename C>
C* MakeRotation(const char* node, float angleAtOne) {
  C* c = new C;
  c->SetName(node);
  c->SetSpline(Linear<mlVector4D>({0.0f, 1.0f}, {RotationZ(0.0f), RotationZ(angleAtOne)}));
  return c;
}

inline yqAnimationStream* MakeStream(const char* name, std::vector<yqAnimationChannel*> channels, bool playing = true,
                                     float priority = 0.5f) {
  yqAnimationStream* s = new yqAnimationStream;
  s->SetName(name);
  yqAnimationControllerSetup setup;
  setup.playing = playing;
  setup.priority = priority;
  // With Hold, an update past the end stops at the last key instead of wrapping, so tests can
  // overshoot and still know the pose.
  setup.playbackType = yqAnimationPlayback_Hold;
  s->SetDefaultControllerSetup(setup);
  for (yqAnimationChannel* c : channels) s->AddChannel(c);
  return s;
}

inline yqAnimationSourceSet* MakeSet(const char* name, std::vector<yqAnimationSource*> sources) {
  yqAnimationSourceSet* set = new yqAnimationSourceSet;
  set->SetName(name);
  for (yqAnimationSource* s : sources) set->AddAnimationSource(s);
  return set;
}

// Returns the first match in the actor's node order, so a later node of the same name is reached
// by index only. Names are compared case-sensitively.
inline qlSceneNode* FindIn(yqAnimationActor& actor, const char* name) {
  for (int i = 0; i < actor.GetNodeCount(); ++i)
    if (!std::strcmp(actor.GetNode(i)->GetName(), name)) return actor.GetNode(i);
  return nullptr;
}

// Changes the first occurrence only. If there is none the test fails but continues with the text
// unchanged; a fatal assertion cannot be used in a function that returns a value.
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The tolerance is absolute and applies to each axis separately. A NaN fails, since its
// comparisons are false.
inline ::testing::AssertionResult Near3(const mlVector3D& want, const mlVector3D& got, float tolerance = 1e-5f) {
  if (std::fabs(want.x - got.x) <= tolerance && std::fabs(want.y - got.y) <= tolerance &&
      std::fabs(want.z - got.z) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "want (" << want.x << " " << want.y << " " << want.z << ") got (" << got.x
                                       << " " << got.y << " " << got.z << ")";
}

// Equal rotations (q and -q alike).
inline ::testing::AssertionResult SameRotation(const mlQuaternion& want, const mlQuaternion& got,
                                               float tolerance = 1e-5f) {
  const float dot = want.w * got.w + want.x * got.x + want.y * got.y + want.z * got.z;
  // Dividing by both lengths makes the scale irrelevant, and a zero quaternion fails instead of
  // dividing by zero. The quotient is the cosine of half the angle between the rotations, so the
  // default tolerance of 1e-5 still accepts about 0.009 radians, or half a degree.
  const float norms = std::sqrt((want.w * want.w + want.x * want.x + want.y * want.y + want.z * want.z) *
                                (got.w * got.w + got.x * got.x + got.y * got.y + got.z * got.z));
  if (norms > 0.0f && std::fabs(std::fabs(dot) / norms - 1.0f) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "want (" << want.w << " " << want.x << " " << want.y << " " << want.z
                                       << ") got (" << got.w << " " << got.x << " " << got.y << " " << got.z << ")";
}

// A source of a fixed length whose controllers log what the actor asks of
// them.
class LoggedSource : public yqAnimationSource {
 public:
  class Controller : public yqAnimationController {
   public:
    // Priority and playing are set directly, so the controller runs from the first update without
    // a setup.
    Controller(LoggedSource* source, yqAnimationActor* actor) : yqAnimationController(source, actor) {
      m_priority = source->priority;
      m_playing = true;
    }
    // Logged before the base call, which still advances the time. Apply and Reset just log and
    // leave the nodes alone.
    void Update(float dt) override {
      Log("update");
      yqAnimationController::Update(dt);
    }
    void Apply() override { Log("apply"); }
    void Reset() override { Log("reset"); }
    void Log(const char* what) {
      LoggedSource* s = static_cast<LoggedSource*>(m_source);
      // An entry is the call and the source's name, such as "update walk". Without a log the call
      // passes silently.
      if (s->log) s->log->push_back(std::string(what) + " " + s->GetName().c_str());
    }
  };

  explicit LoggedSource(const char* name = "", float length_ = 2.0f, float priority_ = 0.5f,
                        std::vector<std::string>* log_ = nullptr)
      : length(length_), priority(priority_), log(log_) {
    SetName(name);
  }
  void TransformCoordinates(const mlTransform&) override {}
  float GetLength() const override { return length; }
  const zorString& GetSourceType() const override { return s_type; }
  int GetMemorySize() const override { return yqAnimationSource::GetMemorySize(); }
  // The copy takes the log pointer too, so a clone writes into the same list as its original.
  yqAnimationSource* Clone() const override { return new LoggedSource(*this); }
  int GetAnimatedNodeNameCount() const override { return 0; }
  const zorString& GetAnimatedNodeName(int) const override { return zorEmptyString; }
  yqAnimationController* GetController(yqAnimationActor* actor) override { return new Controller(this, actor); }
  void SerialiseData(bqSerialiser&) override {}

  float length;
  float priority;
  // Not owned: the test's list must outlive the source, its clones and their controllers.
  std::vector<std::string>* log;
  static const zorString s_type;
};
// Being inline, this definition may appear in every test file that includes the header without
// clashing at link time.
inline const zorString LoggedSource::s_type("testLoggedSource");
