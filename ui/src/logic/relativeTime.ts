// How long ago a file was changed, in words.

export function timeAgo(modifiedEpochMs: number | null | undefined, nowMs: number): string {
  if (!modifiedEpochMs) return "earlier";
  const minutes = Math.round((nowMs - modifiedEpochMs) / 60_000);
  if (minutes < 2) return "just now";
  if (minutes < 60) return `${minutes} minutes ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return hours === 1 ? "an hour ago" : `${hours} hours ago`;
  const days = Math.round(hours / 24);
  return days === 1 ? "yesterday" : `${days} days ago`;
}
