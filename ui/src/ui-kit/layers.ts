/**
 * An element with this attribute stays live while a dialog is up: the notices, which are drawn
 * above the dialogs and are closed by a click.
 */
export const LIVE_OVER_DIALOGS = 'data-live-over-dialogs';
