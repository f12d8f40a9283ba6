#pragma once
// The persistence facade as the shell makes it, for commands that run game
// phases (z8tool persistence, the race harness): the caller has opened the
// disc (data root, file root and archive) the save icon is preloaded from,
// and makes it before loading a track: the track's loaders leave the file
// sources at archives only, and the card modules are loose on the disc.
#include <string>

class peGamePersistence;

class z8Persistence {
 public:
  // Starts the I/O processor's module manager when nobody has, inserts the
  // card folder (null or "": no card), creates the facade and switches its
  // slot updates on. A missing save icon is the facade's fatal error.
  explicit z8Persistence(const char* cardFolder);
  ~z8Persistence();

  peGamePersistence& Facade() { return *m_facade; }
  // Once a frame, as the race executor does.
  void Update();
  // "persistence state=S status=T queued=Q"
  std::string StatusLine() const;

 private:
  z8Persistence(const z8Persistence&) = delete;
  z8Persistence& operator=(const z8Persistence&) = delete;
  peGamePersistence* m_facade;
  bool m_startedModules;
};
