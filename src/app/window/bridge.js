// Installed by the window into its own page before any page script runs. It gives the page
// window.__TALIRO__: invoke() for the core's commands, service() for the window's services and
// listen() for events. Messages cross as JSON text in both directions; nothing received is run
// as code.
(() => {
  "use strict";
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.taliro;
  if (!channel || window.__TALIRO__) return;

  const listeners = new Map();

  // The window answers {"ok": value}, {"error": TaliroError} or {"rejected": text}.
  const send = (route, name, args) => {
    let message;
    try {
      message = JSON.stringify({ kind: route, name: String(name), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(`The arguments of ${name} cannot be sent: ${error.message}`);
    }
    return channel.postMessage(message).then(
      (text) => {
        const answer = JSON.parse(text);
        if ("ok" in answer) return answer.ok;
        throw "error" in answer ? answer.error : answer.rejected;
      },
      (failure) => {
        throw String(failure && failure.message !== undefined ? failure.message : failure);
      },
    );
  };

  const listen = (event, handler) => {
    if (typeof handler !== "function") throw new TypeError("listen() needs a handler function");
    let handlers = listeners.get(event);
    if (!handlers) listeners.set(event, (handlers = new Set()));
    const entry = (payload) => handler(payload);
    handlers.add(entry);
    return () => {
      handlers.delete(entry);
      if (handlers.size === 0 && listeners.get(event) === handlers) listeners.delete(event);
    };
  };

  // Called by the window with the event's name and its payload as JSON text.
  const deliver = (event, payloadJson) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    const payload = JSON.parse(payloadJson);
    for (const handler of [...handlers]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`A listener of ${event} failed:`, error);
      }
    }
  };

  const bridge = Object.freeze({
    invoke: (name, args) => send("invoke", name, args),
    service: (name, args) => send("service", name, args),
    listen,
  });
  Object.defineProperty(window, "__TALIRO__", { value: bridge });
  Object.defineProperty(window, "__TALIRO_DELIVER__", { value: deliver });
})();
