export function gisClientScript(options: { clientId: string; accessToken: string; expiresIn?: number }): string;
