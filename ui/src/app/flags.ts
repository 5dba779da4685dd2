// Feature switches fixed in the build; nothing reads or changes them at run time.
export const FEATURE_FLAGS = Object.freeze({
  KEVO_NOTES: true,
  KEVO_TEAM: true,
  ANALYTICS: true,
} as const);

export type FeatureFlag = keyof typeof FEATURE_FLAGS;

/** The flag's value; a name that is not a flag gives undefined, which callers treat as off. */
export function isFeatureEnabled(name: string): boolean | undefined {
  return Object.prototype.hasOwnProperty.call(FEATURE_FLAGS, name)
    ? FEATURE_FLAGS[name as FeatureFlag]
    : undefined;
}
