// Figures of a running taliro-cloud-local: node local_service_bench.mjs BASE PID SPEECH LONG
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';

const [base, pid, speechFile, longFile] = process.argv.slice(2);
const url = new URL(base);
const ticksPerSecond = 100;

// The service's processor time in seconds and its peak resident memory in MiB.
const cpuSeconds = () => {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
};
const statusMiB = (field) =>
  Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${field}:\\s+(\\d+)`))[1]) / 1024;
// Writing 5 resets the peak to the present resident size.
const resetPeak = () => fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

// One GET /api/me on a connection of its own; its time in ms, or the error's code.
const me = (key) =>
  new Promise((resolve) => {
    const started = performance.now();
    const request = http.request(
      { host: url.hostname, port: url.port, path: '/api/me', agent: false,
        headers: { Authorization: `Bearer ${key}`, Connection: 'close' } },
      (response) => {
        response.resume();
        response.on('end', () => resolve({ ms: performance.now() - started, status: response.statusCode }));
      },
    );
    request.on('error', (error) => resolve({ error: error.code }));
    request.end();
  });

const registered = await (await fetch(`${base}/api/register`, { method: 'POST' })).json();
const key = registered.litellm_key;

// 300 at once without keep-alive.
const burst = await Promise.all(Array.from({ length: 300 }, () => me(key)));
const resets = burst.filter((r) => r.error).length;
const burstTimes = burst.filter((r) => !r.error).map((r) => r.ms);
console.log(`300 concurrent /api/me: ${resets} resets or refusals, p50 ${percentile(burstTimes, 50).toFixed(0)} ms, ` +
  `p99 ${percentile(burstTimes, 99).toFixed(0)} ms`);

// A normal client's calls alone, then with 40 clients stalled in the middle of an upload.
const sequential = async (count) => {
  const times = [];
  for (let i = 0; i < count; ++i) times.push((await me(key)).ms);
  return times;
};
const alone = await sequential(20);
const stalled = await Promise.all(Array.from({ length: 40 }, () => new Promise((resolve) => {
  const socket = net.connect(url.port, url.hostname, () => {
    socket.write(`POST /v1/audio/transcriptions HTTP/1.1\r\nHost: ${url.host}\r\n` +
      `Authorization: Bearer ${key}\r\nContent-Type: multipart/form-data; boundary=x\r\n` +
      `Content-Length: 100000\r\n\r\n--x\r\nContent-Disposition: form-data; name="file"; filename="a.wav"\r\n\r\nRIFF`);
    resolve(socket);
  });
  socket.on('error', () => {});
})));
const beside = await sequential(20);
for (const socket of stalled) socket.destroy();
console.log(`normal client, 20 calls: alone median ${percentile(alone, 50).toFixed(1)} ms, max ${Math.max(...alone).toFixed(1)} ms; ` +
  `beside 40 stalled uploads median ${percentile(beside, 50).toFixed(1)} ms, max ${Math.max(...beside).toFixed(1)} ms`);

const transcribe = async (file, name) => {
  const form = new FormData();
  form.append('file', new Blob([fs.readFileSync(file)]), name);
  form.append('model', 'transcribing');
  form.append('response_format', 'verbose_json');
  const response = await fetch(`${base}/v1/audio/transcriptions`, {
    method: 'POST', headers: { Authorization: `Bearer ${key}` }, body: form,
  });
  const body = JSON.parse(await response.text());
  if (response.status !== 200 || body.error) throw new Error(JSON.stringify(body));
  return body;
};

// 20 transcriptions of 30 s of speech at once.
resetPeak();
const restMiB = statusMiB('VmRSS');
const cpuBefore = cpuSeconds();
let started = performance.now();
const transcripts = await Promise.all(Array.from({ length: 20 }, () => transcribe(speechFile, 'speech.wav')));
const wall = (performance.now() - started) / 1000;
const audioMinutes = transcripts.reduce((sum, t) => sum + t.duration, 0) / 60;
console.log(`20 concurrent transcriptions of ${transcripts[0].duration.toFixed(1)} s of speech: wall ${wall.toFixed(1)} s, ` +
  `${((cpuSeconds() - cpuBefore) / audioMinutes).toFixed(1)} s of processor time per audio minute, ` +
  `peak ${statusMiB('VmHWM').toFixed(0)} MiB (${restMiB.toFixed(0)} MiB at rest)`);

// One two-hour upload.
resetPeak();
const longRest = statusMiB('VmRSS');
started = performance.now();
const long = await transcribe(longFile, 'two-hours.flac');
const decodedMiB = (long.duration * 16000 * 2) / 1024 / 1024;
console.log(`two-hour upload (${(fs.statSync(longFile).size / 1024 / 1024).toFixed(1)} MiB FLAC) in ${((performance.now() - started) / 1000).toFixed(1)} s: ` +
  `peak ${statusMiB('VmHWM').toFixed(0)} MiB, ${(statusMiB('VmHWM') - longRest).toFixed(0)} MiB above rest; ` +
  `one decoded copy is ${decodedMiB.toFixed(0)} MiB`);
