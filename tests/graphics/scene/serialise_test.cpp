#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_InformationNode.h"
#include "graphics/scene/QL_Light.h"
#include "graphics/scene/QL_Scene.h"
#include "scene_test_util.h"

namespace {

class SerialiseTest : public FileSceneTest {
 protected:
  // A scene of several kinds with every stored item off its default.
  static qlScene* BuildScene() {
    qlScene* scene = new qlScene;
    scene->SetName("track");
    scene->AddAttributes(0x100000u | qlSceneNodeAttribute_KeepName);
    qlCamera* camera = new qlCamera;
    camera->SetName("cam");
    camera->SetClipRange(0.5f, 2000.0f);
    camera->SetFieldOfView(60.0f);
    camera->SetPosition(mlVector3D(1.0f, -2.5f, 3.25f));
    camera->SetOrientation(mlQuaternion(0.5f, 0.5f, 0.5f, 0.5f));
    camera->SetParent(scene, c_qlSceneNodeInsertTail);
    qlLight* light = new qlLight;
    light->SetName("sun");
    light->SetIntensity(0.75f);
    light->SetColor(qlColor(1.0f, 0.5f, 0.25f, 1.0f));
    light->SetScale(2.0f);
    light->SetBoundingVolume(qlBoundingVolume(mlVector3D(1.0f, 2.0f, 3.0f), 4.5f));
    light->SetBoundingVolumeTree(qlBoundingVolume(mlVector3D(1.0f, 2.0f, 3.0f), 9.0f));
    light->SetParent(scene, c_qlSceneNodeInsertTail);
    qlLightSoftImage* spot = new qlLightSoftImage;
    spot->SetName("spot");
    spot->GetRecord().softImageType = 2;
    spot->GetRecord().active = false;
    spot->GetRecord().interestPosition = mlVector3D(0.0f, 0.0f, -1.0f);
    spot->GetRecord().cone = 30.0f;
    spot->GetRecord().endFalloff = 50.0f;
    spot->SetParent(light, c_qlSceneNodeInsertTail);
    qlInformationNode* info = new qlInformationNode;
    info->SetName("info");
    info->GetIntegerDictionary()["laps"] = 3;
    info->GetStringDictionary()["surface"] = "wet tarmac";
    info->GetBooleanDictionary()["pit"] = true;
    info->SetParent(scene, c_qlSceneNodeInsertTail);
    qlSceneNode* plain = new qlSceneNode;  // unnamed, identity
    plain->SetParent(info, c_qlSceneNodeInsertTail);
    return scene;
  }

