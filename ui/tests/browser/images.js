// Runs inside the page: makes `window.__file(spec)`, a File of a drawn image
// ({w, h, color, flat, name, type, size}: a gradient unless `flat`; `size` pads the encoded image with zero
// bytes after its end up to that many bytes) or of any other content
// ({name, type, text}).
export function installFileMaker() {
  window.__file = async ({ w = 64, h = 48, color = '#c33', name = 'shot.png', type = 'image/png', size, text, flat }) => {
    if (text !== undefined) return new File([text], name, { type });
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const g = canvas.getContext('2d');
    const grad = g.createLinearGradient(0, 0, w, h);
    grad.addColorStop(0, color);
    grad.addColorStop(1, '#222');
    g.fillStyle = flat ? color : grad;
    g.fillRect(0, 0, w, h);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, type));
    const parts = [blob];
    if (size !== undefined) parts.push(new Uint8Array(size - blob.size));
    return new File(parts, name, { type });
  };
  window.__transfer = async (specs) => {
    const dt = new DataTransfer();
    for (const spec of specs) dt.items.add(await window.__file(spec));
    return dt;
  };
  window.__paste = async (specs) => {
    const ev = new ClipboardEvent('paste', { clipboardData: await window.__transfer(specs), bubbles: true, cancelable: true });
    (document.activeElement ?? document.body).dispatchEvent(ev);
    return ev.defaultPrevented;
  };
  window.__drop = async (selector, specs) => {
    const dataTransfer = await window.__transfer(specs);
    const target = document.querySelector(selector);
    target.dispatchEvent(new DragEvent('dragover', { dataTransfer, bubbles: true, cancelable: true }));
    const ev = new DragEvent('drop', { dataTransfer, bubbles: true, cancelable: true });
    target.dispatchEvent(ev);
    return ev.defaultPrevented;
  };
  // The images of the last report sent: name, type, byte count and size.
  window.__sentImages = async () => {
    const calls = window.__mock.calls().filter((c) => c.cmd === 'report_bug');
    const images = calls.at(-1)?.args.images ?? [];
    return Promise.all(
      images.map(
        (im) =>
          new Promise((resolve) => {
            const img = new Image();
            const out = { name: im.name, mime: im.mime, bytes: atob(im.data).length, keys: Object.keys(im).sort() };
            img.onload = () => resolve({ ...out, w: img.naturalWidth, h: img.naturalHeight });
            img.onerror = () => resolve({ ...out, w: 0, h: 0 });
            img.src = `data:${im.mime};base64,${im.data}`;
          }),
      ),
    );
  };
}
