#pragma once
// The console's pad library on the host. Two ports (0, 1), slot 0 only (no
// multitap). Calls never block: commands that change the pad's mode finish
// after the next state poll, as on the console. Main thread only.
//
// Report of scePadRead (32 bytes): byte 0 status (0), byte 1 controller ID
// in the high nibble and half the data length in the low one, bytes 2-3 the
// buttons active-low, bytes 4-7 right X, right Y, left X, left Y (gun: X and Y
// position, high byte first), bytes 8-19 the button pressures in pressure mode.
#include <cstdint>

enum {
  scePadStateDisconn = 0,
  scePadStateFindPad = 1,
  scePadStateFindCTP1 = 2,
  scePadStateExecCmd = 5,
  scePadStateStable = 6,
  scePadStateError = 7,
};
enum { scePadReqStateComplete = 0, scePadReqStateFaild = 1, scePadReqStateBusy = 2 };
enum { InfoModeCurID = 1, InfoModeCurExID = 2, InfoModeCurExOffs = 3, InfoModeIdTable = 4 };
enum { InfoActFunc = 1, InfoActSub = 2, InfoActSize = 3, InfoActCurr = 4 };

int scePadInit(int mode);
int scePadEnd();
int scePadPortOpen(int port, int slot, void* workArea);
int scePadPortClose(int port, int slot);
int scePadRead(int port, int slot, unsigned char* data);
int scePadGetState(int port, int slot);
int scePadGetReqState(int port, int slot);
int scePadInfoMode(int port, int slot, int term, int offs);
int scePadSetMainMode(int port, int slot, int offs, int lock);
int scePadInfoPressMode(int port, int slot);
int scePadEnterPressMode(int port, int slot);
int scePadExitPressMode(int port, int slot);
int scePadInfoAct(int port, int slot, int actno, int term);
int scePadSetActAlign(int port, int slot, const unsigned char* data);
int scePadSetActDirect(int port, int slot, const unsigned char* data);

// Host inspection: the motor commands sent to a port, in order.
struct PadHostMotorRecord {
  uint32_t frame;
  int port;
  uint8_t small;
  uint8_t large;
};
int padHostMotorRecordCount();
const PadHostMotorRecord* padHostMotorRecord(int index);
void padHostClearMotorRecords();
// Polls of scePadGetState a mode command keeps the pad busy for (default 1).
void padHostSetCommandPolls(int polls);
// Returns the library to its state before scePadInit (tests).
void padHostResetLibrary();
