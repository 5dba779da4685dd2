// Build-time deployment settings of the cloud features, read by an explicit list of names (never
// the whole environment). Values come from the untracked ui/.env; ui/.env.example lists them.
const env = import.meta.env as Record<string, string | undefined>;

export const CLOUD_SETTING_NAMES = [
  'APP_ENVIRONMENT',
  'APP_GOOGLE_CLIENT_ID',
  'APP_GOOGLE_CLIENT_APP',
  'APP_GOOGLE_CLIENT_SECRET',
  'APP_GOOGLE_API_KEY',
  'APP_GOOGLE_CLIENT_ID_PROD',
  'APP_GOOGLE_API_KEY_PROD',
  'APP_DROPBOX_CLIENT_ID',
  'APP_DROPBOX_CLIENT_ID_PROD',
  'APP_DROPBOX_CLIENT_SECRET',
  'APP_DROPBOX_CLIENT_SECRET_PROD',
  'APP_BOX_CLIENT_ID',
  'APP_BOX_CLIENT_ID_PROD',
  'APP_BOX_CLIENT_SECRET',
  'APP_BOX_CLIENT_SECRET_PROD',
  'APP_ONEDRIVE_CLIENT_ID',
  'APP_ONEDRIVE_CLIENT_SECRET',
  'APP_ONEDRIVE_CLIENT_ID_PROD',
  'APP_ONEDRIVE_CLIENT_SECRET_PROD',
  'APP_WEB_ORIGIN',
  'APP_HOSTED_WEB_ORIGIN',
  'APP_TOKEN_KEY_SUFFIX',
  'APP_TOKEN_KEY_SALT',
  'APP_CREDENTIAL_DEV_KEY',
] as const;
export type CloudSettingName = (typeof CLOUD_SETTING_NAMES)[number];

/** Reads the build record once; a blank value counts as absent. */
export function readCloudSettings(source: Record<string, string | undefined> = env): Partial<
  Record<CloudSettingName, string>
> {
  const out: Partial<Record<CloudSettingName, string>> = {};
  for (const name of CLOUD_SETTING_NAMES) {
    const value = source[name];
    if (typeof value === 'string' && value.trim() !== '') out[name] = value.trim();
  }
  return out;
}

export const CLOUD_SETTINGS = readCloudSettings();