  static void ExpectSameTree(const qlSceneNode* a, const qlSceneNode* b) {
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(typeid(*a), typeid(*b));
    EXPECT_STREQ(a->GetName(), b->GetName());
    EXPECT_EQ(a->GetAttributes() & 0xFFFF0800u, b->GetAttributes() & 0xFFFF0800u);
    EXPECT_EQ(a->GetLocalToParentTransformPointer() == nullptr, b->GetLocalToParentTransformPointer() == nullptr);
    EXPECT_EQ(a->GetPosition(), b->GetPosition());
    EXPECT_EQ(a->GetOrientation(), b->GetOrientation());
    EXPECT_EQ(a->GetScale(), b->GetScale());
    EXPECT_EQ(a->GetBoundingVolume(), b->GetBoundingVolume());
    EXPECT_EQ(a->GetBoundingVolumeTree(), b->GetBoundingVolumeTree());
    if (const qlCamera* ca = dynamic_cast<const qlCamera*>(a)) {
      const qlCamera* cb = static_cast<const qlCamera*>(b);
      float n1, f1, n2, f2;
      ca->GetClipRange(n1, f1);
      cb->GetClipRange(n2, f2);
      EXPECT_EQ(n1, n2);
      EXPECT_EQ(f1, f2);
      EXPECT_EQ(ca->GetFieldOfView(), cb->GetFieldOfView());
      EXPECT_EQ(ca->GetTanHalfFieldOfView(), cb->GetTanHalfFieldOfView());
    }
    if (const qlLight* la = dynamic_cast<const qlLight*>(a)) {
      const qlLight* lb = static_cast<const qlLight*>(b);
      EXPECT_EQ(la->GetIntensity(), lb->GetIntensity());
      EXPECT_EQ(la->GetColor(), lb->GetColor());
    }
    if (const qlLightSoftImage* sa = dynamic_cast<const qlLightSoftImage*>(a)) {
      const qlLightSoftImage::Record& ra = sa->GetRecord();
      const qlLightSoftImage::Record& rb = static_cast<const qlLightSoftImage*>(b)->GetRecord();
      EXPECT_EQ(ra.softImageType, rb.softImageType);
      EXPECT_EQ(ra.active, rb.active);
      EXPECT_EQ(ra.interestPosition, rb.interestPosition);
      EXPECT_EQ(ra.cone, rb.cone);
      EXPECT_EQ(ra.endFalloff, rb.endFalloff);
    }
    if (const qlInformationNode* ia = dynamic_cast<const qlInformationNode*>(a)) {
      const qlInformationNode* ib = static_cast<const qlInformationNode*>(b);
      EXPECT_EQ(ia->GetIntegerDictionary(), ib->GetIntegerDictionary());
      EXPECT_EQ(ia->GetStringDictionary(), ib->GetStringDictionary());
      EXPECT_EQ(ia->GetBooleanDictionary(), ib->GetBooleanDictionary());
    }
    ASSERT_EQ(a->GetChildCount(), b->GetChildCount()) << a->GetName();
    for (const qlSceneNode *ca = a->GetFirstChild(), *cb = b->GetFirstChild(); ca;
         ca = ca->GetNextSibling(), cb = cb->GetNextSibling())
      ExpectSameTree(ca, cb);
  }

};

TEST_F(SerialiseTest, TreeRoundTripsInBinaryAndText) {
  qlScene* scene = BuildScene();
  const std::string bytes = WriteBinary(*scene);
  qlSceneNode* fromBinary = ReadBinary(bytes);
  ExpectSameTree(scene, fromBinary);
  const std::string text = WriteText(*scene);
  qlSceneNode* fromText = ReadText(text);
  ExpectSameTree(scene, fromText);
  // Written again, each form is identical.
  EXPECT_EQ(bytes, WriteBinary(*fromBinary));
  EXPECT_EQ(text, WriteText(*fromText));
  delete fromText;
  delete fromBinary;
  delete scene;
}

TEST_F(SerialiseTest, IdentityTransformIsOneFlagByte) {
  qlSceneNode n;
  const std::string bytes = WriteBinary(n);
  // "BREM", "~SceneNode", NUL, no info, size, then the version and the flags.
  const size_t header = 4 + 1 + 9 + 1 + 1 + 4;
  ASSERT_GT(bytes.size(), header + 5);
  EXPECT_EQ(3, bytes[header]);      // version 3, little-endian
  EXPECT_EQ(7, bytes[header + 4]);  // translation zero, rotation identity, scale 1
  EXPECT_EQ(0, bytes[header + 5] & 0xF0);  // the attributes follow at once
  qlSceneNode* back = ReadBinary(bytes);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(nullptr, back->GetLocalToParentTransformPointer());
  delete back;
}

// A node block written by hand in the text form.
std::string TextNode(const char* type, const char* name, int version, const std::string& body,
                     const std::string& children = "") {
  std::string t = std::string("~") + type + (name ? std::string(" \"") + name + "\"" : "") + "\n{\n";
  t += "\tVersion\t" + std::to_string(version) + "\n" + body;
  t += children;
  t += "}\n";
  return t;
}

const char* kTransform =
    "\tposition         ( 1 2 3 )\n\n"
    "\trotation         ( 0 0 0 1 )\n"
    "\tscale            1\n";
std::string Volume(float radius) {
  return "\t~BoundingVolume\n\t{\n\t\tVersion\t1\n\t\tHasBoundingVolume\ttrue\n\t\tType\t1\n"
         "\t\tSphere Centre\t( 1 1 1 )\n\n\t\tSphere Radius\t" +
         std::to_string(radius) + "\n\t}\n";
}

TEST_F(SerialiseTest, OlderNodeVersionsKeepTheirDefaults) {
  // Version 1: no attributes and no tree volume.
  const std::string text = TextNode("SceneNode", "old", 1, std::string(kTransform) + Volume(2.0f));
  qlSceneNode* n = ReadText(text);
  ASSERT_NE(nullptr, n);
  EXPECT_STREQ("old", n->GetName());
  EXPECT_EQ(0xF2u, n->GetAttributes());
  EXPECT_TRUE(n->GetBoundingVolumeTree().IsInfinite());
  EXPECT_EQ(2.0f, n->GetBoundingVolume().GetSphereRadius());
  EXPECT_EQ(mlVector3D(1.0f, 2.0f, 3.0f), n->GetPosition());
  delete n;
  // Version 2 has the tree volume.
  n = ReadText(TextNode("SceneNode", "two", 2, std::string(kTransform) + Volume(2.0f) + Volume(-1.0f)));
  ASSERT_NE(nullptr, n);
  EXPECT_TRUE(n->GetBoundingVolumeTree().IsZero());
  delete n;
}

TEST_F(SerialiseTest, ANewerNodeVersionIsAFatalError) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReadText(TextNode("SceneNode", "new", 4, std::string(kTransform) + Volume(2.0f)));
      },
      testing::ExitedWithCode(1), "code/data version mismatch during serialisation");
}

