// Progress bar: redrawn in place with a carriage return when the shown
// percentage changes.
#include "progressbar.h"

#include <unistd.h>

#include <cstdio>

namespace dotprint {

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled && isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(int done, int total) {
  if (!enabled_ || total <= 0) return;
  // 100LL makes the product 64 bits wide, and the division truncates: 199 of 200 lines show 99%.
  const int percent = static_cast<int>(100LL * done / total);
  if (percent == shown_) return;
  shown_ = percent;
  constexpr int kWidth = 40;
  char bar[kWidth + 1];
  // At 37% the first 37 * 40 / 100 = 14 cells are filled.
  for (int i = 0; i < kWidth; ++i) bar[i] = i < percent * kWidth / 100 ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\rprinting [%s] %3d%% (%d/%d lines)", bar, percent, done, total);
  std::fflush(stderr);
}

void ProgressBar::Finish() {
  if (!enabled_ || shown_ < 0) return;
  std::fprintf(stderr, "\n");
  // Back to -1, so the destructor adds no second newline after an explicit Finish.
  shown_ = -1;
}

}  // namespace dotprint
