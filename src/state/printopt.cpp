// The readable trace of telnet commands and suboptions.
#include "state/telnet.h"

#include "auth/auth.h"
#include "wdebug/wdebug.h"

// Turns telnet commands and suboptions into readable text on the debug output, without touching
// the negotiation state. There are two ways in, one for a single command and one for a suboption
// body, and both return at once when this flag is zero. For a suboption, the first byte picks the
// printer and the second is usually a qualifier that picks the form. The printers get a length
// without the closing IAC SE and check it before reading further, so a truncated body is reported
// rather than read past its end. A STATUS body can hold other suboptions, which go back through
// the same entry point.
int showoptions = 1;

// Indexed by option code, so the order must not change: 1 is ECHO, 31 is NAWS. Codes from NTELOPTS
// on have no entry and must be kept out by the caller.
const char *telopts[NTELOPTS + 1] = {"BINARY",
                                     "ECHO",
                                     "RCP",
                                     "SUPPRESS GO AHEAD",
                                     "NAME",
                                     "STATUS",
                                     "TIMING MARK",
                                     "RCTE",
                                     "NAOL",
                                     "NAOP",
                                     "NAOCRD",
                                     "NAOHTS",
                                     "NAOHTD",
                                     "NAOFFD",
                                     "NAOVTS",
                                     "NAOVTD",
                                     "NAOLFD",
                                     "EXTEND ASCII",
                                     "LOGOUT",
                                     "BYTE MACRO",
                                     "DATA ENTRY TERMINAL",
                                     "SUPDUP",
                                     "SUPDUP OUTPUT",
                                     "SEND LOCATION",
                                     "TERMINAL TYPE",
                                     "END OF RECORD",
                                     "TACACS UID",
                                     "OUTPUT MARKING",
                                     "TTYLOC",
                                     "3270 REGIME",
                                     "X.3 PAD",
                                     "NAWS",
                                     "TSPEED",
                                     "LFLOW",
                                     "LINEMODE",
                                     "XDISPLOC",
                                     "OLD ENVIRON",
                                     "AUTHENTICATION",
                                     "ENCRYPT",
                                     "ENVIRON",
                                     nullptr};

// Indexed by command code minus TELCMD_FIRST: SE is 240, and 240 - 236 gives entry 4.
const char *telcmds[] = {"EOF", "SUSP", "ABORT", "EOR", "SE",   "NOP",  "DMARK", "BRK",  "IP",  "AO",   "AYT",
                         "EC",  "EL",   "GA",    "SB",  "WILL", "WONT", "DO",    "DONT", "IAC", nullptr};

// Indexed by the function byte that opens each SLC triplet, so 3 is IP.
const char *slc_names[] = {"0",  "SYNCH", "BRK", "IP", "AO",    "AYT", "EOR",  "ABORT", "EOF",   "SUSP",
                           "EC", "EL",    "EW",  "RP", "LNEXT", "XON", "XOFF", "FORW1", "FORW2", nullptr};

