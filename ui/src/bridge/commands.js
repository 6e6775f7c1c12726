import { invoke } from './core.js';

// The page's one way to call the program's commands (src/lib/dispatch.cpp):
// one function per command. Each resolves with the command's JSON answer and
// rejects with its error text, a string.

export const hubLoad = () => invoke('hub_load', {});
export const hubRescan = (source) => invoke('hub_rescan', { source });
export const hubInstall = (ids) => invoke('hub_install', { ids });
export const hubUninstall = (id) => invoke('hub_uninstall', { id });
export const hubOpen = (id) => invoke('hub_open', { id });
export const hubManual = (id, en) => invoke('hub_manual', { id, en });
export const hubReveal = (id, path) => invoke('hub_reveal', { id, path });
export const openLink = (key) => invoke('open_link', { key });
// { product, version, message, extra, images }
export const reportBug = (report) => invoke('report_bug', report);

export const accountLoad = () => invoke('account_load', {});
export const accountPing = () => invoke('account_ping', {});
export const accountLogout = () => invoke('account_logout', {});
// { job, source, studioClients, lang }
export const accountProfile = (answers) => invoke('account_profile', answers);
export const accountSendCode = (email, lang) => invoke('account_send_code', { email, lang });
export const accountVerifyCode = (email, code, name, consent) =>
  invoke('account_verify_code', { email, code, name, consent });
export const accountGoogleLogin = (consent) => invoke('account_google_login', { consent });
export const accountCancelGoogle = () => invoke('account_cancel_google', {});
