import * as commands from '../bridge/commands.js';

// The saved account is asked for as soon as the page's script starts, before
// React is evaluated and draws anything; HubApp's start-up takes this pending
// answer instead of asking again, so the native side still sees
// `account_load` first and once. The empty handler keeps a refusal that
// arrives before HubApp takes the promise from counting as unhandled.
export const accountLoad = commands.accountLoad();
accountLoad.catch(() => {});
