/*
 * Looks up fixed screen columns and rows, choosing between two row tables by the display height at
 * each call.
 */
#include "ui/UI_Layouts.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_RenderDevice.h"

const float uiLayouts::m_X_Positions[c_xCount] = {0, 437, 537, 640};
const float uiLayouts::m_PS2_512_Y_Positions[c_yCount] = {460, 388, 122, 77, 207, 0, 512, 356, 117, 356, 77, 269};
const float uiLayouts::m_PS2_448_Y_Positions[c_yCount] = {408, 336, 122, 57, 207, 0, 448, 336, 97, 336, 57, 233};

float uiLayouts::GetXPoint(int column) {
  if (column < 0 || column >= c_xCount) zorFATAL("uiLayouts::GetXPoint - no column %d\n", column);
  return m_X_Positions[column];
}

float uiLayouts::GetYPoint(int row) {
  if (row < 0 || row >= c_yCount) zorFATAL("uiLayouts::GetYPoint - no row %d\n", row);
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  // Without a device the height is 0, which selects the 448-line rows: row 1 is then 336, against
  // 388 at 480 or 512 lines.
  const int height = device ? device->GetDisplayModeInfo(-1).height : 0;
  return height == 512 || height == 480 ? m_PS2_512_Y_Positions[row] : m_PS2_448_Y_Positions[row];
}
