#pragma once
// The console's MPEG library on the host: one decoder at a time over
// libavcodec's MPEG-2 video decoder (one thread, bit-exact, errors not
// concealed), fed by the IPU input queue (pf_ipu.h) that DMA channel 4 fills.
//
// Callback contract: stream callbacks (video kind 0, PCM kind 2) run inside
// sceMpegDemuxPss, one per separated packet; one returning 0 refuses the
// packet and the demultiplexer stops before it (it is offered again by the
// next call). The no-data callback (kind 1) and the background callback
// (kind 4) run inside sceMpegGetPicture: the first when the input queue is
// empty (it must start the next DMA channel 4 transfer itself), the second
// between decode steps.
//
// sceMpegGetPicture writes the next picture as 32-bit pixels (bytes R, G, B,
// 0x80; BT.601 studio range) in 16-pixel columns: column c holds pixels
// x = 16c .. 16c + 15 of every row, top row first, so macroblock (mx, my) is
// the 1024 bytes at (mx * height + my * 16) * 64. It writes at most the
// macroblock count given, in that order, and returns 0. A no-data callback
// that returns 0 says no input is left: a picture the parser holds unfinished
// is dropped with a trace line and the call returns 1 with nothing written.
// A decode error, a picture whose size
// differs from the first one's, or input that yields no picture after
// c_mpegMaxEmptyFeeds no-data calls in a row that delivered nothing, returns
// -1 after a trace line naming the reason and the byte offset in the video
// since the last reset.
//
// Program stream layout taken by sceMpegDemuxPss (MPEG-2 program stream):
//   pack        00 00 01 BA, 10 bytes (first byte 01xx xxxx), stuffing (low 3
//               bits of the last byte)
//   system hdr  00 00 01 BB, 16-bit length, body (skipped)
//   video       00 00 01 E0+ch, 16-bit length, MPEG-2 PES header (2 flag
//               bytes, header length, header), payload -> kind 0, channel ch
//   private 1   00 00 01 BD, the same PES form; payload = 4-byte sub-header
//               (A0+ch, 3 bytes) then 16-bit PCM -> kind 2, channel ch; the
//               callback gets the sub-header too
//   padding     00 00 01 BE, 16-bit length (skipped); other stream ids from
//               BC up are skipped the same way
//   end         00 00 01 B9: not consumed; the call returns before it
// A packet cut by the end of the buffer is kept and completed by the next
// call (its bytes count as consumed). Bytes that start no known packet are
// skipped to the next pack start, with one trace line per run.
#include <cstdint>

struct sceMpeg {
  int32_t width = 0;   // of the last picture
  int32_t height = 0;
  int32_t frameCount = 0;  // pictures returned since the last reset
  int32_t sequenceEnd = 0; // 1: the last picture returned was followed by the sequence end code
  void* sys = nullptr;     // host decoder state
};

enum sceMpegStrType : int32_t {
  sceMpegStrM2V = 0,
  sceMpegStrPCM = 2,
  sceMpegStrDATA = 6,  // a record the caller builds itself (no header)
};

enum sceMpegCbType : int32_t {
  sceMpegCbNodata = 1,
  sceMpegCbBackground = 4,
};

struct sceMpegCbData {
  int32_t type;
};

struct sceMpegCbDataStr : sceMpegCbData {
  sceMpeg* mp;
  const uint8_t* header;  // the PES packet (null for kind 6)
  uint8_t* data;
  uint32_t len;
};

// Returns non-zero to accept (stream callbacks) or to go on.
typedef int (*sceMpegCallback)(sceMpeg* mp, sceMpegCbData* data, void* user);

constexpr int c_mpegMaxEmptyFeeds = 65536;
constexpr int c_mpegMaxWidth = 720;
constexpr int c_mpegMaxHeight = 576;

int sceMpegInit();
// work and workSize are the caller's decoder work area (kept, not used by the
// host). Fatal when a decoder exists already.
int sceMpegCreate(sceMpeg* mp, uint8_t* work, int workSize);
int sceMpegAddStrCallback(sceMpeg* mp, int32_t strType, int channel, sceMpegCallback cb, void* user);
int sceMpegAddCallback(sceMpeg* mp, int32_t cbType, sceMpegCallback cb, void* user);
// Bytes consumed.
int sceMpegDemuxPss(sceMpeg* mp, uint8_t* pss, int size);
int sceMpegGetPicture(sceMpeg* mp, void* rgb32, int mbcount);
// Forgets the input queue, the parser's and the decoder's state: the next
// picture starts a new sequence.
int sceMpegReset(sceMpeg* mp);
int sceMpegDelete(sceMpeg* mp);

// BT.601 studio-range conversions shared by the decoder and the encoder.
uint32_t mpegYuvToPixel(int y, int u, int v);
void mpegRgbToYuv(int r, int g, int b, int& y, int& u, int& v);
