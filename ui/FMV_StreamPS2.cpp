/*
 * Plays one MPEG movie, a PSS with sound or a bare M2V, into a texture. FillBuffer reads the file
 * in chunks and passes them, through the demuxer for a PSS, to OnVideo and OnAudio, which copy
 * them into two rings. The decoder draws on the video ring through OnNoData, and SendAudio passes
 * the sound ring on in 8192-byte blocks. In the video ring m_R to m_N is with the decoder, m_N to
 * m_W still waits, and m_E marks the end of the video. Updates first fill the ring and read the
 * picture size, and only then decode.
 */
#include "ui/FMV_StreamPS2.h"

#include <cstring>

#include "foundation/BQ_FileRepDisk.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_PlatformSupport.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "platform/console/pf_console.h"
#include "platform/ee/ee_hw.h"
#include "platform/ee/ee_kernel.h"
#include "platform/ee/ee_timer.h"
#include "platform/mem/pf_arena.h"
#include "platform/mpeg/pf_ipu.h"
#include "sound/UQ_AudioDevice.h"
#include "sound/UQ_MusicStream.h"

// A PSS decoder's work area is sized from these two before the movie's own size is known, so a
// larger picture is refused once its header is read.
int g_fmvPS2_MaxPSSVideoWidth = 640;
int g_fmvPS2_MaxPSSVideoHeight = 512;
int g_fmvPS2_MaxPSSDemuxPerFrame = 68266;
int g_MissedVideoEndCount = 0;
bool g_toggle = true;
bool fmvStreamPS2::s_Highlander = false;

