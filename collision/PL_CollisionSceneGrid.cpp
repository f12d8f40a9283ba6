/*
 * Finds, for a cell of the ground plan, the 0-ended list of elements that touch it, through two
 * levels of tables. A lookup takes the block's number from the index grid, the cell's offset from
 * that sub-grid, and adds the sub-grid's base to get a position in the one shared index list. The
 * tables come either from Build, which BuildFromBounds feeds, or from Serialise. Both end in
 * Derive, which works out the cell counts, shift and mask that lookups depend on. On top of this
 * stand the conversions from plan coordinates to cells and the walk that reports the cells under a
 * segment.
 */
#include "collision/PL_CollisionSceneGrid.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "collision/PL_CollisionScene.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

namespace {
// A lone terminator, so that a caller can loop over the result of GetListAt without a null test.
const uint16_t s_emptyList[1] = {0};
// Far beyond any track (a 16 km square in 8 m cells), so that a damaged
// size cannot ask for gigabytes.
const int c_maxSubGridSize = 256;
// 4,194,304 cells, a little above the 2000 x 2000 of that square. It is 64-bit because the cell
// product compared with it in Serialise can exceed an int.
const int64_t c_maxCells = int64_t(1) << 22;
}

// Values between -1 and 1 all give 0, so a point less than one cell below the minimum corner still
// counts as cell 0; whoever uses the cell's list has to test the element itself.
int plCollisionCellTrunc(float v) {
  // Written as a negation so that NaN, for which every comparison is false, also leaves here.
  // Converting NaN or an out-of-range float to int is undefined.
  if (!(v > -1e9f)) return -1000000000;
  if (v > 1e9f) return 1000000000;
  return int(v);
}

// Reads points[0] before looking at n, so n must be at least 1. Heights play no part.
void plCollisionPlanBounds(const mlVector3D* points, int n, float* box) {
  box[0] = box[2] = points[0].x;
  box[1] = box[3] = points[0].y;
  for (int k = 1; k < n; ++k) {
    if (points[k].x < box[0]) box[0] = points[k].x;
    if (points[k].y < box[1]) box[1] = points[k].y;
    if (points[k].x > box[2]) box[2] = points[k].x;
    if (points[k].y > box[3]) box[3] = points[k].y;
  }
}

// Only resets the members and deletes nothing. The constructor needs it because the pointers start
// out indeterminate; a grid that owns arrays has to go through Free instead.
void plCollisionSceneGrid::Clear() {
  m_indexListEntryCount = 0;
  m_indexList = nullptr;
  m_indexGridWidth = 0;
  m_indexGridHeight = 0;
  m_indexGrid = nullptr;
  m_inverseCellSize = mlVector3D();
  m_minCorner = mlVector3D();
  m_cellSize = mlVector2D();
  m_subGridSize = 0;
  m_subGridCount = 0;
  m_subGrids = nullptr;
  m_subGridOffsets = nullptr;
  m_cellsAcross = 0;
  m_cellsDown = 0;
  m_shift = 0;
  m_mask = 0;
  m_subGridArea = 0;
}

// Deleting null does nothing and Clear nulls the pointers afterwards, so repeated calls are
// harmless. Build relies on this to start from any state.
void plCollisionSceneGrid::Free() {
  delete[] m_indexList;
  delete[] m_indexGrid;
  delete[] m_subGrids;
  delete[] m_subGridOffsets;
  Clear();
}

// With a sub-grid size of 8 (shift 3, mask 7), cell (10, 3) lies in block (1, 0) and is entry 3 *
// 8 + 2 = 26 of that block's sub-grid.
int plCollisionSceneGrid::GetIndexListPosition(int ix, int iy) const {
  // Also covers a cleared grid: its cell counts are 0, so no null array is read.
  if (ix < 0 || ix >= m_cellsAcross || iy < 0 || iy >= m_cellsDown) return 0;
  const int s = m_indexGrid[(ix >> m_shift) + (iy >> m_shift) * m_indexGridWidth];
  if (s == 0) return 0;
  // Sub-grids are numbered from 1, hence s - 1. The entry is a signed 16-bit offset and may point
  // back before the base, at a list an earlier block placed.
  return m_subGridOffsets[s - 1] + m_subGrids[(s - 1) * m_subGridArea + (iy & m_mask) * m_subGridSize + (ix & m_mask)];
}

const uint16_t* plCollisionSceneGrid::GetListAt(int position) const {
  // A read file was checked; only a grid with no lists at all lands here.
  if (position < 0 || position >= m_indexListEntryCount) return s_emptyList;
  return m_indexList + position;
}

