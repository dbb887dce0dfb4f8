// The telnet engine: the receive machine, the terminal and network output
// buffers, option negotiation, suboptions and the readable protocol trace.
#pragma once

#include "varn/connection.h"

// Command bytes
constexpr int IAC = 255;
constexpr int DONT = 254;
constexpr int DO = 253;
constexpr int WONT = 252;
constexpr int WILL = 251;
constexpr int SB = 250;
constexpr int GA = 249;
constexpr int EL = 248;
constexpr int EC = 247;
constexpr int AYT = 246;
constexpr int AO = 245;
constexpr int IP = 244;
constexpr int BREAK = 243;
constexpr int DMARK = 242;
constexpr int NOP = 241;
constexpr int SE = 240;
constexpr int EOR = 239;
constexpr int ABORT = 238;
constexpr int SUSP = 237;
constexpr int xEOF = 236;

// Option codes
constexpr int TELOPT_BINARY = 0;
constexpr int TELOPT_ECHO = 1;
constexpr int TELOPT_SGA = 3;
constexpr int TELOPT_STATUS = 5;
constexpr int TELOPT_TM = 6;
constexpr int TELOPT_TTYPE = 24;
constexpr int TELOPT_NAWS = 31;
constexpr int TELOPT_TSPEED = 32;
constexpr int TELOPT_LFLOW = 33;
constexpr int TELOPT_LINEMODE = 34;
constexpr int TELOPT_XDISPLOC = 35;
constexpr int TELOPT_AUTHENTICATION = 37;
constexpr int TELOPT_ENVIRON = 39;
constexpr int NTELOPTS = 40;
constexpr int TELOPT_EXOPL = 255;

// Receive states (CONNECTION::telrcv_state)
constexpr int TELRCV_DATA = 0;
constexpr int TELRCV_IAC = 1;
constexpr int TELRCV_WILL = 2;
constexpr int TELRCV_WONT = 3;
constexpr int TELRCV_DO = 4;
constexpr int TELRCV_DONT = 5;
constexpr int TELRCV_CR = 6;
constexpr int TELRCV_SB = 7;
constexpr int TELRCV_SE = 8;

// Bits of options[]
constexpr unsigned char MY_STATE_WILL = 0x01; // WILL in effect
constexpr unsigned char MY_WANT_WILL = 0x02;  // WILL wanted
constexpr unsigned char HIS_STATE_DO = 0x04;  // DO in effect
constexpr unsigned char HIS_WANT_DO = 0x08;   // DO wanted

constexpr int NET_DATA_SIZE = 1024;
constexpr int TTY_DATA_SIZE = 1024;
constexpr int SUBBUFFER_SIZE = 256;

// Output buffers (program-wide, serving con)
extern char net_data[NET_DATA_SIZE];
extern int16_t net_data_count;
extern char tty_data[TTY_DATA_SIZE];
extern int16_t tty_data_count;

int NETADD(int ch);
int NET2ADD(int ch1, int ch2);
int NETADDBUF(const char *buf, int len);
int NETPROCESSOUTPUT();
int TTYADD(int ch);
int TTYADDSTRING(const char *s);
int TTYPROCESSINPUT();

// Where TTYPROCESSINPUT hands the terminal output: ScreenEm, unless a test
// or benchmark counts the bytes instead of drawing them.
using TtySink = void (*)(const char *c, int len, HGLOBAL hScreen);
extern TtySink tty_sink;

// Receive machine and start-up
extern unsigned char subbuffer[SUBBUFFER_SIZE];
extern unsigned char *subpointer;
extern unsigned char *subend;
int telrcv(CONNECTION *c, const unsigned char *buf, int cnt);
int telinit(CONNECTION *c);
// Forgets the option state of an earlier session: every option off, no
// request outstanding, no authentication type supported until set up again.
void forget_negotiation();

// Option negotiation
extern unsigned char options[256];
extern unsigned char do_dont_resp[256];
extern unsigned char will_wont_resp[256];
void send_do(int option, int init);
void send_dont(int option, int init);
void send_will(int option, int init);
void send_wont(int option, int init);
void willoption(int option);
void wontoption(int option);
void dooption(int option);
void dontoption(int option);
void sendnaws();

// Terminal-mode hooks: trace lines only
int SetIn3270();
int setconnmode(int force);
int setcommandmode();
int settimer(int which);
int slc_init();
char *env_getvalue(const char *name);
int ttyflush(int drop);
int stilloob();

// Suboptions
void suboption();

// Protocol trace
extern int showoptions;
extern const char *telopts[NTELOPTS + 1];
extern const char *telcmds[];
extern const char *slc_names[];
void printoption(const char *direction, int cmd, int option);
void printsub(char direction, const unsigned char *data, int length);