namespace {
const char* const c_StreamFileMode = "rbn";
const int c_fmvZeroes = 4096;
const uint8_t c_PSSMagicEndTag[4] = {0, 0, 1, 0xB9};
const uint8_t c_M2VMagicEndTag[4] = {0, 0, 1, 0xB7};

// The zeros fed to the decoder after the end of the video, in DMA memory.
zorMemoryAlignedBlock s_zeroesBlock;
uint8_t* s_Zeroes = nullptr;

bool CheckPSSEndTag(const uint8_t* p) { return std::memcmp(p, c_PSSMagicEndTag, 4) == 0; }
bool CheckM2VTag(const uint8_t* p, const uint8_t* tag) { return std::memcmp(p, tag, 4) == 0; }

// The block owns the memory, so the pointer lasts until the block is deallocated. Alignment to 64
// bytes also meets the 16-byte alignment DMA needs.
uint8_t* FmvGetAlignedZeroMemory(zorMemoryAlignedBlock& block, int bytes) {
  uint8_t* p = static_cast<uint8_t*>(block.Allocate(size_t(bytes), 64));
  std::memset(p, 0, size_t(bytes));
  return p;
}

bool FmvEndsWith(const zorString& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The ring copies: the console writes through the uncached view of main
// memory, which on the host is the same memory.
void FmvRingCopy(uint8_t* base, int size, int& pos, const uint8_t* from, int bytes) {
  while (bytes > 0) {
    // pos may be left equal to size by a copy that ends exactly there; the wrap happens at the
    // next copy. With size 100, pos 90 and 30 bytes, 10 go at 90 and 20 at 0, leaving pos at 20.
    if (pos >= size) pos = 0;
    int run = size - pos;
    if (run > bytes) run = bytes;
    if (from) {
      std::memcpy(base + pos, from, size_t(run));
      from += run;
    } else {
      std::memset(base + pos, 0, size_t(run));
    }
    pos += run;
    bytes -= run;
  }
}

void FmvStartIpuTransfer(const uint8_t* from, int bytes) {
  // The count is in 16-byte quadwords, so 4096 bytes make 256 and a remainder would be lost. The
  // control register comes last because writing it starts the transfer.
  eeHwWrite32(D4_QWC, uint32_t(bytes / 16));
  eeHwWrite32(D4_MADR, pfArenaOffset(from));
  eeHwWrite32(D4_CHCR, D4_CHCR_TO_IPU_START);
}
}  // namespace

fmvStreamPS2::fmvStreamPS2(const zorString& path, float fieldRate, int ringSize, int audioChannel)
    : fmvStream(audioChannel), m_path(path), m_fieldRate(fieldRate == 50.0f ? 50.0f : 60.0f) {
  if (s_Highlander) zorFATAL("An fmvStream object already exists (sceMpeg only supports one at a time)");
  // Held from here until the destructor, which must run before another stream is constructed.
  s_Highlander = true;
  if (FmvEndsWith(path, "PSS") || FmvEndsWith(path, "pss"))
    m_kind = Kind_PSS;
  else if (FmvEndsWith(path, "M2V") || FmvEndsWith(path, "m2v"))
    m_kind = Kind_M2V;
  else
    zorFATAL("Unrecognised file format '%s'\n", path.c_str());
  const bqFileSources sources = bqGetFileSources();
  bqSetFileSources(2);
  if (!m_file.Open(path, c_StreamFileMode)) zorFATAL("Couldn't open FMV file: %s\n", path.c_str());
  bqSetFileSources(sources);
  // The ring: R at the base, the first bytes go 16 past it.
  m_size = ringSize;
  m_base = FmvGetAlignedZeroMemory(m_ringBlock, ringSize);
  m_end = m_base + ringSize;
  m_R = m_base;
  // The gap of 16 keeps m_R apart from m_N, so the empty ring reports m_size - 16 bytes free and
  // VideoHeld gives 0.
  m_W = m_N = m_base + 16;
  m_E = nullptr;
  m_endReached = false;
  // Shared by successive streams: allocated by the first one and not freed in the destructor.
  if (!s_Zeroes) s_Zeroes = FmvGetAlignedZeroMemory(s_zeroesBlock, c_fmvZeroes);
  std::memset(s_Zeroes, 0, c_fmvZeroes);
  g_fmvPS2_MaxPSSDemuxPerFrame = g_zorUseFinalMedia ? 68266 : 34133;
  const int want = g_zorUseFinalMedia ? 512000 : 256000;
  // At most half the ring before rounding, since the filling tests want room for a whole chunk and
  // 256 bytes more.
  m_chunk = NextMultipleOf(want < ringSize / 2 ? want : ringSize / 2, 16384);
  m_read = FmvGetAlignedZeroMemory(m_readBlock, m_chunk);
  if (m_kind == Kind_PSS) {
    // A multiple of the 8192-byte block that SendAudio sends, so a block never straddles the end
    // of the sound ring.
    m_audioSize = NextMultipleOf(ringSize / 4, 8192);
    uqAudioDeviceBase* device = uqAudioDeviceBase::s_instance;
    if (!device) zorFATAL("Playback of %s: no audio device\n", path.c_str());
    m_music = device->CreateMusicStream(1);
    if (!m_music) zorFATAL("Playback of %s: the audio device made no music stream\n", path.c_str());
    m_music->SetBufferOptions(24576, 2);
    m_music->SetLooping(false);
    m_music->OpenForStreamData(8192);
    m_audioBase = FmvGetAlignedZeroMemory(m_audioBlock, m_audioSize);
    // Demuxing needs the callbacks registered on a decoder, so a PSS gets one now at the largest
    // size. An M2V fills the ring without a decoder and gets one of its exact size in
    // UpdateStarting.
    CreateDecoder(g_fmvPS2_MaxPSSVideoWidth, g_fmvPS2_MaxPSSVideoHeight);
  }
  m_audioHeaderPending = true;
  m_starting = true;
  m_playPending = false;
}

void fmvStreamPS2::CreateDecoder(int width, int height) {
  // For 640 x 512 this is 327680 * 9 / 2 + 5992 = 1480552 bytes; multiplying before halving keeps
  // the division exact for even sizes.
  const int work = width * height * 9 / 2 + 5992;
  uint8_t* area = FmvGetAlignedZeroMemory(m_work, work);
  sceMpegCreate(&m_mpeg, area, work);
  m_decoderCreated = true;
  sceMpegAddStrCallback(&m_mpeg, sceMpegStrM2V, 0, &VideoCallback, this);
  if (m_kind == Kind_PSS) sceMpegAddStrCallback(&m_mpeg, sceMpegStrPCM, m_audioChannel, &AudioCallback, this);
  sceMpegAddCallback(&m_mpeg, sceMpegCbNodata, &NoDataCallback, this);
  sceMpegAddCallback(&m_mpeg, sceMpegCbBackground, &BackgroundCallback, this);
}

fmvStreamPS2::~fmvStreamPS2() {
  if (m_playing) StopInternal();
  delete m_texture;
  m_texture = nullptr;
  if (m_music) {
    if (uqAudioDeviceBase::s_instance) uqAudioDeviceBase::s_instance->DeleteMusicStream(m_music);
    m_music = nullptr;
    m_audioBlock.Deallocate();
  }
  m_file.Close();
  // An M2V stream destroyed before its start-up finished has no decoder yet. The work area goes
  // only after the decoder that uses it.
  if (m_decoderCreated) {
    sceMpegReset(&m_mpeg);
    sceMpegDelete(&m_mpeg);
    m_work.Deallocate();
  }
  m_ringBlock.Deallocate();
  m_readBlock.Deallocate();
  if (m_audioDropped > 0)
    zorTraceOutput("fmvStreamPS2: %s: %d bytes of sound dropped in all\n", m_path.c_str(), m_audioDropped);
  s_Highlander = false;
}

// The user pointer is the stream itself. A 0 from the video or sound callback means the packet was
// not taken, and FillBuffer offers it again later.
int fmvStreamPS2::VideoCallback(sceMpeg*, sceMpegCbData* d, void* user) {
  return static_cast<fmvStreamPS2*>(user)->OnVideo(*static_cast<sceMpegCbDataStr*>(d)) ? 1 : 0;
}
int fmvStreamPS2::AudioCallback(sceMpeg*, sceMpegCbData* d, void* user) {
  return static_cast<fmvStreamPS2*>(user)->OnAudio(*static_cast<sceMpegCbDataStr*>(d)) ? 1 : 0;
}
int fmvStreamPS2::NoDataCallback(sceMpeg*, sceMpegCbData*, void* user) {
  return static_cast<fmvStreamPS2*>(user)->OnNoData() ? 1 : 0;
}
int fmvStreamPS2::BackgroundCallback(sceMpeg*, sceMpegCbData*, void* user) {
  static_cast<fmvStreamPS2*>(user)->OnBackground();
  return 1;
}

int fmvStreamPS2::VideoAvailableSpace() const {
  const int r = int(m_R - m_base), w = int(m_W - m_base);
  // Room runs from m_W round to m_R, not to m_N, because the decoder may still be reading the
  // bytes between those two. With size 1000, m_R at 0 and m_W at 16 it is 984.
  const int d = ((r - w) % m_size + m_size) % m_size;
  // m_W on m_R means either full or empty; it is empty only when nothing is out with the decoder
  // either.
  if (d == 0 && m_R == m_N) return m_size;
  return d;
}

bool fmvStreamPS2::FileAtEnd() { return m_file.Tell() >= m_file.Size(); }

// Bytes written but not yet handed to the decoder.
int fmvStreamPS2::VideoHeld() const { return ((int(m_W - m_N) % m_size) + m_size) % m_size; }

// Returns how many bytes of the current chunk were taken. 0 means the file is finished, a read is
// still under way, or a ring refused the data; what was refused stays in m_pending for the next
// call. With wait set it blocks until the read completes.
int fmvStreamPS2::FillBuffer(bool wait) {
  m_audioRefused = false;
  // One buffer serves every read, so a new request waits until the last chunk is wholly used up.
  if (m_pending == 0) {
    if (!m_requestInFlight && FileAtEnd()) {
      // Looping asked for after the whole file was read: start it again.
      if (!m_looping) return 0;
      m_file.Seek(0, bqSeek_Start);
    }
    int bytes = 0;
    if (m_requestInFlight) {
      if (wait) {
        while (!m_file.ReadReqComplete(bytes)) eeWaitHook("fmvStreamPS2 read");
        eeWaitDone();
      } else if (!m_file.ReadReqComplete(bytes)) {
        return 0;
      }
    } else if (wait) {
      m_file.ReadReq(m_read, 1, m_chunk);
      while (!m_file.ReadReqComplete(bytes)) eeWaitHook("fmvStreamPS2 read");
      eeWaitDone();
    } else {
      m_file.ReadReq(m_read, 1, m_chunk);
      m_requestInFlight = true;
      return 0;
    }
    // Rewinding as soon as the last chunk is in lets the next pass follow the end code in the ring
    // without a gap.
    if (FileAtEnd() && m_looping) m_file.Seek(0, bqSeek_Start);
    m_requestInFlight = false;
    m_pending = bytes;
    m_offset = 0;
    if (bytes == 0) return 0;
  }
  int n = 0;
  uint8_t* first = m_read + m_offset;
  if (m_kind == Kind_PSS) {
    const int give = m_pending < g_fmvPS2_MaxPSSDemuxPerFrame ? m_pending : g_fmvPS2_MaxPSSDemuxPerFrame;
    n = sceMpegDemuxPss(&m_mpeg, first, give);
    // The demuxer takes nothing at the program end code; counting the rest of the chunk as used
    // keeps it from being offered for ever.
    if (n == 0 && m_pending >= 4 && CheckPSSEndTag(first)) n = m_pending;
  } else {
    sceMpegCbDataStr rec;
    rec.type = sceMpegStrDATA;
    rec.mp = &m_mpeg;
    rec.header = nullptr;
    rec.data = first;
    rec.len = uint32_t(m_pending);
    n = OnVideo(rec) ? m_pending : 0;
  }
  m_pending -= n;
  m_offset += n;
  return n;
}

bool fmvStreamPS2::OnVideo(const sceMpegCbDataStr& r) {
  const int L = int(r.len);
  // The end code is looked for only in the last four bytes of a packet.
  const bool endCode = L >= 4 && CheckM2VTag(r.data + L - 4, c_M2VMagicEndTag);
  const int w = int(m_W - m_base);
  // The end code's copy is padded with zeros to a 16-byte boundary from the base.
  const int n = endCode ? (((w + L + 15) / 16) * 16) - w : L;
  // Room is checked for data and padding together, before anything is written, so a refused packet
  // can be offered again whole. With m_W at 100 and 30 bytes ending in the code, n is 44, 14 of
  // them zeros.
  if (VideoAvailableSpace() < n) return false;
  int pos = w;
  FmvRingCopy(m_base, m_size, pos, r.data, L);
  FmvRingCopy(m_base, m_size, pos, nullptr, n - L);
  m_W = m_base + pos;
  if (endCode) m_E = m_W;
  return true;
}

bool fmvStreamPS2::OnAudio(const sceMpegCbDataStr& r) {
  if (r.len < 4) {
    zorTraceOutput("fmvStreamPS2: %s: a PCM packet shorter than its sub-header dropped\n", m_path.c_str());
    return true;
  }
  const uint8_t* data = r.data + 4;
  int len = int(r.len) - 4;
  // The first packet of a pass carries a 40-byte header before its samples; it is kept aside so
  // that it is not played as sound.
  if (m_audioHeaderPending) {
    if (len < 40) {
      zorTraceOutput("fmvStreamPS2: %s: a PCM packet shorter than the audio header dropped\n", m_path.c_str());
      return true;
    }
    std::memcpy(m_audioHeader, data, 40);
    m_audioHeaderPending = false;
    data += 40;
    len -= 40;
    if (len == 0) return true;
  }
  if (m_audioHeld + len > m_audioSize) {
    // Refusing normally just delays the demuxer. When the decoder has under 16 bytes left, though,
    // the video it needs lies behind this packet, and refusing would stall both, so the sound is
    // dropped instead.
    if (!m_videoWaits || VideoHeld() >= 16) {
      m_audioRefused = true;
      return false;
    }
    if (m_audioDropped == 0)
      zorTraceOutput("fmvStreamPS2: %s: the sound ring is full while the video waits: sound dropped\n",
                     m_path.c_str());
    m_audioDropped += len;
    return true;
  }
  FmvRingCopy(m_audioBase, m_audioSize, m_audioWrite, data, len);
  if (m_audioWrite >= m_audioSize) m_audioWrite = 0;
  m_audioHeld += len;
  return true;
}

bool fmvStreamPS2::OnNoData() {
  if (m_endReached) {
    // Nine requests after the end are answered with zeros; the tenth is fatal.
    if (++g_MissedVideoEndCount >= 10) zorFATAL("Video stream over-run - missing end code\n");
    FmvStartIpuTransfer(s_Zeroes, c_fmvZeroes);
    return true;
  }
  g_MissedVideoEndCount = 0;
  // The decoder asks again once it has used the last transfer, so that stretch of the ring becomes
  // free.
  m_R = m_N;
  const auto heldNow = [this] { return VideoHeld(); };
  int held = heldNow();
  while (held < 4096) {
    // When looping, reading goes on past the end code, since the next pass's video follows it in
    // the ring.
    if (m_E && !m_looping) {
      m_endReached = true;
      // Adding 15 makes the division below round up, so the last few bytes are sent too.
      held += 15;
      break;
    }
    // The sound ring empties only after the picture: a full one stops the
    // reading here, with what the video ring holds going to the decoder.
    m_videoWaits = true;
    const int n = FillBuffer(true);
    m_videoWaits = false;
    // Nothing is added here, so the size rounds down; OnAudio refuses in this state only with at
    // least 16 bytes held, so there is something to send.
    if (n == 0 && m_audioRefused) break;
    if (n == 0) {
      if (m_looping) zorFATAL("Unexpected end of video stream\n");
      held += 15;
      break;
    }
    held = heldNow();
  }
  // 4096 bytes at most, in whole quadwords. At the end 100 held bytes become 115, then 112, and 12
  // zeros are added below.
  int t = held / 16 * 16;
  if (t > 4096) t = 4096;
  // One transfer cannot wrap, so it stops at the ring's end and the next begins at the base.
  if (m_R + t > m_end) t = int(m_end - m_R);
  if (t == 0 && !m_E && m_pending == 0 && !m_requestInFlight && FileAtEnd()) {
    // Nothing is left and no end code came: the movie ends on its last whole picture.
    m_endReached = true;
    return false;
  }
  // The last bytes go rounded up to 16: the padding is zeros, and counts as
  // written, so the next request does not take the ring's old bytes for new.
  const int actual = heldNow();
  if (t > actual) {
    std::memset(m_W, 0, size_t(m_R + t - m_W));
    m_W = m_R + t;
  }
  // Cuts the transfer at the end of the video: what follows in the ring belongs to the next pass
  // and must wait until the decoder has been reset.
  if (m_E && m_R < m_E && m_R + t > m_E) {
    t = int(m_E - m_R);
    m_endReached = true;
  }
  FmvStartIpuTransfer(m_R, t);
  if (m_endReached) {
    m_N = m_E ? m_E : m_R + t;
    m_E = nullptr;
  } else {
    m_N = m_R + t;
  }
  if (m_N >= m_end) m_N = m_base;
  return true;
}

void fmvStreamPS2::OnBackground() {
  // UpdatePlaying zeroes this counter before decoding, so the budget limits how far into the
  // decode new reads are still begun.
  uint32_t limit = eeHwRead32(T0_COUNT) + uint32_t(m_backgroundBudget);
  if (limit > 0xFFFFu) limit = 0xFFFFu;  // the count has 16 bits
  // A full sound ring empties only after the picture: no use trying again.
  while (eeHwRead32(T0_COUNT) < limit && VideoAvailableSpace() > m_chunk + 256) {
    FillBuffer(false);
    if (m_audioRefused) break;
  }
}

void fmvStreamPS2::UpdateInternal() {
  m_lastPicture = -1;
  if (m_starting)
    UpdateStarting();
  else if (m_playing)
    UpdatePlaying();
}

void fmvStreamPS2::UpdateStarting() {
  // Makes one non-blocking step per update until the ring is nearly full, the whole file is in, or
  // the sound ring is full.
  if (VideoAvailableSpace() > m_chunk + 256) {
    // A file shorter than the ring starts with what it holds.
    const bool allIn = m_pending == 0 && !m_requestInFlight && FileAtEnd();
    if (!allIn) {
      // Nothing empties the sound ring before the start: a full one starts
      // the stream with the video the ring holds.
      m_videoWaits = true;
      const int n = FillBuffer(false);
      m_videoWaits = false;
      if (n > 0 || !m_audioRefused) return;
    }
  }
  const int at = int(m_N - m_base);
  const auto byte = [&](int i) { return m_base[(at + i) % m_size]; };
  if (byte(0) != 0 || byte(1) != 0 || byte(2) != 1 || byte(3) != 0xB3)
    zorFATAL("FMV file %s: no sequence header where the video starts\n", m_path.c_str());
  // Both sizes are 12 bits wide and share the sixth byte: 28 01 C0 in hexadecimal gives 280, or
  // 640, and 1C0, or 448.
  const int width = (byte(4) << 4) | (byte(5) >> 4);
  const int height = ((byte(5) & 15) << 8) | byte(6);
  if (width <= 0 || height <= 0 || width % 16 || height % 16 || width > c_mpegMaxWidth || height > c_mpegMaxHeight)
    zorFATAL("FMV file %s: picture size %d x %d is not multiples of 16 within %d x %d\n", m_path.c_str(), width,
             height, c_mpegMaxWidth, c_mpegMaxHeight);
  if (m_kind == Kind_PSS && (width > g_fmvPS2_MaxPSSVideoWidth || height > g_fmvPS2_MaxPSSVideoHeight))
    zorFATAL("FMV file %s: picture size %d x %d is larger than %d x %d\n", m_path.c_str(), width, height,
             g_fmvPS2_MaxPSSVideoWidth, g_fmvPS2_MaxPSSVideoHeight);
  m_width = width;
  m_height = height;
  if (m_kind == Kind_M2V) CreateDecoder(width, height);
  // In horizontal blanks, growing with the picture's area: 640 x 448 gives 43.
  m_backgroundBudget = int(float(width * height) * 0.000151f);
  const int savedType = g_qlPS2_textureSystemMemoryAllocationType;
  g_qlPS2_textureSystemMemoryAllocationType = 2;
  m_texture = new qlTextureNative_Playstation2(width, height, 32);
  m_texture->SetOption(qlTexture::Option(1), true);
  m_texture->SetColumnWidth(16);
  m_bitmap = m_texture->BitmapImageData();
  g_qlPS2_textureSystemMemoryAllocationType = savedType;
  // A full block's credit, so the first sound goes out at once, before playing starts, if enough
  // is held.
  m_credit = 8192;
  SendAudio(0);
  m_pictureCount = 0;
  // Must be cleared before PlayInternal, which would otherwise only note the request again.
  m_starting = false;
  if (m_playPending) {
    PlayInternal();
    m_playPending = false;
  }
}

void fmvStreamPS2::UpdatePlaying() {
  const int a = VideoAvailableSpace();
  g_waitForEvenVsync = true;
  g_fieldToWaitFor = ((m_pictureCount % 2 == 0) == g_toggle) ? 1 : 0;
  eeHwWrite32(T0_MODE, T0_MODE_HBLANK_COUNT);
  eeHwWrite32(T0_COUNT, 0);
  const bool saveScratchpad = zorScratchPad::s_saveBuffer != nullptr;
  if (saveScratchpad) zorScratchPad::SaveToMainMemory();
  // The size is given in 16 x 16 macroblocks: 40 * 28 = 1120 for 640 x 448. The callbacks run
  // inside this call and refill the ring.
  const int r = sceMpegGetPicture(&m_mpeg, m_bitmap, (m_width / 16) * (m_height / 16));
  if (r < 0) zorFATAL("sceMpegGetPicture failed (may need to call fmvSystem::SetMaximumVideoDimensions())\n");
  if (saveScratchpad) zorScratchPad::RestoreFromMainMemory();
  if (r == 0) {
    m_texture->Flush();
    m_lastPicture = m_pictureCount++;
  }
  // The end: the last video has gone to the decoder and its last picture is
  // out (or nothing is left to make one).
  if (m_endReached && (m_mpeg.sequenceEnd || r == 1)) {
    if (m_looping) {
      sceMpegReset(&m_mpeg);
      // Sends OnNoData back from feeding zeros to reading at m_N, where the next pass begins.
      m_endReached = false;
      m_pictureCount = 0;
      if (m_kind == Kind_PSS) {
        m_audioHeaderPending = true;
        m_music->FlushStreamData();
      }
    } else {
      if (m_kind == Kind_PSS) m_music->Stop();
      m_playing = false;
      return;
    }
  }
  SendAudio(1);
  const int c = VideoAvailableSpace() - a;
  // c is the net room gained by this update. If less than twice that is left in the ring, the read
  // blocks rather than risk running dry; a c of zero or less never blocks.
  if (VideoAvailableSpace() > m_chunk + 256) FillBuffer((m_size - VideoAvailableSpace()) < 2 * c);
}

void fmvStreamPS2::SendAudio(int fields) {
  if (m_kind != Kind_PSS) return;
  // Credit paces the sound by fields. From 0 at 60 Hz it reaches 9609 on the third update, sends
  // one block and keeps 1417. While too little sound is held the credit keeps growing, and later
  // calls catch up one block at a time.
  m_credit += fields * (m_fieldRate == 50.0f ? 3840 : 3203);
  if (m_credit >= 8192 && m_audioHeld >= 8192) {
    m_music->SendStreamData(m_audioBase + m_audioRead, 8192);
    m_audioRead += 8192;
    if (m_audioRead >= m_audioSize) m_audioRead = 0;
    m_audioHeld -= 8192;
    m_credit -= 8192;
  }
}

void fmvStreamPS2::PlayInternal() {
  // UpdatePlaying overwrites both globals, so StopInternal needs these copies to put them back.
  m_savedWaitForEvenVsync = g_waitForEvenVsync;
  m_savedFieldToWaitFor = g_fieldToWaitFor;
  if (m_starting) {
    m_playPending = true;
  } else if (m_kind == Kind_PSS) {
    if (m_looping) zorFATAL("Playback of %s: looping is not currently supported for PSS files", m_path.c_str());
    m_music->Play();
  }
  m_playing = true;
}

void fmvStreamPS2::StopInternal() {
  // Before the start is complete neither the field globals nor the music have been touched, so
  // only the pending request is withdrawn.
  if (m_starting) {
    m_playPending = false;
  } else {
    g_waitForEvenVsync = m_savedWaitForEvenVsync;
    g_fieldToWaitFor = m_savedFieldToWaitFor;
    if (m_kind == Kind_PSS) m_music->Stop();
  }
  m_playing = false;
}

qlTexture* fmvStreamPS2::GetTextureInternal() { return m_texture; }

bool fmvStreamPS2::GetPropertiesInternal(fmvStreamProperties& p) {
  // The size is unknown until start-up has read the sequence header.
  if (m_starting) return false;
  p.width = m_width;
  p.height = m_height;
  // The part of a power-of-two texture the picture covers: 640 of 1024 is 0.625, and 448 of 512 is
  // 0.875.
  p.uExtent = float(m_width) / float(NextPowerOfTwo(m_width));
  p.vExtent = float(m_height) / float(NextPowerOfTwo(m_height));
  p.rate = int(m_fieldRate);
  return true;
}
