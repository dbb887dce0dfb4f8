// The SSL authenticator's registration: the framework's table of
// authenticators, the start-up calls that arm it, and the hex trace helper.
#include "sslauth/sslauth.h"

#include "wdebug/wdebug.h"

#include <cstring>

XauthP authenticators[] = {
    {AUTHTYPE_SSL, AUTH_WHO_CLIENT | AUTH_HOW_ONE_WAY, auth_ssl_init, auth_ssl_send, auth_ssl_is, auth_ssl_reply,
     auth_ssl_status, auth_ssl_printsub},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

char *UserNameRequested = nullptr;
const char *LocalHostName = nullptr;
const char *RemoteHostName = nullptr;

namespace {
char user_name[256];
} // namespace

void auth_encrypt_init(const char *local, const char *remote, const char *name, int server) {
  LocalHostName = local;
  RemoteHostName = remote;
  auth_init(name, server);
  UserNameRequested = nullptr;
}

void auth_encrypt_user(const char *name) {
  UserNameRequested = nullptr;
  if (!name)
    return;
  strncpy(user_name, name, sizeof user_name - 1);
  user_name[sizeof user_name - 1] = '\0';
  UserNameRequested = user_name;
}

void printd(const unsigned char *data, int cnt) {
  for (int i = 0; i < cnt && i < 16; i++)
    DBGWPrintf(" %02x", data[i]);
}
