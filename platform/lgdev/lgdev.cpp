#include "platform/lgdev/lgdev.h"

#include <cstring>
#include <vector>

#include "platform/pad/pad_host.h"

namespace {

enum AsyncKind { ASYNC_NONE, ASYNC_READ, ASYNC_HINT, ASYNC_CHANGE, ASYNC_START, ASYNC_STOP };

struct Effect {
  int id;
  lgDevForceEffect effect;
  bool running;
};

struct Socket {
  bool plugged = false;
  PadHostKind kind = PAD_HOST_NONE;
  uint32_t plugCount = 0;
  PadHostState state;
  bool open = false;
  int nextId = 1;
  std::vector<Effect> effects;
};

struct Async {
  AsyncKind kind = ASYNC_NONE;
  int handle = 0;
  int id = 0;
  int pollsLeft = 0;
  lgDevForceEffect effect = {};
  lgDevPosition* position = nullptr;
  int* hint = nullptr;
  PadHostState state;
};

struct LgLibrary {
  bool initialised = false;
  Socket sockets[PAD_HOST_WHEEL_SOCKETS];
  int listed[PAD_HOST_WHEEL_SOCKETS] = {-1, -1};  // socket of each index of the last enumeration
  PadHostKind listedKind[PAD_HOST_WHEEL_SOCKETS] = {PAD_HOST_NONE, PAD_HOST_NONE};
  bool changed = false;
  bool replugged[PAD_HOST_WHEEL_SOCKETS] = {};  // since the last enumeration
  Async pending;
  int asyncPolls = 0;
  std::vector<lgHostForceRecord> log;
};

LgLibrary& LgLib() {
  static LgLibrary s_lib;
  return s_lib;
}

bool IsWheel(PadHostKind k) { return k == PAD_HOST_WHEEL_A || k == PAD_HOST_WHEEL_B; }

void Log(lgHostForceOp op, bool async, int handle, int id, int result, int property = 0,
         int value = 0, const lgDevForceEffect* effect = nullptr) {
  lgHostForceRecord r;
  std::memset(&r, 0, sizeof r);
  r.op = op;
  r.async = async;
  r.handle = handle;
  r.id = id;
  r.result = result;
  r.property = property;
  r.value = value;
  if (effect) r.effect = *effect;
  LgLib().log.push_back(r);
}

PadHostForce ToHost(const lgDevForceEffect& e) {
  return PadHostForce{e.type, e.duration, e.magnitude, e.direction, e.params[0]};
}

void StopEverything(int socket) {
  Socket& s = LgLib().sockets[socket];
  for (Effect& e : s.effects) e.running = false;
  padHostStopWheelOutputs(socket);
}

// Follows the sockets to the current input frame. A device that goes away
// loses its handle and its effects stop.
void Sample() {
  padHostRenewOutputs();
  for (int i = 0; i < PAD_HOST_WHEEL_SOCKETS; ++i) {
    Socket& s = LgLib().sockets[i];
    PadHostState st;
    if (PadHostSource* src = padHostWheelSource(i)) src->Sample(padHostFrame(), &st);
    const bool plugged = st.plugged && IsWheel(st.kind);
    if (plugged != s.plugged || (plugged && (st.kind != s.kind || st.plugCount != s.plugCount))) {
      if (s.open) StopEverything(i);
      s.open = false;
      s.effects.clear();
      s.plugged = plugged;
      s.kind = plugged ? st.kind : PAD_HOST_NONE;
      s.plugCount = st.plugCount;
      if (plugged) LgLib().replugged[i] = true;
    }
    s.state = st;
  }
  // Compare with what the last enumeration listed.
  int n = 0;
  for (int i = 0; i < PAD_HOST_WHEEL_SOCKETS; ++i) {
    const Socket& s = LgLib().sockets[i];
    if (!s.plugged) continue;
    if (LgLib().listed[n] != i || LgLib().listedKind[n] != s.kind || LgLib().replugged[i]) LgLib().changed = true;
    ++n;
  }
  if (n < PAD_HOST_WHEEL_SOCKETS && LgLib().listed[n] != -1) LgLib().changed = true;
}

Socket* Device(int handle) {
  const int i = handle - 1;
  if (i < 0 || i >= PAD_HOST_WHEEL_SOCKETS) return nullptr;
  Socket* s = &LgLib().sockets[i];
  return s->open && s->plugged ? s : nullptr;
}

Effect* FindEffect(Socket* s, int id) {
  for (Effect& e : s->effects)
    if (e.id == id) return &e;
  return nullptr;
}

int DoStart(int handle, int id, bool async) {
  Socket* s = Device(handle);
  Effect* e = s ? FindEffect(s, id) : nullptr;
  const int result = !s ? LGDEV_ERR_BAD_HANDLE : !e ? LGDEV_ERR_BAD_EFFECT : LGDEV_OK;
  if (e) {
    e->running = true;
    padHostStartForce(handle - 1, id, ToHost(e->effect));
  }
  Log(LGHOST_START, async, handle, id, result);
  return result;
}

int DoStop(int handle, int id, bool async) {
  Socket* s = Device(handle);
  Effect* e = s ? FindEffect(s, id) : nullptr;
  const int result = !s ? LGDEV_ERR_BAD_HANDLE : !e ? LGDEV_ERR_BAD_EFFECT : LGDEV_OK;
  if (e) {
    e->running = false;
    padHostStopForce(handle - 1, id);
  }
  Log(LGHOST_STOP, async, handle, id, result);
  return result;
}

int DoChange(int handle, int id, const lgDevForceEffect& effect, bool async) {
  Socket* s = Device(handle);
  Effect* e = s ? FindEffect(s, id) : nullptr;
  int result = !s ? LGDEV_ERR_BAD_HANDLE : !e ? LGDEV_ERR_BAD_EFFECT : LGDEV_OK;
  if (e && effect.type != 0 && effect.type != 3 && effect.type != 7) result = LGDEV_ERR_BAD_EFFECT;
  if (result == LGDEV_OK) {
    e->effect = effect;
    if (e->running) padHostStartForce(handle - 1, id, ToHost(effect));
  }
  Log(LGHOST_CHANGE, async, handle, id, result, 0, 0, &effect);
  return result;
}

void LgComplete() {
  Async a = LgLib().pending;
  LgLib().pending = Async();
  switch (a.kind) {
    case ASYNC_READ: {
      lgDevPosition p;
      std::memset(&p, 0, sizeof p);
      p.wheel = a.state.axes[WHEEL_AXIS_WHEEL];
      p.yAxis = a.state.axes[WHEEL_AXIS_Y];
      p.accelerator = a.state.axes[WHEEL_AXIS_ACCEL];
      p.brake = a.state.axes[WHEEL_AXIS_BRAKE];
      p.hat = a.state.hat;
      p.buttons = a.state.buttons;
      std::memcpy(a.position, &p, sizeof p);
      break;
    }
    case ASYNC_HINT:
      if (LgLib().changed) *a.hint = 1;
      break;
    case ASYNC_CHANGE: DoChange(a.handle, a.id, a.effect, true); break;
    case ASYNC_START: DoStart(a.handle, a.id, true); break;
    case ASYNC_STOP: DoStop(a.handle, a.id, true); break;
    case ASYNC_NONE: break;
  }
}

// Every call polls the library: the outstanding request completes once its
// polls have run out.
void LgPoll() {
  Sample();
  Async& a = LgLib().pending;
  if (a.kind == ASYNC_NONE) return;
  if (a.pollsLeft > 0)
    --a.pollsLeft;
  else
    LgComplete();
}

void Wait() {
  if (LgLib().pending.kind != ASYNC_NONE) LgComplete();
}

int BeginAsync(const Async& a) {
  if (LgLib().pending.kind != ASYNC_NONE) return LGDEV_ERR_BUSY;
  LgLib().pending = a;
  LgLib().pending.pollsLeft = LgLib().asyncPolls;
  return LGDEV_OK;
}

}  // namespace