TEST_F(SerialiseTest, VolumeRadiiSelectTheKinds) {
  const std::string attributes = "\tattributes       0\n";
  struct Case {
    float radius;
    qlBoundingVolumeType type;
  } cases[] = {{-1.0f, qlBoundingVolumeType_Zero},
               {3.4028235e37f, qlBoundingVolumeType_Infinite},
               {3.5e37f, qlBoundingVolumeType_Infinite},
               {0.0f, qlBoundingVolumeType_Sphere}};
  for (const Case& c : cases) {
    char radius[64];
    std::snprintf(radius, sizeof radius, "%.9g", static_cast<double>(c.radius));
    const std::string volume = "\t~BoundingVolume\n\t{\n\t\tVersion\t1\n\t\tHasBoundingVolume\ttrue\n\t\tType\t1\n"
                               "\t\tSphere Centre\t( 1 1 1 )\n\n\t\tSphere Radius\t" +
                               std::string(radius) + "\n\t}\n";
    qlSceneNode* n = ReadText(TextNode("SceneNode", nullptr, 3, std::string(kTransform) + attributes + volume + volume));
    ASSERT_NE(nullptr, n) << c.radius;
    EXPECT_EQ(c.type, n->GetBoundingVolume().GetType()) << c.radius;
    EXPECT_EQ(c.type, n->GetBoundingVolumeTree().GetType()) << c.radius;
    if (c.type == qlBoundingVolumeType_Infinite) EXPECT_EQ(3.4028235e37f, n->GetBoundingVolume().GetSphereRadius());
    delete n;
  }
}

class UnknownKindNode : public qlSceneNode {};
qlSceneNode* MakeUnknownKind() { return new UnknownKindNode; }

