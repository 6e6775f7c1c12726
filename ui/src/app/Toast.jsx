// One short message at a time, over everything; a click removes it.
export function Toast({ text, bad, onClose }) {
  return (
    <div className={bad ? 'toast glass bad' : 'toast glass'} onClick={onClose}>
      <i className={bad ? 'led clip' : 'led ok'} />
      {text}
    </div>
  );
}
