// The web view's samples as the core stores them: 16-bit little-endian pieces of about a second.

/** The page's float samples (-1 to 1) as 16-bit integers, clipped at full scale. */
export function toPcm16(samples: Float32Array, into: DataView, byteOffset: number): void {
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i]!));
    into.setInt16(byteOffset + 2 * i, Math.round(s < 0 ? s * 32768 : s * 32767), true);
  }
}

/**
 * Gathers blocks of samples into pieces of `samplesPerPiece` samples; the last piece, taken at the
 * stop, holds what is left.
 */
export class PcmPieces {
  #piece: Uint8Array<ArrayBuffer>;
  #view: DataView;
  #filled = 0; // samples

  constructor(private readonly samplesPerPiece: number) {
    this.#piece = new Uint8Array(2 * samplesPerPiece);
    this.#view = new DataView(this.#piece.buffer);
  }

  /** Adds a block and answers the pieces it completed, in order. */
  push(samples: Float32Array): Uint8Array<ArrayBuffer>[] {
    const complete: Uint8Array<ArrayBuffer>[] = [];
    let at = 0;
    while (at < samples.length) {
      const count = Math.min(samples.length - at, this.samplesPerPiece - this.#filled);
      toPcm16(samples.subarray(at, at + count), this.#view, 2 * this.#filled);
      this.#filled += count;
      at += count;
      if (this.#filled === this.samplesPerPiece) complete.push(this.#take());
    }
    return complete;
  }

  /** The part piece gathered so far; null when there is none. */
  drain(): Uint8Array<ArrayBuffer> | null {
    return this.#filled === 0 ? null : this.#take();
  }

  #take(): Uint8Array<ArrayBuffer> {
    const piece = this.#piece.slice(0, 2 * this.#filled);
    this.#filled = 0;
    return piece;
  }
}
