/*
 * Makes MPEG-2 files and reads them back. An mvEncoder is opened once, fed pictures in display
 * order through Add and closed with Finish; both hand libavcodec a frame, or the flush, and let
 * Drain append the packets to m_out, so Bytes() is complete only after Finish. mvMuxProgramStream
 * wraps such video and PCM, like that of mvChord, into packs built with PackHeader and Pes.
 * mvDumpStream walks the same layout, taking the video out of its packets before ScanVideo looks
 * for size, rate and pictures.
 */
#include "tools/movie/MV_Encode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "platform/mpeg/pf_mpeg.h"

namespace {
AVCodecContext* Ctx(void* p) { return static_cast<AVCodecContext*>(p); }
AVFrame* Frame(void* p) { return static_cast<AVFrame*>(p); }
AVPacket* Packet(void* p) { return static_cast<AVPacket*>(p); }

// Lowest byte first: 48000, or 0xBB80, is written as 80 BB 00 00.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}
}  // namespace

mvEncoder::mvEncoder() {}

// The libav free functions accept a pointer to null, so an encoder that was never opened, or whose
// Open failed halfway, goes through the same code.
mvEncoder::~mvEncoder() {
  AVCodecContext* c = Ctx(m_ctx);
  avcodec_free_context(&c);
  AVFrame* f = Frame(m_frame);
  av_frame_free(&f);
  AVPacket* p = Packet(m_packet);
  av_packet_free(&p);
}

bool mvEncoder::Open(const mvEncoderSettings& s, std::string* error) {
  if (s.width <= 0 || s.height <= 0 || s.width % 16 || s.height % 16 || s.width > c_mpegMaxWidth ||
      s.height > c_mpegMaxHeight) {
    *error = "picture size must be multiples of 16 within 720 x 576";
    return false;
  }
  // gop is a divisor in Add and rate the denominator of the time base, so neither may be zero.
  if (s.quantiser < 1 || s.quantiser > 31 || s.rate <= 0 || s.gop < 1) {
    *error = "quantiser 1 to 31, a positive rate and group length";
    return false;
  }
  m_s = s;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) {
    *error = "libavcodec has no MPEG-2 video encoder";
    return false;
  }
  AVCodecContext* c = avcodec_alloc_context3(codec);
  // Stored at once, so that the destructor frees it whatever fails below.
  m_ctx = c;
  c->width = s.width;
  c->height = s.height;
  // One tick is one picture, which lets Add use the picture number as pts.
  c->time_base = AVRational{1, s.rate};
  c->framerate = AVRational{s.rate, 1};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->gop_size = s.gop;
  // Without B pictures nothing is reordered: packets come out in the order of the Add calls.
  c->max_b_frames = 0;
  c->thread_count = 1;
  c->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_CLOSED_GOP;
  // libavcodec takes quality in lambda units: FF_QP2LAMBDA is 118, so quantiser 4 becomes 472. The
  // QSCALE flag makes this a fixed quantiser instead of a bit rate target.
  c->global_quality = FF_QP2LAMBDA * s.quantiser;
  c->rc_buffer_size = 0;
  // Pictures are I at every group start and P otherwise, never by scene cuts.
  av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
  if (avcodec_open2(c, codec, nullptr) < 0) {
    *error = "cannot open the MPEG-2 video encoder";
    return false;
  }
  AVFrame* f = av_frame_alloc();
  m_frame = f;
  // av_frame_get_buffer sizes the planes from these three, so they come first. It may pad the
  // rows, hence the steps by linesize in Add.
  f->format = AV_PIX_FMT_YUV420P;
  f->width = s.width;
  f->height = s.height;
  if (av_frame_get_buffer(f, 0) < 0) {
    *error = "out of memory";
    return false;
  }
  m_packet = av_packet_alloc();
  return true;
}

bool mvEncoder::Drain(std::string* error) {
  AVCodecContext* c = Ctx(m_ctx);
  AVPacket* p = Packet(m_packet);
  while (true) {
    const int r = avcodec_receive_packet(c, p);
    // EAGAIN means the encoder wants another picture, EOF that the flush begun by Finish is
    // complete; both are success.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) {
      *error = "encoding failed";
      return false;
    }
    m_out.append(reinterpret_cast<const char*>(p->data), size_t(p->size));
    av_packet_unref(p);
  }
}

