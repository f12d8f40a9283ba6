/*
 * Keeps a list of the console services called while a recording is on, and still runs each real
 * service. A call lands in a __wrap_ function, which hands a text to Note and then runs the
 * matching __real_ function through Real. The two share a nesting depth: Real raises it for as
 * long as the service runs, so Note drops the calls made from inside. Starting a recording empties
 * the list; stopping it hands the list to the caller.
 */
#include "platform_calls.h"

#include <cstdint>

#include "platform/dma/dma.h"
#include "platform/graph/libgraph.h"

namespace {

bool s_recording = false;
int s_depth = 0;  // calls the services make of each other are not the device's
std::vector<std::string> s_calls;

void Note(const std::string& call) {
  if (!s_recording || s_depth > 0) return;
  // Only the last entry is compared, so A, A, B, A is stored as A, B, A. Calls whose noted
  // arguments differ have different texts and stay apart.
  if (s_calls.empty() || s_calls.back() != call) s_calls.push_back(call);
}

// Runs the real service with the calls it makes itself left out.
template <typename F>
auto Real(F f) -> decltype(f()) {
  // The destructor lowers the depth after f has returned, so one body serves services with and
  // without a result.
  struct Nested {
    Nested() { ++s_depth; }
    ~Nested() { --s_depth; }
  } nested;
  return f();
}

}  // namespace

void pfCallsStartRecording() {
  s_calls.clear();
  s_recording = true;
}

std::vector<std::string> pfCallsStopRecording() {
  s_recording = false;
  std::vector<std::string> calls;
  // The swap also leaves s_calls empty.
  calls.swap(s_calls);
  return calls;
}

// The wrapped services, by their linker names.
extern "C" {
// Under extern "C" the prefix stands directly before the C++ mangled name, which is the form the
// linker's wrapping looks for. A changed parameter type changes the mangled name, and both
// declarations must follow.
void __real__Z15sceDevVif0Resetv();
void __real__Z15sceDevVif1Resetv();
void __real__Z14sceDevVu0Resetv();
void __real__Z14sceDevVu1Resetv();
void __real__Z14sceGsResetPathv();
int __real__Z11sceDmaReseti(int mode);
sceDmaChan* __real__Z13sceDmaGetChani(int id);
int __real__Z15sceGsResetGraphiiii(int mode, int interlace, int output, int field);
sceGsGParam* __real__Z14sceGsGetGParamv();
int __real__Z10sceGsSyncVi(int mode);
int __real__Z18sceGsExecLoadImageP14sceGsLoadImagePKv(sceGsLoadImage* lp, const void* source);
int __real__Z14AddIntcHandleriPFiiEi(int cause, int (*handler)(int), int next);
int __real__Z17RemoveIntcHandlerii(int cause, int id);

void __wrap__Z15sceDevVif0Resetv() {
  Note("sceDevVif0Reset");
  Real([&] { __real__Z15sceDevVif0Resetv(); });
}
void __wrap__Z15sceDevVif1Resetv() {
  Note("sceDevVif1Reset");
  Real([&] { __real__Z15sceDevVif1Resetv(); });
}
void __wrap__Z14sceDevVu0Resetv() {
  Note("sceDevVu0Reset");
  Real([&] { __real__Z14sceDevVu0Resetv(); });
}
void __wrap__Z14sceDevVu1Resetv() {
  Note("sceDevVu1Reset");
  Real([&] { __real__Z14sceDevVu1Resetv(); });
}
void __wrap__Z14sceGsResetPathv() {
  Note("sceGsResetPath");
  Real([&] { __real__Z14sceGsResetPathv(); });
}
int __wrap__Z11sceDmaReseti(int mode) {
  Note("sceDmaReset " + std::to_string(mode));
  return Real([&] { return __real__Z11sceDmaReseti(mode); });
}
sceDmaChan* __wrap__Z13sceDmaGetChani(int id) {
  Note("sceDmaGetChan " + std::to_string(id));
  return Real([&] { return __real__Z13sceDmaGetChani(id); });
}
int __wrap__Z15sceGsResetGraphiiii(int mode, int interlace, int output, int field) {
  Note("sceGsResetGraph " + std::to_string(mode) + " " + std::to_string(interlace) + " " + std::to_string(output) +
       " " + std::to_string(field));
  return Real([&] { return __real__Z15sceGsResetGraphiiii(mode, interlace, output, field); });
}
sceGsGParam* __wrap__Z14sceGsGetGParamv() {
  Note("sceGsGetGParam");
  return Real([&] { return __real__Z14sceGsGetGParamv(); });
}
int __wrap__Z10sceGsSyncVi(int mode) {
  // The mode is left out of the text, so syncs in a row fold into one entry whatever their modes.
  Note("sceGsSyncV");
  return Real([&] { return __real__Z10sceGsSyncVi(mode); });
}
int __wrap__Z18sceGsExecLoadImageP14sceGsLoadImagePKv(sceGsLoadImage* lp, const void* source) {
  Note("sceGsExecLoadImage");
  return Real([&] { return __real__Z18sceGsExecLoadImageP14sceGsLoadImagePKv(lp, source); });
}
int __wrap__Z14AddIntcHandleriPFiiEi(int cause, int (*handler)(int), int next) {
  Note("AddIntcHandler " + std::to_string(cause));
  return Real([&] { return __real__Z14AddIntcHandleriPFiiEi(cause, handler, next); });
}
int __wrap__Z17RemoveIntcHandlerii(int cause, int id) {
  Note("RemoveIntcHandler " + std::to_string(cause));
  return Real([&] { return __real__Z17RemoveIntcHandlerii(cause, id); });
}
}
