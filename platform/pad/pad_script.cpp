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

// Decimal digits, or hexadecimal after "0x": never octal, so "010" is ten.
bool ParseScriptNumber(const std::string& word, uint32_t max, uint32_t* out) {
  size_t i = 0;
  uint32_t base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i == word.size()) return false;
  uint64_t v = 0;
  for (; i < word.size(); ++i) {
    const char c = word[i];
    uint32_t d;
    if (c >= '0' && c <= '9')
      d = uint32_t(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = uint32_t(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = uint32_t(c - 'A' + 10);
    else
      return false;
    v = v * base + d;
    if (v > max) return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

void ApplyPressure(PadHostState* s, uint32_t buttons, uint8_t value) {
  for (uint32_t bit = 1; bit <= PAD_SQUARE; bit <<= 1) {
    const int slot = (buttons & bit) ? padHostPressureSlot(bit) : -1;
    if (slot >= 0) s->pressure[slot] = value;
  }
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
    // A refusal names the word it could not take and why.
    std::string bad;
    const char* why = nullptr;
    auto fail = [&](const std::string& word, const char* reason) {
      if (!why) {
        bad = word;
        why = reason;
      }
      return false;
    };
    auto count = [&](size_t expected, const char* usage) {
      return n == expected ||
             fail(n > expected ? words[expected] : words[0], n > expected ? "is one word too many" : usage);
    };
    auto number = [&](size_t at, uint32_t max, const char* range, uint32_t* out) {
      return ParseScriptNumber(words[at], max, out) || fail(words[at], range);
    };
    Event e{frame, 0, 0, 0};
    if (!strcasecmp(cmd, "frame")) {
      uint32_t f = 0;
      if (count(2, "takes one frame number") &&
          number(1, 0xFFFFFFFFu, "is not a frame number (decimal, or hexadecimal after 0x)", &f) &&
          (f >= frame || fail(words[1], "goes back: frames must not go down"))) {
        frame = f;
        continue;
      }
    } else if (!strcasecmp(cmd, "plug")) {
      uint32_t kind = 0;
      if ((n > 3 ? fail(words[3], "is one word too many")
                 : n == 3 || count(2, "takes a kind and an optional \"digital\"")) &&
          (n == 2 || !strcasecmp(words[2].c_str(), "digital") ||
           fail(words[2], "is not \"digital\"")) &&
          (Lookup(kKinds, words[1].c_str(), &kind) || fail(words[1], "is not a controller kind")) &&
          (wheel == (kind == PAD_HOST_WHEEL_A || kind == PAD_HOST_WHEEL_B) ||
           fail(words[1], wheel ? "is not a wheel" : "is a wheel, not a pad"))) {
        e.op = OP_PLUG;
        e.a = kind;
        e.b = n == 3;
      }
    } else if (!strcasecmp(cmd, "unplug")) {
      count(1, "takes nothing");
      e.op = OP_UNPLUG;
    } else if (!strcasecmp(cmd, "press") || !strcasecmp(cmd, "release")) {
      const bool press = !strcasecmp(cmd, "press");
      e.op = press ? OP_PRESS : OP_RELEASE;
      if (n < 2) {
        fail(words[0], "names no button");
      } else if (!press && n == 2 && !strcasecmp(words[1].c_str(), "all")) {
        e.op = OP_RELEASE_ALL;
      } else {
        for (size_t i = 1; i < n; ++i) {
          uint32_t bit = 0;
          if (!(wheel ? Lookup(kWheelButtons, words[i].c_str(), &bit)
                      : Lookup(kPadButtons, words[i].c_str(), &bit))) {
            fail(words[i], wheel ? "is not a wheel button" : "is not a pad button");
            break;
          }
          e.a |= bit;
        }
      }
    } else if (!strcasecmp(cmd, "axis")) {
      e.op = OP_AXIS;
      count(3, "takes an axis and a value") &&
          ((wheel ? Lookup(kWheelAxes, words[1].c_str(), &e.a) : Lookup(kPadAxes, words[1].c_str(), &e.a)) ||
           fail(words[1], "is not an axis")) &&
          number(2, 255, "is not a value from 0 to 255", &e.b);
    } else if (!strcasecmp(cmd, "pressure") && !wheel) {
      e.op = OP_PRESSURE;
      if (count(3, "takes a button and a value") &&
          (Lookup(kPadButtons, words[1].c_str(), &e.a) || fail(words[1], "is not a pad button")) &&
          number(2, 255, "is not a value from 0 to 255", &e.b)) {
        if (padHostPressureSlot(e.a) < 0) fail(words[1], "has no pressure");
      }
    } else if (!strcasecmp(cmd, "hat") && wheel) {
      e.op = OP_HAT;
      if (count(2, "takes a direction 0-7 or none")) {
        if (!strcasecmp(words[1].c_str(), "none"))
          e.a = 255;
        else
          number(1, 7, "is not a direction from 0 to 7 or none", &e.a);
      }
    } else if (!strcasecmp(cmd, "gun") && !wheel) {
      e.op = OP_GUN;
      count(3, "takes a position X Y") &&
          number(1, 0xFFFF, "is not a position from 0 to 65535", &e.a) &&
          number(2, 0xFFFF, "is not a position from 0 to 65535", &e.b);
    } else {
      fail(words[0], wheel ? "is not a wheel script command" : "is not a pad script command");
    }
    if (why) {
      if (bad == words[0])
        std::snprintf(msg, sizeof msg, "line %d: \"%s\" %s", lineNo, cmd, why);
      else
        std::snprintf(msg, sizeof msg, "line %d: %s: \"%s\" %s", lineNo, cmd, bad.c_str(), why);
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

