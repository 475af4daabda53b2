// The gift player of the chat page: window.ivraGift.play(payload), stop() and mute(b). It floats a
// transparent overlay over the chat rows and draws the gift's video into a canvas, with WebGL
// (alpha from the right half of alpha-packed frames, a green key for chroma ones) or a 2D canvas
// when WebGL is not there. Names are set as text, never as markup.
(() => {
  if (window.ivraGift) return;
  const post = (msg) => { try { window.chrome?.webview?.postMessage(JSON.stringify(msg)); } catch (e) { /* no host */ } };
  let current = null;
  let muted = false;
  // A one-pixel dark ring round each glyph of the overlay's texts.
  const OUTLINE = '-1px -1px 0 #000, 1px -1px 0 #000, -1px 1px 0 #000, 1px 1px 0 #000';

  const VERTEX = 'attribute vec2 p;varying vec2 t;void main(){t=vec2((p.x+1.0)/2.0,(1.0-p.y)/2.0);gl_Position=vec4(p,0.0,1.0);}';
  const FRAGMENT = [
    'precision mediump float;varying vec2 t;uniform sampler2D v;uniform int mode;',
    'void main(){',
    ' if(mode==1){vec3 c=texture2D(v,vec2(t.x*0.5,t.y)).rgb;float a=texture2D(v,vec2(0.5+t.x*0.5,t.y)).r;gl_FragColor=vec4(c,a);return;}',
    ' vec4 c=texture2D(v,t);',
    ' if(mode==2){float m=max(c.r,c.b);float ex=c.g-m;float k=c.g>=1.22*m?smoothstep(0.055,0.18,ex):0.0;',
    '  if(k>0.01)c.g=min(c.g,1.12*m);gl_FragColor=vec4(c.rgb,1.0-k);return;}',
    ' gl_FragColor=vec4(c.rgb,1.0);}',
  ].join('');

  function glRenderer(canvas, mode) {
    const gl = canvas.getContext('webgl', { alpha: true, premultipliedAlpha: false });
    if (!gl) return null;
    const shader = (type, src) => { const s = gl.createShader(type); gl.shaderSource(s, src); gl.compileShader(s); return s; };
    const prog = gl.createProgram();
    gl.attachShader(prog, shader(gl.VERTEX_SHADER, VERTEX));
    gl.attachShader(prog, shader(gl.FRAGMENT_SHADER, FRAGMENT));
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) return null;
    gl.useProgram(prog);
    const buf = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buf);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    const loc = gl.getAttribLocation(prog, 'p');
    gl.enableVertexAttribArray(loc);
    gl.vertexAttribPointer(loc, 2, gl.FLOAT, false, 0, 0);
    gl.uniform1i(gl.getUniformLocation(prog, 'mode'), mode);
    const tex = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, tex);
    for (const [k, v] of [[gl.TEXTURE_MIN_FILTER, gl.LINEAR], [gl.TEXTURE_MAG_FILTER, gl.LINEAR], [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]])
      gl.texParameteri(gl.TEXTURE_2D, k, v);
    return {
      kind: 'webgl',
      draw(video) {
        const w = mode === 1 ? video.videoWidth / 2 : video.videoWidth;
        if (canvas.width !== w || canvas.height !== video.videoHeight) { canvas.width = w; canvas.height = video.videoHeight; }
        gl.viewport(0, 0, canvas.width, canvas.height);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, video);
        gl.clearColor(0, 0, 0, 0);
        gl.clear(gl.COLOR_BUFFER_BIT);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      },
      release() { gl.deleteTexture(tex); gl.deleteBuffer(buf); gl.deleteProgram(prog); gl.getExtension('WEBGL_lose_context')?.loseContext(); },
    };
  }

  function canvas2dRenderer(canvas, mode) {
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    if (!ctx) return null;
    const work = document.createElement('canvas');
    const wctx = work.getContext('2d', { willReadFrequently: true });
    let last = 0;
    return {
      kind: '2d',
      draw(video) {
        const now = performance.now();
        if (now - last < 100) return;  // ten frames a second at most
        last = now;
        const srcW = mode === 1 ? video.videoWidth / 2 : video.videoWidth;
        const scale = Math.min(1, 512 / srcW);
        const w = Math.max(1, Math.round(srcW * scale));
        const h = Math.max(1, Math.round(video.videoHeight * scale));
        work.width = mode === 1 ? w * 2 : w;
        work.height = h;
        wctx.drawImage(video, 0, 0, work.width, h);
        const src = wctx.getImageData(0, 0, work.width, h);
        if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
        const out = ctx.createImageData(w, h);
        for (let y = 0; y < h; y++) {
          for (let x = 0; x < w; x++) {
            const o = (y * w + x) * 4;
            const i = (y * work.width + x) * 4;
            const r = src.data[i], g = src.data[i + 1], b = src.data[i + 2];
            let a = 255;
            if (mode === 1) a = src.data[(y * work.width + x + w) * 4];
            else if (mode === 2) { const m = Math.max(r, b); if (g > 1.22 * m && g - m > 25) a = 0; }
            out.data[o] = r; out.data[o + 1] = g; out.data[o + 2] = b; out.data[o + 3] = a;
          }
        }
        ctx.putImageData(out, 0, 0);
      },
      release() {},
    };
  }

  function end(p, quiet) {
    if (!p || p.ended) return;
    p.ended = true;
    clearInterval(p.countdownTimer);
    if (p.frame) p.video.cancelVideoFrameCallback?.(p.frame);
    cancelAnimationFrame(p.raf);
    p.video.pause();
    p.video.removeAttribute('src');
    p.video.load();
    p.renderer?.release();
    p.overlay.remove();
    if (current === p) current = null;
    if (!quiet) post({ action: 'gift-ended' });
  }

  function el(tag, style, parent) {
    const e = document.createElement(tag);
    Object.assign(e.style, style);
    if (parent) parent.appendChild(e);
    return e;
  }

  function play(payload) {
    if (current) end(current, true);
    const gift = payload?.gift || {};
    const overlay = el('section', {
      position: 'fixed', inset: '0', zIndex: '2147483000', pointerEvents: 'none', background: 'transparent',
      isolation: 'isolate', overflow: 'hidden',
    }, document.body);
    overlay.id = 'ivra-gift-overlay';
    overlay.setAttribute('aria-label', 'Ivra gift');
    const canvas = el('canvas', { position: 'absolute', inset: '0', width: '100%', height: '100%', objectFit: 'contain', objectPosition: 'bottom center' }, overlay);
    const heading = el('div', {
      position: 'absolute', top: '16px', left: '60px', right: '60px', textAlign: 'center', font: 'bold 17px sans-serif',
      // The dark shadow rings every glyph, so the cream text keeps its contrast over a white chat.
      color: '#fff4d4', textShadow: OUTLINE + ', 0 1px 3px rgba(0,0,0,0.9)',
    }, overlay);
    heading.textContent = payload.preview ? (gift.name || gift.nameEn || '')
      : payload.language === 'en' ? `Gift from ${payload.fromName} to ${payload.toName}`
        : `هدية من ${payload.fromName} إلى ${payload.toName}`;
    // The reading direction of the UI language, whatever the page's: a Latin name must not turn
    // the Arabic sentence around.
    heading.dir = payload.language === 'en' ? 'ltr' : 'rtl';
    const close = el('button', {
      position: 'absolute', top: '10px', left: '10px', width: '40px', height: '40px', borderRadius: '50%', border: 'none',
      background: 'rgba(0,0,0,0.55)', color: '#fff', font: 'bold 22px sans-serif', pointerEvents: 'auto', cursor: 'pointer',
    }, overlay);
    close.textContent = '×';
    close.title = 'Close';
    const countdown = el('div', {
      position: 'absolute', top: '45%', left: '0', right: '0', textAlign: 'center', font: 'bold 64px sans-serif',
      color: '#fff4d4', textShadow: OUTLINE + ', 0 2px 6px rgba(0,0,0,0.9)',
    }, overlay);
    const video = el('video', { display: 'none' }, overlay);
    video.playsInline = true;
    video.preload = 'auto';
    video.muted = !!payload.muted;
    const sound = el('button', {
      position: 'absolute', top: '10px', right: '10px', display: 'none', pointerEvents: 'auto', border: 'none',
      borderRadius: '18px', background: 'rgba(0,0,0,0.55)', color: '#fff', font: '18px sans-serif', padding: '6px 10px',
    }, overlay);
    sound.textContent = '🔈';
    sound.title = 'Enable gift sound';

    const p = { overlay, video, ended: false, renderer: null, countdownTimer: 0, raf: 0, frame: 0, waitingForSound: false };
    current = p;
    muted = !!payload.muted;
    close.addEventListener('click', () => end(p, false));

    const mode = gift.alphaPacked ? 1 : gift.chroma ? 2 : 0;
    p.renderer = glRenderer(canvas, mode) || canvas2dRenderer(canvas, mode);
    if (!p.renderer) {
      post({ action: 'gift-failed', stage: 'graphics' });
      end(p, false);
      return;
    }
    video.addEventListener('error', () => {
      if (p.ended) return;
      const err = video.error;
      post({ action: 'gift-failed', stage: 'decode', code: err ? err.code : 0, detail: err ? err.message : '' });
      end(p, false);
    });
    video.addEventListener('ended', () => end(p, false));
    video.src = payload.url;

    let lastTime = -1;
    const draw = () => {
      if (p.ended) return;
      if (video.currentTime !== lastTime && video.videoWidth > 0) {
        lastTime = video.currentTime;
        try { p.renderer.draw(video); } catch (e) {
          post({ action: 'gift-failed', stage: 'render' });
          end(p, false);
          return;
        }
      }
      if (video.requestVideoFrameCallback) p.frame = video.requestVideoFrameCallback(draw);
      else p.raf = requestAnimationFrame(draw);
    };

    const begin = () => {
      countdown.textContent = '';
      video.muted = muted;
      video.play().then(started, () => {
        // Sound refused: play muted and offer the sound button.
        video.muted = true;
        p.waitingForSound = true;
        sound.style.display = 'block';
        video.play().then(started, () => {
          post({ action: 'gift-failed', stage: 'playback' });
          end(p, false);
        });
      });
    };
    const started = () => {
      if (p.ended) return;
      post({ action: 'gift-started' });
      draw();
    };
    sound.addEventListener('click', () => {
      p.waitingForSound = false;
      sound.style.display = 'none';
      video.muted = muted;
      video.play().catch(() => {});
    });

    if (payload.preview) {
      begin();
    } else {
      let n = 3;
      countdown.textContent = String(n);
      p.countdownTimer = setInterval(() => {
        n -= 1;
        if (n > 0) countdown.textContent = String(n);
        else { clearInterval(p.countdownTimer); begin(); }
      }, 1000);
    }
  }

  window.ivraGift = {
    play,
    stop() { if (current) end(current, true); },
    mute(b) {
      muted = !!b;
      if (current && !current.waitingForSound) current.video.muted = muted;
    },
  };
})();