TEST_F(SerialiseTest, UnknownClassesBecomePlaceholdersWhenStreamedAndAreSkippedOtherwise) {
  // Write a tree with a class the reader will not know.
  qlSceneNodeFactory::RegisterClass("Mystery", typeid(UnknownKindNode), &MakeUnknownKind);
  qlSceneNode root;
  root.SetName("root");
  qlSceneNode* mystery = new UnknownKindNode;
  mystery->SetName("m");
  mystery->SetParent(&root, c_qlSceneNodeInsertTail);
  (new qlSceneNode)->SetParent(mystery, 0);  // a child of the unknown block
  qlSceneNode* after = new qlSceneNode;
  after->SetName("after");
  after->SetParent(&root, c_qlSceneNodeInsertTail);
  const std::string bytes = WriteBinary(root);
  const std::string text = WriteText(root);
  qlSceneNodeFactory::Shutdown();
  qlSceneNodeFactory::Startup();
  RegisterSceneNodeTypes();

  for (const std::string* file : {&bytes, &text}) {
    qlSceneNode* loaded = file == &bytes ? ReadBinary(*file) : ReadText(*file);
    ASSERT_NE(nullptr, loaded);
    ASSERT_EQ(2, loaded->GetChildCount());
    EXPECT_STREQ("Mystery [unsupported]", loaded->GetFirstChild()->GetName());
    EXPECT_EQ(0, loaded->GetFirstChild()->GetChildCount());
    EXPECT_STREQ("after", loaded->GetChild(1)->GetName());
    EXPECT_EQ("Mystery", qlSceneNodeSerialisationState::classNameForLastUnsupportedNode);
    delete loaded;
  }

  // Through SerialiseChildren the block leaves no node.
  bqBinaryMemoryInputStream in(bytes.data(), static_cast<int>(bytes.size()));
  bqSerialiser s(in);
  qlSceneNode direct;
  direct.Serialise(s);
  EXPECT_TRUE(s.Good());
  ASSERT_EQ(1, direct.GetChildCount());
  EXPECT_STREQ("after", direct.GetFirstChild()->GetName());

  // A file whose first block is unknown has no root: the load ends with none.
  EXPECT_EQ(nullptr, ReadText(TextNode("Mystery", "m", 3, std::string(kTransform))));
}

TEST_F(SerialiseTest, UnknownClassIsFatalWhenAsked) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        qlSceneNodeSerialisationState::fatalErrorOnUnknownNodeTypes = true;
        ReadText(TextNode("Mystery", "m", 3, std::string(kTransform)));
      },
      testing::ExitedWithCode(1), "unknown scene node class: \"Mystery\" -- fatal error");
}

TEST_F(SerialiseTest, StrippingNamesKeepsProtectedOnes) {
  qlSceneNode root;
  root.SetName("root");
  qlSceneNode* kept = new qlSceneNode;
  kept->SetName("kept");
  kept->AddAttributes(qlSceneNodeAttribute_KeepName);
  kept->SetParent(&root, 0);
  const std::string bytes = WriteBinary(root);
  qlSceneManager::SetDefaultOptimisations(0x200000);
  qlSceneNode* loaded = ReadBinary(bytes);
  ASSERT_NE(nullptr, loaded);
  EXPECT_FALSE(loaded->HasName());
  EXPECT_STREQ("kept", loaded->GetFirstChild()->GetName());
  delete loaded;
}

TEST_F(SerialiseTest, DefaultOptimisationsRunOnEachLoadedNodeWithoutTheRecurseBit) {
  // Bit 0x4 bakes each node's transform into its own coordinates as it loads.
  qlSceneNode root;
  qlSceneNode* child = new qlSceneNode;
  child->SetPosition(mlVector3D(5.0f, 0.0f, 0.0f));
  child->SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 1.0f));
  child->SetParent(&root, 0);
  const std::string bytes = WriteBinary(root);
  qlSceneManager::SetDefaultOptimisations(0x5);
  qlSceneNode* loaded = ReadBinary(bytes);
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(nullptr, loaded->GetFirstChild()->GetLocalToParentTransformPointer());
  EXPECT_EQ(mlVector3D(5.0f, 0.0f, 0.0f), loaded->GetFirstChild()->GetBoundingVolume().GetSphereCentre());
  delete loaded;
}

