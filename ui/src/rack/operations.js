import { useMemo } from 'react';
import * as commands from '../bridge/commands.js';
import { installErrorText } from '../app/errors.js';
import { isEnglish, pickText } from '../app/text.js';
import { installOutcome, list, succeededIds, text } from './rules.js';

export const DONE_HOLD_MS = 1200;

// The page's side of every product operation. The returned object keeps its
// identity for the life of the page, so memoised units are not redrawn by it;
// answers read the language and hub view of their moment through `now`.
export function useProductOperations({ dispatch, now, showToast, rescanHub, setOpenDrawer, setBugTarget, setUninstallTarget }) {
  return useMemo(() => {
    const english = () => isEnglish(now.current.language);
    const t = (vi, en) => pickText(now.current.language, vi, en);
    const failed = (e) => showToast(installErrorText(String(e), english()), true);

    // Install, update, reinstall and update all: one hub_install call.
    async function installProducts(ids) {
      const given = list(ids);
      if (!given.length) return;
      const products = list(now.current.hubView?.products);
      const nameOf = (id) => {
        const found = products.find((p) => p?.id === id);
        return found ? text(found.name) : text(id);
      };
      dispatch({ type: 'progress/start', ids: given });
      let succeeded = [];
      try {
        const failures = await commands.hubInstall(given);
        succeeded = succeededIds(given, failures);
        const outcome = installOutcome(failures, nameOf, (code) => installErrorText(code, english()), t);
        showToast(outcome.text, outcome.bad);
      } catch (e) {
        failed(e);
      }
      dispatch({ type: 'progress/finish', ids: given, succeeded });
      if (succeeded.length) setTimeout(() => dispatch({ type: 'progress/clear', ids: succeeded }), DONE_HOLD_MS);
      rescanHub();
    }

    async function uninstallProduct(product) {
      const id = product?.id;
      const name = text(product?.name);
      setUninstallTarget(null);
      dispatch({ type: 'progress/uninstall', id });
      try {
        await commands.hubUninstall(id);
        showToast(t(`Đã gỡ ${name}.`, `${name} was removed.`));
      } catch (e) {
        if (e !== 'cancelled') failed(e);
      }
      dispatch({ type: 'progress/remove', id });
      rescanHub();
    }

    const tell = (answer) => answer.catch(failed);

    return {
      installProducts,
      uninstallProduct,
      openProduct: (product) => tell(commands.hubOpen(product?.id)),
      openManual: (product) => tell(commands.hubManual(product?.id, english())),
      revealLocation: (product, path) => tell(commands.hubReveal(product?.id, path)),
      toggleDrawer: (id) => setOpenDrawer((open) => (open === id ? null : id)),
      reportBug: (id) => setBugTarget(id),
      askUninstall: (product) => setUninstallTarget(product),
      cancelUninstall: () => setUninstallTarget(null),
    };
  }, [dispatch, now, showToast, rescanHub, setOpenDrawer, setBugTarget, setUninstallTarget]);
}
