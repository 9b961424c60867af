// The parts of a local date and time as zero-padded digits, for ids and file names.

export function localParts(at: Date) {
  const two = (value: number) => String(value).padStart(2, "0");
  return {
    year: String(at.getFullYear()),
    month: two(at.getMonth() + 1),
    day: two(at.getDate()),
    hour: two(at.getHours()),
    minute: two(at.getMinutes()),
    second: two(at.getSeconds()),
  };
}
