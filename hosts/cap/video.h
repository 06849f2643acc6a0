// A video of the run through Debian's ffmpeg, run as an external program:
// the frames go to ffmpeg as they come (the emulated display's 70.086 per
// second, scaled to 4:3) and the sound into a WAV file as they come, then the
// sound is muxed in, in a work folder under the system's temporary folder. The output appears only when it is
// complete; standard output ("-") and FIFOs get a Matroska stream.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

#include "support/files.h"
#include "support/wav.h"

namespace hosts {

class VideoWriter {
 public:
  ~VideoWriter();
  // Starts ffmpeg for frames of width x height; false with *error when
  // ffmpeg is missing or will not start.
  bool Start(const std::filesystem::path& out, int width, int height, std::string* error);
  bool WriteFrame(const std::vector<uint8_t>& rgb, std::string* error);
  // The sound (48000 Hz mono) from the time of the first frame on, in
  // pieces as it comes.
  bool WriteSound(const int16_t* samples, size_t count, std::string* error);
  // Ends the video with its sound and puts the file in place.
  bool Finish(std::string* error);
  int frames() const { return frames_; }

 private:
  void Abandon();

  std::filesystem::path out_, workDir_, video_, audio_, partial_;
  std::unique_ptr<support::OutputFile> audioFile_;
  support::WavStream audioWav_;
  std::string failed_;  // why the video was abandoned during the run
  pid_t pid_ = -1;
  int pipe_ = -1;
  int frames_ = 0;
  size_t frameBytes_ = 0;
};

// The ffmpeg on PATH, empty when there is none.
std::string FindFfmpeg();

}  // namespace hosts
