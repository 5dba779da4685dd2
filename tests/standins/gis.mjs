// Loopback stand-in for the identity-services client script that the browser Google Drive sign-in
// loads from the accounts host. It offers the token client the page uses:
//
//   google.accounts.oauth2.initTokenClient({ client_id, scope, callback }).requestAccessToken()
//
// and answers the client's callback with an access token issued by the cloud stand-in for the
// configured client, or with the error "invalid_client" for any other client identifier.
export function gisClientScript({ clientId, accessToken, expiresIn = 3600 }) {
  return `(() => {
  const CLIENT_ID = ${JSON.stringify(clientId)};
  const ACCESS_TOKEN = ${JSON.stringify(accessToken)};
  const oauth2 = {
    initTokenClient(config) {
      const client = {
        callback: config.callback,
        error_callback: config.error_callback,
        requestAccessToken() {
          setTimeout(() => {
            if (config.client_id !== CLIENT_ID) return client.callback({ error: 'invalid_client' });
            client.callback({ access_token: ACCESS_TOKEN, expires_in: ${Number(expiresIn)}, scope: config.scope, token_type: 'Bearer' });
          }, 0);
        },
      };
      return client;
    },
    hasGrantedAllScopes(response, ...scopes) {
      const granted = String(response.scope || '').split(' ');
      return scopes.every((s) => granted.includes(s));
    },
  };
  window.google = { accounts: { oauth2 } };
})();
`;
}