namespace {

constexpr int TELCMD_FIRST = xEOF;
constexpr int SLC_NAMED = 18;
// Types from 5 on print as numbers, so the SSL authenticator shows as 7.
constexpr int AUTHTYPE_NAMED = 5;

// The name of any byte: an option below 40, a command from 236 on, else the number.
void print_name(int x) {
  // A byte is at most 255, which gives command index 19, the last name before the null.
  if (x < NTELOPTS)
    DBGWPrintf("%s", telopts[x]);
  else if (x >= TELCMD_FIRST)
    DBGWPrintf("%s", telcmds[x - TELCMD_FIRST]);
  else
    DBGWPrintf("%d", x);
}

// Whatever is not WILL, WONT or DO comes out as DONT, so callers first check that the code lies
// between WILL and DONT.
const char *command_word(int cmd) {
  switch (cmd) {
  case WILL:
    return "WILL";
  case WONT:
    return "WONT";
  case DO:
    return "DO";
  default:
    return "DONT";
  }
}

// The format must hold exactly one conversion that takes an int, as it is applied to one byte at a
// time. Nothing is printed when from is at or past length.
void print_rest(const char *format, const unsigned char *data, int from, int length) {
  for (int i = from; i < length; i++)
    DBGWPrintf(format, data[i]);
}

// The length includes the option byte, so below 2 there is no qualifier to read. On true the
// message is already out and the caller must stop before touching data[1].
bool empty_body(int length) {
  if (length >= 2)
    return false;
  DBGWPrintf(" (empty suboption?]");
  return true;
}

void print_authtype(int type) {
  if (type < AUTHTYPE_NAMED)
    DBGWPrintf("%s ", authtype_names[type]);
  else
    DBGWPrintf("%d ", type);
}

void print_modifier(int way) {
  // Each field is masked and tested for one value, and anything else falls to the other word.
  DBGWPrintf("%s|%s", (way & AUTH_WHO_MASK) == AUTH_WHO_SERVER ? "SERVER" : "CLIENT",
             (way & AUTH_HOW_MASK) == AUTH_HOW_MUTUAL ? "MUTUAL" : "ONE-WAY");
}

// TERMINAL TYPE and XDISPLOC share their three forms.
void print_text_option(const char *label, const unsigned char *data, int length) {
  DBGWPrintf("%s", label);
  if (length < 2) {
    DBGWPrintf("(empty suboption?]");
    return;
  }
  // The text has no terminator of its own, so the precision limits it to the bytes after the
  // qualifier. An IS with no text prints empty quotes.
  if (data[1] == 0)
    DBGWPrintf("IS \"%.*s\"", length - 2, reinterpret_cast<const char *>(data + 2));
  else if (data[1] == 1)
    DBGWPrintf("SEND");
  else
    DBGWPrintf("- unknown qualifier %d (0x%x).", data[1], data[1]);
}

void print_naws(const unsigned char *data, int length) {
  DBGWPrintf("NAWS");
  if (empty_body(length))
    return;
  if (length == 2) {
    DBGWPrintf(" ?%d?", data[1]);
    return;
  }
  // Width and height are two bytes each, high byte first: 1 and 44 print as 300. A complete body
  // is 5 bytes long with the option byte; stray bytes are shown between question marks.
  DBGWPrintf(" %d %d (%d)", data[1], data[2], data[1] * 256 + data[2]);
  if (length == 4) {
    DBGWPrintf(" ?%d?", data[3]);
  } else if (length >= 5) {
    DBGWPrintf(" %d %d (%d)", data[3], data[4], data[3] * 256 + data[4]);
    print_rest(" ?%d?", data, 5, length);
  }
}

void print_authentication(const unsigned char *data, int length) {
  DBGWPrintf("AUTHENTICATION");
  if (empty_body(length))
    return;
  switch (data[1]) {
  case AUTH_IS:
  case AUTH_REPLY: {
    DBGWPrintf(" %s ", data[1] == AUTH_IS ? "IS" : "REPLY");
    if (length < 3) {
      DBGWPrintf("(partial suboption?]");
      break;
    }
    print_authtype(data[2]);
    if (length < 4) {
      DBGWPrintf("(partial suboption?]");
      break;
    }
    print_modifier(data[3]);
    char text[512];
    // Passed from the qualifier on, which puts type, modifier and command at indexes 1, 2 and 3,
    // the layout auth_ssl_printsub reads.
    auth_printsub(data + 1, length - 1, text, sizeof text);
    DBGWPrintf("%s", text);
    break;
  }
  case AUTH_SEND:
    DBGWPrintf(" SEND ");
    // The offers are pairs of type and modifier. An odd byte at the end prints its type and is
    // then reported as partial.
    for (int i = 2; i < length; i += 2) {
      print_authtype(data[i]);
      if (i + 1 >= length) {
        DBGWPrintf("(partial suboption?]");
        break;
      }
      print_modifier(data[i + 1]);
      DBGWPrintf(" ");
    }
    break;
  case AUTH_NAME:
    DBGWPrintf(" NAME \"");
    print_rest("%c", data, 2, length);
    DBGWPrintf("\"");
    break;
  default:
    print_rest(" ?%d?", data, 2, length);
    break;
  }
}

void print_linemode(const unsigned char *data, int length) {
  DBGWPrintf("LINEMODE ");
  if (empty_body(length))
    return;
  int sub = data[1];
  if (sub == 1) {
    DBGWPrintf("MODE ");
    if (length < 3) {
      DBGWPrintf("(no mode?]");
      return;
    }
    // The order here is the order of the output, with ACK last although its bit is lower. A mode
    // of 0x03 prints EDIT|TRAPSIG.
    static const struct {
      int bit;
      const char *name;
    } modes[] = {{0x01, "EDIT"}, {0x02, "TRAPSIG"}, {0x08, "SOFT_TAB"}, {0x10, "LIT_ECHO"}, {0x04, "ACK"}};
    const char *separator = "";
    for (const auto &m : modes) {
      if (data[2] & m.bit) {
        DBGWPrintf("%s%s", separator, m.name);
        separator = "|";
      }
    }
    // The separator is still empty only if no named bit was set.
    if (!*separator)
      DBGWPrintf("0");
    // These are the bits the table does not name. The whole byte is shown, not just the extra
    // bits, so 0x21 prints EDIT (0x21).
    if (data[2] & 0xE0)
      DBGWPrintf(" (0x%x)", data[2]);
    print_rest(" ?0x%x?", data, 3, length);
  } else if (sub == 3) {
    DBGWPrintf("SLC");
    static const char *const levels[] = {" NOSUPPORT", " CANTCHANGE", " VARIABLE", " DEFAULT"};
    int i = 2;
    // Each entry is function, flags and value, and the bound makes sure all three are present
    // before any is read.
    for (; i < length - 2; i += 3) {
      if (data[i] < SLC_NAMED)
        DBGWPrintf(" %s", slc_names[data[i]]);
      else
        DBGWPrintf(" %d", data[i]);
      int flags = data[i + 1];
      // The low two bits are the level, so the index stays within 0 to 3. Flags of 0x62 print
      // VARIABLE|FLUSHIN|FLUSHOUT.
      DBGWPrintf("%s", levels[flags & 0x03]);
      if (flags & 0x80)
        DBGWPrintf("|ACK");
      if (flags & 0x40)
        DBGWPrintf("|FLUSHIN");
      if (flags & 0x20)
        DBGWPrintf("|FLUSHOUT");
      // 0x1C covers the bits that neither the level nor the three flags above use.
      if (flags & 0x1C)
        DBGWPrintf("(0x%x)", flags);
      DBGWPrintf(" %d;", data[i + 2]);
      // A value of 255 may arrive doubled. Skipping the second byte keeps the next triplet
      // aligned.
      if (data[i + 2] == IAC && i + 3 < length && data[i + 3] == IAC)
        i++;
    }
    // One or two bytes too few for a triplet may be left over.
    print_rest(" ?%d?", data, i, length);
  } else if (sub >= WILL && sub <= DONT) {
    DBGWPrintf("%s ", command_word(sub));
    if (length < 3) {
      DBGWPrintf("(no option?]");
      return;
    }
    if (data[2] == 2) {
      DBGWPrintf("Forward Mask");
      print_rest(" %x", data, 3, length);
    } else {
      DBGWPrintf("%d (unknown)", data[2]);
      print_rest(" %d", data, 3, length);
    }
  } else {
    DBGWPrintf("%d (unknown)", sub);
    print_rest(" %d", data, 2, length);
  }
}

void print_status(const unsigned char *data, int length) {
  DBGWPrintf("STATUS");
  if (empty_body(length))
    return;
  if (data[1] == 0) {
    DBGWPrintf(" IS\n");
    for (int i = 2; i < length; i++) {
      int ch = data[i];
      // A command needs its option byte after it; as the very last byte it falls through and
      // prints as a number.
      if (ch >= WILL && ch <= DONT && i + 1 < length) {
        int option = data[++i];
        if (option < NTELOPTS)
          DBGWPrintf(" %s %s\n", command_word(ch), telopts[option]);
        else
          DBGWPrintf(" %s %d\n", command_word(ch), option);
      } else if (ch == SB) {
        // The nested body runs to the first SE not doubled; a doubled SE is one SE byte.
        unsigned char nested[SUBBUFFER_SIZE];
        int n = 0;
        int k = i + 1;
        // For example, 24 240 240 5 240 is copied as 24 240 5, and k stops on the last 240. The
        // size test ends the copy when the buffer is full.
        for (; k < length && n < static_cast<int>(sizeof nested); k++) {
          if (data[k] == SE) {
            if (k + 1 < length && data[k + 1] == SE)
              k++;
            else
              break;
          }
          nested[n++] = data[k];
        }
        DBGWPrintf(" SB ");
        // Direction 0 marks a body without IAC SE, so nothing is cut from its length. It is at
        // least three bytes shorter than the body it came from, so the recursion ends.
        printsub(0, nested, n);
        DBGWPrintf(" SE\n");
        // When the copy stopped at the closing SE, the loop's own increment steps past it.
        i = k;
      } else {
        DBGWPrintf(" %d", ch);
      }
    }
  } else if (data[1] == 1) {
    DBGWPrintf(" SEND");
    print_rest(" ?%d?", data, 2, length);
  } else {
    DBGWPrintf(" %d (unknown)", data[1]);
    print_rest(" ?%d?", data, 2, length);
  }
}

void print_environ(const unsigned char *data, int length) {
  DBGWPrintf("ENVIRON ");
  if (length < 2) {
    DBGWPrintf("(empty suboption?]");
    return;
  }
  static const char *const kinds[] = {"IS ", "SEND ", "INFO "};
  // This also guards the index into kinds, which has entries for 0 to 2 only.
  if (data[1] > 2)
    return;
  DBGWPrintf("%s", kinds[data[1]]);
  // True while an opening quote still waits for its closing one. Markers and octal codes close it
  // first, so an IS with the bytes 1 X 0 a b prints VAR "X" VALUE "ab".
  bool quoted = false;
  for (int i = 2; i < length; i++) {
    int ch = data[i];
    const char *marker = nullptr;
    if (ch == 0)
      marker = "VALUE ";
    else if (ch == 1 && data[1] != 1)
      marker = "VAR ";
    else if (ch == 2)
      marker = "ESC ";
    if (marker) {
      DBGWPrintf("%s%s", quoted ? "\" " : "", marker);
      // A quote character inside the text is left to the octal branch and prints as 042, so it
      // cannot be mistaken for a closing quote.
      quoted = false;
    } else if (ch >= 32 && ch <= 126 && ch != '"') {
      if (!quoted)
        DBGWPrintf("\"");
      quoted = true;
      DBGWPrintf("%c", ch);
    } else {
      DBGWPrintf("%s%03o ", quoted ? "\" " : "", ch);
      quoted = false;
    }
  }
  if (quoted)
    DBGWPrintf("\"");
}

} // namespace