const uint16_t* plCollisionSceneGrid::GetList(int ix, int iy) const {
  return GetListAt(GetIndexListPosition(ix, iy));
}

// Bytes held by the tables: 4 for each sub-grid's base and 2 for each entry of the other three.
// One block of size 8 with 10 list entries gives 4 + 2 * (10 + 1 + 64) = 154. Spare elements added
// at allocation are not counted.
int plCollisionSceneGrid::GetMemorySize() const {
  return 4 * m_subGridCount +
         2 * (m_indexListEntryCount + m_indexGridWidth * m_indexGridHeight + m_subGridSize * m_subGridCount * m_subGridSize);
}

void plCollisionSceneGrid::GetCell(float x, float y, int* ix, int* iy) const {
  *ix = plCollisionCellTrunc(m_inverseCellSize.x * (x - m_minCorner.x));
  *iy = plCollisionCellTrunc(m_inverseCellSize.y * (y - m_minCorner.y));
}

void plCollisionSceneGrid::GetClampedCell(float x, float y, int* ix, int* iy) const {
  GetCell(x, y, ix, iy);
  // The upper limit comes before the lower one on purpose: in a grid without cells the first step
  // gives -1 and the second brings it back to 0.
  if (*ix >= m_cellsAcross) *ix = m_cellsAcross - 1;
  if (*iy >= m_cellsDown) *iy = m_cellsDown - 1;
  if (*ix < 0) *ix = 0;
  if (*iy < 0) *iy = 0;
}

// Expects x0 <= x1 and y0 <= y1, as nothing here sorts them. A box wholly outside the grid yields
// the nearest edge cells, not an empty rectangle.
void plCollisionSceneGrid::GetCellRect(float x0, float x1, float y0, float y1, int* c0, int* c1, int* r0,
                                       int* r1) const {
  GetClampedCell(x0, y0, c0, r0);
  GetClampedCell(x1, y1, c1, r1);
}

// Sorts the two ends on each axis before widening by r: s.x = 10, e.x = 4 and r = 1 give the range
// 3 to 11.
void plCollisionSceneGrid::GetSweptCellRect(const mlVector3D& s, const mlVector3D& e, float r, int* c0, int* c1,
                                            int* r0, int* r1) const {
  GetCellRect((s.x < e.x ? s.x : e.x) - r, (s.x > e.x ? s.x : e.x) + r, (s.y < e.y ? s.y : e.y) - r,
              (s.y > e.y ? s.y : e.y) + r, c0, c1, r0, r1);
}

// Steps cell by cell along the axis on which the segment is longer and follows the other
// coordinate by its slope. Cells come in rising order of the stepped axis, whichever way the
// segment runs, so a visitor must not take the first hit for the nearest.
void plCollisionSceneGrid::WalkSegment(const mlVector3D& start, const mlVector3D& end, Visitor visit,
                                       void* context) const {
  float fsx = m_inverseCellSize.x * (start.x - m_minCorner.x);
  float fsy = m_inverseCellSize.y * (start.y - m_minCorner.y);
  float fex = m_inverseCellSize.x * (end.x - m_minCorner.x);
  float fey = m_inverseCellSize.y * (end.y - m_minCorner.y);
  int c0 = plCollisionCellTrunc(fsx), r0 = plCollisionCellTrunc(fsy);
  int c1 = plCollisionCellTrunc(fex), r1 = plCollisionCellTrunc(fey);
  // Beyond saving work, this keeps a segment of zero length from reaching the slope division as 0
  // / 0.
  if (c0 == c1 && r0 == r1) {
    visit(context, c0, r0);
    return;
  }
  const float dx = fex - fsx;
  const float dy = fey - fsy;
  // The walk leaves the grid's cells alone when it starts or ends far outside:
  // cells there hold the empty list, so only the range inside is walked.
  if (std::fabs(dy) < std::fabs(dx)) {
    // Going backwards is turned into going forwards, so that the loop only has to count up. The
    // cells must be swapped along with the coordinates.
    if (dx < 0.0f) {
      std::swap(fsx, fex);
      std::swap(fsy, fey);
      std::swap(c0, c1);
      std::swap(r0, r1);
    }
    const float slope = (fey - fsy) / (fex - fsx);
    // One column beyond each side is enough, and it bounds the loop however long the segment is.
    if (c0 < -1) c0 = -1;
    if (c1 > m_cellsAcross) c1 = m_cellsAcross;
    // y is taken at the left edge of column c0, not at the start point. From (0.5, 0.2) to (2.5,
    // 1.4) the slope is 0.6 and y begins at -0.1.
    float y = fsy + (float(c0) - fsx) * slope;
    // An unclamped walk takes its first row from the start point itself, because the line's height
    // at the column's edge may belong to a row the segment does not touch.
    int row = c0 == plCollisionCellTrunc(fsx) ? plCollisionCellTrunc(fsy) : plCollisionCellTrunc(y);
    for (int c = c0; c <= c1; ++c) {
      visit(context, c, row);
      // Now y stands at the right edge of column c. A new row there means the line changes rows
      // within the column, so both cells are visited. The example above gives (0, 0), (1, 0), (1,
      // 1), (2, 1). In the last column this may add a cell just past the end.
      y += slope;
      const int next = plCollisionCellTrunc(y);
      if (next != row) {
        row = next;
        visit(context, c, row);
      }
    }
  } else {
    // The same walk with the axes exchanged; exact diagonals come here too.
    if (dy < 0.0f) {
      std::swap(fsx, fex);
      std::swap(fsy, fey);
      std::swap(c0, c1);
      std::swap(r0, r1);
    }
    const float slope = (fex - fsx) / (fey - fsy);
    if (r0 < -1) r0 = -1;
    if (r1 > m_cellsDown) r1 = m_cellsDown;
    float x = fsx + (float(r0) - fsy) * slope;
    int column = r0 == plCollisionCellTrunc(fsy) ? plCollisionCellTrunc(fsx) : plCollisionCellTrunc(x);
    for (int r = r0; r <= r1; ++r) {
      visit(context, column, r);
      x += slope;
      const int next = plCollisionCellTrunc(x);
      if (next != column) {
        column = next;
        visit(context, column, r);
      }
    }
  }
}

