/*
 * Builds the self-contained web page in which a picture is cropped, rotated and drawn on, and
 * receives the edited picture back from it. imageEditorPage fills style, labels and picture into
 * fixed templates; the page's script then works on a canvas and reports through text messages.
 * ImageEditorExchange turns those messages into events and gathers the JPEG, which arrives as
 * base64 in chunks. startExport has to come before the page's ivraExport, because export messages
 * are ignored while no export is pending. The last two functions only size the windows.
 */
#include "room_dialogs/image_editor.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace app {

namespace {

int red(uint32_t c) { return int(c & 0xFF); }
int green(uint32_t c) { return int((c >> 8) & 0xFF); }
int blue(uint32_t c) { return int((c >> 16) & 0xFF); }

// The page's script. Placeholders: @SOURCE@ (a JavaScript string), @LABELS@ (an array).
constexpr char kScript[] = R"JS(
(function () {
  'use strict';
  const post = (text) => { if (window.chrome && chrome.webview) chrome.webview.postMessage(text); };
  const source = @SOURCE@;
  const labels = @LABELS@;
  const view = document.getElementById('view');
  const out = view.getContext('2d');
  let picture = document.createElement('canvas');
  let mode = 'crop', box = null, ready = false, drag = null, drawing = null;
  const undo = [];
  const ids = ['crop', 'apply', 'rotate', 'draw', 'undo', 'original'];
  ids.forEach((id, i) => { document.getElementById(id).textContent = labels[i]; });

  function resetBox() { box = { left: 0, top: 0, right: picture.width, bottom: picture.height }; }
  function minGap() { return Math.min(12, picture.width, picture.height); }
  function snapshot() {
    const copy = document.createElement('canvas');
    copy.width = picture.width; copy.height = picture.height;
    copy.getContext('2d').drawImage(picture, 0, 0);
    undo.push(copy);
    if (undo.length > 4) undo.shift();
  }
  function setPicture(canvas) { picture = canvas; resetBox(); render(); }

  function render() {
    view.width = picture.width; view.height = picture.height;
    out.drawImage(picture, 0, 0);
    document.getElementById('crop').classList.toggle('on', mode === 'crop');
    document.getElementById('draw').classList.toggle('on', mode === 'draw');
    if (mode !== 'crop' || !box) return;
    const w = picture.width, h = picture.height, bw = box.right - box.left, bh = box.bottom - box.top;
    out.fillStyle = 'rgba(0,0,0,0.5)';
    out.fillRect(0, 0, w, box.top);
    out.fillRect(0, box.bottom, w, h - box.bottom);
    out.fillRect(0, box.top, box.left, bh);
    out.fillRect(box.right, box.top, w - box.right, bh);
    const unit = Math.max(1, w / Math.max(1, view.getBoundingClientRect().width || w));
    out.lineWidth = 3 * unit; out.strokeStyle = 'rgba(0,0,0,0.8)';
    out.strokeRect(box.left, box.top, bw, bh);
    out.lineWidth = 1.5 * unit; out.strokeStyle = '#ffffff';
    out.strokeRect(box.left, box.top, bw, bh);
    out.lineWidth = unit; out.strokeStyle = 'rgba(255,255,255,0.6)';
    out.beginPath();
    for (let i = 1; i < 3; ++i) {
      out.moveTo(box.left + bw * i / 3, box.top); out.lineTo(box.left + bw * i / 3, box.bottom);
      out.moveTo(box.left, box.top + bh * i / 3); out.lineTo(box.right, box.top + bh * i / 3);
    }
    out.stroke();
    out.fillStyle = '#ffffff';
    const xs = [box.left, (box.left + box.right) / 2, box.right], ys = [box.top, (box.top + box.bottom) / 2, box.bottom];
    for (const x of xs) for (const y of ys) {
      if (x === xs[1] && y === ys[1]) continue;
      out.beginPath(); out.arc(x, y, 5 * unit, 0, 2 * Math.PI); out.fill();
    }
  }

  // Loads the source scaled so that its longer side is at most 2048 pixels (never enlarged).
  function loadOriginal() {
    ready = false;
    const image = new Image();
    image.onload = () => {
      const scale = Math.min(1, 2048 / Math.max(image.naturalWidth, image.naturalHeight));
      const canvas = document.createElement('canvas');
      canvas.width = Math.max(1, Math.round(image.naturalWidth * scale));
      canvas.height = Math.max(1, Math.round(image.naturalHeight * scale));
      const g = canvas.getContext('2d');
      g.fillStyle = '#ffffff'; g.fillRect(0, 0, canvas.width, canvas.height);
      g.drawImage(image, 0, 0, canvas.width, canvas.height);
      setPicture(canvas);
      ready = true;
      post('ready');
    };
    image.onerror = () => post('image-input-invalid');
    image.src = source;
  }

  function imagePoint(e) {
    const r = view.getBoundingClientRect();
    return { x: (e.clientX - r.left) * view.width / Math.max(1, r.width),
             y: (e.clientY - r.top) * view.height / Math.max(1, r.height),
             tolerance: 16 * view.width / Math.max(1, r.width) };
  }
  view.addEventListener('pointerdown', (e) => {
    if (!ready) return;
    try { view.setPointerCapture(e.pointerId); } catch (_) {}
    const p = imagePoint(e);
    if (mode === 'draw') {
      snapshot();
      drawing = p;
      return;
    }
    const near = (a, b) => Math.abs(a - b) <= p.tolerance;
    const withinY = p.y >= box.top - p.tolerance && p.y <= box.bottom + p.tolerance;
    const withinX = p.x >= box.left - p.tolerance && p.x <= box.right + p.tolerance;
    const edges = { left: withinY && near(p.x, box.left), right: withinY && near(p.x, box.right),
                    top: withinX && near(p.y, box.top), bottom: withinX && near(p.y, box.bottom) };
    if (edges.left && edges.right) edges[Math.abs(p.x - box.left) <= Math.abs(p.x - box.right) ? 'right' : 'left'] = false;
    if (edges.top && edges.bottom) edges[Math.abs(p.y - box.top) <= Math.abs(p.y - box.bottom) ? 'bottom' : 'top'] = false;
    const any = edges.left || edges.right || edges.top || edges.bottom;
    const inside = p.x > box.left && p.x < box.right && p.y > box.top && p.y < box.bottom;
    if (any || inside) drag = { edges: any ? edges : null, start: p, box: Object.assign({}, box) };
  });
  view.addEventListener('pointermove', (e) => {
    const p = imagePoint(e);
    if (drawing) {
      const g = picture.getContext('2d');
      g.strokeStyle = document.getElementById('colour').value;
      g.lineWidth = Math.max(2, picture.width / 220);
      g.lineCap = 'round'; g.lineJoin = 'round';
      g.beginPath(); g.moveTo(drawing.x, drawing.y); g.lineTo(p.x, p.y); g.stroke();
      drawing = p;
      render();
      return;
    }
    if (!drag) return;
    const w = picture.width, h = picture.height, gap = minGap(), b = drag.box;
    const dx = Math.round(p.x - drag.start.x), dy = Math.round(p.y - drag.start.y);
    const next = Object.assign({}, b);
    if (!drag.edges) {
      const bw = b.right - b.left, bh = b.bottom - b.top;
      next.left = Math.min(Math.max(0, b.left + dx), w - bw); next.right = next.left + bw;
      next.top = Math.min(Math.max(0, b.top + dy), h - bh); next.bottom = next.top + bh;
    } else {
      if (drag.edges.left) next.left = Math.min(Math.max(0, b.left + dx), b.right - gap);
      if (drag.edges.right) next.right = Math.max(Math.min(w, b.right + dx), b.left + gap);
      if (drag.edges.top) next.top = Math.min(Math.max(0, b.top + dy), b.bottom - gap);
      if (drag.edges.bottom) next.bottom = Math.max(Math.min(h, b.bottom + dy), b.top + gap);
    }
    box = next;
    render();
  });
  const end = () => { drag = null; drawing = null; };
  view.addEventListener('pointerup', end);
  view.addEventListener('pointercancel', end);

  const on = (id, f) => document.getElementById(id).addEventListener('click', () => { if (ready) f(); });
  on('crop', () => { mode = 'crop'; render(); });
  on('draw', () => { mode = 'draw'; render(); });
  on('apply', () => {
    if (mode !== 'crop') return;
    snapshot();
    const c = document.createElement('canvas');
    c.width = box.right - box.left; c.height = box.bottom - box.top;
    c.getContext('2d').drawImage(picture, box.left, box.top, c.width, c.height, 0, 0, c.width, c.height);
    setPicture(c);
  });
  on('rotate', () => {
    snapshot();
    const c = document.createElement('canvas');
    c.width = picture.height; c.height = picture.width;
    const g = c.getContext('2d');
    g.translate(c.width, 0); g.rotate(Math.PI / 2); g.drawImage(picture, 0, 0);
    setPicture(c);
  });
  on('undo', () => { if (undo.length) setPicture(undo.pop()); });
  on('original', () => { snapshot(); loadOriginal(); });
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  document.addEventListener('dragstart', (e) => e.preventDefault());

  // The first quality whose JPEG decodes to at most 4 MiB, posted in chunks.
  window.ivraExport = function () {
    if (!ready) { post('image-export-error'); return; }
    try {
      for (const quality of [0.92, 0.84, 0.76, 0.68]) {
        const url = picture.toDataURL('image/jpeg', quality);
        const data = url.slice(url.indexOf(',') + 1);
        const padding = data.endsWith('==') ? 2 : data.endsWith('=') ? 1 : 0;
        if (!url.startsWith('data:image/jpeg') || data.length === 0) break;
        if (data.length / 4 * 3 - padding > 4194304) continue;
        for (let at = 0; at < data.length; at += 131072) post('image-export:' + data.slice(at, at + 131072));
        post('image-export-complete');
        return;
      }
    } catch (_) {}
    post('image-export-error');
  };
  // What the editor's own check reads.
  window.ivraEditorState = () => ({ mode, width: picture.width, height: picture.height, box: Object.assign({}, box), undo: undo.length });
  loadOriginal();
})();
)JS";

