/* JobSettings: the per-job settings record that the host fills and passes to
 * both libraries. Packed, 190 bytes, every field at a fixed byte offset. */
#ifndef JOBSETTINGS_H
#define JOBSETTINGS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes shared by both libraries (0 = success). */
enum {
  ERR_INVALID = -128,     /* bad argument, record, format, method or mode; no matching set */
  ERR_NOMEMORY = -108,    /* a memory block cannot be allocated (also any failure while
                             WC4Init prepares its tables) */
  ERR_FILEIO = -138,      /* the database cannot be opened or read, or an entry is missing */
  ERR_GROUP_METHOD = -200 /* a component-group method in a job started with HT2Init */
};

/* Text for a status returned by either library, for the host's messages:
 * "ok" for 0, the name and meaning for the codes above, "unknown status"
 * for any other negative value and "not a status" for a positive one (some
 * calls return a value such as an output mode or a size instead). Defined
 * here, not exported, so the libraries' export lists stay as documented. */
static inline const char* PrintcoreStatusText(int32_t status) {
  switch (status) {
    case 0:
      return "ok";
    case ERR_INVALID:
      return "ERR_INVALID (bad argument, settings or data, or no matching parameter set)";
    case ERR_NOMEMORY:
      return "ERR_NOMEMORY (out of memory, or the colour tables could not be prepared)";
    case ERR_FILEIO:
      return "ERR_FILEIO (database missing or unreadable, or an entry missing)";
    case ERR_GROUP_METHOD:
      return "ERR_GROUP_METHOD (the set needs HT2InitComponent and HT2BinaryComponent)";
    default:
      return status < 0 ? "unknown status" : "not a status";
  }
}

/* Pixel formats; the halftone library's layout codes 11-21 reuse them. */
#define PF_BGR24 0
#define PF_BGRX32 1
#define PF_XBGR32 2
#define PF_RGB24 3
#define PF_RGB15 4
#define PF_XRGB32 5
#define PF_INDEX8 7
#define PF_GRAY8 9
#define PF_MONO1 10
#define PF_BLACK8 11
#define PF_BLACK32 12
#define PF_CMYK32 13
#define PF_KYMC32 15
#define PF_INK6 16
#define PF_INK6R 18
#define PF_INK7 19
#define PF_INK7R 21
#define PF_GRAY32 22

#pragma pack(push, 1)
typedef struct JobSettings {
  int16_t hostWord00;      /* 0x00 compared by WC4Reset only */
  int16_t modelId;         /* 0x02 printer model; table sub-key is modelId + 1000 */
  int16_t hostWord04;      /* 0x04 */
  int16_t hostWord06;      /* 0x06 */
  int16_t hostWord08;      /* 0x08 */
  int16_t hostWord0A;      /* 0x0A */
  int16_t hostWord0C;      /* 0x0C */
  int16_t printMode;       /* 0x0E */
  int16_t printModeFlag;   /* 0x10 */
  int16_t resolutionA;     /* 0x12 */
  int16_t resolutionB;     /* 0x14 */
  int16_t resolutionC;     /* 0x16 */
  int16_t resolutionD;     /* 0x18 */
  int16_t lineWrapEnable;  /* 0x1A */
  char databaseName[20];   /* 0x1C NUL-terminated file name */
  int16_t adjustMode;      /* 0x30 */
  int16_t matchingMethod;  /* 0x32 */
  int16_t inputGamma;      /* 0x34 gamma x 10 */
  int16_t hostWord36;      /* 0x36 copied along, never read */
  int16_t balanceC;        /* 0x38 */
  int16_t balanceM;        /* 0x3A */
  int16_t balanceY;        /* 0x3C */
  int16_t balanceK;        /* 0x3E */
  int16_t brightness;      /* 0x40 */
  int16_t rgbOutput;       /* 0x42 1 = three-channel RGB output */
  uint8_t spare44[26];     /* 0x44 */
  int16_t selectorA;       /* 0x5E */
  uint8_t spare60[8];      /* 0x60 */
  int16_t selectorB;       /* 0x68 */
  int16_t selectorC;       /* 0x6A */
  int16_t selectorD;       /* 0x6C */
  uint8_t spare6E[2];      /* 0x6E */
  int16_t selectorE;       /* 0x70 127 = none */
  uint8_t spare72[10];     /* 0x72 */
  int16_t maxLinePixels;   /* 0x7C */
  int16_t lineWrap;        /* 0x7E */
  int16_t exportMode;      /* 0x80 */
  uint8_t spare82[4];      /* 0x82 */
  uint32_t settingsStamp;  /* 0x86 compared by WC4Reset only */
  uint8_t spare8A[12];     /* 0x8A */
  const char* databaseDir; /* 0x96 directory of the database; NULL = none */
  uint8_t spareTail[190 - 0x96 - sizeof(const char*)];
} JobSettings;
#pragma pack(pop)