void printoption(const char *direction, int cmd, int option) {
  if (!showoptions)
    return;
  // After IAC the second value is itself a command code rather than an option: 246 gives entry 10,
  // AYT.
  if (cmd == IAC) {
    if (option >= TELCMD_FIRST && option <= IAC)
      DBGWPrintf("%s IAC %s\n", direction, telcmds[option - TELCMD_FIRST]);
    else
      DBGWPrintf("%s IAC %d\n", direction, option);
  } else if (cmd >= WILL && cmd <= DONT) {
    DBGWPrintf("%s %s ", direction, command_word(cmd));
    if (option < NTELOPTS)
      DBGWPrintf("%s\n", telopts[option]);
    else if (option == TELOPT_EXOPL)
      DBGWPrintf("EXOPL\n");
    else
      DBGWPrintf("%d\n", option);
  } else {
    DBGWPrintf("%s %d %d\n", direction, cmd, option);
  }
}

void printsub(char direction, const unsigned char *data, int length) {
  if (!showoptions)
    return;
  // A nonzero direction means data starts at the option byte and length still counts the two
  // closing bytes. Zero is for a nested body, which gets no heading, no trailer check and no line
  // end.
  if (direction) {
    DBGWPrintf("%s IAC SB ", direction == '<' ? "RCVD" : "SENT");
    // Reading the last two bytes needs at least one byte of body before them, hence the minimum of
    // 3.
    if (length >= 3 && (data[length - 2] != IAC || data[length - 1] != SE)) {
      DBGWPrintf("(terminated by ");
      print_name(data[length - 2]);
      DBGWPrintf(" ");
      print_name(data[length - 1]);
      DBGWPrintf(", not IAC SE!) ");
    }
    // The last two bytes are dropped even when they were not IAC SE; they have been named in the
    // warning by then.
    length -= 2;
  }
  // With a direction given, a length of 2 or less ends up here, before data[0] is read.
  if (length < 1) {
    DBGWPrintf("(Empty suboption?]");
    return;
  }
  switch (data[0]) {
  case TELOPT_TTYPE:
    print_text_option("TERMINAL-TYPE ", data, length);
    break;
  case TELOPT_XDISPLOC:
    print_text_option("X-DISPLAY-LOCATION ", data, length);
    break;
  case TELOPT_TSPEED:
    DBGWPrintf("TERMINAL-SPEED");
    if (empty_body(length))
      break;
    if (data[1] == 0) {
      // Bounded by the length, as the speed text carries no terminator.
      DBGWPrintf(" IS %.*s", length - 2, reinterpret_cast<const char *>(data + 2));
    } else {
      if (data[1] == 1)
        DBGWPrintf(" SEND");
      else
        DBGWPrintf(" %d (unknown)", data[1]);
      print_rest(" ?%d?", data, 2, length);
    }
    break;
  case TELOPT_LFLOW:
    DBGWPrintf("TOGGLE-FLOW-CONTROL");
    if (empty_body(length))
      break;
    if (data[1] <= 1)
      DBGWPrintf("%s", data[1] ? " ON" : " OFF");
    else
      DBGWPrintf(" %d (unknown)", data[1]);
    print_rest(" ?%d?", data, 2, length);
    break;
  case TELOPT_NAWS:
    print_naws(data, length);
    break;
  case TELOPT_AUTHENTICATION:
    print_authentication(data, length);
    break;
  case TELOPT_LINEMODE:
    print_linemode(data, length);
    break;
  case TELOPT_STATUS:
    print_status(data, length);
    break;
  case TELOPT_ENVIRON:
    print_environ(data, length);
    break;
  default:
    // An option with a name but no printer of its own still shows its name, followed by the raw
    // bytes.
    if (data[0] < NTELOPTS)
      DBGWPrintf("%s (unknown)", telopts[data[0]]);
    else
      DBGWPrintf("%d (unknown)", data[0]);
    print_rest(" %d", data, 1, length);
    break;
  }
  // A nested body leaves the line open, because print_status adds SE and the line end itself.
  if (direction)
    DBGWPrintf("\n");
}