// Recomputes what the file does not hold. It has to run after any change to the sizes or the
// inverse cell size, and before the first lookup.
void plCollisionSceneGrid::Derive() {
  m_cellSize.x = 1.0f / m_inverseCellSize.x;
  m_cellSize.y = 1.0f / m_inverseCellSize.y;
  m_cellsAcross = m_indexGridWidth * m_subGridSize;
  m_cellsDown = m_indexGridHeight * m_subGridSize;
  m_subGridArea = m_subGridSize * m_subGridSize;
  m_shift = 1;
  m_mask = 1;
  // Counts the bits of a power of two: size 2 keeps shift 1 and mask 1, size 8 ends with 3 and 7.
  // Size 0 also keeps 1 and 1, but then the grid has no cells to look up.
  for (int trial = 2; trial < m_subGridSize; trial *= 2) {
    ++m_shift;
    m_mask = 2 * m_mask + 1;
  }
}

// One sequence of calls serves reading and writing, so its order is the file format. The sizes
// come first because reading allocates the arrays from them.
void plCollisionSceneGrid::Serialise(bqSerialiser& s, int elementCount) {
  const bool reading = s.IsInput();
  s.TextFormatting("Index grid size: ( ");
  s.Serialise(m_indexGridWidth);
  s.Serialise(m_indexGridHeight);
  plTextAfterValue(s, ")\n");
  s.TextFormatting("No. Sub Grids: ");
  s.Serialise(m_subGridCount);
  s.TextNewLine();
  s.TextFormatting("Sub grid size: ");
  s.Serialise(m_subGridSize);
  s.TextNewLine();
  s.TextFormatting("No. Index List Entries: ");
  s.Serialise(m_indexListEntryCount);
  s.TextNewLine();
  s.TextFormatting("Min corner: ");
  s.Serialise(m_minCorner.x);
  s.Serialise(m_minCorner.y);
  s.Serialise(m_minCorner.z);
  s.TextNewLine();
  s.TextFormatting("Inverse grid size: ");
  s.Serialise(m_inverseCellSize.x);
  s.Serialise(m_inverseCellSize.y);
  s.Serialise(m_inverseCellSize.z);
  s.TextNewLine();
  s.TextNewLine();
  if (reading) {
    delete[] m_indexList;
    delete[] m_indexGrid;
    delete[] m_subGrids;
    delete[] m_subGridOffsets;
    m_indexList = nullptr;
    m_indexGrid = nullptr;
    m_subGrids = nullptr;
    m_subGridOffsets = nullptr;
    plCollisionSceneCheckCount(s, m_indexGridWidth, 0, 0, "grid width");
    plCollisionSceneCheckCount(s, m_indexGridHeight, 0, 0, "grid height");
    // Tests by division, since the product formed in the next check could overflow an int.
    if (m_indexGridWidth > 0 && m_indexGridHeight > (1 << 30) / m_indexGridWidth)
      plCollisionSceneFileDamaged(s, "grid size");
    plCollisionSceneCheckCount(s, m_indexGridWidth * m_indexGridHeight, 2, 1, "index grid");
    plCollisionSceneCheckCount(s, m_subGridCount, 4, 1, "sub-grid count");
    plCollisionSceneCheckCount(s, m_indexListEntryCount, 2, 1, "index list");
    const bool hasBlocks = m_indexGridWidth * m_indexGridHeight > 0 || m_subGridCount > 0;
    // An empty grid may carry size 0; blocks need a power of two.
    if (m_subGridSize < 0 || m_subGridSize > c_maxSubGridSize ||
        (hasBlocks && (m_subGridSize < 2 || (m_subGridSize & (m_subGridSize - 1)) != 0)))
      plCollisionSceneFileDamaged(s, "sub-grid size");
    if (m_indexGridWidth > 65535 || m_indexGridHeight > 65535 ||
        int64_t(m_indexGridWidth) * m_indexGridHeight * m_subGridSize * m_subGridSize > c_maxCells)
      plCollisionSceneFileDamaged(s, "grid size");
    if (m_subGridCount > 0 && m_subGridSize > 0) {
      // Keeps the product in the next line within an int.
      if (m_subGridCount > (1 << 28) / (m_subGridSize * m_subGridSize)) plCollisionSceneFileDamaged(s, "sub-grids");
      plCollisionSceneCheckCount(s, m_subGridCount * m_subGridSize * m_subGridSize, 2, 1, "sub-grids");
    }
    // The extra zeroed element means that no array has length zero, even for an empty grid.
    m_indexList = new uint16_t[size_t(m_indexListEntryCount) + 1]();
    m_indexGrid = new uint16_t[size_t(m_indexGridWidth) * size_t(m_indexGridHeight) + 1]();
    m_subGrids = new int16_t[size_t(m_subGridCount) * size_t(m_subGridSize) * size_t(m_subGridSize) + 1]();
    m_subGridOffsets = new int32_t[size_t(m_subGridCount) + 1]();
  }
  s.TextFormatting("Index Grid: \n\n");
  for (int y = 0; y < m_indexGridHeight; ++y) {
    for (int x = 0; x < m_indexGridWidth; ++x) s.Serialise(m_indexGrid[y * m_indexGridWidth + x]);
    s.TextNewLine();
  }
  s.TextNewLine();
  s.TextFormatting("Sub Grids: \n\n");
  for (int g = 0; g < m_subGridCount; ++g) {
    for (int y = 0; y < m_subGridSize; ++y) {
      for (int x = 0; x < m_subGridSize; ++x)
        s.Serialise(m_subGrids[(g * m_subGridSize + y) * m_subGridSize + x]);
      s.TextNewLine();
    }
    s.TextNewLine();
  }
  s.TextFormatting("Sub Grid Offsets: \n\n");
  for (int g = 0; g < m_subGridCount; ++g) {
    s.Serialise(m_subGridOffsets[g]);
    s.TextNewLine();
  }
  s.TextNewLine();
  s.TextFormatting("Index List: \n\n");
  for (int i = 0; i < m_indexListEntryCount; ++i) {
    s.Serialise(m_indexList[i]);
    if ((i + 1) % 16 == 0) s.TextNewLine();
  }
  s.TextNewLine();
  s.TextNewLine();
  // Must precede Validate, which uses the sub-grid area.
  Derive();
  if (reading) Validate(s, elementCount);
}

