/* The public headers compile as C99 with -pedantic and guard the layout of
 * JobSettings with static assertions. */
#include "chromexa.h"
#include "dotrune.h"
#include "jobsettings.h"

int headers_c99_check(void);

int headers_c99_check(void) {
  JobSettings settings = {0};
  LineBuffers buffers = {0};
  BinParm binParm;
  binParm.componentCount = 0;
  settings.modelId = 1;
  buffers.sourceFormat = PF_RGB24;
  if (PrintcoreStatusText(ERR_FILEIO)[0] != 'E') return -1;
  return settings.modelId + (int)buffers.sourceFormat + binParm.componentCount + MODE_CMYK +
         INPUT_DIRECT + ERR_INVALID + LAYOUT_PLANAR + (int)(BINPARM_DETAIL_SELECTOR & 1u);
}
