// In-memory test state shared by the API servers, the raw servers and the control endpoint:
// scripted faults, the log of received requests and connection counters. Reset by the control
// endpoint; the SQLite data is not touched by a reset.

export function createState() {
  const state = {
    faults: [],       // { id, path, method, remaining, spec }
    nextFaultId: 1,
    requests: [],     // { seq, server, method, url, path, headers: [[name, value]...], body }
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
    logRequest(entry) {
      entry.seq = state.nextSeq++;
      state.requests.push(entry);
      if (state.requests.length > state.maxLogged) state.requests.shift();
      return entry.seq;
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
