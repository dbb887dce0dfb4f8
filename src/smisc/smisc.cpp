// The SSL authenticator's registration: its entry in a table of
// authenticators, which the start-up call hands to the framework.
#include "sslauth/sslauth.h"

XauthP authenticators[] = {
    {AUTHTYPE_SSL, AUTH_WHO_CLIENT | AUTH_HOW_ONE_WAY, auth_ssl_init, auth_ssl_send, auth_ssl_is, auth_ssl_reply,
     auth_ssl_status, auth_ssl_printsub},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The plug-in registers itself when the program starts.
const bool registered = (auth_register(authenticators), true);

void auth_encrypt_init(const char *, const char *, const char *name, int server) {
  auth_init(name, server);
  UserNameRequested = nullptr;
}
