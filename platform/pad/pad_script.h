#pragma once
// Scripted controller: the state of one pad or wheel, frame by frame, from a
// small text format (documented in platform/pad/README.md). The script is
// parsed whole when it is loaded; a bad line is refused with its line number.
#include <string>
#include <vector>

#include "platform/pad/pad_host.h"

class PadScriptSource : public PadHostSource {
 public:
  // wheel: button and axis names are a wheel's. Returns null with a message
  // in *error when the text is not a valid script.
  static PadScriptSource* FromText(const char* text, bool wheel, std::string* error);
  static PadScriptSource* FromFile(const char* path, bool wheel, std::string* error);

  void Sample(uint32_t frame, PadHostState* out) override;
  const char* Describe() const override { return "script"; }

  struct Event {
    uint32_t frame;
    int op;
    uint32_t a;
    uint32_t b;
  };

 private:
  PadScriptSource() {}
  std::vector<Event> m_events;
  PadHostState m_state;
  size_t m_next = 0;
  uint32_t m_lastFrame = 0;
  bool m_sampled = false;
};