int lgDevInit() {
  if (!padHostWheelServiceEnabled()) return LGDEV_ERR_NO_SERVICE;
  LgLib().initialised = true;
  Sample();
  return LGDEV_OK;
}

int lgDevEnumerate(int index, lgDevDeviceDesc* desc) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  if (index == 0) {  // a new pass over the device list
    int n = 0;
    for (int i = 0; i < PAD_HOST_WHEEL_SOCKETS; ++i) {
      LgLib().listed[i] = -1;
      LgLib().listedKind[i] = PAD_HOST_NONE;
    }
    for (int i = 0; i < PAD_HOST_WHEEL_SOCKETS; ++i) {
      if (!LgLib().sockets[i].plugged) continue;
      LgLib().listed[n] = i;
      LgLib().listedKind[n] = LgLib().sockets[i].kind;
      ++n;
    }
    LgLib().changed = false;
    for (bool& r : LgLib().replugged) r = false;
  }
  if (index < 0 || index >= PAD_HOST_WHEEL_SOCKETS || LgLib().listed[index] < 0 || !desc)
    return LGDEV_ERR_NO_DEVICE;
  const int socket = LgLib().listed[index];
  std::memset(desc, 0, sizeof *desc);
  desc->deviceType = LgLib().listedKind[index] == PAD_HOST_WHEEL_A ? 17 : 18;
  desc->usbPort = socket == 0 ? 2 : 1;
  return index;
}

int lgDevOpen(int index, int* handle) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  Wait();
  if (!handle || index < 0 || index >= PAD_HOST_WHEEL_SOCKETS || LgLib().listed[index] < 0)
    return LGDEV_ERR_NO_DEVICE;
  Socket& s = LgLib().sockets[LgLib().listed[index]];
  if (!s.plugged) return LGDEV_ERR_NO_DEVICE;
  s.open = true;
  *handle = LgLib().listed[index] + 1;
  return LGDEV_OK;
}

int lgDevClose(int handle) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  Wait();
  Socket* s = Device(handle);
  if (!s) return LGDEV_ERR_BAD_HANDLE;
  StopEverything(handle - 1);
  s->effects.clear();
  s->open = false;
  return LGDEV_OK;
}

