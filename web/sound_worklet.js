// The intro's sound on the page's audio thread: the emulated PC's 16-bit
// samples at 48000 Hz, sent by the page in chunks, played in order. The
// context runs at 48000 Hz too, so nothing is resampled here; the browser
// converts to the device's own rate after this, as any page's sound is.
// Every tenth of a second it tells the page how many samples it has played
// and how many times it found nothing to play.
class IntroSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.chunks = [];   // Float32Arrays waiting, oldest first
    this.offset = 0;    // samples of chunks[0] played
    this.played = 0;
    this.gaps = 0;
    this.paused = false;
    this.sinceReport = 0;
    const preload = options.processorOptions && options.processorOptions.preload;
    if (preload) this.chunks.push(preload);  // a test's whole sound, given up front
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.samples) this.chunks.push(m.samples);
      if (m.pause !== undefined) this.paused = m.pause;
      if (m.clear) {
        this.chunks = [];
        this.offset = 0;
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    if (!this.paused) {
      while (i < out.length && this.chunks.length) {
        const chunk = this.chunks[0];
        const n = Math.min(out.length - i, chunk.length - this.offset);
        out.set(chunk.subarray(this.offset, this.offset + n), i);
        i += n;
        this.offset += n;
        if (this.offset === chunk.length) {
          this.chunks.shift();
          this.offset = 0;
        }
      }
      if (i < out.length && this.played > 0) this.gaps++;
      this.played += i;
    }
    out.fill(0, i);
    this.sinceReport += out.length;
    if (this.sinceReport >= 4800) {
      this.sinceReport = 0;
      this.port.postMessage({ played: this.played, gaps: this.gaps });
    }
    return true;
  }
}

registerProcessor('intro-sound', IntroSound);
