// The numbers and words of a meeting's second track.

/** A system track whose peak stays below this is taken as silent. */
export const SILENT_PEAK = 0.005;

/**
 * How many milliseconds the system track began before the microphone (negative when it began
 * later), as mix_meeting_audio takes it.
 */
export function systemLeadMs(microphoneStartMs: number, systemStartedAtEpochMs: number): number {
  return Math.round(microphoneStartMs - systemStartedAtEpochMs);
}

export function silentOtherSideWarning(userAgent: string): string {
  return userAgent.includes("Mac")
    ? "The other participant's audio is silent — check System Settings → Privacy & Security → System Audio Recording, or that the meeting plays through this Mac's current output device"
    : "The other participant's audio is silent — check that the meeting is playing through this computer's default output device (Windows captures whatever that device plays)";
}