TEST_F(SerialiseTest, FieldSerialisers) {
  bqBinaryGrowingOutputStream out;
  std::map<zorString, int> dictionary = {{"b", 2}, {"a", 1}};
  {
    bqSerialiser s(out);
    unsigned packed = 0x80FF4020u;
    qlSerialiseColorPacked(s, packed);
    qlSerialiseDictionary(s, "Dict", dictionary);
  }
  const std::string& bytes = out.Bytes();
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::string("\xFF\x40\x20\x80", 4), bytes.substr(4, 4));  // red, green, blue, alpha
  // Entries in key order: "a" before "b".
  EXPECT_LT(bytes.find(std::string("\x01\0\0\0a", 5)), bytes.find(std::string("\x01\0\0\0b", 5)));

  bqBinaryMemoryInputStream in(bytes.data(), static_cast<int>(bytes.size()));
  bqSerialiser s(in);
  unsigned packed = 0;
  qlSerialiseColorPacked(s, packed);
  EXPECT_EQ(0x80FF4020u, packed);
  std::map<zorString, int> back;
  qlSerialiseDictionary(s, "Dict", back);
  EXPECT_EQ(dictionary, back);
}

TEST_F(SerialiseTest, MaterialBlockRoundTrips) {
  for (bool binary : {true, false}) {
    qlColor diffuse(0.5f, 0.25f, 1.0f, 0.75f);
    uint32_t specular = 0x80FF4020u;
    std::string bytes;
    if (binary) {
      bqBinaryGrowingOutputStream out;
      {
        bqSerialiser s(out);
        qlSerialiseMaterialFields(s, diffuse, specular);
      }
      bytes = out.Bytes();
    } else {
      bqTextStringOutputStream out;
      {
        bqSerialiser s(out);
        qlSerialiseMaterialFields(s, diffuse, specular);
      }
      bytes = out.Text();
      EXPECT_NE(std::string::npos, bytes.find("ambient         ( 1 1 1 1 )"));
      EXPECT_NE(std::string::npos, bytes.find("specularPower   0"));
    }
    qlColor readDiffuse;
    uint32_t readSpecular = 0;
    if (binary) {
      bqBinaryMemoryInputStream in(bytes.data(), static_cast<int>(bytes.size()));
      bqSerialiser s(in);
      qlSerialiseMaterialFields(s, readDiffuse, readSpecular);
      EXPECT_TRUE(s.Good());
    } else {
      bqTextMemoryInputStream in(bytes.data(), static_cast<int>(bytes.size()));
      bqSerialiser s(in);
      qlSerialiseMaterialFields(s, readDiffuse, readSpecular);
      EXPECT_TRUE(s.Good());
    }
    EXPECT_EQ(diffuse, readDiffuse) << binary;
    EXPECT_EQ(0x80FF4020u, readSpecular) << binary;
  }
}

TEST_F(SerialiseTest, DictionaryReadReplacesARepeatedKey) {
  const std::string text = "~Dict\n{\n\t\"k\" 1\n\t\"k\" 2\n}\n";
  bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
  bqSerialiser s(in);
  std::map<zorString, int> d;
  qlSerialiseDictionary(s, "Dict", d);
  EXPECT_TRUE(s.Good());
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(2, d["k"]);
}

