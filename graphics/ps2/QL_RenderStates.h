#pragma once
// Render-state bookkeeping beside the PS2 device: the fog and alpha-fade
// record (only the fog colour and enable reach the GS, through FOGCOL), and
// the resource manager's table of counters per resource type, sampled once
// per device frame.
#include <cstdint>

class qlPS2Internal_FogState {
 public:
  qlPS2Internal_FogState();

  void SetFogStart(float v);
  void SetFogEnd(float v);
  void SetFogNearOpacity(float v);
  void SetFogFarOpacity(float v);
  void SetAlphaFadeStart(float v);
  void SetAlphaFadeEnd(float v);
  // Writes FOGCOL when the enable changes.
  void SetFogEnabled(bool on);
  // Writes FOGCOL when the colour changes (and fog is on).
  void SetFogColor(uint32_t colour);
  void CameraToScreenChanged();
  // FOGCOL from the stored colour, red and blue exchanged; nothing while fog is off.
  void ApplyFogColor() const;

  uint32_t fogColor;
  bool fogEnabled;
  float fogStart;
  float fogEnd;
  float fogNearOpacity;
  float fogFarOpacity;
  float alphaFadeStart;
  float alphaFadeEnd;
  bool alphaFadeEnabled;
  bool alphaFadeParametersChanged;
  bool alphaFadeEnableChanged;
  bool fogParametersChanged;
};

extern qlPS2Internal_FogState g_fogState;

enum qlResourceType : int { qlResourceType_Count = 29 };
enum qlResourceCounter : int { qlResourceCounter_Count = 7 };

struct qlResourceStatus {
  int32_t current;
  int32_t previous;  // the value of the last sampling period
  uint32_t reserved;
};

// Nothing in the renderer feeds the counters: callers add through the
// status pointer. A type or counter outside the table is a fatal error.
class qlResourceManager {
 public:
  static void Startup();
  static void Shutdown() {}
  static void ResetCounter(qlResourceType type, qlResourceCounter counter);
  static void ResetCounterForAllTypes(qlResourceCounter counter);
  static qlResourceStatus* GetResourceStatus(qlResourceType type, qlResourceCounter counter);
  static const char* GetResourceName(qlResourceType type);
  static const char* GetCounterName(qlResourceCounter counter);
  // Every type: previous = current, current = 0.
  static void BeginSamplingPeriod(qlResourceCounter counter);
};
