/*
 * Fills, transforms, checks, merges, copies and serialises vertex data, working through the
 * virtual Lock calls that a derived set implements. A lock hands back an iterator that stays null
 * for an attribute the set lacks, so code tests it before use, and a single Unlock ends the whole
 * set's locks. New sets come from g_qlMeshDevice by way of qlCreateVertexSet, which the merge and
 * the scene reader both use. Reading a block goes from qlVertexSetSerialise, which checks the
 * count and mask and creates the set, to Serialise, which fills the arrays in a fixed order.
 */
#include "graphics/assets/QL_VertexSet.h"

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_MeshDevice.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "graphics/scene/QL_Validation.h"

// The defaults are copied when a qlVertexTolerances is constructed, so changing one affects only
// tolerances constructed afterwards.
float g_defaultVertexTolerancesPosition = 0.001f;
float g_defaultVertexTolerancesNormal = 0.001f;
float g_defaultVertexTolerancesTextureCoordinate = 0.001f;
float g_defaultVertexTolerancesColor = 0.004f;
float g_defaultVertexTolerancesBoneWeight = 0.01f;
float g_defaultVertexTolerancesTangent = 0.001f;
bool g_qlVertexSetUseDirectNormals = false;

// Must be set before the first qlCreateVertexSet, which is fatal without it. Release also reads
// it, and copes with null by deleting the set itself.
qlMeshDevice* g_qlMeshDevice = nullptr;

qlVertexSet::qlVertexSet(int vertexCount, uint32_t attributes) : m_attributes(attributes), m_vertexCount(vertexCount) {}

qlVertexSet::~qlVertexSet() {}

// Fallback for sets that offer no access to whole vertices as raw bytes; a derived set that does
// must override it.
void qlVertexSet::LockVertex(AccessMode mode, int first, int last, qlVertexIterator<uint8_t>& it) {
  zorFATAL("qlVertexSet::LockVertex() has not been implemented for this platform");
}

// The shared-object code drops the reference and decides the outcome; this method only carries it
// out. The object may be gone once the switch is done, so no member may be touched after it.
void qlVertexSet::Release() {
  switch (qlSharedObjectDropReference(*this)) {
    case qlReleaseOutcome_Delete:
      delete this;
      break;
    case qlReleaseOutcome_HandToDevice:
      if (g_qlMeshDevice)
        g_qlMeshDevice->DeleteVertexSet(this);
      else
        delete this;  // no device holds the creation reference any more
      break;
    case qlReleaseOutcome_Keep:
      break;
  }
}

// Gives vertices a neutral state: origin, normal along +Z, opaque white, full intensity and zero
// texture coordinates. Nothing is read back, so Write mode is enough.
void qlVertexSet::InitialiseDefaultAttributes() {
  const int n = GetVertexCount();
  qlVertexIterator<mlVector3D> position, normal;
  qlVertexIterator<qlColor> color;
  qlVertexIterator<float> intensity;
  qlVertexIterator<qlVertexTextureCoords> tex;
  LockPosition(Write, 0, n - 1, position);
  LockNormal(Write, 0, n - 1, normal);
  LockColor(Write, 0, n - 1, color);
  LockIntensity(Write, 0, n - 1, intensity);
  LockTextureCoords(Write, 0, n - 1, tex);
  const int stages = GetTextureStageCount();
  for (int i = 0; i < n; ++i) {
    if (position) position[i] = mlVector3D(0.0f, 0.0f, 0.0f, 0.0f);
    if (normal) normal[i].Set(0.0f, 0.0f, 1.0f);
    if (color) color[i] = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
    if (intensity) intensity[i] = 1.0f;
    if (tex)
      for (int k = 0; k < stages; ++k) tex[i].stage[k] = mlVector2D(0.0f, 0.0f);
  }
  Unlock();
}

void qlVertexSet::Transform(const mlTransform& t) {
  const int n = GetVertexCount();
  // An empty set would ask for the range 0 to -1, so it leaves before taking a lock.
  if (n == 0) return;
  qlVertexIterator<mlVector3D> position, normal;
  LockPosition(ReadWrite, 0, n - 1, position);
  LockNormal(ReadWrite, 0, n - 1, normal);
  for (int i = 0; i < n; ++i) {
    if (position) {
      const mlVector3D p = t.TransformPoint(position[i]);
      position[i].Set(p.x, p.y, p.z);
    }
    if (normal) {
      mlVector3D d = t.TransformVector(normal[i]);
      // A scaling transform changes a normal's length: a scale of 2 turns (0,0,1) into (0,0,2),
      // which this brings back to (0,0,1). A zero vector has no direction to restore and stays
      // zero.
      if (!(d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)) d.Normalise();
      normal[i].Set(d.x, d.y, d.z);
    }
  }
  Unlock();
}