bool mvEncoder::Add(const std::vector<uint32_t>& picture, std::string* error) {
  if (picture.size() != size_t(m_s.width) * size_t(m_s.height)) {
    *error = "picture of the wrong size";
    return false;
  }
  AVFrame* f = Frame(m_frame);
  // The encoder may still hold a reference to the last picture's buffer; this gives the frame one
  // of its own before the pixels are overwritten.
  if (av_frame_make_writable(f) < 0) {
    *error = "out of memory";
    return false;
  }
  // Chroma from the mean of each 2 x 2 block.
  for (int y = 0; y < m_s.height; ++y)
    for (int x = 0; x < m_s.width; ++x) {
      const uint32_t c = picture[size_t(y) * m_s.width + x];
      int yy, u, v;
      mpegRgbToYuv(int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255), yy, u, v);
      f->data[0][size_t(y) * f->linesize[0] + x] = uint8_t(yy);
    }
  for (int y = 0; y < m_s.height / 2; ++y)
    for (int x = 0; x < m_s.width / 2; ++x) {
      int r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        // k / 2 picks the row of the block and k % 2 the column. The + 2 below rounds to nearest:
        // reds of 10, 10, 11 and 11 sum to 42, and 44 / 4 gives 11.
        const uint32_t c = picture[size_t(2 * y + k / 2) * m_s.width + 2 * x + k % 2];
        r += int(c >> 16 & 255), g += int(c >> 8 & 255), b += int(c & 255);
      }
      int yy, u, v;
      mpegRgbToYuv((r + 2) / 4, (g + 2) / 4, (b + 2) / 4, yy, u, v);
      f->data[1][size_t(y) * f->linesize[1] + x] = uint8_t(u);
      f->data[2][size_t(y) * f->linesize[2] + x] = uint8_t(v);
    }
  f->pts = m_count;
  f->quality = FF_QP2LAMBDA * m_s.quantiser;
  // With a group of 12, pictures 0, 12 and 24 are I, in step with the gop_size given in Open.
  f->pict_type = m_count % m_s.gop == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;
  ++m_count;
  if (avcodec_send_frame(Ctx(m_ctx), f) < 0) {
    *error = "encoding failed";
    return false;
  }
  return Drain(error);
}

bool mvEncoder::Finish(std::string* error) {
  // A null frame starts the flush, after which the encoder takes no more pictures.
  if (avcodec_send_frame(Ctx(m_ctx), nullptr) < 0) {
    *error = "encoding failed";
    return false;
  }
  if (!Drain(error)) return false;
  // The encoder ends its stream with the sequence end code itself; make sure.
  static const char endCode[4] = {0, 0, 1, char(0xB7)};
  if (m_out.size() < 4 || std::memcmp(m_out.data() + m_out.size() - 4, endCode, 4) != 0) m_out.append(endCode, 4);
  return true;
}

std::string mvAudioHeader(uint32_t pcmBytes) {
  // The explicit length keeps the embedded zeros. 8 + 4 x 4 + 16 makes 40 bytes, a multiple of 4,
  // so cuts at multiples of 4 still fall between stereo samples.
  std::string h("Z8PCM\0\0\0", 8);
  Put32(h, 48000);
  Put32(h, 2);
  Put32(h, 16);
  Put32(h, pcmBytes);
  h.append(16, '\0');
  return h;
}

namespace {
// Writes 14 bytes. scr counts a 90 kHz clock; for 3600 the six clock bytes are 44 00 04 70 84 01.
void PackHeader(std::string& s, uint64_t scr) {
  s.append("\0\0\1\xBA", 4);
  // MPEG-2 pack: '01', SCR in 33 bits with marker bits, extension 0, mux rate, no stuffing.
  const uint64_t base = scr;
  s.push_back(char(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 0x03)));
  s.push_back(char(base >> 20));
  s.push_back(char(((base >> 12) & 0xF8) | 0x04 | ((base >> 13) & 0x03)));
  s.push_back(char(base >> 5));
  s.push_back(char(((base << 3) & 0xF8) | 0x04));
  s.push_back(char(0x01));
  const uint32_t mux = 25000;  // 50 bytes a second units: 10 Mbit/s
  // 22 bits of rate and two marker bits: 25000 becomes 01 86 A3.
  s.push_back(char(mux >> 14));
  s.push_back(char(mux >> 6));
  s.push_back(char(((mux << 2) & 0xFC) | 0x03));
  s.push_back(char(0xF8));
}

