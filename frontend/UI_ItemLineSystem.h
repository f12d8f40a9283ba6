#pragma once
// uiItemLineSystem: decorative animated screen lines of the front end. The
// line table is class-wide and no line is ever added in this game, so the
// item holds its three textures from load to unload and draws nothing.
#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "ui/ZD_Item.h"

class qlTexture;

class uiItemLineSystem : public zdItem {
 public:
  static const char* const Type;  // "UIItemLineSystem"
  static constexpr int c_maxLines = 10;

  const char* GetType() const override { return Type; }
  bool LoadResources() override;
  bool UnloadResources() override;
  void Update(float dt) override;
  void Render() override {}
  const char* ProcessInput(zdInput, zdPlayer) override { return nullptr; }
  void ExecTransition_MoveIn() override;
  void ExecTransition_Active() override {}
  void ExecTransition_Inactive() override {}
  void ExecTransition_MoveOut() override;

  static int m_CurrentNumLines;
  static mlVector2D m_StartPoint[c_maxLines];
  static mlVector2D m_EndPoint[c_maxLines];
  static int m_LineState[c_maxLines];
  static float m_TimeSinceMoveIn[c_maxLines];
  static qlScreenVertex m_Line_a[c_maxLines], m_Line_b[c_maxLines];
  static qlColor m_Color, m_StartColor, m_EndColor;
  static qlTexture* m_Head;
  static qlTexture* m_Tail;
  static qlTexture* m_Hotspot;
};

void AddFactoryMethod_uiItemLineSystem(zdFactory<zdItem>& factory);
