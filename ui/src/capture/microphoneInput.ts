/** The microphone's stream in a running audio context, and the analyser that feeds the level trace. */
export interface MicrophoneInput {
  source: MediaStreamAudioSourceNode;
  analyser: AnalyserNode;
}

export async function connectMicrophoneInput(context: AudioContext, stream: MediaStream): Promise<MicrophoneInput> {
  // A context made without a user gesture may start suspended and would then pass no audio.
  if (context.state === "suspended") await context.resume();
  const source = context.createMediaStreamSource(stream);
  const analyser = context.createAnalyser();
  analyser.fftSize = 1024;
  analyser.smoothingTimeConstant = 0.6;
  source.connect(analyser);
  return { source, analyser };
}
