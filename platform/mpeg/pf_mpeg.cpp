#include "platform/mpeg/pf_mpeg.h"

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "platform/console/pf_console.h"
#include "platform/mpeg/pf_ipu.h"

namespace {

struct MpegStrCallback {
  int32_t type;
  int channel;
  sceMpegCallback cb;
  void* user;
};

struct MpegHost {
  AVCodecContext* ctx = nullptr;
  AVCodecParserContext* parser = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  sceMpegCallback noData = nullptr;
  void* noDataUser = nullptr;
  sceMpegCallback background = nullptr;
  void* backgroundUser = nullptr;
  std::vector<MpegStrCallback> streams;
  uint64_t videoOffset = 0;  // bytes parsed since the last reset
  int firstWidth = 0, firstHeight = 0;
  bool endCodeSent = false;  // the packet last sent ended with the sequence end code
  // Demultiplexer state: a packet not yet whole, or whole and refused.
  std::vector<uint8_t> pkt;
  bool skipping = false;
};

MpegHost* s_mpegLive = nullptr;

MpegHost* MpegHostOf(sceMpeg* mp) {
  if (!mp || !mp->sys) pfFatal("sceMpeg: decoder not created");
  return static_cast<MpegHost*>(mp->sys);
}

void MpegOpenDecoder(MpegHost& h) {
  // The library's own messages stay quiet: failures are traced by ours.
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) pfFatal("sceMpeg: no MPEG-2 video decoder in libavcodec");
  h.ctx = avcodec_alloc_context3(codec);
  h.ctx->thread_count = 1;
  h.ctx->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_LOW_DELAY;
  h.ctx->error_concealment = 0;
  h.ctx->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK;
  if (avcodec_open2(h.ctx, codec, nullptr) < 0) pfFatal("sceMpeg: cannot open the MPEG-2 video decoder");
  h.parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
  if (!h.parser) pfFatal("sceMpeg: no MPEG-2 video parser in libavcodec");
}

void MpegCloseDecoder(MpegHost& h) {
  if (h.parser) av_parser_close(h.parser);
  h.parser = nullptr;
  avcodec_free_context(&h.ctx);
}

int MpegFail(MpegHost& h, const char* reason) {
  char line[160];
  std::snprintf(line, sizeof line, "sceMpegGetPicture: %s at video byte %llu\n", reason,
                static_cast<unsigned long long>(h.videoOffset));
  pfConsoleWrite(line);
  return -1;
}

