// Error reports of the notes library to usage analytics, which loads on first use and sends
// nothing without the user's consent.
export function reportCloudError(message: string): void {
  void import('../analytics').then((m) => m.trackError('cloud', message), () => {});
}