void Pes(std::string& s, uint8_t id, const std::string& payload) {
  s.append("\0\0\1", 3);
  s.push_back(char(id));
  // Counts what follows the length field: three header bytes and the payload. The field has 16
  // bits, so a payload may not exceed 65532 bytes; the muxer's stay near 2000.
  const size_t len = 3 + payload.size();
  s.push_back(char(len >> 8));
  s.push_back(char(len));
  s.push_back(char(0x81));  // '10', original
  s.push_back(char(0x00));  // no time stamps
  s.push_back(char(0x00));  // header length 0
  s += payload;
}
}  // namespace

std::string mvMuxProgramStream(const std::string& video, const std::string& pcm, size_t audioRun) {
  std::string out;
  std::string audio = mvAudioHeader(uint32_t(pcm.size())) + pcm;
  size_t v = 0, a = 0;
  // The video's share of a pack follows the two streams' sizes, so both end
  // together.
  const size_t packBody = 2000;
  // 3,000,000 bytes of video beside 1,000,000 of sound give 0.75, so a pack takes 1500 and 500.
  const double share = video.empty() ? 0.0 : double(video.size()) / double(video.size() + audio.size());
  // In runs: the video that goes with the sound written so far.
  const auto videoDue = [&] {
    return audio.empty() ? video.size() : size_t(double(a) * double(video.size()) / double(audio.size()) + 0.5);
  };
  size_t runLeft = audioRun;  // of the current run of sound
  uint64_t scr = 0;
  int packs = 0;
  while (v < video.size() || a < audio.size()) {
    size_t vn, an;
    if (audioRun == 0) {
      vn = size_t(double(packBody) * share + 0.5);
      an = packBody - vn;
      if (a >= audio.size()) vn = packBody;
      if (v >= video.size()) an = packBody;
    } else {
      const size_t due = videoDue();
      // With runs of 6000 from 60000 bytes of sound and 300000 of video, the first run makes 30000
      // bytes of video due: 15 packs of 2000 follow before the next run starts.
      if (runLeft == 0 && v >= due) runLeft = audioRun;  // the video has caught up: the next run
      if (runLeft > 0 && a < audio.size()) {
        vn = 0;
        an = std::min(packBody, runLeft);
      } else {
        // due - v cannot wrap: with sound left, this branch is reached only when the run is spent
        // and v is below due.
        vn = a >= audio.size() ? packBody : std::min(packBody, due - v);
        an = 0;
      }
    }
    PackHeader(out, scr);
    scr += 3600;
    if (packs++ == 0) {
      // System header: rate bound, one audio and one video stream.
      const std::string body("\x80\xC3\x51\x04\xE1\xFF\xE0\xE0\x2E\xBD\xE0\x20", 12);
      out.append("\0\0\1\xBB", 4);
      out.push_back(char(body.size() >> 8));
      out.push_back(char(body.size()));
      out += body;
    }
    vn = std::min(vn, video.size() - v);
    an = std::min(an, audio.size() - a);
    if (vn > 0) {
      Pes(out, 0xE0, video.substr(v, vn));
      v += vn;
    }
    // PCM packets carry whole stereo samples.
    if (an > 0) {
      // A cut inside the sound is rounded down to 4 bytes, 801 becoming 800. A share of 1 to 3
      // would become nothing, so it is raised to 4 and the loop still advances.
      if (a + an < audio.size()) an &= ~size_t(3);
      if (an == 0) an = std::min<size_t>(4, audio.size() - a);
      std::string payload("\xA0\x00\x00\x00", 4);
      payload += audio.substr(a, an);
      Pes(out, 0xBD, payload);
      a += an;
      // The raise to 4 can exceed what the run had left, so the subtraction is capped to keep
      // runLeft from wrapping.
      runLeft -= std::min(runLeft, an);
    }
  }
  out.append("\0\0\1\xB9", 4);
  return out;
}

