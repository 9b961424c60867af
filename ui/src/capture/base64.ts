// Recorded bytes as the standard, padded base64 text that save_temp_audio takes.

interface WithToBase64 {
  toBase64?: () => string;
}

// A multiple of 3, so that the encoded pieces join without padding in the middle.
const PIECE_BYTES = 3 * 8_192;

export function bytesToBase64(bytes: Uint8Array): string {
  // Engines that have the native encoder do it in one pass without intermediate strings.
  const native = (bytes as WithToBase64).toBase64;
  if (typeof native === "function") return native.call(bytes);
  const pieces: string[] = [];
  for (let at = 0; at < bytes.length; at += PIECE_BYTES) {
    const piece = bytes.subarray(at, at + PIECE_BYTES);
    pieces.push(btoa(String.fromCharCode(...piece)));
  }
  return pieces.join("");
}