void qlVertexSet::Validate() {
  qlValidationContext context("vertex set 0x%08x, vertex count=%d, attributes=%08x",
                              static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), GetVertexCount(),
                              m_attributes);
  // Ends locks still open on the set before the group takes its own. Iterators the caller obtained
  // earlier are therefore no longer valid after Validate and must be locked again.
  Unlock();
  qlVertexIteratorGroup group(*this, ReadWrite);
  for (int i = 0; i < GetVertexCount(); ++i) {
    qlValidationContext vertex("vertex %d", i);
    if (group.position) qlValidationUtility::ValidateVector(group.position[i], "position");
    if (group.color) qlValidationUtility::ValidateColor(group.color[i], "color");
    if (group.normal) {
      const mlVector3D& n = group.normal[i];
      qlValidationUtility::ValidateVector(n, "normal");
      const float m2 = n.MagnitudeSquared();
      // The test is on the squared length, which saves a root and allows about 0.0005 of error in
      // the length itself. A length of 1.0004 gives 1.0008 and passes; 1.001 gives 1.002 and is
      // reported, as is a zero normal.
      if (m2 - 1.0f > 0.001f || 1.0f - m2 > 0.001f)
        qlValidationManager::ThrowError(
            "invalid vertex normal (non-normalised)\n(%10.6f,%10.6f,%10.6f) magnitude squared=%10.6f\n", n.x, n.y, n.z,
            m2);
    }
  }
  Unlock();
}

// ---------------------------------------------------------------- iterator group

qlVertexIteratorGroup::qlVertexIteratorGroup(qlVertexSet& s, qlVertexSet::AccessMode mode) : set(&s) {
  // Lock ranges include their last index, hence the minus one. The group has no destructor that
  // unlocks, so whoever builds one must call Unlock on the set when done with the iterators.
  const int last = s.GetVertexCount() - 1;
  s.LockPosition(mode, 0, last, position);
  s.LockColor(mode, 0, last, color);
  s.LockNormal(mode, 0, last, normal);
  s.LockTextureCoords(mode, 0, last, textureCoords);
}

// The destination decides what is copied: attributes it lacks are dropped, and those only the
// source lacks get a fill value, zero for normals and texture coordinates, white for colour.
// Positions are not tested, so both groups must have them.
void qlVertexIteratorGroup::CopyVertex(int d, int s, const qlVertexIteratorGroup& from) {
  const mlVector3D& p = from.position[s];
  position[d].Set(p.x, p.y, p.z);
  if (normal) {
    const mlVector3D n = from.normal ? from.normal[s] : mlVector3D(0.0f, 0.0f, 0.0f);
    normal[d].Set(n.x, n.y, n.z);
  }
  if (textureCoords) {
    const int stages = set->GetTextureStageCount();
    // A source without texture coordinates counts as zero stages. Copying from two stages into
    // four takes stages 0 and 1 and zeroes 2 and 3.
    const int fromStages = from.textureCoords ? from.set->GetTextureStageCount() : 0;
    for (int k = 0; k < stages; ++k)
      textureCoords[d].stage[k] = k < fromStages ? from.textureCoords[s].stage[k] : mlVector2D(0.0f, 0.0f);
  }
  if (color) color[d] = from.color ? from.color[s] : qlColor(1.0f, 1.0f, 1.0f, 1.0f);
}

// Both failures are fatal here, so callers use the result without a null test.
qlVertexSet* qlCreateVertexSet(int vertexCount, uint32_t attributes) {
  if (!g_qlMeshDevice) zorFATAL("qlCreateVertexSet() -- no render device to create a vertex set\n");
  qlVertexSet* set = g_qlMeshDevice->CreateVertexSet(vertexCount, attributes);
  if (!set) zorFATAL("qlCreateVertexSet() -- the render device made no set of %d vertices\n", vertexCount);
  return set;
}