std::string mvChord(double seconds) {
  const int rate = 48000;
  const size_t n = size_t(seconds * rate);
  std::string out;
  out.reserve(n * 4);
  // A major: A3, C#4, E4, A4, plucked one after another every quarter second.
  const double notes[4] = {220.0, 277.18, 329.63, 440.0};
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    double l = 0.0, r = 0.0;
    for (int k = 0; k < 4; ++k) {
      const double start = 0.25 * k;
      if (t < start) continue;
      const double age = std::fmod(t - start, 2.0);
      // The note rises over 5 ms, which softens the click of a sudden start, then decays to about
      // 8 % after one second. age restarts every 2 s, so each note is plucked again.
      const double env = std::exp(-2.5 * age) * std::fmin(1.0, age * 200.0);
      const double s = env * (std::sin(2 * M_PI * notes[k] * t) + 0.3 * std::sin(4 * M_PI * notes[k] * t));
      l += s * (1.0 - 0.2 * k);
      r += s * (0.4 + 0.2 * k);
    }
    const auto pcm = [](double x) {
      // The gains in each ear add up to 2.8 and the partials to 1.3, so the peak stays within 2.8
      // x 1.3 x 6000 = 21840 and the clamp is only a guard.
      const double v = x * 6000.0;
      return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    };
    const int16_t sl = pcm(l), sr = pcm(r);
    out.push_back(char(sl & 255));
    out.push_back(char(sl >> 8));
    out.push_back(char(sr & 255));
    out.push_back(char(sr >> 8));
  }
  return out;
}

namespace {
void ScanVideo(const uint8_t* p, size_t n, mvDump* out) {
  for (size_t i = 0; i + 4 <= n; ++i) {
    if (p[i] || p[i + 1] || p[i + 2] != 1) continue;
    const uint8_t code = p[i + 3];
    // Width and height are 12 bits each: 14 01 00 reads as 0x140 by 0x100, or 320 x 256. Only the
    // first sequence header with a width counts; later ones are passed over.
    if (code == 0xB3 && i + 8 <= n && out->width == 0) {
      out->width = (p[i + 4] << 4) | (p[i + 5] >> 4);
      out->height = ((p[i + 5] & 15) << 8) | p[i + 6];
      static const double rates[16] = {0, 23.976, 24, 25, 29.97, 30, 50, 59.94, 60, 0, 0, 0, 0, 0, 0, 0};
      out->rate = rates[p[i + 7] & 15];
    } else if (code == 0x00) {
      ++out->pictures;
    } else if (code == 0xB7) {
      out->endCode = true;
    }
  }
}
}  // namespace

bool mvDumpStream(const std::string& bytes, bool programStream, mvDump* out, std::string* error) {
  *out = mvDump();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  if (!programStream) {
    ScanVideo(p, n, out);
    if (out->width == 0) {
      *error = "no sequence header";
      return false;
    }
    return true;
  }
  // The payloads are joined before scanning, because a start code may be split between two
  // packets.
  std::string video;
  size_t i = 0;
  bool ended = false;
  while (i + 4 <= n && !ended) {
    if (p[i] || p[i + 1] || p[i + 2] != 1) {
      *error = "no start code at byte " + std::to_string(i);
      return false;
    }
    const uint8_t id = p[i + 3];
    if (id == 0xB9) {
      ended = true;
      break;
    }
    if (id == 0xBA) {
      if (i + 14 > n) break;
      ++out->packs;
      // The low three bits of the last byte give the number of stuffing bytes after the 14-byte
      // header.
      i += 14 + (p[i + 13] & 7);
      continue;
    }
    if (i + 6 > n) break;
    const size_t len = (size_t(p[i + 4]) << 8) | p[i + 5];
    if (i + 6 + len > n) {
      *error = "packet cut at byte " + std::to_string(i);
      return false;
    }
    if ((id == 0xBD || (id >= 0xE0 && id <= 0xEF)) && len >= 3) {
      // Byte 8 holds the length of the optional header fields, so the payload starts after them.
      // For sound, the 4-byte prefix is taken off but the 40-byte audio header is counted: one
      // second from mvChord, once muxed, reports 192040 bytes.
      const size_t at = i + 9 + p[i + 8];
      if (at <= i + 6 + len) {
        if (id == 0xE0)
          video.append(bytes, at, i + 6 + len - at);
        else if (i + 6 + len - at >= 4)
          out->audioBytes += uint32_t(i + 6 + len - at - 4);
      }
    }
    i += 6 + len;
  }
  ScanVideo(reinterpret_cast<const uint8_t*>(video.data()), video.size(), out);
  if (out->width == 0) {
    *error = "no sequence header in the video";
    return false;
  }
  // For a program stream this means the program end code was met, replacing what ScanVideo found
  // in the video.
  out->endCode = ended;
  return true;
}
