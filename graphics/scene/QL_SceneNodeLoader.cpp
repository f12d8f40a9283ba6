#include "graphics/scene/QL_SceneNodeLoader.h"

#include <cstring>
#include <typeinfo>

#include "foundation/BQ_File.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_SerialiserText.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "foundation/ZOR_Profiler.h"

bool qlSceneNodeSerialisationState::fatalErrorOnUnknownNodeTypes = false;
zorString qlSceneNodeSerialisationState::classNameForLastUnsupportedNode;
bool qlSceneNodeSerialisationState::isSceneStreamConnectionInProgress = false;

bool g_z8GlobalExtensionHack = false;
bool g_sceneStreamConnection_useMemoryBuffering = false;
bool g_sceneStreamConnection_traceNodes = false;

namespace {

void Label(bqSerialiser& s, const char* label) {
  if (label) s.TextLabel(label);
}

// Sets the text precision for a scope and restores the previous one.
class PrecisionScope {
 public:
  PrecisionScope(bqSerialiser& s, int width, int decimals) : m_s(s) {
    s.GetPrecision(m_width, m_decimals);
    s.SetPrecision(width, decimals);
  }
  ~PrecisionScope() { m_s.SetPrecision(m_width, m_decimals); }

 private:
  bqSerialiser& m_s;
  int m_width, m_decimals;
};

// Ends a "( ... )" row. Written, the bracket gets its own blank so that
// the reader's last number token ends before it.
void CloseRow(bqSerialiser& s) { s.TextFormatting(s.IsOutput() ? " )\n" : ")\n"); }

// Nesting of SerialiseChildren reads outside a stream connection.
int s_childReadDepth = 0;

}  // namespace

// ---------------------------------------------------------------- field serialisers

void qlSerialise(bqSerialiser& s, int& v, const char* label) {
  Label(s, label);
  s.Serialise(v);
  s.TextNewLine();
}

void qlSerialiseUnsignedInt(bqSerialiser& s, unsigned& v, const char* label) {
  Label(s, label);
  s.Serialise(v);
  s.TextNewLine();
}

void qlSerialise(bqSerialiser& s, float& v, const char* label) {
  Label(s, label);
  s.Serialise(v);
  s.TextNewLine();
}

void qlSerialise(bqSerialiser& s, bool& v, const char* label) {
  Label(s, label);
  s.Serialise(v);
  s.TextNewLine();
}

void qlSerialise(bqSerialiser& s, zorString& v, const char* label) {
  Label(s, label);
  s.StringData(v);
  s.TextNewLine();
}

void qlSerialise(bqSerialiser& s, mlVector3D& v, const char* label) {
  Label(s, label);
  qlSerialise(s, v);
  s.TextNewLine();
}

void qlSerialise(bqSerialiser& s, mlVector3D& v) {
  s.TextFormatting("( ");
  s.Serialise(v.x);
  s.Serialise(v.y);
  s.Serialise(v.z);
  CloseRow(s);
}

void qlSerialise(bqSerialiser& s, mlVector4D& v) {
  s.TextFormatting("( ");
  s.Serialise(v.x);
  s.Serialise(v.y);
  s.Serialise(v.z);
  s.Serialise(v.w);
  CloseRow(s);
}

namespace {
// Four floats: bare in binary; in text behind their label, as one row at the
// given width and precision.
void SerialiseFour(bqSerialiser& s, float* a, float* b, float* c, float* d, const char* label,
                   int width, int precision) {
  if (!s.IsBinary()) {
    Label(s, label);
    s.TextFormatting("( ");
  }
  PrecisionScope scope(s, width, precision);
  s.Serialise(*a);
  s.Serialise(*b);
  s.Serialise(*c);
  s.Serialise(*d);
  if (!s.IsBinary()) CloseRow(s);
}
}  // namespace

void qlSerialise(bqSerialiser& s, mlQuaternion& q, const char* label) {
  SerialiseFour(s, &q.x, &q.y, &q.z, &q.w, label, 10, 6);
}