// Checks the tables once at load, so that lookups can index them without tests of their own.
void plCollisionSceneGrid::Validate(bqSerialiser& s, int elementCount) const {
  // Block entries are 1-based, so a value equal to the sub-grid count is still valid.
  for (int i = 0; i < m_indexGridWidth * m_indexGridHeight; ++i)
    if (m_indexGrid[i] > m_subGridCount) plCollisionSceneFileDamaged(s, "index grid entry");
  for (int i = 0; i < m_indexListEntryCount; ++i)
    if (m_indexList[i] > elementCount) plCollisionSceneFileDamaged(s, "index list element");
  // Lists end in 0: with every position inside the list, a last entry of 0
  // ends every run.
  if (m_indexListEntryCount > 0 && m_indexList[m_indexListEntryCount - 1] != 0)
    plCollisionSceneFileDamaged(s, "index list end");
  const bool anyEmptyBlock = [this] {
    for (int i = 0; i < m_indexGridWidth * m_indexGridHeight; ++i)
      if (m_indexGrid[i] == 0) return true;
    return false;
  }();
  // Empty blocks and cells outside the grid both resolve to position 0, so the list there has to
  // be the empty one.
  if ((anyEmptyBlock || elementCount > 0) && m_indexListEntryCount > 0 && m_indexList[0] != 0)
    plCollisionSceneFileDamaged(s, "index list start");
  for (int g = 0; g < m_subGridCount; ++g) {
    for (int c = 0; c < m_subGridArea; ++c) {
      // Added in 64 bits so that an extreme base cannot wrap round into the valid range.
      const int64_t position = int64_t(m_subGridOffsets[g]) + m_subGrids[g * m_subGridArea + c];
      if (position < 0 || position >= m_indexListEntryCount) plCollisionSceneFileDamaged(s, "list position");
    }
  }
}

