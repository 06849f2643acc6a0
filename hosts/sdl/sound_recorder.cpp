/*
 * Sound passes through a pair of buffers: Add appends to waiting_ under the mutex, and Run swaps
 * that vector for its own empty one and writes it with the lock released. End raises a flag that
 * Run picks up along with the last samples, after which it finishes and commits the file. Join
 * returns only once End has been called, unless no thread was started.
 */
#include "hosts/sdl/sound_recorder.h"

#include <cstdio>

#include "support/printable.h"

namespace hosts {

SoundRecorder::~SoundRecorder() {
  if (!ended()) End();
  Join();
}

bool SoundRecorder::Start(const std::filesystem::path& path, uint32_t rate, std::string* error) {
  path_ = path;
  rate_ = rate;
  if (!file_.Open(path, error)) return false;
  if (!wav_.Begin(&file_, rate, support::WavStream::kUnknownLength, error)) return false;
  // Started last, so a failed open or header leaves no thread and Join returns at once.
  thread_ = std::thread([this] { Run(); });
  return true;
}

void SoundRecorder::Add(const int16_t* samples, size_t count) {
  if (count == 0 || ended()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.insert(waiting_.end(), samples, samples + count);
  }
  wake_.notify_one();
}

void SoundRecorder::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so Run cannot miss the wake between testing its condition and sleeping.
    endAsked_ = true;
  }
  ended_.store(true, std::memory_order_release);
  wake_.notify_one();
}

void SoundRecorder::Join() {
  if (thread_.joinable()) thread_.join();
}

void SoundRecorder::Run() {
  std::vector<int16_t> writing;
  std::string error;
  bool failed = false, last = false;
  while (!last) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return endAsked_ || !waiting_.empty(); });
      writing.swap(waiting_);
      // Read under the same lock as the swap, so samples added before End are in this last batch.
      last = endAsked_;
    }
    // A failed write (a full disk) keeps taking the sound and drops it, so
    // that the machine's side never waits; the file is then not put in place.
    if (!failed && !writing.empty() && !wav_.Write(writing.data(), writing.size(), &error)) failed = true;
    // Emptied before the next swap, which would otherwise put written samples back into waiting_.
    writing.clear();
  }
  if (!failed && (!wav_.Finish(&error) || !file_.Commit(&error))) failed = true;
  const std::string name = support::Printable(path_.string());
  if (failed) {
    std::fprintf(stderr,
                 "intro: the sound recording %s was not written: %s; choose a folder you can write to with "
                 "--capture-dir\n",
                 name.c_str(), support::Printable(error).c_str());
  } else {
    std::fprintf(stderr, "intro: the sound recording %s is written (%.1f s)\n", name.c_str(),
                 static_cast<double>(wav_.samples()) / rate_);
  }
  finished_.store(true, std::memory_order_release);
}

}  // namespace hosts
