// The intro's sound on the page's audio thread: the emulated PC's 16-bit
// samples at 48000 Hz, sent by the page in chunks, played in order, every
// one of them: when it runs dry it plays silence until more comes, and goes
// on from where it stopped (the page's picture follows what it played). The
// context runs at 48000 Hz too, so nothing is resampled here; the browser
// converts to the device's own rate after this, as any page's sound is.
// Every tenth of a second, and at once when it starts again after running
// dry, it tells the page how many samples it has played by which frame of
// the context's clock, and how many times it ran dry while the music
// played (the silence before the first sample and after the end is none).
class IntroSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.chunks = [];   // Float32Arrays waiting, oldest first
    this.offset = 0;    // samples of chunks[0] played
    this.run = 0;       // the page's run these samples are of, 0 for none
    this.played = 0;
    this.gaps = 0;
    this.dry = false;   // the last quantum found too little to play
    this.sinceReport = 0;
    const preload = options.processorOptions && options.processorOptions.preload;
    if (preload) this.chunks.push(preload);  // a test's whole sound, given up front
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.start !== undefined || m.stop) {
        this.chunks = [];
        this.offset = 0;
        this.run = m.start !== undefined ? m.start : 0;
        this.played = 0;
        this.gaps = 0;
        this.dry = false;
      }
      if (m.samples) this.chunks.push(m.samples);
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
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
    out.fill(0, i);
    const wasDry = this.dry;
    this.dry = i < out.length;
    if (this.dry && this.played > 0 && this.run && !wasDry) this.gaps++;
    this.played += i;
    this.sinceReport += out.length;
    if (this.run && (this.sinceReport >= 4800 || (wasDry && i > 0))) {
      this.sinceReport = 0;
      this.port.postMessage({ run: this.run, played: this.played, frame: currentFrame + out.length, gaps: this.gaps });
    }
    return true;
  }
}

registerProcessor('intro-sound', IntroSound);
