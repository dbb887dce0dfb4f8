// Settings look-up in "varn.ini" and the debug switches.
#pragma once

#include <cstdint>

extern int16_t dbglev;
extern int16_t debug_enabled;
extern int16_t init_done;
extern int16_t telnet_debug, negotiate_debug, my_ssl_debug;
extern int16_t net_debug; // the network trace: NETREAD and NETWRITE calls and their bytes

void INIFILE(const char *file, const char *section);
char *GETENV(const char *key);
int GETENVFLAG(const char *key);
void dbginit(int level);
