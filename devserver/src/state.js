// In-memory test state shared by the API servers, the raw servers and the control endpoint:
// scripted faults, the log of received requests and connection counters. Reset by the control
// endpoint; the SQLite data is not touched by a reset.

// Bytes of each request body the log keeps: enough for the small bodies tests compare, while a log
// full of large bodies stays small.
export const LOGGED_BODY_BYTES = 4096;

// A body (string or Buffer) as { body, bodyBytes, bodyTruncated }: its first LOGGED_BODY_BYTES as
// UTF-8 text, cut before a character that would not fit. The text is a copy, never a slice of the
// body's own string, which would keep the whole body alive.
export function bodySummary(body) {
  let bytes;
  let size;
  if (typeof body === 'string') {
    bytes = Buffer.from(body.slice(0, LOGGED_BODY_BYTES), 'utf8');
    size = Buffer.byteLength(body, 'utf8');
  } else {
    bytes = Buffer.isBuffer(body) ? body : Buffer.alloc(0);
    size = bytes.length;
  }
  let n = Math.min(bytes.length, LOGGED_BODY_BYTES);
  if (n < bytes.length) while (n > 0 && (bytes[n] & 0xc0) === 0x80) n--;
  return { body: bytes.toString('utf8', 0, n), bodyBytes: size, bodyTruncated: n < size };
}

export function createState() {
  const state = {
    faults: [],       // { id, path, method, remaining, spec }
    nextFaultId: 1,
    requests: [],     // { seq, server, method, url, path, headers: [[name, value]...], status,
                      //   body (a prefix), bodyBytes, bodyTruncated }
    nextSeq: 1,
    maxLogged: 2000,
    connections: {},  // server label -> connections accepted
    rawRequests: {},  // raw path -> requests seen
    reset() {
      state.faults = [];
      state.requests = [];
      state.connections = {};
      state.rawRequests = {};
    },
    countConnection(label) {
      state.connections[label] = (state.connections[label] || 0) + 1;
    },
    // Logs { server, method, url, path, headers, body (string or Buffer) } as a summary with its
    // arrival time (ms, the server's clock); returns the entry, whose status and answer time the
    // caller sets once the answer is sent (null until then).
    logRequest({ body, ...request }) {
      const entry = { seq: state.nextSeq++, ...request, at: Date.now(), status: null, answeredAt: null, ...bodySummary(body) };
      state.requests.push(entry);
      if (state.requests.length > state.maxLogged) state.requests.shift();
      return entry;
    },
    // The first scripted fault for this method and path, used up once per match.
    takeFault(method, path) {
      const i = state.faults.findIndex(
        (f) => f.path === path && (!f.method || f.method === method) && f.remaining !== 0);
      if (i < 0) return null;
      const f = state.faults[i];
      if (f.remaining > 0) f.remaining -= 1;
      return f.spec;
    },
  };
  return state;
}