// The view is shrunk by max-width and max-height, so its size on screen can differ from the
// picture's pixels; the script converts pointer positions for that reason. min-height:0 lets the
// area become smaller than its canvas, and touch-action:none keeps a finger drag from scrolling
// instead of moving the crop box.
constexpr char kStyle[] =
    "html,body{margin:0;height:100%}"
    "body{font:14px Tahoma,sans-serif;background:#f4f6f6;color:#171d1c;display:flex;flex-direction:column;"
    "user-select:none}"
    "#tools{min-height:48px;display:flex;flex-wrap:wrap;align-items:center;gap:6px;padding:6px 8px;"
    "box-sizing:border-box}"
    "button{font:inherit;background:#fff;border:1px solid #8daba7;border-radius:5px;padding:7px 12px;"
    "color:#171d1c}"
    "button.on,button:active{background:@ACCENT@;color:@ACCENTTEXT@}"
    "#colour{width:40px;height:32px;border:1px solid #8daba7;border-radius:5px;padding:0;background:#fff}"
    "#area{flex:1;background:#253331;display:flex;align-items:center;justify-content:center;overflow:hidden;"
    "min-height:0}"
    "#view{max-width:100%;max-height:100%;touch-action:none;cursor:crosshair}";

// Continues behind the inserted text, so a replacement that contains the placeholder is not
// expanded again. The placeholder must not be empty, since an empty one would match forever.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// Colours hold red in the lowest byte while CSS wants it first: 0x0000FF becomes "#FF0000". The
// buffer fits "#", six digits and the closing zero exactly.
std::string editorColourText(uint32_t c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", red(c), green(c), blue(c));
  return text;
}

