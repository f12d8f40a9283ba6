#pragma once
// uiLayouts: the fixed screen columns and rows that screens and items place
// things on, with one set of rows for 512- and 480-line displays and one for
// 448-line displays. Rows are y values of the 2D layer (counting up from the
// foot of the display).
class uiLayouts {
 public:
  enum XPoints : int { c_xCount = 4 };
  enum YPoints : int { c_yCount = 12 };

  static float GetXPoint(int column);
  // By the height of the render device's current display mode.
  static float GetYPoint(int row);

  static const float m_X_Positions[c_xCount];
  static const float m_PS2_512_Y_Positions[c_yCount];
  static const float m_PS2_448_Y_Positions[c_yCount];
};
