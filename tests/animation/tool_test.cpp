// z8tool spline-eval and spline-reduce, run as a program over files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "spline_test_util.h"
#include "tests/z8_run.h"

namespace {

const std::string c_tool = std::string(Z8_BINARY_DIR) + "/tools/z8tool";
const std::string c_linear20 = std::string(Z8_TEST_DIR) + "/fixtures/linear20.txt";

int Tool(const std::string& arguments, std::string* output) { return z8RunTool(arguments, output); }

// The value column of spline-eval's lines.
std::vector<float> Values(const std::string& output) {
  std::vector<float> values;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // Lines without " value ", such as the heading of a spline, are skipped. The marker is 7
    // characters long, so the number starts at at + 7, and strtof stops at the first character
    // that is not part of it.
    const size_t at = line.find(" value ");
    if (at != std::string::npos) values.push_back(std::strtof(line.c_str() + at + 7, nullptr));
  }
  return values;
}

class SplineToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the framework skip the test body but still run TearDown, which is
    // why TearDown checks for an empty m_dir before it removes anything.
    if (access(c_tool.c_str(), X_OK) != 0) FAIL() << "z8tool is not built";
    // mkdtemp writes the final name over the Xs, so this has to be a writable array.
    char pattern[] = "/tmp/z8_splines_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_dir = pattern;
  }
  void TearDown() override {
    if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
  }
  std::string m_dir;
};

TEST_F(SplineToolTest, LinearReductionOfAStraightRampKeepsTwoKeysAndItsValues) {
  std::string before, reduced, after;
  // From -0.5 to 5 in steps of 0.05 is 5.5 / 0.05 = 110 steps and so 111 values. The range runs
  // past a spline of length 4.75, so values outside the keys are compared too.
  ASSERT_EQ(0, Tool("spline-eval '" + c_linear20 + "' -0.5 5 0.05", &before)) << before;
  EXPECT_NE(std::string::npos, before.find("spline 0: Linear, 20 keys, length 4.75")) << before;
  const std::string out = m_dir + "/ramp.txt";
  ASSERT_EQ(0, Tool("spline-reduce '" + c_linear20 + "' '" + out + "' --tolerance 0.001 --linear", &reduced))
      << reduced;
  EXPECT_NE(std::string::npos, reduced.find("Linear, 20 keys -> Linear, 2 keys")) << reduced;
  ASSERT_EQ(0, Tool("spline-eval '" + out + "' -0.5 5 0.05", &after)) << after;
  EXPECT_NE(std::string::npos, after.find("spline 0: Linear, 2 keys, length 4.75")) << after;
  const std::vector<float> a = Values(before), b = Values(after);
  ASSERT_EQ(111u, a.size());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 0.001f) << i;

  // The choice among all kinds finds the same two keys smallest.
  ASSERT_EQ(0, Tool("spline-reduce '" + c_linear20 + "' '" + out + "' --tolerance 0.001", &reduced)) << reduced;
  EXPECT_NE(std::string::npos, reduced.find("-> Linear, 2 keys")) << reduced;
}

TEST_F(SplineToolTest, BinaryFilesStayBinaryAndReadBackWithinTolerance) {
  std::vector<float> times;
  std::vector<mlVector3D> points;
  for (int i = 0; i <= 40; ++i) {
    const float t = float(i) / 20.0f;
    times.push_back(t);
    points.push_back(mlVector3D(t * t, 1.0f - t, 0.5f * t * t * t));
  }
  yqAnimationSplineLinear<mlVector3D> dense(int(times.size()), times.data(), points.data());
  const std::string in = m_dir + "/path.brem", out = m_dir + "/reduced.brem";
  {
    // The scope closes the file, so its bytes are written out before the tool opens it.
    std::ofstream file(in, std::ios::binary);
    file << WriteBlocks(true, [&](bqSerialiser& s) { dense.Serialise(s); });
  }
  std::string output;
  ASSERT_EQ(0, Tool("spline-reduce '" + in + "' '" + out + "' --tolerance 0.01 --keys vector3", &output)) << output;
  std::ifstream file(out, std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(0, bytes.compare(0, 4, "BREM"));
  // The constructor installs the handler, so this has to stand before the read for a report to be
  // recorded.
  RecordedLoadErrors errors;
  ReadBlocks(true, bytes, [&](bqSerialiser& s) {
    std::unique_ptr<yqAnimationSpline<mlVector3D>> read(yqAnimationSpline<mlVector3D>::LoadSpline(s));
    EXPECT_LT(read->GetMemorySize(), dense.GetMemorySize());
    // The dense spline is the reference: with a step of 1/60 the difference must stay below the
    // tolerance given to the tool.
    EXPECT_LT(GetMaximumDifference<mlVector3D>(read.get(), &dense, 0.016666668f), 0.01f);
  });
  EXPECT_TRUE(errors.m_reports.empty());
}

TEST_F(SplineToolTest, LoadReportsArePrintedAndRefuseTheFile) {
  const std::string odd = m_dir + "/odd.txt";
  {
    std::ofstream file(odd);
    // A block of unknown type ahead of a good one. It is listed as an empty CubicC2 spline and
    // reading goes on to the ramp as spline 1, but the report makes the exit status 1, and
    // spline-reduce then leaves no output file.
    file << "~Keyframe\n{\n\tVersion\t1\n}\n";
    std::ifstream ramp(c_linear20);
    file << ramp.rdbuf();
  }
  std::string output;
  EXPECT_EQ(1, Tool("spline-eval '" + odd + "' 0 1 0.5", &output));
  EXPECT_NE(std::string::npos, output.find("load report: Unrecognised splineType: Keyframe")) << output;
  EXPECT_NE(std::string::npos, output.find("spline 0: CubicC2, 0 keys")) << output;
  EXPECT_NE(std::string::npos, output.find("spline 1: Linear, 20 keys")) << output;
  EXPECT_EQ(1, Tool("spline-reduce '" + odd + "' '" + m_dir + "/x.txt' --tolerance 0.1", &output));
  EXPECT_NE(0, access((m_dir + "/x.txt").c_str(), F_OK));

  // Status 2 is for refused arguments: an end before the start, a step of 0, no tolerance, a key
  // type that spline-reduce does not take. A file that does not exist gives 1.
  EXPECT_EQ(2, Tool("spline-eval '" + c_linear20 + "' 1 0 0.1", &output));
  EXPECT_EQ(2, Tool("spline-eval '" + c_linear20 + "' 0 1 0", &output));
  EXPECT_EQ(2, Tool("spline-reduce '" + c_linear20 + "' out.txt", &output));
  EXPECT_EQ(2, Tool("spline-reduce '" + c_linear20 + "' out.txt --tolerance 0.1 --keys packed", &output));
  EXPECT_EQ(1, Tool("spline-eval '" + m_dir + "/missing.txt' 0 1 0.5", &output));
}

}  // namespace