// Black text from a weight of 145000 upwards, the same limit the desktop theme uses for captions.
// Pure green weighs 149685 and gets black, pure red weighs 76245 and gets white.
const char* editorAccentText(uint32_t c) {
  return 299 * red(c) + 587 * green(c) + 114 * blue(c) > 144999 ? "black" : "white";
}

// The type ends up inside a quoted JavaScript string within a script element, so characters
// outside this set, such as quotes, spaces, semicolons and angle brackets, are dropped:
// "image/png; a=b" becomes "image/pngab". If nothing remains the type is empty.
std::string editorPictureType(std::string_view mimeType) {
  std::string type;
  for (char ch : mimeType) {
    const bool safe = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '/' ||
                      ch == '+' || ch == '-' || ch == '.';
    if (safe) type += ch;
  }
  return type;
}

std::string imageEditorPage(std::string_view mimeType, const uint8_t* bytes, size_t length, uint32_t accent,
                            bool arabic) {
  // A picture that editorPictureInline accepts travels inside the page as a data URL; otherwise
  // the page requests it by path from its own origin. It has to be one of these two: an image from
  // a foreign origin would taint the canvas, and toDataURL would then throw during the export. The
  // quotes are part of the value because the placeholder in the script has none.
  const std::string source = editorPictureInline(length) ? "'data:" + editorPictureType(mimeType) + ";base64," +
                                                               base64Encode(bytes, length) + "'"
                                                         : "'" + std::string(kEditorPicturePath) + "'";
  // The order must match the script's ids array, which assigns the labels by position: crop,
  // apply, rotate, draw, undo, original.
  const char* labels = arabic ? "['قص','تطبيق القص','تدوير','رسم','تراجع','الأصل']"
                              : "['Crop','Apply crop','Rotate','Draw','Undo','Original']";
  // "@ACCENT@" does not match inside "@ACCENTTEXT@", because its closing sign is missing there, so
  // the two can be replaced one after the other.
  std::string style = replaced(kStyle, "@ACCENT@", editorColourText(accent));
  style = replaced(style, "@ACCENTTEXT@", editorAccentText(accent));
  std::string script = replaced(kScript, "@LABELS@", labels);
  // The picture goes in last, so its possibly very long text is never searched for placeholders.
  // "@SOURCE@" is 8 characters long and must be present in the script, since replace throws when
  // the position is npos.
  const size_t at = script.find("@SOURCE@");
  script.replace(at, 8, source);
  // The policy blocks whatever it does not list: images may come from data URLs or the page's own
  // origin, and inline style and script are allowed because both are embedded here. The script
  // element stands after the tools and the canvas because the script looks them up by id as soon
  // as it runs.
  return "<!DOCTYPE html><html" + std::string(arabic ? " dir=\"rtl\"" : "") +
         "><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: 'self'; "
         "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">"
         "<style>" +
         style +
         "</style></head><body>"
         "<div id=\"tools\"><button id=\"crop\"></button><button id=\"apply\"></button>"
         "<button id=\"rotate\"></button><button id=\"draw\"></button>"
         "<input id=\"colour\" type=\"color\" value=\"#e62929\">"
         "<button id=\"undo\"></button><button id=\"original\"></button></div>"
         "<div id=\"area\"><canvas id=\"view\"></canvas></div><script>" +
         script + "</script></body></html>";
}

