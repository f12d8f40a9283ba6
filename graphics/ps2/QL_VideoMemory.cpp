/*
 * Places byte ranges inside a tree of partitions and keeps each object's range, parent and depth.
 * An object joins its parent in the constructor, gets its range in Allocate, which asks the
 * parent's AllocateRangeFor, and leaves the parent in the destructor. Every stored range passes
 * through SetMemoryRange, so the parent's layout handler hears of it through HandleResize. The
 * order of a partition's children is creation order, and the default placement depends on it.
 * Tracing walks the same tree and writes through one global output function, which the failure
 * path borrows to put the layout in its message.
 */
#include "graphics/ps2/QL_VideoMemory.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "foundation/ZOR_Debug.h"

qlTraceOutputFunction g_qlVideoMemoryTraceOutput = nullptr;
qlVideoMemoryPartition* qlVideoMemoryManager::s_root = nullptr;

namespace {

constexpr int32_t c_videoMemoryBytes = 0x400000;

// The separate declaration carries the format attribute, which lets the compiler check the
// arguments against the format string. Results longer than 511 characters are cut to fit the
// buffer.
zorString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
zorString Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return zorString(buffer);
}

void Emit(const zorString& text) {
  if (g_qlVideoMemoryTraceOutput) g_qlVideoMemoryTraceOutput(text.c_str());
}

// The double modulus keeps the remainder in 0 to a - 1 for negative x too, where a plain % would
// give a negative one. With a = 256, 300 gives 512, 512 stays 512 and -300 gives -256.
int64_t RoundUp(int64_t x, int64_t a) {
  const int64_t m = ((x + a - 1) % a + a) % a;
  return x + (a - 1) - m;
}
// Rounds towards minus infinity, also below zero: with a = 256, 300 gives 256 and -300 gives -512.
int64_t RoundDown(int64_t x, int64_t a) { return x - ((x % a) + a) % a; }

// Collects a trace instead of discarding it.
zorString* s_collected = nullptr;
// Usable only while s_collected points at a string, which AllocateRangeFor arranges around its own
// trace.
void Collect(const char* text) { s_collected->append(text); }

}  // namespace

// ---------------------------------------------------------------- objects

qlVideoMemoryObject::qlVideoMemoryObject(qlVideoMemoryPartition* parent)
    : m_anchorExcluded(false),
      m_parent(parent),
      m_depth(parent ? parent->GetDepth() + 1 : 0),
      m_name(parent ? "<untitled>" : "root"),
      m_range{0, 0} {
  // The object joins while its range is still {0, 0}; that empty range is what keeps it from being
  // picked as the default reference of its own first allocation.
  if (parent) parent->AddChild(this);
}

qlVideoMemoryObject::~qlVideoMemoryObject() {
  // Partitions rely on this removal: their destructor deletes the front child until the list is
  // empty.
  if (m_parent) m_parent->RemoveChild(this);
}

void qlVideoMemoryObject::SetMemoryRange(const qlVideoMemoryRange& range) {
  m_range = range;
  HandleResize();
}

void qlVideoMemoryObject::HandleResize() {
  if (m_parent && m_parent->GetLayoutHandler()) m_parent->GetLayoutHandler()->HandleResize(this);
}

void qlVideoMemoryObject::Allocate(int size, const qlVideoObjectAllocationContext& context) {
  if (!m_parent) zorFATAL("qlVideoMemoryObject::Allocate() -- \"%s\" has no partition", m_name.c_str());
  // The range is stored before HandleAllocation runs, so the handler gets HandleResize first, then
  // HandleAllocation, and can read the final range in both.
  SetMemoryRange(m_parent->AllocateRangeFor(this, size, context));
  if (m_parent->GetLayoutHandler()) m_parent->GetLayoutHandler()->HandleAllocation(this);
}