uint8_t MpegClip(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// The picture in 16-pixel columns, at most mbcount macroblocks.
void MpegWritePicture(const AVFrame* f, uint32_t* out, int mbcount) {
  const int w = f->width, h = f->height;
  const int mbw = w / 16, mbh = h / 16;
  int left = mbcount;
  for (int mx = 0; mx < mbw && left > 0; ++mx) {
    for (int my = 0; my < mbh && left > 0; ++my, --left) {
      uint32_t* mb = out + (size_t(mx) * h + size_t(my) * 16) * 16;
      for (int y = 0; y < 16; ++y) {
        const int py = my * 16 + y;
        const uint8_t* yr = f->data[0] + size_t(py) * f->linesize[0] + mx * 16;
        const uint8_t* ur = f->data[1] + size_t(py / 2) * f->linesize[1] + mx * 8;
        const uint8_t* vr = f->data[2] + size_t(py / 2) * f->linesize[2] + mx * 8;
        for (int x = 0; x < 16; ++x) mb[y * 16 + x] = mpegYuvToPixel(yr[x], ur[x / 2], vr[x / 2]);
      }
    }
  }
}

// A picture the decoder has ready: 1 written, 0 none, -1 failed.
int MpegTakeFrame(sceMpeg* mp, MpegHost& h, void* rgb32, int mbcount) {
  const int r = avcodec_receive_frame(h.ctx, h.frame);
  if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
  if (r < 0) return MpegFail(h, "decode error");
  if (h.frame->decode_error_flags || (h.frame->flags & AV_FRAME_FLAG_CORRUPT)) {
    av_frame_unref(h.frame);
    return MpegFail(h, "damaged picture");
  }
  const int w = h.frame->width, ht = h.frame->height;
  if (h.frame->format != AV_PIX_FMT_YUV420P || w % 16 || ht % 16 || w <= 0 || ht <= 0 || w > c_mpegMaxWidth ||
      ht > c_mpegMaxHeight) {
    av_frame_unref(h.frame);
    return MpegFail(h, "unsupported picture format or size");
  }
  if (h.firstWidth == 0) {
    h.firstWidth = w;
    h.firstHeight = ht;
  } else if (w != h.firstWidth || ht != h.firstHeight) {
    av_frame_unref(h.frame);
    return MpegFail(h, "picture size changed");
  }
  MpegWritePicture(h.frame, static_cast<uint32_t*>(rgb32), mbcount);
  mp->width = w;
  mp->height = ht;
  ++mp->frameCount;
  mp->sequenceEnd = h.endCodeSent ? 1 : 0;
  h.endCodeSent = false;
  av_frame_unref(h.frame);
  return 1;
}

int MpegSend(MpegHost& h, const uint8_t* data, int size) {
  av_packet_unref(h.packet);
  if (av_new_packet(h.packet, size) < 0) return MpegFail(h, "out of memory");
  std::memcpy(h.packet->data, data, size_t(size));
  const int r = avcodec_send_packet(h.ctx, h.packet);
  av_packet_unref(h.packet);
  if (r < 0 && r != AVERROR(EAGAIN)) return MpegFail(h, "decode error");
  return 0;
}

// ---------------------------------------------------------------- demux

bool MpegStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

// Total length of the packet that starts p (have bytes known): 0 when more
// header bytes are needed, -1 when it is no packet of ours.
long MpegPacketLength(const uint8_t* p, size_t have) {
  if (have < 4) return 0;
  if (!MpegStartCode(p)) return -1;
  const uint8_t id = p[3];
  if (id == 0xBA) {
    if (have < 14) return 0;
    if ((p[4] & 0xC0) != 0x40) return -1;
    return 14 + (p[13] & 7);
  }
  if (id < 0xBB || id == 0xB9) return -1;
  if (have < 6) return 0;
  return 6 + ((long(p[4]) << 8) | p[5]);
}

void MpegTrace(const char* what, uint64_t at) {
  char line[160];
  std::snprintf(line, sizeof line, "sceMpegDemuxPss: %s\n", what);
  (void)at;
  pfConsoleWrite(line);
}

// 1 accepted (or nothing to deliver), 0 refused.
int MpegDeliver(sceMpeg* mp, MpegHost& h) {
  const uint8_t* p = h.pkt.data();
  const uint8_t id = p[3];
  int32_t type;
  int channel;
  if (id >= 0xE0 && id <= 0xEF) {
    type = sceMpegStrM2V;
    channel = id - 0xE0;
  } else if (id == 0xBD) {
    type = sceMpegStrPCM;
    channel = -1;
  } else {
    return 1;
  }
  if (h.pkt.size() < 9 || (p[6] & 0xC0) != 0x80 || 9u + p[8] > h.pkt.size()) {
    MpegTrace("malformed PES header: packet dropped", 0);
    return 1;
  }
  uint8_t* payload = h.pkt.data() + 9 + p[8];
  const uint32_t len = uint32_t(h.pkt.size() - 9 - p[8]);
  if (type == sceMpegStrPCM) {
    if (len < 4) {
      MpegTrace("PCM packet shorter than its sub-header: dropped", 0);
      return 1;
    }
    if ((payload[0] & 0xF0) != 0xA0) return 1;
    channel = payload[0] & 0x0F;
  }
  for (const MpegStrCallback& s : h.streams) {
    if (s.type != type || s.channel != channel) continue;
    sceMpegCbDataStr rec;
    rec.type = type;
    rec.mp = mp;
    rec.header = p;
    rec.data = payload;
    rec.len = len;
    return s.cb(mp, &rec, s.user) ? 1 : 0;
  }
  return 1;
}

}  // namespace

