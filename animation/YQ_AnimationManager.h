#pragma once
// The animation library's facade: the registries of live actors, prototypes
// and source sets, the protected node names, the load-error handler, and the
// two factory lists through which channels and sources read from scene files
// are created by type name. Main thread only; nothing is locked.
//
// Registries keep their members in the order in which they joined (a
// sequence number handed out on the first Add), so Update's order and the
// object a name lookup finds for a duplicated name are the same every run.
// Members may join or leave while Update or BuildEmbeddedActors walks them.
//
// Load problems of animation data are reported only through FileLoadError.
// The default handler drops them: missing or malformed animation data never
// stops the game. Tools and tests install their own handler.
#include <set>

#include "foundation/ZOR_Profiler.h"
#include "foundation/ZOR_String.h"

class yqAnimationChannel;
class yqAnimationSource;
class yqAnimationSourceSetInterface;

// What the manager needs of an actor; the actor node class implements it.
class yqAnimationActorInterface {
 public:
  virtual bool IsAnimationDisabled() const = 0;
  virtual void UpdateAnimation(float frameTime) = 0;
  virtual void BuildEmbedded() = 0;
  // True while one of the actor's controllers plays a source of the set.
  virtual bool UsesSourceSet(const yqAnimationSourceSetInterface* /*sourceSet*/) const { return false; }

 protected:
  ~yqAnimationActorInterface() {}
};

// What the manager needs of a prototype: its node name, and a new actor
// built from it (owned by the caller).
class yqAnimationPrototypeInterface {
 public:
  virtual zorString GetPrototypeName() const = 0;
  virtual yqAnimationActorInterface* CreateActorFromPrototype() = 0;

 protected:
  ~yqAnimationPrototypeInterface() {}
};

// What the manager needs of a source set: its node name.
class yqAnimationSourceSetInterface {
 public:
  virtual zorString GetSourceSetName() const = 0;

 protected:
  ~yqAnimationSourceSetInterface() {}
};

class yqAnimationManager {
 public:
  // Receives load errors. The library itself never calls DisplayWarning.
  class ErrorHandler {
   public:
    virtual void HandleFileError(const zorString message) const = 0;
    virtual void DisplayWarning(const zorString message) const = 0;

   protected:
    ~ErrorHandler() {}
  };

  class DefaultErrorHandler : public ErrorHandler {
   public:
    void HandleFileError(const zorString message) const override;
    void DisplayWarning(const zorString message) const override;
  };

  static void Startup();
  // Empties the registries and the protected names; the objects live on.
  static void Shutdown();
  // Advances every actor that is not disabled, in registry order.
  static void Update(float frameTime);

  // Null when no prototype has the name or it builds no actor.
  static yqAnimationActorInterface* CreateActor(const zorString& prototypeName);
  // The earliest registered object whose name equals the name exactly.
  static yqAnimationPrototypeInterface* FindPrototype(const zorString& name);
  static yqAnimationSourceSetInterface* FindSourceSet(const zorString& name);
  static void BuildEmbeddedActors();

  // Adding a present member or removing an absent one changes nothing.
  static void AddActor(yqAnimationActorInterface* actor);
  static void RemoveActor(yqAnimationActorInterface* actor);
  static void AddPrototype(yqAnimationPrototypeInterface* prototype);
  static void RemovePrototype(yqAnimationPrototypeInterface* prototype);
  static void AddSourceSet(yqAnimationSourceSetInterface* sourceSet);
  static void RemoveSourceSet(yqAnimationSourceSetInterface* sourceSet);
  static int GetActorCount();
  static int GetPrototypeCount();
  static int GetSourceSetCount();
  // True when a registered actor still plays a source of the set.
  static bool IsSourceSetInUse(const yqAnimationSourceSetInterface* sourceSet);

  static std::set<zorString>& GetProtectedNodeNames();

  static void FileLoadError(const zorString message);
  // Null restores the default handler. The game keeps the default.
  static void SetErrorHandler(const ErrorHandler* handler);
  static const ErrorHandler* GetErrorHandler();
};

extern const yqAnimationManager::DefaultErrorHandler defaultErrorHandler;

// Times the per-frame actor update (task 0) apart from the rest (task 1).
extern zorProfiler actorProfiler;

// The data version last read by an animation source's serialiser.
extern int g_animationSourceBaseDataVersion;
// Read by actor culling.
extern bool g_yqDisableActorLODing;

// A factory of one channel type, found by its type name. Each factory links
// itself at the head of its list when constructed (and out of it when
// destroyed), so the most recently registered one is searched first.
class yqAnimationChannelFactory {
 public:
  yqAnimationChannelFactory();
  virtual yqAnimationChannel* GetInstance() const = 0;
  virtual const zorString& GetChannelName() const = 0;
  yqAnimationChannelFactory* GetNext() const { return m_next; }

  static void Register(yqAnimationChannelFactory* factory);
  // A new channel from the first factory whose name equals the type name
  // exactly; null when none does.
  static yqAnimationChannel* CreateChannel(const zorString& typeName);

  static yqAnimationChannelFactory* s_firstFactory;

 protected:
  virtual ~yqAnimationChannelFactory();

 private:
  yqAnimationChannelFactory* m_next;
};

// The same for sources.
class yqAnimationSourceFactory {
 public:
  yqAnimationSourceFactory();
  virtual yqAnimationSource* GetInstance() const = 0;
  virtual const zorString& GetSourceName() const = 0;
  yqAnimationSourceFactory* GetNext() const { return m_next; }

  static void Register(yqAnimationSourceFactory* factory);
  static yqAnimationSource* CreateSource(const zorString& typeName);

  static yqAnimationSourceFactory* s_firstFactory;

 protected:
  virtual ~yqAnimationSourceFactory();

 private:
  yqAnimationSourceFactory* m_next;
};
