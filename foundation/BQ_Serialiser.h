#pragma once
// The block serialiser: named, nested blocks and labelled fields over a
// stream, in a binary form ("BREM", read and written) and an indented text
// form (read by the game; written only by tools, in the layout the reader
// expects). A data class writes one routine:
//   s.BeginBlock("Name"); s.TextLabel("Version"); s.Serialise(v);
//   s.TextNewLine(); ... s.EndBlock();
// Mismatches make the stream not good; loaders test Good() and report.
#include <deque>

#include "foundation/BQ_Stream.h"
#include "foundation/ZOR_String.h"

extern const char* const c_defaultComment;  // "DEFAULT COMMENT": no comment
extern const zorString c_emptyString;
extern const zorString bremEmptyString;

class bqSerialiser : public bqStreamDecorator {
 public:
  struct info {
    int position;  // binary in: the block's end; binary out: its size field
    int precision[2];
    int labelWidth;
  };

  static constexpr int c_maxStringLength = 549;
  static constexpr int c_maxWordLength = 127;

  // Binary input: fatal errors for a bad stream or a missing "BREM" header.
  // Binary output writes "BREM".
  explicit bqSerialiser(bqStream& stream);
  ~bqSerialiser() override;

  int Size() override { return -1; }

  virtual void BeginBlock(const zorString& name, zorString* info = nullptr);
  virtual void EndBlock(const zorString& comment);
  virtual void BeginBlock(const char* name, zorString* info = nullptr);
  virtual void EndBlock(const char* comment = c_defaultComment);
  virtual zorString PeekBlockType();
  virtual void PeekBlockInfo(zorString& name, zorString& info);
  virtual void SkipBlock();
  virtual void ExitBlock();
  virtual void SeekBlockEnd();
  virtual bool BlockEnded();
  virtual void TextFormatting(const char* text);
  virtual void TextLabel(const char* label);
  virtual void TextNewLine();
  virtual void SetLabelWidth(int width);
  virtual void BinaryData(void* data, int size);
  virtual void StringData(zorString& s);
  virtual void Word(zorString& s);
  virtual void Comment(const char* text);
  virtual void Indent(int n);
  virtual void SkipComments();

  // Input: a value read outside [lo, hi] (or a float that is not finite) is
  // refused naming key; true when it may be used. False without a report
  // when the stream already failed.
  bool InRange(const char* key, int64_t v, int64_t lo, int64_t hi);
  bool InRange(const char* key, double v, double lo, double hi);
  bool InRange(const char* key, int v, int lo, int hi) {
    return InRange(key, int64_t(v), int64_t(lo), int64_t(hi));
  }

  // Text output (tools) writes values itself, so its layout stays exact;
  // every other stream gets them as the decorator forwards them.
  void Serialise(char& v) override;
  void Serialise(signed char& v) override;
  void Serialise(unsigned char& v) override;
  void Serialise(short& v) override;
  void Serialise(unsigned short& v) override;
  void Serialise(int& v) override;
  void Serialise(unsigned int& v) override;
  void Serialise(long& v) override;
  void Serialise(unsigned long& v) override;
  void Serialise(float& v) override;
  void Serialise(double& v) override;
  void Serialise(bool& v) override;
  void Serialise(void* data, int size) override;
  void SerialiseBounded(char* data, int capacity) override;
  // Text output: ends the last line (also done by the destructor).
  void Finish();

  int Depth() const { return m_depth; }
  int LabelWidth() const { return m_labelWidth; }
  int OpenBlocks() const { return static_cast<int>(m_blocks.size()); }

 private:
  bool TextIn() const { return !m_binary && m_input; }
  bool TextOut() const { return !m_binary && !m_input; }
  int ReadChar();  // -1 at the end
  void SkipWhite();
  void ReadInfoText(zorString* info);
  void WriteChar(char c);  // text output with indentation
  void WriteString(const char* text);
  void WriteToken(const char* text);

  int m_depth;
  int m_labelWidth;
  std::deque<info> m_blocks;
  bool m_pendingIndent;  // text output: a line began, its tabs not yet written
  bool m_needLineEnd;    // text output: a "}" ended the line's content
  char m_lastChar;       // text output: the last character written
};
