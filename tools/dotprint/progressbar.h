// Progress bar on stderr, drawn only when stderr is a terminal.
#pragma once

namespace dotprint {

class ProgressBar {
 public:
  explicit ProgressBar(bool enabled);
  ~ProgressBar();
  void Update(int done, int total);
  void Finish();

 private:
  bool enabled_;
  int shown_ = -1;
};

}  // namespace dotprint
