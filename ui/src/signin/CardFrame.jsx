// The card of the sign-in and welcome screens: a main column and, when given,
// a side column.
export function CardFrame({ side, children }) {
  return (
    <main className="drop-screen">
      <div className={side ? 'welcome-card two' : 'welcome-card'}>
        <div className="wc-main">{children}</div>
        {side && <aside className="wc-side">{side}</aside>}
      </div>
    </main>
  );
}
