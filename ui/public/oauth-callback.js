// The sign-in pop-up's landing page (Dropbox and Box): hands the authorization code, or the error,
// back to the window that opened the pop-up, then closes itself. The code also goes to session
// storage for an opener that can no longer receive messages. Messages are addressed to this
// program's own origin only.
(function () {
  var body = document.body;
  var provider = body.getAttribute('data-provider');
  var label = body.getAttribute('data-label');
  var type = provider + '_oauth_callback';
  var prefix = '[' + label + ' Callback]';
  var quietOpener = body.getAttribute('data-quiet-opener') === 'true';
  var heading = document.getElementById('heading');
  var text = document.getElementById('text');
  var spinner = document.getElementById('spinner');
  var errorBox = document.getElementById('error');

  function opener() {
    return window.opener && !window.opener.closed ? window.opener : null;
  }
  function post(message) {
    var target = opener();
    if (target) target.postMessage(message, window.location.origin);
    return !!target;
  }
  function showError(message) {
    errorBox.textContent = message;
    errorBox.style.display = 'block';
  }
  function closeAfter(ms) {
    setTimeout(function () {
      window.close();
    }, ms);
  }

  try {
    var q = new URLSearchParams(window.location.search);
    var code = q.get('code');
    var error = q.get('error');
    var description = q.get('error_description');
    var state = q.get('state');
    console.log(prefix, 'Callback received', { hasCode: !!code, hasError: !!error });
    if (error) {
      showError('Authentication failed: ' + (description || error));
      if (!post({ type: type, error: description || error, state: state }) && !quietOpener) {
        console.log(prefix, 'Parent window not available');
      }
      closeAfter(3000);
      return;
    }
    if (!code) throw new Error('No authorization code received from ' + label + '.');
    heading.textContent = 'Authentication Successful!';
    text.textContent = 'Completing authentication...';
    spinner.style.display = 'none';
    sessionStorage.setItem(provider + '_oauth_code', code);
    sessionStorage.setItem(provider + '_oauth_timestamp', String(Date.now()));
    if (state) sessionStorage.setItem(provider + '_oauth_state', state);
    try {
      if (!post({ type: type, code: code, state: state }) && !quietOpener) {
        console.warn(prefix, 'window.opener not available, parent must read from sessionStorage');
      }
    } catch (e) {
      console.error(prefix, 'Failed to send message:', e);
    }
    closeAfter(1000);
  } catch (e) {
    console.error('OAuth callback error:', e);
    var message = e && e.message ? e.message : String(e);
    showError('Error: ' + message);
    try {
      post({ type: type, error: message });
    } catch (ignored) {
      /* nothing more to do */
    }
    closeAfter(5000);
  }
})();
