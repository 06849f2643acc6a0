// A WAV of what the window plays, made while the intro runs (Ctrl+F6): the
// machine's sound from the moment it starts, 16-bit mono at the emulated
// PC's rate, as introcap --wav writes it. The machine's thread hands each
// piece over under a short lock; a thread of the recorder's own writes
// them, so that a slow disk never holds up the sound. The file appears, with
// its sizes in its header, once the recording has stopped and is complete.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/wav.h"

namespace hosts {

class SoundRecorder {
 public:
  SoundRecorder() = default;
  ~SoundRecorder();
  SoundRecorder(const SoundRecorder&) = delete;
  SoundRecorder& operator=(const SoundRecorder&) = delete;

  // Opens `path` and starts the writing thread; false with *error when
  // the file cannot be made.
  bool Start(const std::filesystem::path& path, uint32_t rate, std::string* error);

  // --- the machine's thread
  void Add(const int16_t* samples, size_t count);
  // Nothing more is added; the thread then finishes the file.
  void End();

  // --- any thread
  bool ended() const { return ended_.load(std::memory_order_acquire); }
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  const std::filesystem::path& path() const { return path_; }
  // Waits for the thread to finish the file.
  void Join();

 private:
  void Run();

  std::filesystem::path path_;
  uint32_t rate_ = 0;
  support::OutputFile file_;
  support::WavStream wav_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int16_t> waiting_;  // added and not yet written, under mutex_
  bool endAsked_ = false;         // under mutex_
  std::atomic<bool> ended_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace hosts
