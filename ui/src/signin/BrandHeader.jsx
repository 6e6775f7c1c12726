export function BrandHeader({ title, sub }) {
  return (
    <header className="wc-brand">
      <img className="wc-logo" src="/brand/logo-zerad-eru.svg" alt="Quenmar Audio" />
      <div>
        <h2>{title}</h2>
        {sub && <p>{sub}</p>}
      </div>
    </header>
  );
}