TEST_F(SerialiseTest, LightSoftImageOfAnotherVersionKeepsItsDefaults) {
  qlSceneNode root;
  qlLightSoftImage* spot = new qlLightSoftImage;
  spot->SetName("spot");
  spot->GetRecord().softImageType = 7;
  spot->GetRecord().active = false;
  spot->SetIntensity(0.25f);
  spot->SetParent(&root, c_qlSceneNodeInsertTail);
  (new qlSceneNode)->SetParent(spot, 0);
  qlSceneNode* next = new qlSceneNode;
  next->SetName("next");
  next->SetParent(&root, c_qlSceneNodeInsertTail);
  std::string text = WriteText(root);
  const size_t version = text.find("Version\t1", text.find("~LightSoftImage"));
  ASSERT_NE(std::string::npos, version);
  text[version + 8] = '2';

  qlSceneNode* loaded = ReadText(text);
  ASSERT_NE(nullptr, loaded);
  ASSERT_EQ(2, loaded->GetChildCount());
  const qlLightSoftImage* light = dynamic_cast<const qlLightSoftImage*>(loaded->GetFirstChild());
  ASSERT_NE(nullptr, light);
  EXPECT_STREQ("spot", light->GetName());
  EXPECT_EQ(0, light->GetRecord().softImageType);
  EXPECT_TRUE(light->GetRecord().active);
  EXPECT_EQ(1.0f, light->GetIntensity());
  EXPECT_STREQ("next", loaded->GetChild(1)->GetName());
  delete loaded;
}

TEST_F(SerialiseTest, SoftImageInterestPositionFollowsFlattening) {
  qlLightSoftImage light;
  light.GetRecord().interestPosition = mlVector3D(1.0f, 0.0f, 0.0f);
  light.TransformCoordinates(mlTransform(mlQuaternionIdentity, mlVector3D(0.0f, 0.0f, 2.0f), 3.0f));
  EXPECT_EQ(mlVector3D(3.0f, 0.0f, 2.0f), light.GetRecord().interestPosition);
}

TEST_F(SerialiseTest, InformationNodeVersions) {
  const std::string v1 = TextNode(
      "InformationNode", "info", 1,
      std::string("\t~IntegerDictionary\n\t{\n\t\t\"laps\" 3\n\t}\n\t~StringDictionary\n\t{\n\t\t\"s\" \"x y\"\n\t}\n") +
          "\tVersion\t1\n" + kTransform + Volume(1.0f));
  qlSceneNode* n = ReadText(v1);
  qlInformationNode* info = dynamic_cast<qlInformationNode*>(n);
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(3, info->GetIntegerDictionary()["laps"]);
  EXPECT_EQ("x y", info->GetStringDictionary()["s"]);
  EXPECT_TRUE(info->GetBooleanDictionary().empty());
  delete n;

  // Written nodes carry version 2 and all three dictionaries, even empty.
  qlInformationNode empty;
  const std::string text = WriteText(empty);
  EXPECT_NE(std::string::npos, text.find("Version\t2"));
  EXPECT_NE(std::string::npos, text.find("~BooleanDictionary"));

  // Clones own their dictionaries.
  qlInformationNode original;
  original.GetIntegerDictionary()["a"] = 1;
  qlInformationNode* clone = static_cast<qlInformationNode*>(original.Clone());
  clone->GetIntegerDictionary()["a"] = 2;
  EXPECT_EQ(1, original.GetIntegerDictionary()["a"]);
  EXPECT_TRUE(clone->IntegerCursor() == clone->GetIntegerDictionary().begin());
  delete clone;
}

TEST_F(SerialiseTest, LoadSceneNodeFindsFilesByFormat) {
  qlScene* scene = BuildScene();
  WriteFile("bin.qbin", WriteBinary(*scene));
  WriteFile("txt.qtxt", WriteText(*scene));
  qlSceneNode* fromBinary = qlSceneManager::LoadSceneNode("bin", qlSceneFileFormat_Binary);
  ExpectSameTree(scene, fromBinary);
  qlSceneNode* fromText = qlSceneManager::LoadSceneNode("txt", qlSceneFileFormat_Text);
  ExpectSameTree(scene, fromText);
  EXPECT_EQ(nullptr, qlSceneManager::LoadSceneNode("missing", qlSceneFileFormat_Binary));
  EXPECT_EQ(nullptr, qlSceneManager::CreateStreamConnection("missing", qlSceneFileFormat_Text));

  g_sceneStreamConnection_useMemoryBuffering = true;
  qlSceneNode* buffered = qlSceneManager::LoadSceneNode("bin", qlSceneFileFormat_Binary);
  g_sceneStreamConnection_useMemoryBuffering = false;
  ExpectSameTree(scene, buffered);

  g_z8GlobalExtensionHack = true;
  EXPECT_STREQ(".qbi", qlInternal_GetQuenvarExtensionForFileFormat(qlSceneFileFormat_Binary));
  g_z8GlobalExtensionHack = false;
  EXPECT_STREQ("", qlInternal_GetQuenvarExtensionForFileFormat(qlSceneFileFormat_Parrow));
  delete buffered;
  delete fromText;
  delete fromBinary;
  delete scene;
}