// Cells that share a list sort it again each time they come up, so greater must judge by the two
// elements alone and not by the cell.
void plCollisionSceneGrid::SortLists(Greater greater, void* context) {
  for (int ix = 0; ix < m_cellsAcross; ++ix) {
    for (int iy = 0; iy < m_cellsDown; ++iy) {
      const int position = GetIndexListPosition(ix, iy);
      // Skips a grid without any list entries, where even position 0 does not exist.
      if (position < 0 || position >= m_indexListEntryCount) continue;
      uint16_t* list = m_indexList + position;
      int length = 0;
      while (list[length]) ++length;
      for (int pass = 0; pass < length - 1; ++pass)
        for (int i = 0; i + 1 < length; ++i)
          if (greater(context, list[i], list[i + 1])) std::swap(list[i], list[i + 1]);
    }
  }
}

// Copies the lists, so the caller's arrays are needed only during the call. The sub-grid size has
// to be a power of two of at least 2, and no list may contain 0, which would end it early.
void plCollisionSceneGrid::Build(const mlVector3D& minCorner, float cellSize, int cellsAcross, int cellsDown,
                                 int subGridSize, const uint16_t* const* lists, const int* listLengths) {
  Free();
  m_minCorner = minCorner;
  m_inverseCellSize = mlVector3D(1.0f / cellSize, 1.0f / cellSize, 1.0f / cellSize);
  m_subGridSize = subGridSize;
  // Rounds up to whole blocks: 20 cells with size 8 make 3 blocks, and the 4 cells of padding get
  // empty lists.
  m_indexGridWidth = (cellsAcross + subGridSize - 1) / subGridSize;
  m_indexGridHeight = (cellsDown + subGridSize - 1) / subGridSize;
  std::vector<uint16_t> indexList(1, 0);
  // Where each distinct list already stands, so that lists in reach of a
  // block's base are shared.
  std::map<std::vector<uint16_t>, std::vector<int>> placed;
  placed[std::vector<uint16_t>()].push_back(0);
  std::vector<uint16_t> indexGrid(size_t(m_indexGridWidth) * size_t(m_indexGridHeight), 0);
  std::vector<int16_t> subGrids;
  std::vector<int32_t> offsets;
  std::map<std::vector<int>, int> blocks;  // absolute positions -> sub-grid number
  for (int by = 0; by < m_indexGridHeight; ++by) {
    for (int bx = 0; bx < m_indexGridWidth; ++bx) {
      bool empty = true;
      for (int y = 0; y < subGridSize && empty; ++y)
        for (int x = 0; x < subGridSize && empty; ++x) {
          const int ix = bx * subGridSize + x, iy = by * subGridSize + y;
          if (ix < cellsAcross && iy < cellsDown && listLengths[ix * cellsDown + iy] > 0) empty = false;
        }
      if (empty) continue;
      // The base is the present end of the list, so lists added for this block have offsets from 0
      // up and shared older ones have negative offsets.
      const int32_t base = int32_t(indexList.size());
      std::vector<int> positions(size_t(subGridSize) * size_t(subGridSize), 0);
      for (int y = 0; y < subGridSize; ++y) {
        for (int x = 0; x < subGridSize; ++x) {
          const int ix = bx * subGridSize + x, iy = by * subGridSize + y;
          std::vector<uint16_t> list;
          if (ix < cellsAcross && iy < cellsDown) {
            const int cell = ix * cellsDown + iy;
            list.assign(lists[cell], lists[cell] + listLengths[cell]);
          }
          int position = -1;
          // Takes a stored copy only if a 16-bit offset can reach it. With base 40000, a copy at
          // 5000 would need -35000, so the list is stored a second time.
          for (int p : placed[list]) {
            if (p - base >= -32768 && p - base <= 32767) {
              position = p;
              break;
            }
          }
          if (position < 0) {
            position = int(indexList.size());
            indexList.insert(indexList.end(), list.begin(), list.end());
            indexList.push_back(0);
            placed[list].push_back(position);
            // The terminator just written is itself an empty list, and later blocks too far from
            // position 0 can use it.
            if (!list.empty()) placed[std::vector<uint16_t>()].push_back(int(indexList.size()) - 1);
          }
          if (position - base > 32767)
            zorFATAL("plCollisionSceneGrid::Build() : the lists of one block reach beyond its offsets\n");
          positions[size_t(y * subGridSize + x)] = position;
        }
      }
      // Blocks are compared by absolute positions, not offsets, so they share a sub-grid even
      // where their bases would have differed.
      auto found = blocks.find(positions);
      int number;
      if (found != blocks.end()) {
        number = found->second;
      } else {
        offsets.push_back(base);
        for (int p : positions) subGrids.push_back(int16_t(p - base));
        number = int(offsets.size());
        blocks[positions] = number;
      }
      indexGrid[size_t(by * m_indexGridWidth + bx)] = uint16_t(number);
    }
  }
  m_subGridCount = int(offsets.size());
  m_indexListEntryCount = int(indexList.size());
  m_indexList = new uint16_t[indexList.size()];
  std::copy(indexList.begin(), indexList.end(), m_indexList);
  m_indexGrid = new uint16_t[indexGrid.size() + 1]();
  std::copy(indexGrid.begin(), indexGrid.end(), m_indexGrid);
  m_subGrids = new int16_t[subGrids.size() + 1]();
  std::copy(subGrids.begin(), subGrids.end(), m_subGrids);
  m_subGridOffsets = new int32_t[offsets.size() + 1]();
  std::copy(offsets.begin(), offsets.end(), m_subGridOffsets);
  Derive();
}

