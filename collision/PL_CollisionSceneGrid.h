#pragma once
// The plan index of the scene databases: the ground plan cut into cells,
// each with a 0-ended list of 1-based element numbers. Cells come in blocks
// of sub-grid size squared (a power of two); an index grid names each
// block's shared sub-grid (0: empty), a sub-grid entry is a signed offset
// from that sub-grid's base, and all lists stand in one index list whose
// position 0 is the empty list.
#include <cstdint>

#include "foundation/ML_Vector.h"

class bqSerialiser;

class plCollisionSceneGrid {
 public:
  plCollisionSceneGrid() { Clear(); }
  ~plCollisionSceneGrid() { Free(); }

  void Clear();
  void Free();

  // 0 for a cell outside the grid or in an empty block.
  int GetIndexListPosition(int ix, int iy) const;
  // The cell's 0-ended list; the empty list outside the grid.
  const uint16_t* GetList(int ix, int iy) const;
  const uint16_t* GetListAt(int position) const;

  // Reading checks everything a lookup relies on: element numbers from 1 to
  // elementCount, fatal errors otherwise.
  void Serialise(bqSerialiser& s, int elementCount);
  int GetMemorySize() const;

  // The cell of a plan point, truncated towards zero (unclamped), and the
  // same clamped into the grid.
  void GetCell(float x, float y, int* ix, int* iy) const;
  void GetClampedCell(float x, float y, int* ix, int* iy) const;
  // Clamped columns and rows of a plan box.
  void GetCellRect(float x0, float x1, float y0, float y1, int* c0, int* c1, int* r0, int* r1) const;

  // The cell rectangle of a sphere of radius r moving from s to e.
  void GetSweptCellRect(const mlVector3D& s, const mlVector3D& e, float r, int* c0, int* c1, int* r0, int* r1) const;

  // The cells a segment crosses in plan (a cell may come twice).
  typedef void (*Visitor)(void* context, int ix, int iy);
  void WalkSegment(const mlVector3D& start, const mlVector3D& end, Visitor visit, void* context) const;

  // Bubble-sorts every cell's list in place (length - 1 passes; a pair is
  // swapped only when greater says so, so equal elements keep their order).
  typedef bool (*Greater)(void* context, uint16_t a, uint16_t b);
  void SortLists(Greater greater, void* context);

  // Builds the grid from a list per cell (column-major: cell ix * cellsDown
  // + iy), sharing identical lists and identical blocks. Tools only.
  void Build(const mlVector3D& minCorner, float cellSize, int cellsAcross, int cellsDown, int subGridSize,
             const uint16_t* const* lists, const int* listLengths);

  // Tools: lists each element (plan bounds x0, y0, x1, y1, four floats an
  // element) in every cell its bounds touch, over the bounds of them all
  // with a cell to spare on every side.
  void BuildFromBounds(const float* bounds, int count, float cellSize, int subGridSize);

  int GetCellsAcross() const { return m_cellsAcross; }
  int GetCellsDown() const { return m_cellsDown; }
  int GetIndexListEntryCount() const { return m_indexListEntryCount; }
  int GetIndexGridWidth() const { return m_indexGridWidth; }
  int GetIndexGridHeight() const { return m_indexGridHeight; }
  int GetSubGridCount() const { return m_subGridCount; }
  int GetSubGridSize() const { return m_subGridSize; }
  int GetShift() const { return m_shift; }
  int GetMask() const { return m_mask; }
  const mlVector3D& GetInverseCellSize() const { return m_inverseCellSize; }
  const mlVector3D& GetMinCorner() const { return m_minCorner; }
  const mlVector2D& GetCellSize() const { return m_cellSize; }
  const uint16_t* GetIndexList() const { return m_indexList; }
  // Block i (row-major): 0 empty, else its 1-based sub-grid.
  int GetIndexGridEntry(int i) const { return m_indexGrid[i]; }

 private:
  plCollisionSceneGrid(const plCollisionSceneGrid&) = delete;
  plCollisionSceneGrid& operator=(const plCollisionSceneGrid&) = delete;
  void Derive();
  void Validate(bqSerialiser& s, int elementCount) const;

  int m_indexListEntryCount;
  uint16_t* m_indexList;
  int m_indexGridWidth;
  int m_indexGridHeight;
  uint16_t* m_indexGrid;
  mlVector3D m_inverseCellSize;
  mlVector3D m_minCorner;
  mlVector2D m_cellSize;
  int m_subGridSize;
  int m_subGridCount;
  int16_t* m_subGrids;
  int32_t* m_subGridOffsets;
  int m_cellsAcross;
  int m_cellsDown;
  int m_shift;
  int m_mask;
  int m_subGridArea;
};

// The plan bounds (x0, y0, x1, y1) of n points.
void plCollisionPlanBounds(const mlVector3D* points, int n, float* box);

// Truncation towards zero that stays defined for any float (NaN and huge
// values give a cell far outside every grid).
int plCollisionCellTrunc(float v);
