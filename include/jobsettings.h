/* JobSettings: the per-job settings record that the host fills and passes to
 * both libraries (packed, 190 bytes, every field at a fixed byte offset), the
 * status codes both libraries return, and the pixel format numbers. */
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

/* One record per job, filled by the host (zero it first: every field not
 * named below is spare and must stay 0) and passed by pointer to WC4Init,
 * WC4Reset, HT2Init, HT2InitComponent and HT2GetBinParm. The libraries read
 * it during those calls only and never write it; the host may change or
 * free it afterwards (and the strings databaseDir points to).
 *
 * "Selects" below: the field enters the identifier of the parameter set, so
 * a value no set of the model was made for gives ERR_INVALID ("no matching
 * parameter set") from WC4Init and HT2Init. The other fields only tune the
 * selected set. All fields are signed 16-bit unless said. */
#pragma pack(push, 1)
typedef struct JobSettings {
  int16_t hostWord00;    /* 0x00 the host's own; only WC4Reset compares it */
  int16_t modelId;       /* 0x02 printer model: which parameter set table of the
                            database is read (its sub-key is modelId + 1000) */
  int16_t hostWord04;    /* 0x04 the host's own; only WC4Reset compares it */
  int16_t hostWord06;    /* 0x06 the host's own; only WC4Reset compares it */
  int16_t hostWord08;    /* 0x08 the host's own; only WC4Reset compares it */
  int16_t hostWord0A;    /* 0x0A the host's own; only WC4Reset compares it */
  int16_t hostWord0C;    /* 0x0C the host's own; only WC4Reset compares it */
  int16_t printMode;     /* 0x0E selects (low 9 bits). 256 asks the halftone
                            library for its dither matrices instead of dots */
  int16_t printModeFlag; /* 0x10 selects (low 2 bits); non-zero also turns
                            the ink balances off and gives the halftone
                            methods their invert flag */
  /* Resolutions in dots per inch, read by the halftone library: A and B the
   * image's (horizontal, vertical), C and D the printed ones. B must equal
   * D, and C must be A (one dot per pixel) or 2 x A (double width: two dots
   * per pixel, 2-bit sets only); anything else, all four left 0 included,
   * makes HT2Init fail with ERR_INVALID. */
  int16_t resolutionA;    /* 0x12 image, horizontal */
  int16_t resolutionB;    /* 0x14 image, vertical */
  int16_t resolutionC;    /* 0x16 print, horizontal */
  int16_t resolutionD;    /* 0x18 print, vertical */
  int16_t lineWrapEnable; /* 0x1A 1 allows lineWrap; with any other value
                             lineWrap must be 0 or HT2Init gives ERR_INVALID */
  char databaseName[20];  /* 0x1C file name of the parameter database,
                             NUL-terminated within the 20 bytes (so at most
                             19 characters), else ERR_FILEIO */
  int16_t adjustMode;     /* 0x30 colour adjustment: 0 off (balances and
                             matchingMethod ignored); 1 on, and WC4Init then
                             returns 1; 2 on, WC4Init returns 0 */
  int16_t matchingMethod; /* 0x32 with adjustMode != 0: 2 or 3 pick the set's
                             second or third matching table, any other value
                             its default one */
  int16_t inputGamma;     /* 0x34 input gamma x 10: 10, 14, 18 or 22; any
                             other value counts as 14 (1.4, no change) */
  int16_t hostWord36;     /* 0x36 copied along, never read */
  /* Ink balances, -50 ... 50 (0 = none), in effect only with adjustMode != 0
   * and printModeFlag 0; the set can rule out the black one. */
  int16_t balanceC;        /* 0x38 */
  int16_t balanceM;        /* 0x3A */
  int16_t balanceY;        /* 0x3C */
  int16_t balanceK;        /* 0x3E */
  int16_t brightness;      /* 0x40 -50 ... 50, 0 = unchanged; always in effect */
  int16_t rgbOutput;       /* 0x42 1: the colour library gives printed RGB
                              (output mode MODE_RGB) instead of ink planes */
  uint8_t spare44[26];     /* 0x44 */
  int16_t selectorA;       /* 0x5E selects (low 5 bits) */
  uint8_t spare60[8];      /* 0x60 */
  int16_t selectorB;       /* 0x68 selects (low 8 bits; 5 in tables of kind 2) */
  int16_t selectorC;       /* 0x6A selects in tables of kind 2 (low 2 bits) */
  int16_t selectorD;       /* 0x6C selects in tables of kind 2 (low 2 bits) */
  uint8_t spare6E[2];      /* 0x6E */
  int16_t selectorE;       /* 0x70 selects in tables of kind 2 (low 4 bits);
                              127 means none and counts as 0 */
  uint8_t spare72[10];     /* 0x72 */
  int16_t maxLinePixels;   /* 0x7C the widest line in pixels a band call may
                              touch: HT2Binary refuses x + width +
                              extraPixels above it */
  int16_t lineWrap;        /* 0x7E for hosts that number lines modulo a period:
                              error diffusion carries on across a line number
                              that goes from lineWrap - 1 to 0 (any other jump
                              restarts it); 0 = no period (see lineWrapEnable) */
  int16_t exportMode;      /* 0x80 1: the ordered-dither methods export their
                              matrices (HT2GetDitherMatrix...) instead of
                              making dots; not with printMode 256 */
  uint8_t spare82[4];      /* 0x82 */
  uint32_t settingsStamp;  /* 0x86 the host's own; only WC4Reset compares it */
  uint8_t spare8A[12];     /* 0x8A */
  const char* databaseDir; /* 0x96 directory of the database file, or NULL for
                              the bare name (the current directory); opened
                              as databaseDir + "/" + databaseName, at most
                              287 characters in all, else ERR_FILEIO */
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
