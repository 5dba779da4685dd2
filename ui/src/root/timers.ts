// Cancels every timeout and interval the page has handed out so far.
export function clearAllTimers(): void {
  const newest = window.setTimeout(() => {}, 0);
  for (let id = 1; id <= newest; id++) {
    window.clearTimeout(id);
    window.clearInterval(id);
  }
}
