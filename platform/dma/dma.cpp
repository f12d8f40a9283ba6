#include "platform/dma/dma.h"

#include <cstring>

#include "platform/console/pf_console.h"
#include "platform/ee/ee_internal.h"
#include "platform/mem/pf_arena.h"
#include "platform/vif/vif.h"

namespace {

const uint32_t kMaxTags = 1u << 24;

enum DmaStep {
  STEP_IDLE,
  STEP_TAG,   // read the tag at TADR
  STEP_TAG_WORDS,  // tag words 2 and 3 to VIF1
  STEP_DATA,  // the data block to VIF1
};

struct Channel1 {
  DmaStep step = STEP_IDLE;
  uint32_t wordsAddress = 0;  // DMA address of the next word to feed
  uint32_t wordsLeft = 0;
  uint32_t pos = 0;           // position of that word in its quadword
  uint32_t nextTadr = 0;
  bool endAfterData = false;
  uint32_t tags = 0;
  uint32_t tagAddress = 0;
  uint32_t dataAddress = 0;  // this tag's data, sent after its tag words
  uint32_t dataQwc = 0;
};

sceDmaChan s_channels[10];
uint32_t s_ctrl = 0, s_stat = 0, s_pcr = 0;
Channel1 s_ch1;
bool s_pumping = false;

sceDmaChan& Ch1() { return s_channels[1]; }

uint32_t ChcrWord(const sceDmaChan& c) {
  uint32_t w;
  std::memcpy(&w, &c.chcr, 4);
  return w;
}

void SetChcrWord(sceDmaChan& c, uint32_t w) { std::memcpy(&c.chcr, &w, 4); }

void Finish() {
  Ch1().chcr.STR = 0;
  Ch1().qwc = 0;
  s_ch1.step = STEP_IDLE;
  s_stat |= D_STAT_CIS1;
}

// Feeds the pending words; false when VIF1 stalled. The block was checked
// whole when its tag was read, so VIF1 gets all that is left in one call.
bool FeedPending() {
  if (s_ch1.wordsLeft == 0) return true;
  const uint32_t* words = static_cast<const uint32_t*>(
      pfArenaPointer(s_ch1.wordsAddress, s_ch1.wordsLeft * 4));
  const uint32_t taken = vif1Feed(words, s_ch1.wordsLeft, s_ch1.pos, s_ch1.wordsAddress);
  s_ch1.wordsAddress += taken * 4;
  s_ch1.wordsLeft -= taken;
  s_ch1.pos = (s_ch1.pos + taken) & 3;
  return s_ch1.wordsLeft == 0 && !vif1Stalled();
}

void ReadTag() {
  sceDmaChan& c = Ch1();
  if (++s_ch1.tags > kMaxTags)
    pfFatal("DMA channel 1: chain did not end after %u tags (tag at %08x): a loop?", kMaxTags,
            c.tadr);
  const uint32_t tadr = c.tadr;
  const uint32_t* tag = static_cast<const uint32_t*>(dmaSourcePointer(tadr, 16, "DMA channel 1 tag"));
  const uint32_t id = (tag[0] >> 28) & 7;
  const uint32_t qwc = tag[0] & 0xFFFF;
  const bool irq = (tag[0] >> 31) != 0;
  const uint32_t addr = tag[1];
  uint32_t chcr = ChcrWord(c);
  chcr = (chcr & 0xFFFF) | (tag[0] & 0xFFFF0000u);
  SetChcrWord(c, chcr);
  s_ch1.tagAddress = tadr;
  s_ch1.endAfterData = false;
  const uint32_t follows = tadr + 16;
  uint32_t madr = follows;
  bool staysOnTag = false;
  switch (id) {
    case DMA_TAG_REFE:
      madr = addr;
      s_ch1.nextTadr = follows;
      s_ch1.endAfterData = true;
      break;
    case DMA_TAG_CNT: s_ch1.nextTadr = follows + qwc * 16; break;
    case DMA_TAG_NEXT: s_ch1.nextTadr = addr; break;
    case DMA_TAG_REF:
    case DMA_TAG_REFS:
      madr = addr;
      s_ch1.nextTadr = follows;
      break;
    case DMA_TAG_CALL:
      if (c.chcr.ASP >= 2)
        pfFatal("DMA channel 1: call at %08x nests deeper than two levels", tadr);
      if (c.chcr.ASP == 0)
        c.as0 = follows + qwc * 16;
      else
        c.as1 = follows + qwc * 16;
      c.chcr.ASP = c.chcr.ASP + 1;
      s_ch1.nextTadr = addr;
      break;
    case DMA_TAG_RET:
      if (c.chcr.ASP == 0) {
        s_ch1.nextTadr = follows + qwc * 16;
        s_ch1.endAfterData = true;
        staysOnTag = true;
      } else {
        s_ch1.nextTadr = c.chcr.ASP == 2 ? c.as1 : c.as0;
        c.chcr.ASP = c.chcr.ASP - 1;
      }
      break;
    case DMA_TAG_END:
      s_ch1.nextTadr = tadr;
      s_ch1.endAfterData = true;
      staysOnTag = true;
      break;
  }
  if ((c.chcr.TIE) && irq) s_ch1.endAfterData = true;
  // Check the whole block before anything of it moves.
  if (qwc) dmaSourcePointer(madr, qwc * 16, "DMA channel 1 data");
  // The data goes out as one burst: MADR and QWC show it sent when VIF1
  // decodes it (the end-of-list check of the interrupt handler relies on it).
  c.madr = madr + qwc * 16;
  c.qwc = 0;
  // end, and ret with nothing to return to, leave TADR on the tag; refe
  // moves it past the tag as ref does.
  if (!staysOnTag) c.tadr = s_ch1.nextTadr;
  if (c.chcr.TTE) {
    vif1NoteDmaTag(tadr);
    s_ch1.wordsAddress = tadr + 8;
    s_ch1.wordsLeft = 2;
    s_ch1.pos = 2;
    s_ch1.step = STEP_TAG_WORDS;
  } else {
    s_ch1.step = STEP_DATA;
  }
  s_ch1.dataAddress = madr;
  s_ch1.dataQwc = qwc;
  if (s_ch1.step == STEP_DATA) {
    s_ch1.wordsAddress = madr;
    s_ch1.wordsLeft = qwc * 4;
    s_ch1.pos = 0;
  }
}

void Pump() {
  if (s_pumping) return;
  s_pumping = true;
  while (s_ch1.step != STEP_IDLE) {
    if (s_ch1.step == STEP_TAG) {
      ReadTag();
      continue;
    }
    if (!FeedPending()) break;  // stalled
    if (s_ch1.step == STEP_TAG_WORDS) {
      s_ch1.wordsAddress = s_ch1.dataAddress;
      s_ch1.wordsLeft = s_ch1.dataQwc * 4;
      s_ch1.pos = 0;
      s_ch1.step = STEP_DATA;
      continue;
    }
    // Data done.
    if (s_ch1.endAfterData || (Ch1().chcr.MOD & 1) == 0) {
      Finish();
    } else {
      s_ch1.step = STEP_TAG;
    }
  }
  s_pumping = false;
}

void DmaStart() {
  sceDmaChan& c = Ch1();
  s_ch1 = Channel1();
  if (!c.chcr.DIR) pfFatal("DMA channel 1: transfers to memory are not supported");
  const bool chain = (c.chcr.MOD & 1) != 0;
  if (c.qwc > 0) {
    // A count left in QWC goes first, from MADR.
    const uint32_t madr = c.madr;
    const uint32_t qwc = c.qwc;
    dmaSourcePointer(madr, qwc * 16, "DMA channel 1 data");
    c.madr = madr + qwc * 16;
    c.qwc = 0;
    s_ch1.wordsAddress = madr;
    s_ch1.wordsLeft = qwc * 4;
    s_ch1.pos = 0;
    s_ch1.step = STEP_DATA;
    s_ch1.endAfterData = !chain;
  } else if (chain) {
    s_ch1.step = STEP_TAG;
  } else {
    Finish();
    return;
  }
  Pump();
}

void Resume() {
  if (Ch1().chcr.STR && s_ch1.step != STEP_IDLE) Pump();
}

struct HookInstaller {
  HookInstaller() { vif1SetResumeHook(Resume); }
} s_hookInstaller;

}  // namespace

