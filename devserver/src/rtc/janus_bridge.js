// The stand-in media server's link to Janus (through janode): one session, a manager handle that
// creates one VideoRoom room per media-server room, and VideoRoom handles for the participants.
import Janode from 'janode';
import VideoRoomPlugin from 'janode/plugins/videoroom';

Janode.Logger.setLevel(process.env.IVRA_JANODE_LOG || 'none');

export const VideoRoomEvent = VideoRoomPlugin.EVENT;
export const JanodeEvent = Janode.EVENT;

export class JanusBridge {
  static async connect(url) {
    let lastError;
    for (let i = 0; i < 50; i++) {
      try {
        const connection = await Janode.connect({ address: { url } });
        const session = await connection.create();
        const manager = await session.attach(VideoRoomPlugin);
        return new JanusBridge(connection, session, manager);
      } catch (e) {
        lastError = e;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    throw new Error(`cannot reach Janus at ${url}: ${lastError && lastError.message}`);
  }

  constructor(connection, session, manager) {
    this.connection = connection;
    this.session = session;
    this.manager = manager;
    this.rooms = new Map();   // media-server room name -> Promise of the Janus room number
    this.anchors = new Map(); // media-server room name -> Promise of its anchor feed id (or null)
    this.nextRoom = 1000 + Math.floor(Math.random() * 1000) * 1000;
  }

  // Each room has an anchor: a publisher of Janus's own that never sends anything, so that a
  // participant's subscriber connection can be negotiated at join, before anyone publishes (the
  // first real track then only renegotiates an established connection).
  ensureRoom(name) {
    if (!this.rooms.has(name)) {
      const id = this.nextRoom++;
      const created = this.manager.message({
        request: 'create', room: id, description: name.slice(0, 60), publishers: 64, permanent: false, bitrate: 512000,
        fir_freq: 10, audiocodec: 'opus', videocodec: 'vp8', notify_joining: false,
        dummy_publisher: true, dummy_streams: [{ codec: 'opus' }],
      }).then((response) => {
        const data = response && response.plugindata && response.plugindata.data;
        if (!data || data.videoroom !== 'created') throw new Error(`room not created: ${JSON.stringify(data)}`);
        return id;
      });
      created.catch(() => { this.rooms.delete(name); this.anchors.delete(name); });
      this.rooms.set(name, created);
      this.anchors.set(name, created.then((room) => this.manager.message({ request: 'listparticipants', room }))
        .then((response) => {
          const list = (response && response.plugindata && response.plugindata.data.participants) || [];
          const anchor = list.find((p) => p.dummy);
          return anchor ? anchor.id : null;
        }).catch(() => null));
    }
    return this.rooms.get(name);
  }

  // The room's anchor feed id, or null when Janus made none.
  async anchorFeed(name) {
    await this.ensureRoom(name);
    return this.anchors.get(name);
  }

  attach() {
    return this.session.attach(VideoRoomPlugin);
  }

  // Janus forwards the publisher's streams of these mids as plain RTP to 127.0.0.1:port (tests
  // read what the media server relays).
  async forward(name, feed, mids, port) {
    const room = await this.ensureRoom(name);
    const response = await this.manager.message({
      request: 'rtp_forward', room, publisher_id: feed, host: '127.0.0.1',
      streams: mids.map((mid) => ({ mid: String(mid), port })),
    });
    const data = response && response.plugindata && response.plugindata.data;
    if (!data || data.videoroom !== 'rtp_forward') throw new Error(`no forward: ${JSON.stringify(data)}`);
  }

  async close() {
    try { await this.session.destroy(); } catch { /* Janus may be gone already */ }
    try { await this.connection.close(); } catch { /* idem */ }
  }
}
