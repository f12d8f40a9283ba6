#pragma once
// The video memory manager: the graphics synthesiser's 4 MB of local memory
// divided into a tree of partitions holding objects, each owning one byte
// range. Objects are placed at the start or end of a reference range, or
// just before or after a reference object, on 8192-byte pages or 256-byte
// blocks; every change of a direct child's range is reported to its
// partition's layout handler.
//
// A range that would fall outside its partition is a fatal error that prints
// the layout and names the object and the range: it would silently overlap
// other video memory. Traces are composed and handed to
// g_qlVideoMemoryTraceOutput, which discards them while null (the graphics
// library's trace output is switched off in the game). Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"
#include "graphics/scene/QL_HeapObject.h"

struct qlVideoMemoryRange {
  int32_t start;
  int32_t end;  // exclusive
  bool Contains(const qlVideoMemoryRange& other) const { return other.start >= start && end >= other.end; }
  int32_t Size() const { return end - start; }
};

class qlVideoMemoryObject;
class qlVideoMemoryPartition;

enum qlVideoMemoryPlacement : int {
  qlVideoMemoryPlacement_Start = 0,   // at the start of the reference range
  qlVideoMemoryPlacement_End = 1,     // at its end
  qlVideoMemoryPlacement_Before = 2,  // just before the reference
  qlVideoMemoryPlacement_After = 3,   // just after it
};

// Bit 0 or 1 set: page alignment (8192 bytes), otherwise block (256 bytes).
class qlVideoObjectAllocationContext {
 public:
  qlVideoObjectAllocationContext() : referenceObject(nullptr), placement(qlVideoMemoryPlacement_After), flags(0) {}
  qlVideoObjectAllocationContext(qlVideoMemoryObject* reference, int place, int allocationFlags)
      : referenceObject(reference), placement(place), flags(allocationFlags) {}

  qlVideoMemoryObject* referenceObject;  // null: the last placed child
  int placement;
  int flags;
};

class qlVideoMemoryLayoutHandler {
 public:
  virtual ~qlVideoMemoryLayoutHandler() {}
  virtual void HandleAllocation(qlVideoMemoryObject* object) = 0;
  virtual void HandleResize(qlVideoMemoryObject* object) = 0;
};

typedef void (*qlTraceOutputFunction)(const char* text);
extern qlTraceOutputFunction g_qlVideoMemoryTraceOutput;

class qlVideoMemoryObject : public qlHeapObject {
 public:
  // Joins the parent's children; "<untitled>" with a parent, "root" without.
  explicit qlVideoMemoryObject(qlVideoMemoryPartition* parent);
  ~qlVideoMemoryObject() override;

  virtual const char* GetTypeName() const { return "Object"; }
  virtual void Trace() const;
  virtual void Validate() {}
  // Stores the range, then HandleResize.
  virtual void SetMemoryRange(const qlVideoMemoryRange& range);
  virtual void ShrinkToFit() {}
  // Tells the parent's layout handler.
  virtual void HandleResize();
  // A range from the parent, then the parent's layout handler is told.
  virtual void Allocate(int size, const qlVideoObjectAllocationContext& context);

  // Text indented two spaces per depth level, to the trace output.
  void TraceText(const char* text) const;
  // The object's own trace line.
  zorString GetTraceLine() const;

  void SetName(const zorString& name) { m_name = name; }
  const zorString& GetName() const { return m_name; }
  qlVideoMemoryPartition* GetParent() const { return m_parent; }
  int GetDepth() const { return m_depth; }
  const qlVideoMemoryRange& GetMemoryRange() const { return m_range; }
  // Never the default reference of a later allocation.
  void SetPlacementAnchorExcluded(bool on) { m_anchorExcluded = on; }
  bool IsPlacementAnchorExcluded() const { return m_anchorExcluded; }

 private:
  qlVideoMemoryObject(const qlVideoMemoryObject&) = delete;
  qlVideoMemoryObject& operator=(const qlVideoMemoryObject&) = delete;

  bool m_anchorExcluded;
  qlVideoMemoryPartition* m_parent;
  int m_depth;
  zorString m_name;
  qlVideoMemoryRange m_range;
};

class qlVideoMemoryPartition : public qlVideoMemoryObject {
 public:
  // Spans the parent's whole range, or the 4 MB without a parent.
  explicit qlVideoMemoryPartition(qlVideoMemoryPartition* parent);
  // Deletes every object inside.
  ~qlVideoMemoryPartition() override;

  const char* GetTypeName() const override { return "Partition"; }
  // Its own line, then the children's in order of increasing start.
  void Trace() const override;
  void ShrinkToFit() override;

  void AddChild(qlVideoMemoryObject* object) { m_children.push_back(object); }
  void RemoveChild(qlVideoMemoryObject* object);
  int GetChildCount() const { return static_cast<int>(m_children.size()); }
  qlVideoMemoryObject* GetChild(int index) const;
  void SetLayoutHandler(qlVideoMemoryLayoutHandler* handler) { m_layoutHandler = handler; }
  qlVideoMemoryLayoutHandler* GetLayoutHandler() const { return m_layoutHandler; }

  qlVideoMemoryRange AllocateRange(int size, const qlVideoObjectAllocationContext& context);
  // The same, naming the object the range is for when it does not fit.
  qlVideoMemoryRange AllocateRangeFor(const qlVideoMemoryObject* object, int size,
                                      const qlVideoObjectAllocationContext& context);
  // From the smallest child start to the largest child end; {start, start} when empty.
  qlVideoMemoryRange GetMemoryRangeUsed() const;

 private:
  std::vector<qlVideoMemoryObject*> m_children;
  qlVideoMemoryLayoutHandler* m_layoutHandler;
};

class qlVideoMemoryManager {
 public:
  // The root of the device's layout, set by whoever builds it.
  static qlVideoMemoryPartition* s_root;
  // Traces the whole layout (nothing without a root).
  static void TraceDetails();
};