zorString qlVideoMemoryObject::GetTraceLine() const {
  const zorString indent(size_t(2 * m_depth), ' ');
  const zorString title = m_name.empty() ? Format("%s%-15s", indent.c_str(), GetTypeName())
                                         : Format("%s%-15s \"%s\"", indent.c_str(), GetTypeName(), m_name.c_str());
  const int32_t bytes = m_range.Size();
  // Sizes are rounded up to whole kilobytes, so 256 bytes show as 1K and 8448 bytes as 9K. An
  // empty range leaves the column blank but keeps its width.
  const zorString size = bytes > 0 ? Format("%dK", (bytes + 1023) / 1024) : zorString();
  const zorString place = Format("%5s %08x %08x", size.c_str(), unsigned(m_range.start), unsigned(m_range.end));
  return Format("%-42s  %s\n", title.c_str(), place.c_str());
}

void qlVideoMemoryObject::Trace() const { Emit(GetTraceLine()); }

void qlVideoMemoryObject::TraceText(const char* text) const {
  Emit(zorString(size_t(2 * m_depth), ' ') + text);
}

// ---------------------------------------------------------------- partitions

qlVideoMemoryPartition::qlVideoMemoryPartition(qlVideoMemoryPartition* parent)
    : qlVideoMemoryObject(parent), m_layoutHandler(nullptr) {
  m_children.reserve(32);
  // The base constructor has already added this partition to its parent, so the parent's handler
  // is told of this first range. Until it is shrunk or excluded, a partition covering its parent
  // is also the parent's default reference, and placing something non-empty after it would run
  // past the parent's end.
  SetMemoryRange(parent ? parent->GetMemoryRange() : qlVideoMemoryRange{0, c_videoMemoryBytes});
}

// Each delete shortens the list, because the child's destructor calls RemoveChild on this
// partition. Children must therefore come from new and must not be deleted again by their creator.
qlVideoMemoryPartition::~qlVideoMemoryPartition() {
  while (!m_children.empty()) delete m_children.front();
}

void qlVideoMemoryPartition::RemoveChild(qlVideoMemoryObject* object) {
  const auto found = std::find(m_children.begin(), m_children.end(), object);
  if (found != m_children.end()) m_children.erase(found);
}

qlVideoMemoryObject* qlVideoMemoryPartition::GetChild(int index) const {
  if (index < 0 || index >= GetChildCount()) zorFATAL("qlVideoMemoryPartition::GetChild() -- index %d out of range", index);
  return m_children[size_t(index)];
}

void qlVideoMemoryPartition::Trace() const {
  qlVideoMemoryObject::Trace();
  // Sorts a copy, since the order of m_children decides the default reference. The stable sort
  // leaves children with equal starts in creation order.
  std::vector<qlVideoMemoryObject*> ordered(m_children);
  std::stable_sort(ordered.begin(), ordered.end(), [](const qlVideoMemoryObject* a, const qlVideoMemoryObject* b) {
    return a->GetMemoryRange().start < b->GetMemoryRange().start;
  });
  for (const qlVideoMemoryObject* child : ordered) child->Trace();
}

void qlVideoMemoryPartition::ShrinkToFit() { SetMemoryRange(GetMemoryRangeUsed()); }

qlVideoMemoryRange qlVideoMemoryPartition::GetMemoryRangeUsed() const {
  const qlVideoMemoryRange own = GetMemoryRange();
  if (m_children.empty()) return qlVideoMemoryRange{own.start, own.start};
  // Starts inverted, end before start, so that the first child inside the partition replaces both
  // bounds. Children at 0x12000-0x14000 and 0x14000-0x14100 give 0x12000-0x14100.
  qlVideoMemoryRange used{own.end, own.start};
  for (const qlVideoMemoryObject* child : m_children) {
    used.start = std::min(used.start, child->GetMemoryRange().start);
    used.end = std::max(used.end, child->GetMemoryRange().end);
  }
  return used;
}