qlVertexSet* qlVertexSetUtility::MergeVertexSets(qlVertexSet& a, qlVertexSet& b) {
  const int na = a.GetVertexCount(), nb = b.GetVertexCount();
  // The OR also combines the stage field, which holds stages minus one. The result is never below
  // the larger input but can exceed it: two stages (1) with three (2) give 3, a request for four,
  // and CopyVertex zeroes the stages a source lacks.
  qlVertexSet* merged = qlCreateVertexSet(na + nb, a.GetAttributes() | b.GetAttributes());
  {
    qlVertexIteratorGroup ga(a, qlVertexSet::ReadWrite);
    qlVertexIteratorGroup gb(b, qlVertexSet::ReadWrite);
    qlVertexIteratorGroup gm(*merged, qlVertexSet::ReadWrite);
    for (int i = 0; i < na; ++i) gm.CopyVertex(i, i, ga);
    // The second set follows the first: with na = 3, vertex 0 of b lands at 3. Indices into b must
    // be raised by na to fit the merged set.
    for (int i = 0; i < nb; ++i) gm.CopyVertex(na + i, i, gb);
  }
  // The groups hold raw pointers into the locked arrays, so their scope ends before the locks do.
  merged->Unlock();
  b.Unlock();
  a.Unlock();
  return merged;
}

// ---------------------------------------------------------------- snapshot, tolerances

qlVertexAttributeArrayGroup::qlVertexAttributeArrayGroup(qlVertexSet& set)
    : positions(nullptr), colors(nullptr), normals(nullptr), textureCoords(nullptr), vertexCount(set.GetVertexCount()) {
  // The four arrays get n entries whatever the mask says, which lets the destructor free them
  // without conditions. Only attributes present in both mask and lock are copied.
  const int n = vertexCount;
  positions = new mlVector3D[n];
  colors = new qlColor[n];
  normals = new mlVector3D[n];
  textureCoords = new mlVector2D[n];
  qlVertexIteratorGroup group(set, qlVertexSet::Read);
  const uint32_t a = set.GetAttributes();
  for (int i = 0; i < n; ++i) {
    if ((a & qlVertexAttribute_Position) && group.position) positions[i] = group.position[i];
    if ((a & qlVertexAttribute_Normal) && group.normal) normals[i] = group.normal[i];
    if ((a & qlVertexAttribute_Color) && group.color) colors[i] = group.color[i];
    if ((a & qlVertexAttribute_TextureCoords) && group.textureCoords) textureCoords[i] = group.textureCoords[i].stage[0];
  }
  // The values are now held in the group's own arrays, so the snapshot needs neither the lock nor
  // the set any longer.
  set.Unlock();
}

qlVertexAttributeArrayGroup::~qlVertexAttributeArrayGroup() {
  delete[] positions;
  delete[] colors;
  delete[] normals;
  delete[] textureCoords;
}

qlVertexTolerances::qlVertexTolerances()
    : position(g_defaultVertexTolerancesPosition),
      normal(g_defaultVertexTolerancesNormal),
      textureCoordinate(g_defaultVertexTolerancesTextureCoordinate),
      color(g_defaultVertexTolerancesColor),
      boneWeight(g_defaultVertexTolerancesBoneWeight),
      tangent(g_defaultVertexTolerancesTangent) {}

void qlVertexTolerances::SetAllToMaximum() {
  // These are large finite values, not infinity. 1.0e18 squared is 1.0e36 and still fits a float,
  // whereas the bone weight limit would overflow if squared.
  position = normal = textureCoordinate = color = tangent = 1.0e18f;
  boneWeight = 3.4028235e37f;
}

// ---------------------------------------------------------------- scene-file data

namespace {

// Bytes one vertex takes in the binary form of the arrays a mask asks for.
int BinaryBytesPerVertex(uint32_t mask, int stages) {
  // Must agree with what Serialise writes, at 4 bytes a float, because the reader checks vertex
  // counts against it. Position, normal and two texture stages give 12 + 12 + 16 = 40. The two
  // normal bits share one array and count once.
  int bytes = 0;
  if (mask & qlVertexAttribute_Position) bytes += 12;
  if (mask & qlVertexAttribute_Intensity) bytes += 4;
  if (mask & (qlVertexAttribute_Normal | qlVertexAttribute_DirectNormals)) bytes += 12;
  if (mask & qlVertexAttribute_Color) bytes += 16;
  if (mask & qlVertexAttribute_TextureCoords) bytes += 8 * stages;
  return bytes;
}

int StagesOf(uint32_t mask) {
  // The two-bit field gives 1 to 4 stages. For mask 0x40040 the field is 0x40000, shifted down to
  // 1, so two stages. Without the texture bit the result means nothing by itself.
  return int((mask & qlVertexAttribute_TextureStageMask) >> c_qlVertexAttributeTextureStageShift) + 1;
}

void Floats(bqSerialiser& s, float* v, int n) {
  for (int i = 0; i < n; ++i) s.Serialise(v[i]);
  s.TextNewLine();
}

void BeginArray(bqSerialiser& s, const char* name) {
  // Leaves the block open; the caller closes it with EndBlock after the last vertex.
  s.BeginBlock(name);
  s.SetPrecision(10, 6);
}

}  // namespace

