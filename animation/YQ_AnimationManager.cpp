/*
 * Keeps the program-wide lists of animation actors, prototypes and source sets, drives the
 * per-frame actor update, and creates channels and sources by type name. Objects are held as plain
 * pointers that the lists do not own, so each has to be removed before it is destroyed. Lookups by
 * name walk a registry in joining order, whereas factories sit in linked lists threaded through
 * the factories themselves, newest first. Errors in loading files go to a replaceable handler.
 */
#include "animation/YQ_AnimationManager.h"

#include <cstdint>
#include <map>
#include <unordered_map>

const yqAnimationManager::DefaultErrorHandler defaultErrorHandler;
zorProfiler actorProfiler(4);
int g_animationSourceBaseDataVersion = 0;
bool g_yqDisableActorLODing = false;

// Both list heads start as constant null pointers, which are set before any constructor runs at
// start-up. Factories defined as globals in other files can therefore link themselves in whatever
// order they are built.
yqAnimationChannelFactory* yqAnimationChannelFactory::s_firstFactory = nullptr;
yqAnimationSourceFactory* yqAnimationSourceFactory::s_firstFactory = nullptr;

namespace {

// Members in the order they joined. Sequence numbers are shared by the three
// registries and never reused.
uint64_t s_nextSequence = 1;

// Two maps are kept in step: one from sequence number to member, which gives the order of visits,
// and one from member to sequence number, which finds a member for removal without a search. Every
// change has to touch both.
template <typename T>
class Registry {
 public:
  void Add(T* member) {
    // Null and members already present are ignored, so adding twice keeps the first place in the
    // order. A member that was removed and is added again gets a new number and goes to the end.
    if (!member || m_sequenceOf.count(member)) return;
    const uint64_t sequence = s_nextSequence++;
    m_sequenceOf[member] = sequence;
    m_members[sequence] = member;
  }
  void Remove(T* member) {
    auto it = m_sequenceOf.find(member);
    // Removing a member that never joined, or that Clear already dropped, does nothing.
    if (it == m_sequenceOf.end()) return;
    m_members.erase(it->second);
    m_sequenceOf.erase(it);
  }
  void Clear() {
    m_members.clear();
    m_sequenceOf.clear();
  }
  int Count() const { return int(m_members.size()); }
  // Visits every member in order; members may join or leave during a visit
  // (those that join are visited in the same walk).
  template <typename Visit>
  void ForEach(Visit visit) {
    auto it = m_members.begin();
    while (it != m_members.end()) {
      // The number is saved before the visit because the visitor may remove this very member,
      // which would invalidate the iterator. The walk then resumes at the next higher number:
      // after visiting 5 with 6 removed meanwhile, it goes on to 7.
      const uint64_t sequence = it->first;
      visit(it->second);
      it = m_members.upper_bound(sequence);
    }
  }
  // Returns the earliest member that matches, or null. Unlike ForEach it iterates directly, so the
  // match function must not add or remove members.
  template <typename Match>
  T* FindFirst(Match match) const {
    for (const auto& entry : m_members)
      if (match(entry.second)) return entry.second;
    return nullptr;
  }

