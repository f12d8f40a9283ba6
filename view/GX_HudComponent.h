#pragma once
// The heads-up display's component base, the text component base, the
// drawing functions the race components share (the slanted panel, the gear
// letter, the mapping to immediate mode) and their shared colours. Integer
// and time printing are the race timing's (PrintIntegerFast, TimeToString).
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "game/RE_Time.h"
#include "graphics/assets/QL_Color.h"

class gxHeadsUpDisplay;
class reCar;

// Screen-edge anchors of a component, per axis.
enum gxHudLocale : int {
  gxHudLocale_Bottom = 0,
  gxHudLocale_Top = 1,
  gxHudLocale_Left = 2,
  gxHudLocale_Right = 3,
  gxHudLocale_Centre = 4,
  gxHudLocale_None = 5,
};

class gxHeadsUpDisplayComponent {
 public:
  gxHeadsUpDisplayComponent();
  virtual ~gxHeadsUpDisplayComponent() {}
  virtual void Initialise() {}
  virtual void Update(float) {}
  virtual void Render() {}
  virtual bool RenderInReplay() const { return true; }
  virtual reCar* GetCar();

  void SetOffset(const mlVector2D& offset) { m_offset = offset; }
  mlVector2D TransformPosition(const mlVector2D& p) const { return p; }
  gxHeadsUpDisplay* GetOwner() const { return m_owner; }

  mlVector2D m_offset;
  mlVector2D m_position;
  gxHudLocale m_horizontalLocale;
  gxHudLocale m_verticalLocale;
  gxHeadsUpDisplay* m_owner;
};

// Clears the device's stage-0 texture so text draws untextured state-free.
class gxHeadsUpDisplayComponentBasicText : public gxHeadsUpDisplayComponent {
 public:
  void Render() override;
};

extern qlColor c_hudYellow;
constexpr uint32_t c_hudDarkPanelPacked = 0x80000B37u;
constexpr uint32_t c_hudLightPanelPacked = 0x40000B37u;
constexpr uint32_t c_redLedColorPacked = 0xFFE83D41u;

void RenderFeather(const mlVector2D& p, const mlVector2D& q, unsigned int colour, float slant, float slant2,
                   bool notched, bool asPrimitive);
void MapToImmediate(mlVector2D& v);
void GearIntToGearString(int gear, char* buffer, bool withPrefix);

// The render-state bracket of the textured components: states 24, 8 and 4
// forced to 0, 2, 2 and put back (4, 8, 24) only where they were changed.
class gxHudRenderStates {
 public:
  gxHudRenderStates();
  ~gxHudRenderStates();

 private:
  int m_old24, m_old8, m_old4;
  bool m_set24, m_set8, m_set4;
};

// A textured rectangle from (x, y) with the first vertex's colour.
void gxHudRenderRect(float x0, float y0, float x1, float y1, uint32_t colour);
uint32_t gxHudPack(const qlColor& c);