uint32_t mpegYuvToPixel(int y, int u, int v) {
  const int c = y - 16, d = u - 128, e = v - 128;
  const uint8_t r = MpegClip((298 * c + 409 * e + 128) >> 8);
  const uint8_t g = MpegClip((298 * c - 100 * d - 208 * e + 128) >> 8);
  const uint8_t b = MpegClip((298 * c + 516 * d + 128) >> 8);
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | 0x80000000u;
}

void mpegRgbToYuv(int r, int g, int b, int& y, int& u, int& v) {
  y = MpegClip(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  u = MpegClip(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
  v = MpegClip(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

int sceMpegInit() { return 0; }

int sceMpegCreate(sceMpeg* mp, uint8_t* work, int workSize) {
  (void)work;
  (void)workSize;
  if (s_mpegLive) pfFatal("sceMpegCreate: a decoder exists already");
  MpegHost* h = new MpegHost;
  MpegOpenDecoder(*h);
  h->frame = av_frame_alloc();
  h->packet = av_packet_alloc();
  *mp = sceMpeg();
  mp->sys = h;
  s_mpegLive = h;
  ipuQueueClear();
  return 0;
}

int sceMpegAddStrCallback(sceMpeg* mp, int32_t strType, int channel, sceMpegCallback cb, void* user) {
  MpegHost* h = MpegHostOf(mp);
  for (MpegStrCallback& s : h->streams) {
    if (s.type == strType && s.channel == channel) {
      s.cb = cb;
      s.user = user;
      return 0;
    }
  }
  h->streams.push_back({strType, channel, cb, user});
  return 0;
}

int sceMpegAddCallback(sceMpeg* mp, int32_t cbType, sceMpegCallback cb, void* user) {
  MpegHost* h = MpegHostOf(mp);
  if (cbType == sceMpegCbNodata) {
    h->noData = cb;
    h->noDataUser = user;
  } else if (cbType == sceMpegCbBackground) {
    h->background = cb;
    h->backgroundUser = user;
  } else {
    pfFatal("sceMpegAddCallback: callback kind %d is not supported", cbType);
  }
  return 0;
}

int sceMpegDemuxPss(sceMpeg* mp, uint8_t* pss, int size) {
  MpegHost& h = *MpegHostOf(mp);
  int used = 0;
  while (true) {
    // A whole packet held back: offer it first.
    if (!h.pkt.empty()) {
      if (h.pkt.size() == 4 && MpegStartCode(h.pkt.data()) && h.pkt[3] == 0xB9) {
        h.pkt.clear();  // an end code cut by the buffer's end: stop here
        return used;
      }
      const long need = MpegPacketLength(h.pkt.data(), h.pkt.size());
      if (need < 0) {
        MpegTrace("malformed pack: skipped to the next pack start", 0);
        h.pkt.clear();
        h.skipping = true;
        continue;
      }
      if (need > 0 && h.pkt.size() >= size_t(need)) {
        if (!MpegDeliver(mp, h)) return used;
        h.pkt.clear();
        continue;
      }
      // Not whole yet: take more bytes.
      if (used >= size) return used;
      size_t want = need > 0 ? size_t(need) - h.pkt.size() : 1;
      if (want > size_t(size - used)) want = size_t(size - used);
      h.pkt.insert(h.pkt.end(), pss + used, pss + used + want);
      used += int(want);
      continue;
    }
    if (used >= size) return used;
    const uint8_t* p = pss + used;
    const size_t left = size_t(size - used);
    if (h.skipping) {
      size_t i = 0;
      while (i + 4 <= left && !(MpegStartCode(p + i) && (p[i + 3] == 0xBA || p[i + 3] == 0xB9))) ++i;
      if (i + 4 > left) {
        // Keep the last three bytes: a start code may be cut.
        const size_t drop = left > 3 ? left - 3 : 0;
        used += int(drop);
        if (drop == 0) {
          h.pkt.assign(p, p + left);
          used += int(left);
        }
        return used;
      }
      used += int(i);
      h.skipping = false;
      continue;
    }
    if (left >= 4 && MpegStartCode(p) && p[3] == 0xB9) return used;
    const long need = MpegPacketLength(p, left);
    if (need < 0) {
      MpegTrace("malformed pack: skipped to the next pack start", 0);
      h.skipping = true;
      ++used;
      continue;
    }
    if (need > 0 && left >= size_t(need)) {
      h.pkt.assign(p, p + need);
      if (!MpegDeliver(mp, h)) {
        h.pkt.clear();
        return used;
      }
      h.pkt.clear();
      used += int(need);
      continue;
    }
    // Cut by the buffer's end: keep what there is.
    h.pkt.assign(p, p + left);
    used += int(left);
    return used;
  }
}

int sceMpegGetPicture(sceMpeg* mp, void* rgb32, int mbcount) {
  MpegHost& h = *MpegHostOf(mp);
  int empty = 0;
  while (true) {
    const int got = MpegTakeFrame(mp, h, rgb32, mbcount);
    if (got != 0) return got > 0 ? 0 : -1;
    if (ipuQueueSize() == 0) {
      if (!h.noData) return MpegFail(h, "input ran out with no no-data callback");
      const uint32_t before = ipuTransferCount();
      sceMpegCbData d{sceMpegCbNodata};
      if (!h.noData(mp, &d, h.noDataUser)) {
        char line[160];
        std::snprintf(line, sizeof line, "sceMpegGetPicture: input over without an end code at video byte %llu\n",
                      static_cast<unsigned long long>(h.videoOffset));
        pfConsoleWrite(line);
        return 1;
      }
      if (ipuQueueSize() == 0) {
        if (ipuTransferCount() == before) return MpegFail(h, "no-data callback started no transfer");
        if (++empty >= c_mpegMaxEmptyFeeds) return MpegFail(h, "no input after many empty transfers");
      } else {
        empty = 0;
      }
      continue;
    }
    if (h.background) {
      sceMpegCbData d{sceMpegCbBackground};
      h.background(mp, &d, h.backgroundUser);
    }
    size_t n = ipuQueueSize();
    if (n > 4096) n = 4096;
    uint8_t* out = nullptr;
    int outSize = 0;
    const int used = av_parser_parse2(h.parser, h.ctx, &out, &outSize, ipuQueueData(), int(n), AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, 0);
    if (used < 0 || (used == 0 && outSize == 0)) return MpegFail(h, "parse error");
    ipuQueueTake(size_t(used));
    h.videoOffset += uint64_t(used);
    if (outSize > 0) {
      h.endCodeSent = outSize >= 4 && MpegStartCode(out + outSize - 4) && out[outSize - 1] == 0xB7;
      if (MpegSend(h, out, outSize) < 0) return -1;
    }
  }
}

int sceMpegReset(sceMpeg* mp) {
  MpegHost& h = *MpegHostOf(mp);
  MpegCloseDecoder(h);
  MpegOpenDecoder(h);
  h.videoOffset = 0;
  h.firstWidth = h.firstHeight = 0;
  h.endCodeSent = false;
  mp->sequenceEnd = 0;
  h.pkt.clear();
  h.skipping = false;
  mp->frameCount = 0;
  ipuQueueClear();
  return 0;
}

int sceMpegDelete(sceMpeg* mp) {
  MpegHost* h = MpegHostOf(mp);
  MpegCloseDecoder(*h);
  av_frame_free(&h->frame);
  av_packet_free(&h->packet);
  if (s_mpegLive == h) s_mpegLive = nullptr;
  delete h;
  mp->sys = nullptr;
  ipuQueueClear();
  return 0;
}
