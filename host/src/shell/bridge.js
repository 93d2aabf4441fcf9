// The host bridge, installed by the viewer into the top frame at document start, before
// the page's own scripts. The host appends the call with this launch's settings:
//   secret   – proves a message comes from this script (iframes can post too);
//   fileBase – "<loopback origin>/<token>", the prefix of every local-file URL;
//   eventType – the DOM event type on which host events arrive.
(function installZelHost(settings) {
  'use strict';
  const { secret, fileBase, eventType } = settings;
  const handler = window.webkit.messageHandlers.zelHost;
  const post = handler.postMessage.bind(handler);
  const { stringify, parse } = JSON;

  function invoke(command, args = {}) {
    let message;
    try {
      message = stringify({ secret, command, args });
    } catch (error) {
      return Promise.reject(`${command}: arguments are not JSON (${error.message})`);
    }
    return post(message).then((reply) => {
      const answer = parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  function listen(event, listener) {
    if (typeof listener !== 'function') throw new TypeError('listen: the handler must be a function');
    const onHostEvent = ({ detail }) => {
      if (detail && detail.event === event) listener({ event, payload: detail.payload });
    };
    window.addEventListener(eventType, onHostEvent);
    return () => window.removeEventListener(eventType, onHostEvent);
  }

  function convertFileSrc(path) {
    return `${fileBase}/${encodeURIComponent(String(path))}`;
  }

  Object.defineProperty(window, 'zelHost', {
    value: Object.freeze({ invoke, listen, convertFileSrc }),
    enumerable: true,
  });
})
