import { LoaderCircle } from 'lucide-react';

// The signed-in screen: the rack with its cheeks and the column of slots.
// The header unit, the product units and the settings screen fill it in.
export function RackView({ app, children }) {
  const { pickText: t, hubView } = app;
  return (
    <div className={app.motion ? 'hub wall' : 'hub wall no-motion'}>
      <div className="rack">
        <div className="cheek left" />
        <div className="rack-inner">
          <main className="rack-slots">
            {hubView ? (
              app.products.map((product) => (
                <div key={product.id} className="slot">
                  {product.name}
                </div>
              ))
            ) : (
              <div className="empty">
                <LoaderCircle size={28} className="spin" />
                {t('Đang tải danh sách sản phẩm…', 'Loading products…')}
              </div>
            )}
          </main>
        </div>
        <div className="cheek right" />
      </div>
      {children}
    </div>
  );
}
