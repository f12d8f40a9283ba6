#include "platform/pad/pad_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

enum Op { OP_PLUG, OP_UNPLUG, OP_PRESS, OP_RELEASE, OP_RELEASE_ALL, OP_AXIS, OP_PRESSURE, OP_HAT, OP_GUN };

struct Name {
  const char* name;
  uint32_t value;
};

const Name kKinds[] = {
    {"digital", PAD_HOST_DIGITAL},     {"dualshock", PAD_HOST_DUALSHOCK},
    {"dualshock2", PAD_HOST_DUALSHOCK2}, {"joystick", PAD_HOST_JOYSTICK},
    {"negcon", PAD_HOST_NEGCON},       {"gun-namco", PAD_HOST_GUN_NAMCO},
    {"gun-konami", PAD_HOST_GUN_KONAMI}, {"wheel-a", PAD_HOST_WHEEL_A},
    {"wheel-b", PAD_HOST_WHEEL_B},
};

const Name kPadButtons[] = {
    {"Select", PAD_SELECT}, {"L3", PAD_L3},         {"R3", PAD_R3},         {"Start", PAD_START},
    {"Up", PAD_UP},         {"Right", PAD_RIGHT},   {"Down", PAD_DOWN},     {"Left", PAD_LEFT},
    {"L2", PAD_L2},         {"R2", PAD_R2},         {"L1", PAD_L1},         {"R1", PAD_R1},
    {"Triangle", PAD_TRIANGLE}, {"Circle", PAD_CIRCLE}, {"Cross", PAD_CROSS}, {"Square", PAD_SQUARE},
    {"Trigger", PAD_CIRCLE}, {"B", PAD_CROSS},  // gun buttons share those bits
};

const Name kWheelButtons[] = {
    {"LeftPaddle", 1u << 0}, {"RightPaddle", 1u << 1}, {"X", 1u << 2},      {"Y", 1u << 3},
    {"A", 1u << 4},          {"B", 1u << 5},           {"Cross", 1u << 16}, {"Square", 1u << 17},
    {"Circle", 1u << 18},    {"Triangle", 1u << 19},   {"Start", 1u << 20}, {"Select", 1u << 21},
    {"L1", 1u << 22},        {"R1", 1u << 23},         {"L2", 1u << 24},    {"R2", 1u << 25},
};

const Name kPadAxes[] = {{"rx", PAD_AXIS_RX}, {"ry", PAD_AXIS_RY}, {"lx", PAD_AXIS_LX},
                         {"ly", PAD_AXIS_LY}, {"twist", 0},        {"i", 1},
                         {"ii", 2},           {"l", 3}};
const Name kWheelAxes[] = {{"wheel", WHEEL_AXIS_WHEEL}, {"yaxis", WHEEL_AXIS_Y},
                           {"accel", WHEEL_AXIS_ACCEL}, {"brake", WHEEL_AXIS_BRAKE}};

// Pressure slot of each pressure-sensitive pad button.
const struct { uint32_t button; int slot; } kPressureOf[] = {
    {PAD_RIGHT, PAD_PRESS_RIGHT}, {PAD_LEFT, PAD_PRESS_LEFT},     {PAD_UP, PAD_PRESS_UP},
    {PAD_DOWN, PAD_PRESS_DOWN},   {PAD_TRIANGLE, PAD_PRESS_TRIANGLE}, {PAD_CIRCLE, PAD_PRESS_CIRCLE},
    {PAD_CROSS, PAD_PRESS_CROSS}, {PAD_SQUARE, PAD_PRESS_SQUARE}, {PAD_L1, PAD_PRESS_L1},
    {PAD_R1, PAD_PRESS_R1},       {PAD_L2, PAD_PRESS_L2},         {PAD_R2, PAD_PRESS_R2},
};

template <size_t N>
bool Lookup(const Name (&table)[N], const char* word, uint32_t* out) {
  for (const Name& n : table) {
    if (!strcasecmp(n.name, word)) {
      *out = n.value;
      return true;
    }
  }
  return false;
}

bool ParseNumber(const char* word, uint32_t max, uint32_t* out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(word, &end, 0);
  if (!*word || *end || v > max) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

void ApplyPressure(PadHostState* s, uint32_t buttons, uint8_t value) {
  for (const auto& p : kPressureOf)
    if (buttons & p.button) s->pressure[p.slot] = value;
}

}  // namespace

