// While the window is hidden or minimised nobody sees the page: every
// animation stands still, the style sheet's through the class "page-hidden"
// on the root element (base.css) and the SVG animations through the time
// container of each SVG element, and both go on from where they stood once
// the window is shown again. An SVG element drawn while the window is hidden
// is paused as it appears.
export function pauseWhileHidden(doc = document) {
  const root = doc.documentElement;
  const hidden = () => doc.visibilityState === 'hidden';
  const hold = (svg, paused) => (paused ? svg.pauseAnimations() : svg.unpauseAnimations());
  const added = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.nodeType !== 1) continue;
        if (node.localName === 'svg') hold(node, true);
        for (const svg of node.querySelectorAll('svg')) hold(svg, true);
      }
    }
  });
  const apply = () => {
    const paused = hidden();
    root.classList.toggle('page-hidden', paused);
    for (const svg of doc.querySelectorAll('svg')) hold(svg, paused);
    if (paused) {
      added.observe(root, { childList: true, subtree: true });
    } else {
      added.disconnect();
    }
  };
  doc.addEventListener('visibilitychange', apply);
  apply();
  return () => {
    added.disconnect();
    doc.removeEventListener('visibilitychange', apply);
  };
}
