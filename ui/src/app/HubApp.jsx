import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { listen } from '../bridge/event.js';
import { check as checkForAppUpdate } from '../bridge/updater.js';
import { relaunch } from '../bridge/process.js';
import * as commands from '../bridge/commands.js';
import { hubReducer, initialHubState } from './hubState.js';
import { installErrorText } from './errors.js';
import {
  LANG_KEY,
  MOTION_KEY,
  PROFILE_PENDING_KEY,
  initialSettings,
  readKey,
  removeKey,
  writeKey,
} from './storage.js';
import { isEnglish, pickText } from './text.js';
import { holdSubscription } from './subscription.js';
import { EMPTY_PROFILE } from '../signin/choices.js';
import { SignInScreen } from '../signin/SignInScreen.jsx';
import { WelcomeCard } from '../signin/WelcomeCard.jsx';
import { RackView } from '../rack/RackView.jsx';
import { useProductOperations } from '../rack/operations.js';
import { Toast } from './Toast.jsx';
import { BugReportDialog } from '../bug/BugReportDialog.jsx';
import { bugTargets, sentToastText } from '../bug/rules.js';

export const TOAST_MS = 5000;

// The page's root: owns every piece of state that more than one screen needs,
// runs the start-up sequence and chooses the screen. `accountLoad` is the
// pending answer of an `account_load` that the page's script sent as it
// started; without it the start-up sends its own.
export function HubApp({ accountLoad } = {}) {
  const [initial] = useState(initialSettings);
  const [language, setLanguage] = useState(initial.language);
  const [firstRun, setFirstRun] = useState(initial.firstRun);
  const [motion, setMotion] = useState(initial.motion);
  const [account, setAccount] = useState(undefined);
  const [hubState, dispatch] = useReducer(hubReducer, initialHubState);
  const { hub, progress, job } = hubState;
  const hubView = hub.view;
  const setHubView = useCallback((view) => dispatch({ type: 'hub/view', view }), []);
  const [tab, setTab] = useState('all');
  const [openDrawer, setOpenDrawer] = useState(null);
  const [toast, setToast] = useState(null);
  const [bugTarget, setBugTarget] = useState(null);
  const [uninstallTarget, setUninstallTarget] = useState(null);
  const [foundUpdate, setFoundUpdate] = useState(null);
  const [updating, setUpdating] = useState(false);
  const [updateCheck, setUpdateCheck] = useState('');
  const [profileAnswers, setProfileAnswers] = useState(EMPTY_PROFILE);

  // Answers and timers arrive after the render that started them; they read
  // the state of the moment through this.
  const now = useRef({});
  now.current = { language, firstRun, profileAnswers, hubView };

  // The language is stored only once the first run is over.
  useEffect(() => {
    if (!firstRun) writeKey(LANG_KEY, language);
  }, [language, firstRun]);

  useEffect(() => {
    writeKey(MOTION_KEY, motion ? 'on' : 'off');
  }, [motion]);

  const toastSeq = useRef(0);
  const showToast = useCallback((text, bad = false) => {
    toastSeq.current += 1;
    setToast({ text, bad: Boolean(bad), seq: toastSeq.current });
    setTimeout(() => {
      setToast((shown) => (shown && shown.text === text ? null : shown));
    }, TOAST_MS);
  }, []);

  const loadHub = useCallback(async () => {
    dispatch({ type: 'hub/refreshing', refreshing: true });
    try {
      setHubView(await commands.hubLoad());
    } catch (e) {
      showToast(installErrorText(String(e), isEnglish(now.current.language)), true);
    } finally {
      dispatch({ type: 'hub/refreshing', refreshing: false });
    }
  }, [showToast, setHubView]);

  const hubSource = useRef('bundled');
  hubSource.current = hubView?.source ?? 'bundled';
  const rescanHub = useCallback(async () => {
    try {
      setHubView(await commands.hubRescan(hubSource.current));
    } catch {
      // a failed rescan keeps the view as it is
    }
  }, [setHubView]);

  // Sends the profile answers unless all three are empty; a copy stays in
  // storage until the native side accepts them. Throws at once for answers
  // that are not an object at all (such as a stored null).
  const sendProfile = useCallback((answers) => {
    const { job, source, studio_clients: studioClients } = answers;
    if (!job && !source && !studioClients) return;
    const pending = { job: job ?? '', source: source ?? '', studio_clients: studioClients ?? '' };
    writeKey(PROFILE_PENDING_KEY, JSON.stringify(pending));
    commands.accountProfile({
      job: pending.job,
      source: pending.source,
      studioClients: pending.studio_clients,
      lang: now.current.language,
    }).then(
      () => removeKey(PROFILE_PENDING_KEY),
      () => {},
    );
  }, []);

  const finishFirstRun = useCallback(() => {
    setFirstRun(false);
    sendProfile(now.current.profileAnswers);
  }, [sendProfile]);

  // Started each time an account becomes present: the account check, the
  // catalog load and the self-update check, without waiting for each other.
  const startSignedIn = useCallback(() => {
    commands.accountPing().catch((e) => {
      if (e === 'signed_out') setAccount(null);
    });
    loadHub();
    checkForAppUpdate().then(
      (update) => {
        if (update) setFoundUpdate(update);
      },
      () => {},
    );
  }, [loadHub]);

  // The settings screen's check: its outcome shows on the screen.
  const checkForUpdate = useCallback(async () => {
    setUpdateCheck('checking');
    let update;
    try {
      update = await checkForAppUpdate();
    } catch {
      setUpdateCheck('error');
      return;
    }
    if (update) {
      setFoundUpdate(update);
      setUpdateCheck('');
    } else {
      setUpdateCheck('latest');
    }
  }, []);

  // The strip's button: install the update found, then restart. Only a
  // failure comes back; the strip stays usable after it.
  const updatingNow = useRef(false);
  const foundRef = useRef(null);
  foundRef.current = foundUpdate;
  const startSelfUpdate = useCallback(async () => {
    const update = foundRef.current;
    if (!update || updatingNow.current) return;
    updatingNow.current = true;
    setUpdating(true);
    try {
      await update.downloadAndInstall();
      await relaunch();
    } catch {
      showToast(pickText(now.current.language, 'Không cập nhật được Ovlen Hub, thử lại sau.', "Couldn't update Ovlen Hub, try again later."), true);
    } finally {
      updatingNow.current = false;
      setUpdating(false);
    }
  }, [showToast]);

  const closeBug = useCallback(() => setBugTarget(null), []);
  const onBugSent = useCallback(
    (id) => {
      setBugTarget(null);
      showToast(sentToastText(id, now.current.language));
    },
    [showToast],
  );

  // A file dropped outside the bug dialog's box must not make the view
  // open it in place of the page. Dragged text keeps its normal drop.
  useEffect(() => {
    const stop = (e) => {
      if (Array.from(e.dataTransfer?.types ?? []).includes('Files')) e.preventDefault();
    };
    window.addEventListener('dragover', stop);
    window.addEventListener('drop', stop);
    return () => {
      window.removeEventListener('dragover', stop);
      window.removeEventListener('drop', stop);
    };
  }, []);

  const signOut = useCallback(async () => {
    try {
      await commands.accountLogout();
    } catch {
      // signed out here all the same
    }
    setAccount(null);
    setTab('all');
    setOpenDrawer(null);
    setHubView(null);
  }, [setHubView]);

  const onLoggedIn = useCallback(
    (signedIn) => {
      setAccount(signedIn);
      startSignedIn();
      if (now.current.firstRun) finishFirstRun();
    },
    [startSignedIn, finishFirstRun],
  );

  // Start-up: the saved account, then any profile answers still pending.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    (accountLoad ?? commands.accountLoad()).then(
      (loaded) => {
        const found = loaded && typeof loaded === 'object' ? loaded : null;
        setAccount(found);
        if (!found) return;
        const pending = readKey(PROFILE_PENDING_KEY);
        if (pending !== null) {
          try {
            sendProfile(JSON.parse(pending));
          } catch {
            removeKey(PROFILE_PENDING_KEY);
          }
        }
        startSignedIn();
      },
      () => setAccount(null),
    );
  }, [accountLoad, sendProfile, startSignedIn]);

  // Install progress for the life of the page.
  useEffect(
    () =>
      holdSubscription(() =>
        listen('hub-progress', (event) => {
          const entry = event?.payload;
          if (!entry || typeof entry !== 'object') return;
          dispatch({ type: 'progress/event', entry });
        }),
      ),
    [],
  );

  const ops = useProductOperations({ dispatch, now, showToast, rescanHub, setOpenDrawer, setBugTarget, setUninstallTarget });

  if (account === undefined) return <div className="splash" />;

  if (account === null) {
    return (
      <div className="login-wrap">
        <SignInScreen
          language={language}
          onLanguage={setLanguage}
          firstRun={firstRun}
          profile={profileAnswers}
          onProfile={setProfileAnswers}
          onLoggedIn={onLoggedIn}
        />
      </div>
    );
  }

  if (firstRun) {
    return (
      <div className="login-wrap">
        <WelcomeCard
          language={language}
          onLanguage={setLanguage}
          account={account}
          profile={profileAnswers}
          onProfile={setProfileAnswers}
          onContinue={finishFirstRun}
          onOtherAccount={signOut}
        />
      </div>
    );
  }

  // What the rack and the settings screen read.
  const app = {
    language,
    setLanguage,
    motion,
    setMotion,
    account,
    hub,
    progress,
    job,
    ops,
    tab,
    setTab,
    openDrawer,
    setBugTarget,
    uninstallTarget,
    foundUpdate,
    updating,
    updateCheck,
    checkForUpdate,
    startSelfUpdate,
    loadHub,
    signOut,
  };

  return (
    <RackView app={app}>
      {bugTarget !== null && (
        <BugReportDialog
          language={language}
          email={account?.email ?? ''}
          targets={bugTargets(hubView)}
          initial={bugTarget}
          onClose={closeBug}
          onSent={onBugSent}
        />
      )}
      {toast && <Toast key={toast.seq} text={toast.text} bad={toast.bad} onClose={() => setToast(null)} />}
    </RackView>
  );
}