// The mask alone decides which arrays are in the stream, in both directions, so a reader's
// m_attributes must match the mask that was written. The order of the arrays is part of the
// format. Each is locked, transferred and unlocked before the next begins.
void qlVertexSet::Serialise(bqSerialiser& s) {
  qlSerialiseVersion(s, 1, qlVersionCompatibility_Backward);
  s.TextNewLine();
  const int n = GetVertexCount();
  const AccessMode mode = s.IsInput() ? Write : Read;
  const bool text = s.IsText();
  const uint32_t a = m_attributes;
  // An array the set lacks is written as zeros and read into nothing.
  if (a & qlVertexAttribute_Position) {
    BeginArray(s, "PositionArray");
    qlVertexIterator<mlVector3D> it;
    if (n > 0) LockPosition(mode, 0, n - 1, it);
    for (int i = 0; i < n; ++i) {
      float v[3] = {0.0f, 0.0f, 0.0f};
      if (it && !s.IsInput()) v[0] = it[i].x, v[1] = it[i].y, v[2] = it[i].z;
      Floats(s, v, 3);
      if (it && s.IsInput()) it[i].x = v[0], it[i].y = v[1], it[i].z = v[2];
    }
    Unlock();
    s.EndBlock();
  }
  if (a & qlVertexAttribute_Intensity) {
    BeginArray(s, "IntensityArray");
    qlVertexIterator<float> it;
    if (n > 0) LockIntensity(mode, 0, n - 1, it);
    for (int i = 0; i < n; ++i) {
      float v = it && !s.IsInput() ? it[i] : 0.0f;
      Floats(s, &v, 1);
      if (it && s.IsInput()) it[i] = v;
    }
    Unlock();
    s.EndBlock();
  }
  if (a & (qlVertexAttribute_Normal | qlVertexAttribute_DirectNormals)) {
    BeginArray(s, "NormalArray");
    qlVertexIterator<mlVector3D> it;
    if (n > 0) LockNormal(mode, 0, n - 1, it);
    for (int i = 0; i < n; ++i) {
      float v[3] = {0.0f, 0.0f, 0.0f};
      if (it && !s.IsInput()) v[0] = it[i].x, v[1] = it[i].y, v[2] = it[i].z;
      Floats(s, v, 3);
      if (it && s.IsInput()) {
        mlVector3D d(v[0], v[1], v[2]);
        // Normals are brought to unit length on reading in either form, and a zero normal stays
        // zero. Binary data goes through NormaliseSafe, whose failure also gives zero; text data
        // is tested for exact zero first.
        if (!text) {
          if (!d.NormaliseSafe()) d.Set(0.0f, 0.0f, 0.0f);
        } else if (!(d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)) {
          d.Normalise();
        }
        it[i].Set(d.x, d.y, d.z);
      }
    }
    Unlock();
    s.EndBlock();
  }
  if (a & qlVertexAttribute_Color) {
    BeginArray(s, "ColorArray");
    qlVertexIterator<qlColor> it;
    if (n > 0) LockColor(mode, 0, n - 1, it);
    for (int i = 0; i < n; ++i) {
      float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // red, green, blue, alpha in the file
      if (it && !s.IsInput()) v[0] = it[i].r, v[1] = it[i].g, v[2] = it[i].b, v[3] = it[i].a;
      Floats(s, v, 4);
      if (it && s.IsInput()) it[i] = qlColor(v[0], v[1], v[2], v[3]);
    }
    Unlock();
    s.EndBlock();
  }
  if (a & qlVertexAttribute_TextureCoords) {
    BeginArray(s, "TextureCoords");
    qlVertexIterator<qlVertexTextureCoords> it;
    if (n > 0) LockTextureCoords(mode, 0, n - 1, it);
    // The stream follows the stage count in the mask, while the set may hold a different number.
    // Looping over the mask's count keeps the stream in step: surplus stages are written as zeros,
    // or read and dropped.
    const int stages = StagesOf(a);
    const int own = GetTextureStageCount();
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < stages; ++k) {
        float v[2] = {0.0f, 0.0f};
        const bool here = it && k < own && k < c_qlMaxTextureStages;
        if (here && !s.IsInput()) v[0] = it[i].stage[k].x, v[1] = it[i].stage[k].y;
        Floats(s, v, 2);
        if (here && s.IsInput()) it[i].stage[k] = mlVector2D(v[0], v[1]);
      }
    }
    Unlock();
    s.EndBlock();
  }
}