const void* dmaSourcePointer(uint32_t address, uint32_t bytes, const char* what) {
  if (address & 0x80000000u)
    pfFatal("%s: scratchpad address %08x is not supported", what, address);
  if (address & 15u) pfFatal("%s: address %08x is not quadword aligned", what, address);
  const uint64_t end = uint64_t(address) + bytes;
  if (end > pfArenaSize())
    pfFatal("%s: address %08x (%u bytes) lies outside DMA memory (%u bytes)", what, address,
            bytes, pfArenaSize());
  return pfArenaPointer(address, bytes ? bytes : 1);
}

uint32_t dmaAddressOf(const void* p) { return pfArenaOffset(p); }

sceDmaChan* dmaChannel(int channel) {
  if (channel < 0 || channel > 9) pfFatal("DMA channel %d does not exist", channel);
  return &s_channels[channel];
}

void dmaReset() {
  std::memset(s_channels, 0, sizeof s_channels);
  s_ctrl = s_stat = s_pcr = 0;
  s_ch1 = Channel1();
}

uint32_t dmaReadRegister(uint32_t address) {
  const sceDmaChan& c = Ch1();
  switch (address) {
    case D1_CHCR: return ChcrWord(c);
    case D1_MADR: return c.madr;
    case D1_QWC: return c.qwc;
    case D1_TADR: return c.tadr;
    case D1_ASR0: return c.as0;
    case D1_ASR1: return c.as1;
    case D_CTRL: return s_ctrl;
    case D_STAT: return s_stat;
    case D_PCR: return s_pcr;
    case GIF_STAT: return 0;  // paths idle: every transfer ends before its call returns
    default: break;
  }
  pfFatal("DMA: read of unknown register %08x", address);
}

void dmaWriteRegister(uint32_t address, uint32_t value) {
  eeNoteServiceCall();
  sceDmaChan& c = Ch1();
  switch (address) {
    case D1_CHCR: {
      const bool busy = c.chcr.STR && s_ch1.step != STEP_IDLE;
      if (busy) {
        // Clearing STR abandons a stalled transfer; other bits wait for the end.
        if (!(value & D_CHCR_STR)) {
          c.chcr.STR = 0;
          s_ch1.step = STEP_IDLE;
        }
        return;
      }
      SetChcrWord(c, (ChcrWord(c) & 0xFFFF0000u) | (value & 0xFFFF));
      if (value & D_CHCR_STR) DmaStart();
      return;
    }
    case D1_MADR: c.madr = value; return;
    case D1_QWC: c.qwc = value & 0xFFFF; return;
    case D1_TADR: c.tadr = value; return;
    case D1_ASR0: c.as0 = value; return;
    case D1_ASR1: c.as1 = value; return;
    case D_CTRL: s_ctrl = value; return;
    case D_STAT:
      // Status bits clear where 1 is written; mask bits toggle.
      s_stat = (s_stat & ~(value & 0xFFFFu)) ^ (value & 0xFFFF0000u);
      return;
    case D_PCR: s_pcr = value; return;
    default: break;
  }
  pfFatal("DMA: write of %08x to unknown register %08x", value, address);
}
