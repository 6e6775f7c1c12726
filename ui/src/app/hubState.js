import { anyBusy } from '../rack/rules.js';

// The hub, progress and job state of the page in one reducer. Each slice is
// a separate object that keeps its identity while it does not change, so a
// screen handed one slice redraws only when that slice moves:
// - hub: {view, refreshing}: the last HubView (null before the first answer
//   and after sign-out) and whether a catalog load runs;
// - progress: Map of product id -> the last Progress record;
// - job: {running}: some entry is downloading or installing.

export const initialHubState = {
  hub: { view: null, refreshing: false },
  progress: new Map(),
  job: { running: false },
};

function withProgress(state, progress) {
  const running = anyBusy(progress);
  const job = running === state.job.running ? state.job : { running };
  return { ...state, progress, job };
}

export function hubReducer(state, action) {
  switch (action.type) {
    case 'hub/refreshing':
      if (state.hub.refreshing === action.refreshing) return state;
      return { ...state, hub: { ...state.hub, refreshing: action.refreshing } };
    case 'hub/view':
      return { ...state, hub: { ...state.hub, view: action.view } };
    // One "hub-progress" event: its payload replaces the entry, whatever was
    // there, also for ids the catalog does not know.
    case 'progress/event':
      return withProgress(state, new Map(state.progress).set(action.entry.id, action.entry));
    // The start of an install: every id downloading from 0, in one change.
    case 'progress/start': {
      const next = new Map(state.progress);
      for (const id of action.ids) next.set(id, { id, phase: 'download', progress: 0, error: '' });
      return withProgress(state, next);
    }
    // The end of an install: the succeeded ids done, the others gone.
    case 'progress/finish': {
      const next = new Map(state.progress);
      const succeeded = new Set(action.succeeded);
      for (const id of action.ids) {
        if (succeeded.has(id)) next.set(id, { id, phase: 'done', progress: 1, error: '' });
        else next.delete(id);
      }
      return withProgress(state, next);
    }
    // 1200 ms after an install: the done entries of its ids go; an entry that
    // a new job has replaced meanwhile stays.
    case 'progress/clear': {
      const stale = action.ids.filter((id) => state.progress.get(id)?.phase === 'done');
      if (!stale.length) return state;
      const next = new Map(state.progress);
      for (const id of stale) next.delete(id);
      return withProgress(state, next);
    }
    case 'progress/uninstall':
      return withProgress(state, new Map(state.progress).set(action.id, { id: action.id, phase: 'install', progress: -1, error: '' }));
    case 'progress/remove': {
      if (!state.progress.has(action.id)) return state;
      const next = new Map(state.progress);
      next.delete(action.id);
      return withProgress(state, next);
    }
    default:
      return state;
  }
}