void qlSerialise(bqSerialiser& s, qlColor& c, const char* label) {
  SerialiseFour(s, &c.r, &c.g, &c.b, &c.a, label, 6, 4);
}

void qlSerialiseColorPacked(bqSerialiser& s, unsigned& packed, const char* label) {
  unsigned char r = static_cast<unsigned char>(packed >> 16);
  unsigned char g = static_cast<unsigned char>(packed >> 8);
  unsigned char b = static_cast<unsigned char>(packed);
  unsigned char a = static_cast<unsigned char>(packed >> 24);
  Label(s, label);
  s.TextFormatting("( ");
  s.Serialise(r);
  s.Serialise(g);
  s.Serialise(b);
  s.Serialise(a);
  CloseRow(s);
  if (s.IsInput()) packed = (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

namespace {

uint32_t ChannelByte(float channel) {
  const float v = channel * 255.0f;
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu;
}

}  // namespace

void qlSerialiseMaterialFields(bqSerialiser& s, qlColor& diffuse, uint32_t& specularPacked) {
  const float k = 1.0f / 255.0f;
  qlColor specular(static_cast<float>((specularPacked >> 16) & 0xFFu) * k,
                   static_cast<float>((specularPacked >> 8) & 0xFFu) * k, static_cast<float>(specularPacked & 0xFFu) * k,
                   static_cast<float>(specularPacked >> 24) * k);
  qlColor ambient(1.0f, 1.0f, 1.0f, 1.0f);
  float specularPower = 0.0f;
  qlColor readDiffuse = diffuse;
  s.BeginBlock("Material");
  qlSerialise(s, readDiffuse, "diffuse");
  qlSerialise(s, specular, "specular");
  qlSerialise(s, ambient, "ambient");
  qlSerialise(s, specularPower, "specularPower");
  s.EndBlock(c_defaultComment);
  if (s.IsInput()) {
    diffuse = readDiffuse;
    specularPacked = (ChannelByte(specular.a) << 24) | (ChannelByte(specular.r) << 16) |
                     (ChannelByte(specular.g) << 8) | ChannelByte(specular.b);
  }
}

int qlSerialiseVersion(bqSerialiser& s, int codeVersion, qlVersionCompatibility compatibility) {
  int version = codeVersion;
  bqSkipTextWhiteSpace(s);  // a class's "Version" after its dictionaries
  s.TextFormatting("Version\t");
  s.Serialise(version);
  s.TextNewLine();
  if (s.IsOutput()) return codeVersion;
  const bool accepted =
      compatibility == qlVersionCompatibility_Backward ? version <= codeVersion : version == codeVersion;
  if (!accepted)
    zorFATAL(
        "qlSerialiseVersion() -- code/data version mismatch during serialisation.\nData version (%08x) %s code "
        "version (%08x).\n",
        static_cast<unsigned>(version),
        compatibility == qlVersionCompatibility_Backward ? "is more recent than" : "does not match",
        static_cast<unsigned>(codeVersion));
  return version;
}

void qlSerialiseTransform(bqSerialiser& s, mlTransform& t) {
  mlVector3D translation = t.GetTranslation();
  mlQuaternion rotation = t.GetRotation();
  float scale = t.GetScale();
  if (s.IsBinary()) {
    unsigned char flags = 0;
    if (s.IsOutput()) {
      if (translation.x == 0.0f && translation.y == 0.0f && translation.z == 0.0f) flags |= 1;
      if (rotation.w == 1.0f && rotation.x == 0.0f && rotation.y == 0.0f && rotation.z == 0.0f) flags |= 2;
      if (scale == 1.0f) flags |= 4;
    }
    s.Serialise(flags);
    if (s.IsInput()) {
      translation = mlVector3D(0.0f, 0.0f, 0.0f);
      rotation = mlQuaternionIdentity;
      scale = 1.0f;
    }
    if (!(flags & 1)) {
      s.Serialise(translation.x);
      s.Serialise(translation.y);
      s.Serialise(translation.z);
    }
    if (!(flags & 2)) {
      s.Serialise(rotation.x);
      s.Serialise(rotation.y);
      s.Serialise(rotation.z);
      s.Serialise(rotation.w);
    }
    if (!(flags & 4)) s.Serialise(scale);
  } else {
    PrecisionScope precision(s, 10, 6);
    qlSerialise(s, translation, "position");
    qlSerialise(s, rotation, "rotation");
    qlSerialise(s, scale, "scale");
  }
  if (s.IsInput()) t = mlTransform(rotation, translation, scale);
}

void qlSerialiseBoundingVolume(bqSerialiser& s, qlBoundingVolume& v) {
  s.BeginBlock("BoundingVolume");
  int version = 1;
  s.TextFormatting("Version\t");
  s.Serialise(version);
  s.TextNewLine();
  bool has = true;
  s.TextFormatting("HasBoundingVolume\t");
  s.Serialise(has);
  s.TextNewLine();
  if (has && (s.IsOutput() || version == 1)) {
    int type = 1;
    mlVector3D centre = v.GetSphereCentre();
    float radius = v.GetSphereRadius();
    s.TextFormatting("Type\t");
    s.Serialise(type);
    s.TextNewLine();
    s.TextFormatting("Sphere Centre\t");
    qlSerialise(s, centre);
    s.TextNewLine();
    s.TextFormatting("Sphere Radius\t");
    s.Serialise(radius);
    s.TextNewLine();
    if (s.IsInput()) {
      if (radius < 0.0f)
        v = qlBoundingVolume(qlBoundingVolumeType_Zero);
      else if (radius >= qlBoundingVolume::c_infiniteRadius)
        v = qlBoundingVolume(qlBoundingVolumeType_Infinite);
      else
        v = qlBoundingVolume(centre, radius);
    }
  }
  s.EndBlock(c_defaultComment);
}

void qlSerialiseNamedType(bqSerialiser& s, const char* name, float& v) {
  s.TextLabel(name);
  qlSerialise(s, v);
}
void qlSerialiseNamedType(bqSerialiser& s, const char* name, mlQuaternion& v) {
  s.TextLabel(name);
  qlSerialise(s, v);
}
void qlSerialiseNamedType(bqSerialiser& s, const char* name, mlVector3D& v) {
  s.TextLabel(name);
  qlSerialise(s, v);
}

void qlSerialiseType(bqSerialiser& s, bool& v) { s.Serialise(v); }
void qlSerialiseType(bqSerialiser& s, int& v) { s.Serialise(v); }
void qlSerialiseType(bqSerialiser& s, zorString& v) { s.StringData(v); }

namespace {

template <typename T>
void SerialiseDictionary(bqSerialiser& s, const char* blockType, std::map<zorString, T>& d) {
  s.BeginBlock(blockType);
  if (s.IsOutput()) {
    for (auto& entry : d) {
      zorString key = entry.first;
      s.StringData(key);
      qlSerialiseType(s, entry.second);
      s.TextNewLine();
    }
  } else {
    // Every entry consumes input, and a failed stream stops the loop.
    while (s.Good() && !s.BlockEnded()) {
      zorString key;
      T value{};
      s.StringData(key);
      qlSerialiseType(s, value);
      s.TextNewLine();
      if (!s.Good()) break;
      d[key] = value;
    }
  }
  s.EndBlock(c_defaultComment);
}

}  // namespace

void qlSerialiseDictionary(bqSerialiser& s, const char* blockType, std::map<zorString, int>& d) {
  SerialiseDictionary(s, blockType, d);
}
void qlSerialiseDictionary(bqSerialiser& s, const char* blockType, std::map<zorString, bool>& d) {
  SerialiseDictionary(s, blockType, d);
}
void qlSerialiseDictionary(bqSerialiser& s, const char* blockType, std::map<zorString, zorString>& d) {
  SerialiseDictionary(s, blockType, d);
}

// ---------------------------------------------------------------- node blocks

void qlSceneNode::Serialise(bqSerialiser& s) {
  const zorString className = qlSceneNodeFactory::FindTypeClassName(typeid(*this));
  const bool streaming = qlSceneNodeSerialisationState::isSceneStreamConnectionInProgress;
  if (s.IsInput()) {
    zorString name;
    s.BeginBlock(className.c_str(), &name);
    if (!s.Good()) return;
    SetName(name.c_str());
    SerialiseData(s);
    if (!streaming) s.EndBlock(c_defaultComment);
  } else {
    zorString name(GetName());
    s.BeginBlock(className.c_str(), HasName() ? &name : nullptr);
    SerialiseData(s);
    if (!streaming) s.EndBlock(c_defaultComment);
  }
}

void qlSceneNode::SerialiseData(bqSerialiser& s) {
  const int version = qlSerialiseVersion(s, 3, qlVersionCompatibility_Backward);
  mlTransform transform = GetLocalToParentTransform();
  qlSerialiseTransform(s, transform);
  if (version >= 3) {
    unsigned stored = m_attributes & c_qlSceneNodeStoredAttributes;
    qlSerialiseUnsignedInt(s, stored, "attributes");
    if (s.IsInput()) m_attributes = (m_attributes & 0xF7FFu) | (stored & c_qlSceneNodeStoredAttributes);
  }
  const uint32_t defaults = qlSceneManager::GetDefaultOptimisations();
  if (s.IsInput()) {
    if ((defaults & qlSceneOptimiserFlag_StripNames) &&
        !qlNameRegistry::IsRegisteredName(qlNameRegistry::Category_NodeNames, GetName()) &&
        !(m_attributes & qlSceneNodeAttribute_KeepName))
      SetName(nullptr);
    SetLocalToParentTransform(transform);
  }
  qlSerialiseBoundingVolume(s, m_nodeVolume);
  if (version >= 2) qlSerialiseBoundingVolume(s, m_treeVolume);
  if (s.IsInput()) {
    const uint32_t bits = defaults & ~0x104001u;
    if (bits) qlSceneOptimiser::Optimise(this, bits, nullptr);
  }
  if (!qlSceneNodeSerialisationState::isSceneStreamConnectionInProgress) SerialiseChildren(s);
}

void qlSceneNode::SerialiseChildren(bqSerialiser& s) {
  if (s.IsOutput()) {
    for (qlSceneNode* c = m_firstChild; c; c = c->m_nextSibling) {
      s.TextNewLine();
      c->Serialise(s);
    }
    return;
  }
  // Counted back however the block ends, so that a reader which returns from
  // a fatal error (the fuzz harness) starts the next file at depth 0.
  struct Depth {
    Depth() { ++s_childReadDepth; }
    ~Depth() { --s_childReadDepth; }
  } depth;
  if (s_childReadDepth > c_qlSceneMaxNestingDepth) {
    zorTraceOutput("qlSceneNode::SerialiseChildren() -- scene nested deeper than %d blocks in %s\n",
                   c_qlSceneMaxNestingDepth, s.FileName().c_str());
    s.SetGood(false);
  }
  while (s.Good() && !s.BlockEnded()) {
    const int before = s.Tell();
    s.TextNewLine();
    qlSceneNode* child = qlInternal_CreateSceneNodeFromSerialiser(s);
    if (child) child->SetParent(this, c_qlSceneNodeInsertTail);
    // A block whose size points backwards would be read again and again.
    if (s.Tell() <= before) s.SetGood(false);
  }
}

void qlScene::SerialiseData(bqSerialiser& s) {
  qlColor fog(0.2f, 0.3f, 0.4f, 1.0f);
  qlSerialise(s, fog, "fogColor");
  qlSceneNode::SerialiseData(s);
}

qlSceneNode* qlInternal_CreateSceneNodeFromSerialiser(bqSerialiser& s) {
  const zorString type = s.PeekBlockType();
  if (!s.Good()) return nullptr;
  if (type.empty()) zorFATAL("qlInternal_CreateSceneNodeFromSerialiser() -- illegal scene node class (empty string)\n");
  if (qlSceneNode* node = qlSceneNodeFactory::CreateInstance(type.c_str())) {
    node->Serialise(s);
    return node;
  }
  if (qlSceneNodeSerialisationState::fatalErrorOnUnknownNodeTypes)
    zorFATAL("unknown scene node class: \"%s\" -- %s.\n", type.c_str(), "fatal error");
  qlSceneNodeSerialisationState::classNameForLastUnsupportedNode = type;
  const int before = s.Tell();
  s.SkipBlock();
  if (s.Tell() <= before) s.SetGood(false);
  return nullptr;
}

// ---------------------------------------------------------------- files

const char* qlInternal_GetQuenvarExtensionForFileFormat(qlSceneFileFormat format) {
  switch (format) {
    case qlSceneFileFormat_Binary: return g_z8GlobalExtensionHack ? ".qbi" : ".qbin";
    case qlSceneFileFormat_Text: return ".qtxt";
    default: return "";
  }
}

bqStream* qlInternal_CreateQuenvarFileStream(const char* fileName, qlSceneFileFormat format, bool forReading) {
  if (!forReading) return nullptr;
  zorString name(fileName ? fileName : "");
  name += qlInternal_GetQuenvarExtensionForFileFormat(format);
  if (format == qlSceneFileFormat_Text) return new bqTextFileInputStream(name);
  if (format == qlSceneFileFormat_Binary) return new bqBinaryFileInputStream(name);
  return nullptr;
}

uint8_t* qlInternal_ReadEntireFile(const zorString& path, int& size) {
  bqFile file;
  if (!file.Open(path, "rb")) return nullptr;
  const int32_t n = file.Size();
  if (n < 0) return nullptr;
  uint8_t* data = new uint8_t[n > 0 ? n : 1];
  const int got = n > 0 ? file.Read(data, 1, n) : 0;
  file.Close();
  if (got != n) {
    delete[] data;
    return nullptr;
  }
  size = n;
  return data;
}

// ---------------------------------------------------------------- stream connection

namespace {

double Now() { return zorProfiler::GetCurrentTime(); }

}  // namespace

struct qlSceneStreamConnection::Data {
  struct MemoryBuffering {
    bqStream* stream;
    uint8_t* buffer;
    int size;
  };
  bqStream* stream = nullptr;
  bool ownsStream = false;
  MemoryBuffering* memory = nullptr;
  bqSerialiser* serialiser = nullptr;
  int status = Status_Loading;
  qlSceneNode* parent = nullptr;
  qlSceneNode* root = nullptr;
  int created = 0;
  int size = 0;
  float timeLimit = 3.4028235e37f;
  int bytesLimit = 0x40000000;
  int nodesLimit = 0x40000000;
  double startTime = 0.0;
};

zorProfiler qlSceneStreamPerformance::s_profiler(4);

qlSceneStreamConnection::qlSceneStreamConnection(const char* fileName, qlSceneFileFormat format)
    : m_data(new Data) {
  qlSceneStreamPerformance::s_profiler.SwitchToTask(qlSceneStreamPerformance::Task_Opening);
  bqStream* stream = nullptr;
  if (g_sceneStreamConnection_useMemoryBuffering && format == qlSceneFileFormat_Binary) {
    zorString path(fileName ? fileName : "");
    path += qlInternal_GetQuenvarExtensionForFileFormat(format);
    int size = 0;
    if (uint8_t* buffer = qlInternal_ReadEntireFile(path, size)) {
      m_data->memory = new Data::MemoryBuffering{nullptr, buffer, size};
      m_data->memory->stream = new bqBinaryMemoryInputStream(buffer, size);
      stream = m_data->memory->stream;
    }
  }
  if (!stream) {
    stream = qlInternal_CreateQuenvarFileStream(fileName, format, true);
    Open(stream, true);
  } else {
    Open(stream, false);
  }
  qlSceneStreamPerformance::s_profiler.SwitchToTask(qlSceneStreamPerformance::Task_Outside);
}

qlSceneStreamConnection::qlSceneStreamConnection(bqStream& stream) : m_data(new Data) { Open(&stream, false); }

void qlSceneStreamConnection::Open(bqStream* stream, bool ownsStream) {
  m_data->stream = stream;
  m_data->ownsStream = ownsStream;
  m_data->created = 0;
  m_data->size = 0;
  if (!stream || !stream->Good()) {
    m_data->status = Status_Failed;
    return;
  }
  m_data->size = stream->Size();
  m_data->serialiser = new bqSerialiser(*stream);
  m_data->startTime = Now();
  m_data->status = Status_Loading;
  qlSceneNode* root = nullptr;
  const bool created = CreateNode(&root);
  m_data->root = root;
  m_data->parent = root;
  if (!created) {
    if (!m_data->serialiser->Good())
      Fail("no scene node could be read");
    else
      m_data->status = Status_Finished;  // the first block's class is not registered: no tree
  }
}

qlSceneStreamConnection::~qlSceneStreamConnection() {
  delete m_data->serialiser;
  if (m_data->ownsStream) delete m_data->stream;
  if (m_data->memory) {
    delete m_data->memory->stream;
    delete[] m_data->memory->buffer;
    delete m_data->memory;
  }
  delete m_data;
}

void qlSceneStreamConnection::Fail(const char* why) {
  zorTraceOutput("qlSceneStreamConnection -- %s: %s\n", m_data->stream ? m_data->stream->FileName().c_str() : "",
                 why);
  m_data->status = Status_Failed;
}

bool qlSceneStreamConnection::CreateNode(qlSceneNode** out) {
  qlSceneNodeSerialisationState::isSceneStreamConnectionInProgress = true;
  qlSceneNode* node = qlInternal_CreateSceneNodeFromSerialiser(*m_data->serialiser);
  qlSceneNodeSerialisationState::isSceneStreamConnectionInProgress = false;
  *out = node;
  if (node) ++m_data->created;
  return node != nullptr;
}

bool qlSceneStreamConnection::SerialiseNextNode() {
  if (m_data->status != Status_Loading) return false;
  bqSerialiser& s = *m_data->serialiser;
  if (!s.Good()) {
    Fail("the file is damaged or ends early");
    return false;
  }
  if (s.BlockEnded()) {
    s.EndBlock(c_defaultComment);
    if (!s.Good()) {
      Fail("a block does not end where its size says");
      return false;
    }
    if (m_data->parent == m_data->root)
      m_data->status = Status_Finished;
    else
      m_data->parent = m_data->parent->GetParent();
    return false;
  }
  if (m_data->parent->GetDepth() >= c_qlSceneMaxNestingDepth) {
    Fail("the scene is nested too deeply");
    return false;
  }
  const int before = s.Tell();
  s.TextNewLine();
  qlSceneNode* node = nullptr;
  qlSceneStreamPerformance::s_profiler.SwitchToTask(qlSceneStreamPerformance::Task_CreatingNodes);
  const bool created = CreateNode(&node);
  qlSceneStreamPerformance::s_profiler.SwitchToTask(qlSceneStreamPerformance::Task_Reading);
  if (created) node->SetParent(m_data->parent, c_qlSceneNodeInsertTail);
  if (!s.Good() || s.Tell() <= before) {
    Fail("the file is damaged or ends early");
    return false;
  }
  if (created) {
    if (g_sceneStreamConnection_traceNodes)
      zorTraceOutput("%*s%s\n", 2 * node->GetDepth(), "", node->GetName());
    m_data->parent = node;
    return true;
  }
  qlSceneNode* placeholder = new qlSceneNode;
  zorString name = qlSceneNodeSerialisationState::classNameForLastUnsupportedNode;
  name += " [unsupported]";
  placeholder->SetName(name.c_str());
  placeholder->SetParent(m_data->parent, c_qlSceneNodeInsertTail);
  return false;
}

void qlSceneStreamConnection::Update() {
  if (m_data->status != Status_Loading) return;
  qlSceneStreamPerformance::s_profiler.SwitchToTask(qlSceneStreamPerformance::Task_Reading);
  const double deadline = Now() + m_data->timeLimit;
  // Wide enough that the largest budget cannot wrap round.
  const int64_t byteLimit = static_cast<int64_t>(GetCounter(Counter_BytesRead)) + m_data->bytesLimit;
  int count = 0;
  while (m_data->status == Status_Loading) {
    if (SerialiseNextNode()) ++count;
    if (count >= m_data->nodesLimit) break;
    if (GetCounter(Counter_BytesRead) >= byteLimit) break;
    if (!(Now() < deadline)) break;
  }
  qlSceneStreamPerformance::s_profiler.SwitchToTask(qlSceneStreamPerformance::Task_Outside);
  qlSceneStreamPerformance::s_profiler.StartSamplingPeriod();
}

bool qlSceneStreamConnection::IsFinished() const { return m_data->status == Status_Finished; }
int qlSceneStreamConnection::GetStatus() const { return m_data->status; }
qlSceneNode* qlSceneStreamConnection::GetSceneNode() const { return m_data->root; }

void qlSceneStreamConnection::SetLimits(float seconds, int bytes, int nodes) {
  m_data->timeLimit = seconds;
  m_data->bytesLimit = bytes;
  m_data->nodesLimit = nodes;
}

int qlSceneStreamConnection::GetCounter(Counter counter) const {
  switch (counter) {
    case Counter_NodesCreated: return m_data->created;
    case Counter_BytesRead: return m_data->serialiser ? m_data->serialiser->Tell() : 0;
    case Counter_BytesPerSecond: {
      if (!m_data->serialiser) return 0;
      const double seconds = Now() - m_data->startTime;
      if (!(seconds > 0.0)) return 0;
      const double rate = m_data->serialiser->Tell() / seconds;
      return rate < 2147483647.0 ? static_cast<int>(rate) : 2147483647;
    }
    case Counter_StreamSize: return m_data->size;
    default: return 0;
  }
}

// ---------------------------------------------------------------- scene manager

qlSceneStreamConnection* qlSceneManager::CreateStreamConnection(const char* fileName, qlSceneFileFormat format) {
  qlSceneStreamConnection* c = new qlSceneStreamConnection(fileName, format);
  if (c->GetStatus() == qlSceneStreamConnection::Status_Failed) {
    delete c->GetSceneNode();
    delete c;
    return nullptr;
  }
  return c;
}

void qlSceneManager::DeleteStreamConnection(qlSceneStreamConnection* connection) { delete connection; }

namespace {

qlSceneNode* LoadThrough(qlSceneStreamConnection* c) {
  while (c->GetStatus() == qlSceneStreamConnection::Status_Loading) c->Update();
  qlSceneNode* root = c->GetSceneNode();
  if (c->GetStatus() == qlSceneStreamConnection::Status_Failed) {
    delete root;  // a damaged file gives no half tree
    root = nullptr;
  }
  return root;
}

}  // namespace

qlSceneNode* qlSceneManager::LoadSceneNode(const char* fileName, qlSceneFileFormat format) {
  if (format == qlSceneFileFormat_Parrow)
    zorFATAL("qlSceneManager::LoadSceneNode() -- qlSceneFileFormat_Parrow not supported");
  qlSceneStreamConnection* c = CreateStreamConnection(fileName, format);
  if (!c) return nullptr;
  qlSceneNode* root = LoadThrough(c);
  DeleteStreamConnection(c);
  return root;
}

qlSceneNode* qlLoadSceneNodeFromStream(bqStream& stream) {
  qlSceneStreamConnection c(stream);
  if (c.GetStatus() == qlSceneStreamConnection::Status_Failed) {
    delete c.GetSceneNode();
    return nullptr;
  }
  return LoadThrough(&c);
}
