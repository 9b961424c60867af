// The official openai client against a running local service: TALIRO_CLOUD_LOCAL_BASE is the
// service's address and TALIRO_SPEECH_FILE a recording of English speech.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { before, describe, test } from 'node:test';
import OpenAI from 'openai';

const base = process.env.TALIRO_CLOUD_LOCAL_BASE;
const speech = process.env.TALIRO_SPEECH_FILE;
const messages = [
  { role: 'system', content: 'Summarise the meeting.' },
  { role: 'user', content: 'Transcription:\nThe budget is due on Friday. We meet again on Monday.' },
];

let client;
before(async () => {
  assert.ok(base && speech, 'TALIRO_CLOUD_LOCAL_BASE and TALIRO_SPEECH_FILE must be set');
  const registered = await fetch(`${base}/api/register`, { method: 'POST' });
  assert.equal(registered.status, 200);
  const { litellm_key: apiKey } = await registered.json();
  client = new OpenAI({ apiKey, baseURL: `${base}/v1`, maxRetries: 0, timeout: 300_000 });
});

describe('models', () => {
  test('lists the service models', async () => {
    const models = await client.models.list();
    assert.ok(models.data.length > 0);
    assert.equal(models.data[0].object, 'model');
  });
});

describe('chat', () => {
  test('answers a summary with its usage', async () => {
    const answer = await client.chat.completions.create({ model: 'summary', messages });
    assert.ok(answer.choices[0].message.content.length > 0);
    assert.equal(answer.choices[0].finish_reason, 'stop');
    assert.ok(answer.usage.total_tokens > 0);
  });

  test('streams the same summary, with the usage when asked', async () => {
    const plain = await client.chat.completions.create({ model: 'summary', messages });
    const stream = await client.chat.completions.create({
      model: 'summary', messages, stream: true, stream_options: { include_usage: true },
    });
    let content = '';
    let usage = null;
    let finish = null;
    for await (const chunk of stream) {
      for (const choice of chunk.choices) {
        content += choice.delta.content ?? '';
        finish = choice.finish_reason ?? finish;
      }
      usage = chunk.usage ?? usage;
    }
    assert.equal(content, plain.choices[0].message.content);
    assert.equal(finish, 'stop');
    assert.ok(usage && usage.completion_tokens > 0);
  });

  test('raises the service error as an API error', async () => {
    const unknown = new OpenAI({ apiKey: 'sk-unknown', baseURL: `${base}/v1`, maxRetries: 0 });
    await assert.rejects(
      unknown.chat.completions.create({ model: 'summary', messages }),
      (error) => error instanceof OpenAI.AuthenticationError && error.code === 'invalid_api_key',
    );
  });
});

describe('transcription', () => {
  const transcribe = (fields) =>
    client.audio.transcriptions.create({
      file: fs.createReadStream(speech), model: 'transcribing', ...fields,
    });

  test('json and verbose_json, with word times when asked', async () => {
    const json = await transcribe({ response_format: 'json' });
    assert.ok(json.text.length > 0);
    const verbose = await transcribe({
      response_format: 'verbose_json', timestamp_granularities: ['word', 'segment'],
    });
    assert.ok(verbose.duration > 0);
    assert.ok(verbose.segments.length > 0);
    assert.ok(verbose.words.length > 0);
    for (const word of verbose.words) assert.ok(word.start < word.end, JSON.stringify(word));
  });

  test('text, srt and vtt', async () => {
    const text = await transcribe({ response_format: 'text' });
    assert.match(text, /^[A-Z][^\n]*\.\n$/);
    const srt = await transcribe({ response_format: 'srt' });
    assert.match(srt, /^1\n\d\d:\d\d:\d\d,\d{3} --> \d\d:\d\d:\d\d,\d{3}\n/);
    const vtt = await transcribe({ response_format: 'vtt' });
    assert.match(vtt, /^WEBVTT\n\n\d\d:\d\d:\d\d\.\d{3} --> /);
  });
});