// Needs x0 <= x1 and y0 <= y1 in each box, and element numbers that fit 16 bits. With count 0 the
// result is a small grid of empty cells.
void plCollisionSceneGrid::BuildFromBounds(const float* bounds, int count, float cellSize, int subGridSize) {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  for (int i = 0; i < count; ++i) {
    const float* b = bounds + 4 * i;
    if (i == 0 || b[0] < x0) x0 = b[0];
    if (i == 0 || b[1] < y0) y0 = b[1];
    if (i == 0 || b[2] > x1) x1 = b[2];
    if (i == 0 || b[3] > y1) y1 = b[3];
  }
  // Snaps down to a multiple of the cell size, then goes one cell further. For cells of 8 and
  // bounds 5 to 20 the corner is -8 and there are 5 columns, of which the box fills 1 to 3.
  const mlVector3D corner(std::floor(x0 / cellSize) * cellSize - cellSize,
                          std::floor(y0 / cellSize) * cellSize - cellSize, 0.0f);
  const int across = int(std::ceil((x1 - corner.x) / cellSize)) + 1;
  const int down = int(std::ceil((y1 - corner.y) / cellSize)) + 1;
  std::vector<std::vector<uint16_t>> cells(size_t(across) * size_t(down));
  for (int i = 0; i < count; ++i) {
    const float* b = bounds + 4 * i;
    // The corner lies below all the bounds, so the values are positive and truncation rounds down.
    const int c0 = int((b[0] - corner.x) / cellSize), c1 = int((b[2] - corner.x) / cellSize);
    const int r0 = int((b[1] - corner.y) / cellSize), r1 = int((b[3] - corner.y) / cellSize);
    // Elements are added in index order, so each cell's list starts out ascending.
    for (int c = c0; c <= c1 && c < across; ++c)
      for (int r = r0; r <= r1 && r < down; ++r) cells[size_t(c) * size_t(down) + size_t(r)].push_back(uint16_t(i + 1));
  }
  // These point into cells, which therefore must not change until Build returns.
  std::vector<const uint16_t*> lists(cells.size());
  std::vector<int> lengths(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    lists[i] = cells[i].data();
    lengths[i] = int(cells[i].size());
  }
  Build(corner, cellSize, across, down, subGridSize, lists.data(), lengths.data());
}
