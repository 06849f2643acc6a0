#include "platform/sound/sound_blaster.h"

#include "platform/sound/sound.h"

namespace pc {

namespace {

constexpr uint8_t kDacMid = 0x80;

// Data bytes that follow each command the DSP 2.0 knows, so that a command
// this model does not carry out still takes its data and the byte stream
// stays in step. Unlisted commands take none.
int DataBytesOf(uint8_t command) {
  switch (command) {
    case kDspDirectOutput:
    case kDspTimeConstant:
    case kDspIdentify:
    case kDspWriteTestRegister:
      return 1;
    case kDspDmaOutput8:
    case kDspDmaInput8:
    case kDspBlockSize:
    case kDspSilence:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

SoundBlaster::SoundBlaster(Clock& clock, Sound& sound)
    : clock_(clock), output_(sound.AddOutput(OutputStage::kSoundBlaster)) {}

uint8_t SoundBlaster::InOther(uint16_t port, Ticks now) {
  switch (port) {
    case kDspReadStatusPort:
      return DataWaiting(now) ? 0xFF : 0x7F;
    case kDspReadDataPort:
      if (DataWaiting(now)) {
        lastRead_ = answers_[0];
        for (int i = 1; i < answerCount_; ++i) answers_[i - 1] = answers_[i];
        --answerCount_;
      }
      return lastRead_;
    default:
      return 0xFF;
  }
}

void SoundBlaster::WriteReset(uint8_t value, Ticks now) {
  bool high = value & kDspResetLineBit;
  if (high && !resetHeld_) {
    resetHeld_ = true;
    resetRaisedAt_ = now;
    Retime();
  } else if (!high && resetHeld_) {
    resetHeld_ = false;
    // A pulse too short for the DSP to notice leaves it as it was.
    if (now - resetRaisedAt_ >= kDspResetPulseTicks) Reset(now);
    Retime();
  }
}

void SoundBlaster::OutOther(uint16_t port, uint8_t value) {
  if (port == kDspWritePort) {
    Write(value, clock_.now());
  } else if (port == kDspResetPort) {
    WriteReset(value, clock_.now());
  }
}

void SoundBlaster::Reset(Ticks now) {
  // The DSP starts over: speaker off, DAC at mid-scale, nothing pending,
  // and after its start-up time 0xAA to read.
  command_ = 0;
  dataBytesLeft_ = 0;
  answerCount_ = 0;
  speakerOn_ = false;
  dac_ = kDacMid;
  UpdateLevel(now);
  readyAt_ = now + kDspResetAnswerTicks;
  busyUntil_ = 0;
  Answer(kDspResetAnswer);
}

void SoundBlaster::Answer(uint8_t value) {
  if (answerCount_ < static_cast<int>(sizeof answers_)) answers_[answerCount_++] = value;
}

void SoundBlaster::Write(uint8_t value, Ticks now) {
  // During a reset, and until it has started up, the DSP takes nothing.
  if (now < takesFrom_) return;
  Busy(now);
  if (dataBytesLeft_ > 0) {
    --dataBytesLeft_;
    if (command_ == kDspDirectOutput) {
      dac_ = value;
      UpdateLevel(now);
    } else if (command_ == kDspIdentify) {
      Answer(static_cast<uint8_t>(~value));
    }
    return;
  }
  command_ = value;
  dataBytesLeft_ = DataBytesOf(value);
  switch (value) {
    case kDspSpeakerOn:
      speakerOn_ = true;
      UpdateLevel(now);
      break;
    case kDspSpeakerOff:
      speakerOn_ = false;
      UpdateLevel(now);
      break;
    case kDspSpeakerStatus:
      Answer(speakerOn_ ? 0xFF : 0x00);
      break;
    case kDspVersion:
      Answer(2);
      Answer(1);
      break;
    default:
      break;
  }
}

}  // namespace pc
