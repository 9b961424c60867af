// The audio-thread half of the web view's PCM capture: copies the microphone's mono samples out
// in blocks of a few tens of milliseconds. Built by Vite as a script of its own under /assets/,
// which the page loads with audioWorklet.addModule from its own origin.

// What the worklet scope provides; the DOM library does not describe it.
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(name: string, processor: new () => AudioWorkletProcessor): void;

/** The name the page creates its node with. */
const PROCESSOR_NAME = "pcm-capture";
/** About 43 ms at 48 kHz: few messages, and little left behind at a stop. */
const BLOCK_SAMPLES = 2048;

class PcmCaptureProcessor extends AudioWorkletProcessor {
  #block = new Float32Array(BLOCK_SAMPLES);
  #filled = 0;

  constructor() {
    super();
    // A stop asks for the part block, so that the recording ends where the user stopped it.
    this.port.onmessage = () => {
      this.#send();
      this.port.postMessage("flushed");
    };
  }

  process(inputs: Float32Array[][]): boolean {
    const samples = inputs[0]?.[0];
    if (!samples) return true;
    let at = 0;
    while (at < samples.length) {
      const count = Math.min(samples.length - at, BLOCK_SAMPLES - this.#filled);
      this.#block.set(samples.subarray(at, at + count), this.#filled);
      this.#filled += count;
      at += count;
      if (this.#filled === BLOCK_SAMPLES) this.#send();
    }
    return true;
  }

  #send(): void {
    if (this.#filled === 0) return;
    const block = this.#filled === BLOCK_SAMPLES ? this.#block : this.#block.slice(0, this.#filled);
    this.port.postMessage(block, [block.buffer]);
    this.#block = new Float32Array(BLOCK_SAMPLES);
    this.#filled = 0;
  }
}

registerProcessor(PROCESSOR_NAME, PcmCaptureProcessor);