#ifdef __cplusplus
#define JOBSETTINGS_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define JOBSETTINGS_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

JOBSETTINGS_ASSERT(sizeof(JobSettings) == 190, "JobSettings is 190 bytes");
JOBSETTINGS_ASSERT(offsetof(JobSettings, hostWord00) == 0x00, "hostWord00");
JOBSETTINGS_ASSERT(offsetof(JobSettings, modelId) == 0x02, "modelId");
JOBSETTINGS_ASSERT(offsetof(JobSettings, hostWord04) == 0x04, "hostWord04");
JOBSETTINGS_ASSERT(offsetof(JobSettings, hostWord06) == 0x06, "hostWord06");
JOBSETTINGS_ASSERT(offsetof(JobSettings, hostWord08) == 0x08, "hostWord08");
JOBSETTINGS_ASSERT(offsetof(JobSettings, hostWord0A) == 0x0A, "hostWord0A");
JOBSETTINGS_ASSERT(offsetof(JobSettings, hostWord0C) == 0x0C, "hostWord0C");
JOBSETTINGS_ASSERT(offsetof(JobSettings, printMode) == 0x0E, "printMode");
JOBSETTINGS_ASSERT(offsetof(JobSettings, printModeFlag) == 0x10, "printModeFlag");
JOBSETTINGS_ASSERT(offsetof(JobSettings, resolutionA) == 0x12, "resolutionA");
JOBSETTINGS_ASSERT(offsetof(JobSettings, resolutionB) == 0x14, "resolutionB");
JOBSETTINGS_ASSERT(offsetof(JobSettings, resolutionC) == 0x16, "resolutionC");
JOBSETTINGS_ASSERT(offsetof(JobSettings, resolutionD) == 0x18, "resolutionD");
JOBSETTINGS_ASSERT(offsetof(JobSettings, lineWrapEnable) == 0x1A, "lineWrapEnable");
JOBSETTINGS_ASSERT(offsetof(JobSettings, databaseName) == 0x1C, "databaseName");
JOBSETTINGS_ASSERT(offsetof(JobSettings, adjustMode) == 0x30, "adjustMode");
JOBSETTINGS_ASSERT(offsetof(JobSettings, matchingMethod) == 0x32, "matchingMethod");
JOBSETTINGS_ASSERT(offsetof(JobSettings, inputGamma) == 0x34, "inputGamma");
JOBSETTINGS_ASSERT(offsetof(JobSettings, hostWord36) == 0x36, "hostWord36");
JOBSETTINGS_ASSERT(offsetof(JobSettings, balanceC) == 0x38, "balanceC");
JOBSETTINGS_ASSERT(offsetof(JobSettings, balanceM) == 0x3A, "balanceM");
JOBSETTINGS_ASSERT(offsetof(JobSettings, balanceY) == 0x3C, "balanceY");
JOBSETTINGS_ASSERT(offsetof(JobSettings, balanceK) == 0x3E, "balanceK");
JOBSETTINGS_ASSERT(offsetof(JobSettings, brightness) == 0x40, "brightness");
JOBSETTINGS_ASSERT(offsetof(JobSettings, rgbOutput) == 0x42, "rgbOutput");
JOBSETTINGS_ASSERT(offsetof(JobSettings, selectorA) == 0x5E, "selectorA");
JOBSETTINGS_ASSERT(offsetof(JobSettings, selectorB) == 0x68, "selectorB");
JOBSETTINGS_ASSERT(offsetof(JobSettings, selectorC) == 0x6A, "selectorC");
JOBSETTINGS_ASSERT(offsetof(JobSettings, selectorD) == 0x6C, "selectorD");
JOBSETTINGS_ASSERT(offsetof(JobSettings, selectorE) == 0x70, "selectorE");
JOBSETTINGS_ASSERT(offsetof(JobSettings, maxLinePixels) == 0x7C, "maxLinePixels");
JOBSETTINGS_ASSERT(offsetof(JobSettings, lineWrap) == 0x7E, "lineWrap");
JOBSETTINGS_ASSERT(offsetof(JobSettings, exportMode) == 0x80, "exportMode");
JOBSETTINGS_ASSERT(offsetof(JobSettings, settingsStamp) == 0x86, "settingsStamp");
JOBSETTINGS_ASSERT(offsetof(JobSettings, databaseDir) == 0x96, "databaseDir");

#ifdef __cplusplus
}
#endif

#endif /* JOBSETTINGS_H */