// Only computes a range: no child is added, so later default placements do not take it into
// account.
qlVideoMemoryRange qlVideoMemoryPartition::AllocateRange(int size, const qlVideoObjectAllocationContext& context) {
  return AllocateRangeFor(nullptr, size, context);
}

qlVideoMemoryRange qlVideoMemoryPartition::AllocateRangeFor(const qlVideoMemoryObject* object, int size,
                                                            const qlVideoObjectAllocationContext& context) {
  const qlVideoMemoryObject* reference = context.referenceObject;
  if (!reference) {
    // Searches from the newest child back, passing over empty ranges and excluded children.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
      if ((*it)->GetMemoryRange().Size() > 0 && !(*it)->IsPlacementAnchorExcluded()) {
        reference = *it;
        break;
      }
    }
  }
  // Only the fallback to the partition itself ignores the placement: an
  // explicit reference to the partition may fill it from the top.
  const bool fallback = !reference;
  const bool fromPartition = fallback || reference == this;
  // Both the start and the size follow this alignment: a 300-byte request takes 512 bytes on
  // blocks and 8192 on pages.
  const int64_t a = (context.flags & 3) ? 8192 : 256;
  const int64_t n = RoundUp(size, a);
  const qlVideoMemoryRange r = fromPartition ? GetMemoryRange() : reference->GetMemoryRange();
  // The default placement is After, which against the partition's own range would begin at its
  // end; with no usable child the first object goes to the start instead.
  const int placement = fallback ? qlVideoMemoryPlacement_Start : context.placement;
  int64_t start = 0, end = 0;
  // For example, 0x3000 bytes page-aligned after a reference ending at 0x8100 start at 0xA000 and
  // end at 0xE000. Before a reference starting at 0x2000, the same size gives a start of -0x2000,
  // which the signed 64-bit values carry to the check below. Any other placement leaves {0, 0},
  // which passes only in a partition that starts at 0.
  switch (placement) {
    case qlVideoMemoryPlacement_Start: start = RoundUp(r.start, a); end = start + n; break;
    case qlVideoMemoryPlacement_End: end = RoundDown(r.end, a); start = end - n; break;
    case qlVideoMemoryPlacement_Before: end = RoundDown(r.start, a); start = end - n; break;
    case qlVideoMemoryPlacement_After: start = RoundUp(r.end, a); end = start + n; break;
    default: break;
  }
  const qlVideoMemoryRange own = GetMemoryRange();
  // Tests the partition's bounds only; Start and End against a sibling lie over that sibling by
  // design of the placement.
  if (size < 0 || start < own.start || end > own.end) {
    // Traces the whole tree from its top partition into a local string, even when trace output is
    // off. The previous output function is put back before the fatal error, so nothing later
    // writes to that string.
    zorString layout;
    s_collected = &layout;
    const qlTraceOutputFunction saved = g_qlVideoMemoryTraceOutput;
    g_qlVideoMemoryTraceOutput = &Collect;
    const qlVideoMemoryObject* top = this;
    while (top->GetParent()) top = top->GetParent();
    top->Trace();
    g_qlVideoMemoryTraceOutput = saved;
    s_collected = nullptr;
    zorFATAL(
        "qlVideoMemoryPartition::AllocateRange() -- %s \"%s\" of %d bytes would take %08llx-%08llx, outside "
        "%s \"%s\" %08x-%08x\n%s",
        object ? object->GetTypeName() : "range", object ? object->GetName().c_str() : "", size,
        (unsigned long long)(start & 0xFFFFFFFFll), (unsigned long long)(end & 0xFFFFFFFFll), GetTypeName(),
        GetName().c_str(), unsigned(own.start), unsigned(own.end), layout.c_str());
  }
  return qlVideoMemoryRange{int32_t(start), int32_t(end)};
}

void qlVideoMemoryManager::TraceDetails() {
  if (s_root) s_root->Trace();
}