int qlSerialiserBytesLeft(bqSerialiser& s) {
  if (s.IsOutput()) return 0x7FFFFFFF;
  const int size = s.Stream().Size();
  const int at = s.Tell();
  // A negative size is treated as unknown and sets no limit. A position at or past the end gives
  // 0, never a negative number.
  if (size < 0) return 0x7FFFFFFF;
  return size > at ? size - at : 0;
}

bool qlNextBlockIs(bqSerialiser& s, const char* type) {
  // Peeking can change the stream's good flag, so it is saved first and put back, and a missing
  // block does not look like damage to later reads.
  const bool good = s.Good();
  const zorString next = s.PeekBlockType();
  s.SetGood(good);
  return next == zorString(type);
}

void qlVertexSetSerialise(qlVertexSet** set, bqSerialiser& s) {
  // On reading, *set is overwritten without being released, so a caller must give up a set it
  // still holds there first. The new set's single reference passes to the caller.
  if (s.IsInput()) {
    if (!qlNextBlockIs(s, "VertexSet")) {
      *set = nullptr;
      return;
    }
  } else if (!*set) {
    return;
  }
  s.BeginBlock("VertexSet");
  int count = s.IsInput() ? 0 : (*set)->GetVertexCount();
  unsigned mask = s.IsInput() ? 0u : (*set)->GetAttributes();
  qlSerialise(s, count, "VertexCount");
  qlSerialiseUnsignedInt(s, mask, "attributes");
  if (s.IsText()) {
    // The attributes' names: written for people, read and ignored.
    if (s.IsOutput()) {
      // Covers just the attributes that Serialise stores. The number written before it carries the
      // full mask, so a bit without a name here is not lost.
      static const struct {
        uint32_t bit;
        const char* name;
      } c_names[] = {{0x1, "Position"}, {0x4000, "Intensity"}, {0x4, "Normal"}, {0x8, "Color"}, {0x40, "TextureCoords"}};
      zorString open("("), close(")");
      s.Word(open);
      for (const auto& e : c_names)
        if (mask & e.bit) {
          zorString word(e.name);
          s.Word(word);
        }
      s.Word(close);
    } else {
      // The longest list written is two brackets and five names, seven words, so eight tries reach
      // the closing bracket. The limit also ends the loop on a list that is never closed; more
      // names in the table need a higher one.
      for (int i = 0; i < 8 && s.Good(); ++i) {
        zorString word;
        s.Word(word);
        if (word == zorString(")")) break;
      }
    }
    s.TextNewLine();
  }
  if (s.IsInput()) {
    if (!s.Good()) zorFATAL("qlVertexSetSerialise() -- damaged vertex set in %s\n", s.FileName().c_str());
    // Added before the set is created so that the device sees it. The size check below is
    // unaffected, since both normal bits stand for the same array.
    if (g_qlVertexSetUseDirectNormals && (mask & qlVertexAttribute_Normal)) mask |= qlVertexAttribute_DirectNormals;
    // The count must fit the bytes the block still holds (a text value takes
    // at least two characters).
    const int perVertex = BinaryBytesPerVertex(mask, StagesOf(mask));
    // Half of the binary size is two characters for each 4-byte value: position and normal need 24
    // bytes in binary, at least 12 in text. The 64-bit product keeps a huge count from wrapping
    // round to a small size.
    const int64_t needed = int64_t(count) * (s.IsBinary() ? perVertex : perVertex / 2);
    // A mask with no stored arrays needs 0 bytes a vertex and would let through any count, so
    // there the count itself is held to the bytes left.
    if (count < 0 || needed > qlSerialiserBytesLeft(s) || (perVertex == 0 && count > qlSerialiserBytesLeft(s)))
      zorFATAL("qlVertexSetSerialise() -- %d vertices do not fit the %d bytes left in %s\n", count,
               qlSerialiserBytesLeft(s), s.FileName().c_str());
    *set = qlCreateVertexSet(count, mask);
  }
  (*set)->Serialise(s);
  s.EndBlock();
}