TEST_F(SerialiseTest, StreamConnectionLoadsUnderANodeBudget) {
  qlScene* scene = BuildScene();
  WriteFile("s.qbin", WriteBinary(*scene));
  qlSceneStreamConnection* c = qlSceneManager::CreateStreamConnection("s", qlSceneFileFormat_Binary);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(1, c->GetCounter(qlSceneStreamConnection::Counter_NodesCreated));  // the root
  c->SetLimits(3.4028235e37f, 0x40000000, 2);
  c->Update();
  EXPECT_EQ(3, c->GetCounter(qlSceneStreamConnection::Counter_NodesCreated));
  EXPECT_FALSE(c->IsFinished());
  int updates = 0;
  while (!c->IsFinished() && updates < 100) {
    c->Update();
    ++updates;
  }
  EXPECT_TRUE(c->IsFinished());
  EXPECT_EQ(6, c->GetCounter(qlSceneStreamConnection::Counter_NodesCreated));
  EXPECT_EQ(c->GetCounter(qlSceneStreamConnection::Counter_StreamSize),
            c->GetCounter(qlSceneStreamConnection::Counter_BytesRead));
  qlSceneNode* root = c->GetSceneNode();
  qlSceneManager::DeleteStreamConnection(c);
  ExpectSameTree(scene, root);  // the nodes outlive the connection
  delete root;
  delete scene;
}

TEST_F(SerialiseTest, TheLargestByteBudgetIsNoBudget) {
  qlScene* scene = BuildScene();
  WriteFile("s.qbin", WriteBinary(*scene));
  qlSceneStreamConnection* c = qlSceneManager::CreateStreamConnection("s", qlSceneFileFormat_Binary);
  ASSERT_NE(nullptr, c);
  c->SetLimits(3.4028235e37f, 0x7FFFFFFF, 0x7FFFFFFF);
  c->Update();
  EXPECT_TRUE(c->IsFinished());
  EXPECT_EQ(6, c->GetCounter(qlSceneStreamConnection::Counter_NodesCreated));
  delete c->GetSceneNode();
  qlSceneManager::DeleteStreamConnection(c);
  delete scene;
}

TEST_F(SerialiseTest, DamagedFilesLoadNothing) {
  qlScene* scene = BuildScene();
  const std::string bytes = WriteBinary(*scene);
  delete scene;
  // Every truncation of the file ends in no tree, never a read past the end.
  for (size_t n = 4; n < bytes.size(); n += 7) EXPECT_EQ(nullptr, ReadBinary(bytes.substr(0, n))) << n;
  // A block size that points backwards would make the reader go round.
  std::string looping = bytes;
  const size_t size = looping.find('\0', 5) + 2;  // the root's size field
  const int32_t back = -40;
  std::memcpy(&looping[size], &back, 4);
  EXPECT_EQ(nullptr, ReadBinary(looping));
}

TEST_F(SerialiseTest, ParrowFormatIsRefused) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        qlSceneManager::LoadSceneNode("x", qlSceneFileFormat_Parrow);
      },
      testing::ExitedWithCode(1), "qlSceneFileFormat_Parrow not supported");
}

TEST_F(SerialiseTest, AnEmptyBlockTypeIsAFatalError) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReadText("~\n{\n}\n");
      },
      testing::ExitedWithCode(1), "illegal scene node class \\(empty string\\)");
}

}  // namespace