int lgDevEnumHint(int* hint) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  Wait();
  if (hint && LgLib().changed) *hint = 1;
  return LGDEV_OK;
}

int lgDevAEnumHint(int* hint) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  if (!hint) return LGDEV_ERR_NO_DEVICE;
  Async a;
  a.kind = ASYNC_HINT;
  a.hint = hint;
  return BeginAsync(a);
}

int lgDevASync(int mode) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  if (mode == 0) {
    Sample();
    Wait();
    return 0;
  }
  LgPoll();
  return LgLib().pending.kind != ASYNC_NONE ? 1 : 0;
}

int lgDevARead(int handle, int, lgDevPosition* position) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  Socket* s = Device(handle);
  if (!s) return LGDEV_ERR_BAD_HANDLE;
  if (!position) return LGDEV_ERR_NO_DEVICE;
  Async a;
  a.kind = ASYNC_READ;
  a.handle = handle;
  a.position = position;
  a.state = s->state;
  return BeginAsync(a);
}

int lgDevSetDeviceProperty(int handle, int property, int value) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  Wait();
  Socket* s = Device(handle);
  const int result = s ? LGDEV_OK : LGDEV_ERR_BAD_HANDLE;
  if (s && property == LGDEV_PROPERTY_AUTOCENTER)
    if (PadHostSource* src = padHostWheelSource(handle - 1)) src->SetAutoCentre(value != 0);
  Log(LGHOST_PROPERTY, false, handle, 0, result, property, value);
  return result;
}

int lgDevSetForceEffect(int handle, int* id, const lgDevForceEffect* effect) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  Wait();
  Socket* s = Device(handle);
  int result = !s ? LGDEV_ERR_BAD_HANDLE : (!effect || !id) ? LGDEV_ERR_BAD_EFFECT : LGDEV_OK;
  if (result == LGDEV_OK && effect->type != 0 && effect->type != 3 && effect->type != 7)
    result = LGDEV_ERR_BAD_EFFECT;
  int newId = 0;
  if (result == LGDEV_OK) {
    newId = s->nextId++;
    s->effects.push_back(Effect{newId, *effect, false});
    *id = newId;
  }
  Log(LGHOST_SET, false, handle, newId, result, 0, 0, effect);
  return result;
}

int lgDevASetForceEffect(int handle, int id, const lgDevForceEffect* effect) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  if (!Device(handle)) return LGDEV_ERR_BAD_HANDLE;
  if (!effect) return LGDEV_ERR_BAD_EFFECT;
  Async a;
  a.kind = ASYNC_CHANGE;
  a.handle = handle;
  a.id = id;
  a.effect = *effect;
  return BeginAsync(a);
}

int lgDevStartForceEffect(int handle, int id) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  Wait();
  return DoStart(handle, id, false);
}

int lgDevAStartForceEffect(int handle, int id) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  if (!Device(handle)) return LGDEV_ERR_BAD_HANDLE;
  Async a;
  a.kind = ASYNC_START;
  a.handle = handle;
  a.id = id;
  return BeginAsync(a);
}

int lgDevStopForceEffect(int handle, int id) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  Wait();
  return DoStop(handle, id, false);
}

int lgDevAStopForceEffect(int handle, int id) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  if (!Device(handle)) return LGDEV_ERR_BAD_HANDLE;
  Async a;
  a.kind = ASYNC_STOP;
  a.handle = handle;
  a.id = id;
  return BeginAsync(a);
}

int lgDevDestroyForceEffect(int handle, int id) {
  if (!LgLib().initialised) return LGDEV_ERR_NOT_INITIALISED;
  LgPoll();
  Wait();
  Socket* s = Device(handle);
  int result = s ? LGDEV_OK : LGDEV_ERR_BAD_HANDLE;
  if (s) {
    result = LGDEV_ERR_BAD_EFFECT;
    for (size_t i = 0; i < s->effects.size(); ++i) {
      if (s->effects[i].id != id) continue;
      if (s->effects[i].running) padHostStopForce(handle - 1, id);
      s->effects.erase(s->effects.begin() + static_cast<long>(i));
      result = LGDEV_OK;
      break;
    }
  }
  Log(LGHOST_DESTROY, false, handle, id, result);
  return result;
}

int lgHostForceLogCount() { return static_cast<int>(LgLib().log.size()); }
const lgHostForceRecord* lgHostForceLogRecord(int index) {
  return index >= 0 && index < lgHostForceLogCount() ? &LgLib().log[index] : nullptr;
}
void lgHostClearForceLog() { LgLib().log.clear(); }
void lgHostSetAsyncPolls(int polls) { LgLib().asyncPolls = polls < 0 ? 0 : polls; }
bool lgHostEffectRunning(int handle, int id) {
  Socket* s = Device(handle);
  Effect* e = s ? FindEffect(s, id) : nullptr;
  return e && e->running;
}
void lgHostResetLibrary() { LgLib() = LgLibrary(); }
