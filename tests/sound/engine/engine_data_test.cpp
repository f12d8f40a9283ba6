// Engine-sound data: the record's file layout both ways, files that stop
// early, the database's twelve files and its faults, and the facade's choice
// of model and its loading.
#include <cstdio>

#include "engine_fixture.h"
#include "foundation/ZOR_Debug.h"

namespace uqtest {
namespace {

// A labelled line as the text form lays it out.
std::string Line(const std::string& label, const std::string& value) {
  // Values start in column 16. A label of 16 characters or more still gets one space:
  // DampingBufferSize has 17, and without the test 16 - 17 would wrap round in the unsigned size
  // and ask for a huge string.
  return label + std::string(label.size() < 16 ? 16 - label.size() : 1, ' ') + value + "\n";
}

// Parses into a freshly made record, so whatever the text leaves out shows up as the constructor's
// default. Serialise must report success even for such partial text.
soEngineSoundData Read(const std::string& text) {
  soEngineSoundData d;
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  EXPECT_TRUE(d.Serialise(s));
  return d;
}

TEST_F(EngineSoundTest, RecordRoundTripsThroughItsTextLayout) {
  soEngineSoundData d = Data(12);
  d.m_channels[17] = "";  // an empty channel stays empty
  // Text and Read run the same Serialise, one over an output stream and one over an input stream,
  // so the comparison below also pins that both directions agree on labels and order.
  const std::string text = Text(d);
  // The layout the files are written in: named blocks and labels in order.
  for (const char* part : {"~EngineSoundData", "Version", "EngineType", "\"test engine\"", "~SoundNodes",
                           "Channel1 ", "Channel19", "~SoundData", "DampingBufferSize"})
    EXPECT_NE(std::string::npos, text.find(part)) << part << "\n" << text;
  // The order is numeric; sorted as text, Channel10 would come before Channel9.
  EXPECT_LT(text.find("Channel9 "), text.find("Channel10"));
  const soEngineSoundData back = Read(text);
  EXPECT_EQ(1, back.m_version);
  EXPECT_EQ("test engine", back.m_engineType);
  for (int i = 0; i < soEngineSoundData::c_channelCount; ++i) EXPECT_EQ(d.m_channels[i], back.m_channels[i]) << i;
  EXPECT_EQ(12, back.m_dampingBufferSize);
}

TEST_F(EngineSoundTest, FieldsAFileLacksKeepTheirDefaults) {
  const soEngineSoundData fresh;
  EXPECT_EQ(0, fresh.m_version);
  EXPECT_EQ("Error: Engine type undefined!", fresh.m_engineType);
  EXPECT_EQ("Error: Channel tone name undefined!", fresh.Channel(17));
  // Channel() takes the number in the file's label, counted from 1. Channel 17 defaults to the
  // error text, but channel 18 to an empty name.
  EXPECT_EQ("", fresh.Channel(18));
  EXPECT_EQ(0, fresh.m_dampingBufferSize);
  // Three channels, no damping block.
  const soEngineSoundData d = Read("~EngineSoundData\n{\n" + Line("Version", "3") + Line("EngineType", "\"V10\"") +
                                   "~SoundNodes\n{\n" + Line("Channel1", "\"a\"") + Line("Channel2", "\"b\"") +
                                   Line("Channel3", "\"c\"") + "}\n}\n");
  EXPECT_EQ(3, d.m_version);
  EXPECT_EQ("V10", d.m_engineType);
  EXPECT_EQ("c", d.Channel(3));
  EXPECT_EQ("Error: Channel tone name undefined!", d.Channel(4));
  EXPECT_EQ("Error: Channel tone name undefined!", d.Channel(17));
  EXPECT_EQ(0, d.m_dampingBufferSize);
  // The damping block alone, without the channels.
  const soEngineSoundData e = Read("~EngineSoundData\n{\n" + Line("Version", "2") + Line("EngineType", "\"x\"") +
                                   "~SoundData\n{\n" + Line("DampingBufferSize", "9") + "}\n}\n");
  // The absent ~SoundNodes block does not keep the later block from being read.
  EXPECT_EQ(9, e.m_dampingBufferSize);
  EXPECT_EQ("Error: Channel tone name undefined!", e.Channel(1));
}

TEST_F(EngineSoundTest, DatabaseReadsTheTwelveFilesAndWarnsOfAMissingOne) {
  soEngineSoundData d = Data(7);
  d.m_engineType = "third";
  // mkdir makes one level at a time, so the parent has to come first.
  mkdir((m_root + "/Sounds").c_str(), 0755);
  mkdir((m_root + "/Sounds/Cars").c_str(), 0755);
  WriteFile("Sounds/Cars/Engine03.txt", Text(d));
  d.m_engineType = "twelfth";
  WriteFile("Sounds/Cars/Engine12.txt", Text(d));
  // Indices count from 0 and file names from 01, so index 2 is Engine03 and index 11 is Engine12.
  // The name has backslashes, yet it must reach the files written above with forward slashes.
  EXPECT_EQ("\\Sounds\\Cars\\Engine01.txt", soEngineSoundDatabase::FileName(0));
  // Made on the heap because constructing it registers it as the instance, which the fixture's
  // TearDown deletes.
  soEngineSoundDatabase* db = new soEngineSoundDatabase();
  EXPECT_EQ(db, soEngineSoundDatabase::GetInstance());
  const uint32_t mask = zorGetTraceMask();
  // The low trace bit is set just for the load. The old mask goes back before the checks, since
  // the ASSERT below can leave the test early.
  zorSetTraceMask(mask | 1u);
  testing::internal::CaptureStdout();
  db->LoadAllEngineSoundStaticData();
  const std::string trace = testing::internal::GetCapturedStdout();
  zorSetTraceMask(mask);
  EXPECT_EQ("third", db->GetSoundData(2)->m_engineType);
  EXPECT_EQ(7, db->GetSoundData(2)->m_dampingBufferSize);
  EXPECT_EQ("twelfth", db->GetSoundData(11)->m_engineType);
  // A missing file leaves a record of defaults, and says which file it was.
  ASSERT_NE(nullptr, db->GetSoundData(0));
  EXPECT_EQ("Error: Channel tone name undefined!", db->GetSoundData(0)->Channel(1));
  EXPECT_NE(std::string::npos, trace.find("Engine01.txt")) << trace;
  EXPECT_EQ(std::string::npos, trace.find("Engine03.txt")) << trace;
  // Looking up an index outside 0 to 11 gives null, while loading one is fatal.
  EXPECT_EQ(nullptr, db->GetSoundData(-1));
  EXPECT_EQ(nullptr, db->GetSoundData(12));
  EXPECT_FATAL(db->LoadSoundData(12), "Can't load sound group 12 \\(soEngineSoundDatabase::LoadSoundData\\(\\)\\)");
}

TEST_F(EngineSoundTest, FacadeRefusesAnUnknownModel) {
  // The other tests choose models 0, 1 and 2, so 3 is the first number past them.
  for (int bad : {-1, 3, 9}) {
    Config().m_engineSoundImplementation = bad;
    EXPECT_FATAL(soEngineSound s, "Invalid engine sound implementation");
  }
}

TEST_F(EngineSoundTest, FacadeLoadsTheTypesDataIntoItsModel) {
  Config().m_engineSoundImplementation = 0;
  soEngineSoundDatabase* db = new soEngineSoundDatabase();
  // This test writes no file for index 4, so the load leaves a record of defaults. The next line
  // fills that record in place, which keeps its address valid for the pointer check below.
  db->LoadSoundData(4);
  *db->GetSoundData(4) = Data(4);
  soEngineSound engine;
  EXPECT_TRUE(engine.Load(4));
  soEngineSoundImpl* model = engine.GetImplementation();
  // The model refers to the database's own record and not to a copy, so the record has to outlive
  // the model's use of it.
  EXPECT_EQ(db->GetSoundData(4), model->GetEngineSoundData());
  EXPECT_EQ("tone1", Voice(model->GetNode(soEngineSoundImpl::Node_Idle)).GetToneName());
  EXPECT_EQ("tone5", Voice(model->GetNode(soEngineSoundImpl::Node_Gear)).GetToneName());
  EXPECT_EQ("tone6", Voice(model->GetNode(soEngineSoundImpl::Node_Turbo)).GetToneName());
  EXPECT_EQ("tone4", Voice(model->GetNode(soEngineSoundImpl::Node_Wind)).GetToneName());
  // A type not loaded changes nothing.
  EXPECT_FALSE(engine.Load(5));
  // Type 5 is in range but has no record, and 12 is past the end. Both are refused before the
  // model's present record is touched.
  EXPECT_FALSE(engine.Load(12));
  EXPECT_EQ(db->GetSoundData(4), model->GetEngineSoundData());
  // The subject flag and the listener distance pass through.
  engine.SetIsSubjectCar(true);
  EXPECT_TRUE(engine.IsSubjectCar());
  engine.SetDistanceToMic(400.0f);
  EXPECT_EQ(400.0f, engine.GetDistanceToMic());
}

}  // namespace
}  // namespace uqtest
