// Put into the page by the browser test: runs the core on a key script, as
// introcap runs it, and reports what the page would show and play.
'use strict';

async function sha256(bytes) {
  const digest = await crypto.subtle.digest('SHA-256', bytes);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// The core's picture put on a canvas as the page draws it, read back from
// the canvas, as RGB.
function canvasRgb(api, core, canvas) {
  const w = api.pictureWidth(), h = api.pictureHeight();
  const rgba = new Uint8ClampedArray(core.HEAPU8.subarray(api.picture(), api.picture() + w * h * 4));
  canvas.width = w;
  canvas.height = h;
  const g = canvas.getContext('2d');
  g.putImageData(new ImageData(rgba, w, h), 0, 0);
  const back = g.getImageData(0, 0, w, h).data;
  const rgb = new Uint8Array(w * h * 3);
  for (let i = 0, j = 0; i < back.length; i += 4, j += 3) {
    rgb[j] = back[i];
    rgb[j + 1] = back[i + 1];
    rgb[j + 2] = back[i + 2];
  }
  return { w, h, rgb };
}

window.introTest = {
  // keys and shots as introcap takes them; the run goes to `until` seconds
  // or its end. The sound from `soundFrom` for `soundSeconds` goes through
  // the page's worklet in an offline context.
  async run({ keys, shots, until, soundFrom, soundSeconds }) {
    const { api, core } = window.introPage;
    window.introPage.hold(true);
    if (api.setScript(keys, shots) !== 0) throw new Error(api.message());
    let state = api.start();
    const canvas = document.createElement('canvas');
    const result = { shots: {}, final: null };
    const sound = [];
    let samples = 0;
    const started = performance.now();
    const take = async () => {
      while (api.pictures() > 0) {
        const shot = api.nextShot();
        api.takePicture(shot >= 0 ? 1 : 0);
        if (shot < 0) continue;
        const { w, h, rgb } = canvasRgb(api, core, canvas);
        result.shots[shot] = { width: w, height: h, sha256: await sha256(rgb) };
      }
      const n = api.soundCount();
      const from = api.sound() >> 1;
      sound.push(core.HEAP16.slice(from, from + n));
      samples += n;
      api.soundTaken();
    };
    await take();
    while (state === 1 && api.now() < until) {
      state = api.runFrames(8);
      if (state === 2) break;
      await take();
    }
    result.coreSeconds = (performance.now() - started) / 1000;
    result.virtualSeconds = api.now();
    if (state === 2) {
      const n = api.soundCount();
      const from = api.sound() >> 1;
      sound.push(core.HEAP16.slice(from, from + n));
      samples += n;
      api.soundTaken();
      api.takePicture(1);
      const { w, h, rgb } = canvasRgb(api, core, canvas);
      result.final = { width: w, height: h, sha256: await sha256(rgb), status: api.status() };
    }
    const all = new Int16Array(samples);
    let at = 0;
    for (const chunk of sound) {
      all.set(chunk, at);
      at += chunk.length;
    }
    result.samples = samples;
    if (soundSeconds) {
      const first = Math.round(soundFrom * 48000), count = Math.round(soundSeconds * 48000);
      const part = all.subarray(first, first + count);
      const floats = new Float32Array(part.length);
      for (let i = 0; i < part.length; i++) floats[i] = part[i] / 32768;
      const context = new OfflineAudioContext({ numberOfChannels: 1, length: count, sampleRate: 48000 });
      await context.audioWorklet.addModule('sound_worklet.js');
      const node = new AudioWorkletNode(context, 'intro-sound',
        { outputChannelCount: [1], processorOptions: { preload: floats } });
      node.connect(context.destination);
      const played = (await context.startRendering()).getChannelData(0);
      const back = new Int16Array(played.length);
      for (let i = 0; i < played.length; i++) back[i] = Math.max(-32768, Math.min(32767, Math.round(played[i] * 32768)));
      result.worklet = { samples: back.length, sha256: await sha256(back) };
      result.core = { samples: part.length, sha256: await sha256(part.slice()) };
    }
    window.introPage.hold(false);
    return result;
  },

  // Drops a file on the page as a user would.
  drop(name, base64) {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  },
};
