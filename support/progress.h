// A progress line on a terminal for long work on virtual time, in the manner
// of ffmpeg: the position reached, the total, and the speed as a multiple of
// real time, redrawn in place at most ten times a second.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace support {

// Seconds of the steady clock, the one Progress measures speed by.
double SteadySeconds();

class Progress {
 public:
  // Seconds of a monotonic wall clock.
  using Clock = std::function<double()>;

  // Work of `totalSeconds` (of virtual time). Shows itself on `out` only when
  // `out` is a terminal, and then from the first Update.
  explicit Progress(double totalSeconds, std::FILE* out = stderr);
  // The same shown on `out` whatever it is, on `clock` (for tests).
  Progress(double totalSeconds, std::FILE* out, Clock clock);
  ~Progress() { Finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  bool shown() const { return shown_; }
  // `doneSeconds` of the total are done; redraws unless the last drawing is
  // less than 0.1 s old. `before` goes at the line's start and `afterTotal`
  // after the total ("3 / 32 files  ", " of sound").
  void Update(double doneSeconds, const std::string& before = {}, const std::string& afterTotal = {});
  // Seconds of wall-clock time since the work started.
  double elapsed() const { return clock_() - started_; }
  // Clears the line, so that what is printed next starts on it.
  void Finish();

  // "M:SS.s" (or "H:MM:SS.s") for a time in seconds.
  static std::string FormatTime(double seconds);

 private:
  void Draw(double doneSeconds, double now, const std::string& before, const std::string& afterTotal);

  double total_;
  std::FILE* out_;
  Clock clock_;
  bool shown_;
  double started_;
  double drawnAt_ = 0;
  bool drawn_ = false;
  size_t width_ = 0;  // characters of the line drawn last
};

}  // namespace support