PadScriptSource* PadScriptSource::FromText(const char* text, bool wheel, std::string* error) {
  PadScriptSource* src = new PadScriptSource();
  uint32_t frame = 0;
  int lineNo = 0;
  const char* p = text ? text : "";
  char msg[256];
  while (*p) {
    const char* eol = std::strchr(p, '\n');
    const size_t len = eol ? size_t(eol - p) : std::strlen(p);
    std::string line(p, len);
    p += len + (eol ? 1 : 0);
    ++lineNo;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::vector<std::string> words;
    for (char* tok = std::strtok(&line[0], " \t\r"); tok; tok = std::strtok(nullptr, " \t\r"))
      words.push_back(tok);
    if (line.empty() || words.empty()) continue;
    const char* cmd = words[0].c_str();
    const size_t n = words.size();
    bool ok = true;
    Event e{frame, 0, 0, 0};
    if (!strcasecmp(cmd, "frame")) {
      uint32_t f;
      ok = n == 2 && ParseNumber(words[1].c_str(), 0xFFFFFFFFu, &f) && f >= frame;
      if (ok) {
        frame = f;
        continue;
      }
    } else if (!strcasecmp(cmd, "plug")) {
      uint32_t kind = 0;
      ok = (n == 2 || (n == 3 && !strcasecmp(words[2].c_str(), "digital"))) &&
           Lookup(kKinds, words[1].c_str(), &kind) &&
           wheel == (kind == PAD_HOST_WHEEL_A || kind == PAD_HOST_WHEEL_B);
      e.op = OP_PLUG;
      e.a = kind;
      e.b = n == 3;
    } else if (!strcasecmp(cmd, "unplug")) {
      ok = n == 1;
      e.op = OP_UNPLUG;
    } else if (!strcasecmp(cmd, "press") || !strcasecmp(cmd, "release")) {
      const bool press = !strcasecmp(cmd, "press");
      e.op = press ? OP_PRESS : OP_RELEASE;
      ok = n >= 2;
      if (!press && n == 2 && !strcasecmp(words[1].c_str(), "all")) {
        e.op = OP_RELEASE_ALL;
      } else {
        for (size_t i = 1; ok && i < n; ++i) {
          uint32_t bit = 0;
          ok = wheel ? Lookup(kWheelButtons, words[i].c_str(), &bit)
                     : Lookup(kPadButtons, words[i].c_str(), &bit);
          e.a |= bit;
        }
      }
    } else if (!strcasecmp(cmd, "axis")) {
      e.op = OP_AXIS;
      ok = n == 3 &&
           (wheel ? Lookup(kWheelAxes, words[1].c_str(), &e.a) : Lookup(kPadAxes, words[1].c_str(), &e.a)) &&
           ParseNumber(words[2].c_str(), 255, &e.b);
    } else if (!strcasecmp(cmd, "pressure") && !wheel) {
      e.op = OP_PRESSURE;
      ok = n == 3 && Lookup(kPadButtons, words[1].c_str(), &e.a) && ParseNumber(words[2].c_str(), 255, &e.b);
      if (ok) {
        ok = false;
        for (const auto& pr : kPressureOf) ok = ok || pr.button == e.a;
      }
    } else if (!strcasecmp(cmd, "hat") && wheel) {
      e.op = OP_HAT;
      ok = n == 2 && (!strcasecmp(words[1].c_str(), "none") ? (e.a = 255, true)
                                                            : ParseNumber(words[1].c_str(), 7, &e.a));
    } else if (!strcasecmp(cmd, "gun") && !wheel) {
      e.op = OP_GUN;
      ok = n == 3 && ParseNumber(words[1].c_str(), 0xFFFF, &e.a) && ParseNumber(words[2].c_str(), 0xFFFF, &e.b);
    } else {
      ok = false;
    }
    if (!ok) {
      std::snprintf(msg, sizeof msg, "line %d: cannot read this %s script command: %s", lineNo,
                    wheel ? "wheel" : "pad", cmd);
      if (error) *error = msg;
      delete src;
      return nullptr;
    }
    src->m_events.push_back(e);
  }
  return src;
}

PadScriptSource* PadScriptSource::FromFile(const char* path, bool wheel, std::string* error) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    if (error) *error = std::string("cannot open script ") + path;
    return nullptr;
  }
  std::string text;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  std::fclose(f);
  return FromText(text.c_str(), wheel, error);
}

void PadScriptSource::Sample(uint32_t frame, PadHostState* out) {
  if (m_sampled && frame < m_lastFrame) {  // the frame counter was reset: replay
    m_state = PadHostState();
    m_next = 0;
  }
  m_sampled = true;
  m_lastFrame = frame;
  while (m_next < m_events.size() && m_events[m_next].frame <= frame) {
    const Event& e = m_events[m_next++];
    switch (e.op) {
      case OP_PLUG: {
        const uint32_t plugs = m_state.plugCount + 1;
        m_state = PadHostState();
        m_state.plugCount = plugs;
        m_state.plugged = true;
        m_state.kind = static_cast<PadHostKind>(e.a);
        m_state.digitalMode = e.b != 0 || e.a == PAD_HOST_DIGITAL;
        break;
      }
      case OP_UNPLUG: {
        const uint32_t plugs = m_state.plugCount;
        m_state = PadHostState();
        m_state.plugCount = plugs;
        break;
      }
      case OP_PRESS:
        m_state.buttons |= e.a;
        if (m_state.kind != PAD_HOST_WHEEL_A && m_state.kind != PAD_HOST_WHEEL_B) ApplyPressure(&m_state, e.a, 255);
        break;
      case OP_RELEASE:
        m_state.buttons &= ~e.a;
        if (m_state.kind != PAD_HOST_WHEEL_A && m_state.kind != PAD_HOST_WHEEL_B) ApplyPressure(&m_state, e.a, 0);
        break;
      case OP_RELEASE_ALL:
        m_state.buttons = 0;
        std::memset(m_state.pressure, 0, sizeof m_state.pressure);
        break;
      case OP_AXIS: m_state.axes[e.a] = static_cast<uint8_t>(e.b); break;
      case OP_PRESSURE: ApplyPressure(&m_state, e.a, static_cast<uint8_t>(e.b)); break;
      case OP_HAT: m_state.hat = static_cast<uint8_t>(e.a); break;
      case OP_GUN:
        m_state.gunX = static_cast<uint16_t>(e.a);
        m_state.gunY = static_cast<uint16_t>(e.b);
        break;
    }
  }
  *out = m_state;
}

void PadScriptSource::SetMotors(uint8_t, uint8_t) {}
