// The page's side of the host bridge, run before any script of every document: window.chrome.webview
// with postMessage (strings and JSON values to the host), message listeners for what the host
// posts, and the text of every copy, so that it reaches the system clipboard. The host hands it the
// name of its binding as `bindingName`; the browser test harness loads this same file.
(function (bindingName) {
  'use strict';
  const send = window[bindingName];
  if (typeof send !== 'function') return;
  const listeners = [];

  function postMessage(message) {
    if (message === undefined) throw new TypeError('postMessage needs a message');
    if (typeof message === 'string') send('s' + message);
    else send('j' + JSON.stringify(message));
  }

  function addEventListener(type, listener) {
    if (type !== 'message' || typeof listener !== 'function') return;
    if (!listeners.includes(listener)) listeners.push(listener);
  }

  function removeEventListener(type, listener) {
    const i = listeners.indexOf(listener);
    if (type === 'message' && i >= 0) listeners.splice(i, 1);
  }

  const webview = { postMessage, addEventListener, removeEventListener };
  Object.defineProperty(webview, '__deliver', {
    value(data) {
      const event = { type: 'message', data, source: webview };
      for (const listener of listeners.slice()) {
        try { listener.call(webview, event); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },
  });
  if (typeof window.chrome !== 'object' || window.chrome === null) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });

  // Copies: the selection when the copy starts, or what the page's own handler put in its place.
  function selectedText() {
    const el = document.activeElement;
    if (el && (el.tagName === 'TEXTAREA' || el.tagName === 'INPUT') && typeof el.selectionStart === 'number') {
      return el.value.substring(el.selectionStart, el.selectionEnd);
    }
    const s = window.getSelection();
    return s ? String(s) : '';
  }
  let pending = null;
  window.addEventListener('copy', () => {
    pending = selectedText();
    setTimeout(() => {
      if (pending !== null && pending !== '') send('c' + pending);
      pending = null;
    });
  }, true);
  window.addEventListener('copy', (e) => {
    if (pending === null) return;
    let text = pending;
    if (e.defaultPrevented) text = e.clipboardData ? e.clipboardData.getData('text/plain') : '';
    pending = null;
    if (text !== '') send('c' + text);
  }, false);
})
