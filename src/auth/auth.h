// The AUTHENTICATION option: the table of authenticators that a plug-in
// registers, the choice of a type from the peer's SEND list, the routing of
// its suboptions, and the user name the peer asked for.
#pragma once

#include <cstdint>

constexpr int AUTH_IS = 0;
constexpr int AUTH_SEND = 1;
constexpr int AUTH_REPLY = 2;
constexpr int AUTH_NAME = 3;

constexpr int AUTHTYPE_NULL = 0;
constexpr int AUTHTYPE_SSL = 7;

// Modifier bits
constexpr int AUTH_WHO_CLIENT = 0;
constexpr int AUTH_WHO_SERVER = 1;
constexpr int AUTH_WHO_MASK = 1;
constexpr int AUTH_HOW_ONE_WAY = 0;
constexpr int AUTH_HOW_MUTUAL = 2;
constexpr int AUTH_HOW_MASK = 2;

// Outcome recorded by auth_finished
constexpr int AUTH_REJECT = 0;
constexpr int AUTH_VALID = 4;

struct XauthP {
  int16_t type;
  int16_t way;
  int (*init)(XauthP *ap, int server);
  int (*send)(XauthP *ap);
  void (*is)(XauthP *ap, const unsigned char *data, int cnt);
  void (*reply)(XauthP *ap, const unsigned char *data, int cnt);
  int (*status)(XauthP *ap, char *name, int level);
  void (*printsub)(const unsigned char *data, int cnt, char *buf, int buflen);
};

extern const char *authtype_names[];
extern int auth_debug_mode;
// The name the framework was set up under ("TELNET"), shown in its traces,
// and whether this side is the server.
extern const char *auth_side_name;
extern int auth_server_side;
extern int i_support;
extern XauthP *authenticated;
extern int validuser;
extern XauthP NoAuth;
extern unsigned char _auth_send_data[256];
extern unsigned char *auth_send_data;
extern int auth_send_cnt;

// The user name a NAME suboption asked for, or null.
extern char *UserNameRequested;

// A plug-in hands the framework its table of authenticators, ended by an
// entry of type 0; without one the framework supports no type.
void auth_register(XauthP *table);
void auth_deinit();
void auth_init(const char *name, int server);
XauthP *findauthenticator(int type, int way);
void auth_send(const unsigned char *data, int cnt);
// Answers a SEND with IS NULL: this side offers no authentication.
void auth_decline();
void auth_is(const unsigned char *data, int cnt);
void auth_reply(const unsigned char *data, int cnt);
void auth_name(const unsigned char *data, int cnt);
void auth_finished(XauthP *ap, int result);
void auth_printsub(const unsigned char *data, int cnt, char *buf, int buflen);
void auth_gen_printsub(const unsigned char *data, int cnt, char *buf, int buflen);
// Keeps a copy of the requested user name (null: none).
void auth_encrypt_user(const char *name);
// Traces " %02x" for each of the first cnt bytes, at most 16.
void printd(const unsigned char *data, int cnt);
