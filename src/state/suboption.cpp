// A completed suboption: traced, and AUTHENTICATION handed to its framework.
#include "state/telnet.h"

#include "auth/auth.h"
#include "wdebug/wdebug.h"

void suboption() {
  printsub('<', subbuffer, static_cast<int>(subend - subbuffer) + 2);
  int option = *subpointer++;
  if (option != TELOPT_AUTHENTICATION || subpointer >= subend)
    return;
  // Once TLS has begun the authentication is settled: a later REJECT,
  // ACCEPT or SEND changes nothing. A SEND is still answered, with no type
  // offered, so that a host asking inside TLS goes on to its login.
  if (tls_begun(con)) {
    DBGWPrintf("AUTHENTICATION suboption ignored: TLS has begun\n");
    if (*subpointer == AUTH_SEND && (options[TELOPT_AUTHENTICATION] & MY_WANT_WILL))
      auth_decline();
    return;
  }
  int command = *subpointer++;
  const unsigned char *data = subpointer;
  int count = static_cast<int>(subend - subpointer);
  unsigned char state = options[TELOPT_AUTHENTICATION];
  switch (command) {
  case AUTH_IS:
    if (state & HIS_WANT_DO)
      auth_is(data, count);
    break;
  case AUTH_SEND:
    if (state & MY_WANT_WILL)
      auth_send(data, count);
    break;
  case AUTH_REPLY:
    if (state & MY_WANT_WILL)
      auth_reply(data, count);
    break;
  case AUTH_NAME:
    if (state & HIS_WANT_DO)
      auth_name(data, count);
    break;
  default:
    break;
  }
}
