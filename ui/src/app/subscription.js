// Holds a subscription for the life of a component. `subscribe` resolves with
// the release function; a release asked for before that has arrived runs as
// soon as it does (React may run an effect's cleanup that early).
export function holdSubscription(subscribe) {
  let release = null;
  let ended = false;
  subscribe().then(
    (unsubscribe) => {
      if (ended) Promise.resolve(unsubscribe()).catch(() => {});
      else release = unsubscribe;
    },
    () => {},
  );
  return () => {
    ended = true;
    if (release) Promise.resolve(release()).catch(() => {});
    release = null;
  };
}