// Drops the remains of an earlier export, its finished JPEG included, so that a new attempt cannot
// mix old chunks with new ones.
void ImageEditorExchange::startExport() {
  pending_ = true;
  collected_.clear();
  jpeg_.clear();
}

// Clearing pending_ makes onMessage ignore chunks that are still on their way. jpeg_ needs no
// clearing: startExport emptied it, and only a completed export fills it.
EditorEvent ImageEditorExchange::fail() {
  pending_ = false;
  collected_.clear();
  return EditorEvent::Failure;
}

EditorEvent ImageEditorExchange::onViewFailed() { return fail(); }

EditorEvent ImageEditorExchange::onMessage(std::string_view message) {
  constexpr std::string_view kChunk = "image-export:";
  // Accepted without a pending export, since the page posts it whenever the picture has loaded: at
  // the start and again after each click on the Original button.
  if (message == "ready") return EditorEvent::Ready;
  // Also independent of an export, because the picture can fail to load before one is asked for.
  if (message == "image-input-invalid") return fail();
  if (!pending_) return EditorEvent::None;
  if (message == "image-export-error") return fail();
  if (message.substr(0, kChunk.size()) == kChunk) {
    const std::string_view chunk = message.substr(kChunk.size());
    // Compares with the room that is left instead of adding the sizes. This check also keeps
    // collected_ from growing past kEditorMaxBase64, so the subtraction cannot wrap around.
    if (chunk.empty() || chunk.size() > kEditorMaxChunk || chunk.size() > kEditorMaxBase64 - collected_.size())
      return fail();
    collected_.append(chunk);
    return EditorEvent::None;
  }
  if (message == "image-export-complete") {
    // Decoding waits for the complete text, so it does not matter where the page cut the chunks.
    // The size is tested again on the decoded bytes, and a result of two bytes or fewer is refused
    // as no picture.
    std::optional<std::string> decoded = base64Decode(collected_);
    if (!decoded || decoded->size() <= 2 || decoded->size() > kEditorMaxJpegBytes) return fail();
    jpeg_.assign(decoded->begin(), decoded->end());
    // Ends the export, so a repeated completion message yields None instead of a second Done.
    pending_ = false;
    collected_.clear();
    return EditorEvent::Done;
  }
  // Unknown messages are ignored and leave the running export as it is.
  return EditorEvent::None;
}

// Leaves 40 pixels of width and 70 of height free in the work area: 1024 x 768 gives the full 720
// x 590, while 700 x 600 gives 660 x 530.
ClientSize imageEditorClientSize(int workWidth, int workHeight) {
  return {std::min(workWidth - 40, 720), std::min(workHeight - 70, 590)};
}

// The limits are the full size plus the same margins, 700 + 40 and 560 + 70, so the size does not
// jump there: a width of 740 gives 700 and 739 gives 699.
ClientSize pictureViewerClientSize(int workWidth, int workHeight) {
  return {workWidth >= 740 ? 700 : workWidth - 40, workHeight >= 630 ? 560 : workHeight - 70};
}

}  // namespace app