 private:
  std::map<uint64_t, T*> m_members;
  std::unordered_map<const T*, uint64_t> m_sequenceOf;
};

// A static inside a function is built on first use, so objects that register during start-up of
// other files find a working registry.
Registry<yqAnimationActorInterface>& Actors() {
  static Registry<yqAnimationActorInterface> s_actors;
  return s_actors;
}
Registry<yqAnimationPrototypeInterface>& Prototypes() {
  static Registry<yqAnimationPrototypeInterface> s_prototypes;
  return s_prototypes;
}
Registry<yqAnimationSourceSetInterface>& SourceSets() {
  static Registry<yqAnimationSourceSetInterface> s_sourceSets;
  return s_sourceSets;
}

// Never null, because SetErrorHandler replaces null with the default; callers use it without a
// check.
const yqAnimationManager::ErrorHandler* s_errorHandler = &defaultErrorHandler;

// Update's report countdown; 60 on the first call.
bool s_countdownStarted = false;
int32_t s_reportCountdown = 0;

// Links a factory at the head of a list unless it is in it already.
template <typename F>
void LinkFactory(F*& first, F* factory, F* F::*next) {
  // Linking a factory twice would make it point to itself or cut off part of the list, so the
  // whole list is searched first.
  for (F* f = first; f; f = f->*next)
    if (f == factory) return;
  factory->*next = first;
  first = factory;
}

template <typename F>
void UnlinkFactory(F*& first, F* factory, F* F::*next) {
  // Walks the addresses of the links instead of the factories, so that removing the head needs no
  // special case. A factory that is not in the list is left as it is.
  for (F** link = &first; *link; link = &((*link)->*next)) {
    if (*link == factory) {
      *link = factory->*next;
      factory->*next = nullptr;
      return;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- error handler

void yqAnimationManager::DefaultErrorHandler::HandleFileError(const zorString) const {}
void yqAnimationManager::DefaultErrorHandler::DisplayWarning(const zorString) const {}

void yqAnimationManager::FileLoadError(const zorString message) { s_errorHandler->HandleFileError(message); }

// Only the pointer is kept, so a handler must outlive its use here. Passing null brings back the
// default.
void yqAnimationManager::SetErrorHandler(const ErrorHandler* handler) {
  s_errorHandler = handler ? handler : &defaultErrorHandler;
}

const yqAnimationManager::ErrorHandler* yqAnimationManager::GetErrorHandler() { return s_errorHandler; }

// ---------------------------------------------------------------- life cycle

// The channel, source and stream start-ups have nothing to do.
void yqAnimationManager::Startup() {}

// Empties the lists without deleting their members. Factories stay linked and the error handler
// stays set.
void yqAnimationManager::Shutdown() {
  Actors().Clear();
  Prototypes().Clear();
  SourceSets().Clear();
  GetProtectedNodeNames().clear();
}

void yqAnimationManager::Update(float frameTime) {
  actorProfiler.StartSamplingPeriod();
  actorProfiler.SwitchToTask(0);
  // Actors may be added or removed from inside UpdateAnimation; ones that join during the walk are
  // updated in this same frame unless disabled.
  Actors().ForEach([frameTime](yqAnimationActorInterface* actor) {
    if (!actor->IsAnimationDisabled()) actor->UpdateAnimation(frameTime);
  });
  actorProfiler.SwitchToTask(1);
  if (!s_countdownStarted) {
    s_countdownStarted = true;
    s_reportCountdown = 60;
  }
  // The old value is tested, so the reset comes every 62nd call.
  if (s_reportCountdown-- < 0) {
    s_reportCountdown = 60;
    actorProfiler.GetTaskProfile(0, zorProfiler::AVERAGE);
    actorProfiler.Reset();
  }
}

// ---------------------------------------------------------------- registries

yqAnimationActorInterface* yqAnimationManager::CreateActor(const zorString& prototypeName) {
  yqAnimationPrototypeInterface* prototype = FindPrototype(prototypeName);
  return prototype ? prototype->CreateActorFromPrototype() : nullptr;
}

// If several prototypes share a name, the one that joined first is returned.
yqAnimationPrototypeInterface* yqAnimationManager::FindPrototype(const zorString& name) {
  return Prototypes().FindFirst(
      [&name](const yqAnimationPrototypeInterface* p) { return p->GetPrototypeName() == name; });
}

yqAnimationSourceSetInterface* yqAnimationManager::FindSourceSet(const zorString& name) {
  return SourceSets().FindFirst(
      [&name](const yqAnimationSourceSetInterface* s) { return s->GetSourceSetName() == name; });
}

// An actor that registers while another is being built is reached later in the same walk and gets
// its own BuildEmbedded call.
void yqAnimationManager::BuildEmbeddedActors() {
  Actors().ForEach([](yqAnimationActorInterface* actor) { actor->BuildEmbedded(); });
}

void yqAnimationManager::AddActor(yqAnimationActorInterface* actor) { Actors().Add(actor); }
void yqAnimationManager::RemoveActor(yqAnimationActorInterface* actor) { Actors().Remove(actor); }
void yqAnimationManager::AddPrototype(yqAnimationPrototypeInterface* prototype) { Prototypes().Add(prototype); }
void yqAnimationManager::RemovePrototype(yqAnimationPrototypeInterface* prototype) {
  Prototypes().Remove(prototype);
}
void yqAnimationManager::AddSourceSet(yqAnimationSourceSetInterface* sourceSet) { SourceSets().Add(sourceSet); }
void yqAnimationManager::RemoveSourceSet(yqAnimationSourceSetInterface* sourceSet) {
  SourceSets().Remove(sourceSet);
}
int yqAnimationManager::GetActorCount() { return Actors().Count(); }
int yqAnimationManager::GetPrototypeCount() { return Prototypes().Count(); }
int yqAnimationManager::GetSourceSetCount() { return SourceSets().Count(); }

// Asks the actors in turn and stops at the first that uses the set, so the cost grows with the
// number of actors.
bool yqAnimationManager::IsSourceSetInUse(const yqAnimationSourceSetInterface* sourceSet) {
  return Actors().FindFirst([sourceSet](const yqAnimationActorInterface* a) { return a->UsesSourceSet(sourceSet); }) !=
         nullptr;
}

// The set is returned by reference and callers can change it directly; Shutdown empties it.
std::set<zorString>& yqAnimationManager::GetProtectedNodeNames() {
  static std::set<zorString> s_protectedNodeNameRegistry;
  return s_protectedNodeNameRegistry;
}

// ---------------------------------------------------------------- factories

yqAnimationChannelFactory::yqAnimationChannelFactory() : m_next(nullptr) { Register(this); }

// Unlinking on destruction keeps CreateChannel from following a pointer to a factory that is gone.
yqAnimationChannelFactory::~yqAnimationChannelFactory() {
  UnlinkFactory(s_firstFactory, this, &yqAnimationChannelFactory::m_next);
}

void yqAnimationChannelFactory::Register(yqAnimationChannelFactory* factory) {
  LinkFactory(s_firstFactory, factory, &yqAnimationChannelFactory::m_next);
}

// New factories go to the head of the list, so of two with the same name the one linked last is
// used. An unknown name gives null, which the caller has to handle.
yqAnimationChannel* yqAnimationChannelFactory::CreateChannel(const zorString& typeName) {
  for (yqAnimationChannelFactory* f = s_firstFactory; f; f = f->m_next)
    if (f->GetChannelName() == typeName) return f->GetInstance();
  return nullptr;
}

yqAnimationSourceFactory::yqAnimationSourceFactory() : m_next(nullptr) { Register(this); }

yqAnimationSourceFactory::~yqAnimationSourceFactory() {
  UnlinkFactory(s_firstFactory, this, &yqAnimationSourceFactory::m_next);
}

void yqAnimationSourceFactory::Register(yqAnimationSourceFactory* factory) {
  LinkFactory(s_firstFactory, factory, &yqAnimationSourceFactory::m_next);
}

// Follows the same rules as CreateChannel, on the separate list of source factories.
yqAnimationSource* yqAnimationSourceFactory::CreateSource(const zorString& typeName) {
  for (yqAnimationSourceFactory* f = s_firstFactory; f; f = f->m_next)
    if (f->GetSourceName() == typeName) return f->GetInstance();
  return nullptr;
}
