// Socket layer errors in plain words, for the message boxes of a failed
// open: the numbered line stays as it is and the words go below it.
#include "varn/connection.h"

#include <cstdio>

namespace {

// What error means for a connection to host on port, as one sentence.
void error_words(int error, const char *host, unsigned port, char *out, size_t size) {
  // Every case writes one whole sentence and returns, so nothing falls through except the labels
  // that are grouped on purpose. The host goes through %s and must not be null; NetErrorWords sees
  // to that by passing an empty string instead.
  switch (error) {
  case WSAECONNREFUSED:
    std::snprintf(out, size, "The host %s refused the connection on port %u.", host, port);
    return;
  case WSAETIMEDOUT:
    std::snprintf(out, size, "The host %s did not answer on port %u: the connection timed out.", host, port);
    return;
  case WSAENETUNREACH:
    std::snprintf(out, size, "No way leads to the network of %s from here: the network is unreachable.", host);
    return;
  case WSAEHOSTUNREACH:
    std::snprintf(out, size, "No way leads to the host %s from here: the host is unreachable.", host);
    return;
  case WSAEHOSTDOWN:
    std::snprintf(out, size, "The host %s is down.", host);
    return;
  case WSAENETDOWN:
    std::snprintf(out, size, "The network is down.");
    return;
  case WSAECONNRESET:
    std::snprintf(out, size, "The host %s reset the connection on port %u.", host, port);
    return;
  case WSAECONNABORTED:
    std::snprintf(out, size, "The connection to %s was aborted on this side.", host);
    return;
  case WSAEACCES:
    std::snprintf(out, size, "This system does not allow a connection to %s on port %u.", host, port);
    return;
  case WSAEADDRNOTAVAIL:
    std::snprintf(out, size, "The address of %s cannot be reached with port %u from this system.", host, port);
    return;
  case WSAEINVAL:
    std::snprintf(out, size, "The address of %s cannot be used for a connection from this system.", host);
    return;
  // For an outgoing connection the address in use is the local end, so neither host nor port is
  // named.
  case WSAEADDRINUSE:
    std::snprintf(out, size, "No local port is free for another connection.");
    return;
  case WSAENOBUFS:
    std::snprintf(out, size, "The system has no memory left for the network.");
    return;
  case WSAEMFILE:
    std::snprintf(out, size, "Too many files and connections are open.");
    return;
  case WSAEAFNOSUPPORT:
  case WSAEPROTONOSUPPORT:
  case WSAESOCKTNOSUPPORT:
  case WSAEOPNOTSUPP:
    std::snprintf(out, size, "This system does not offer TCP connections of this kind.");
    return;
  case WSANOTINITIALISED:
  case WSASYSNOTREADY:
  case WSAVERNOTSUPPORTED:
    std::snprintf(out, size, "The network layer is not running.");
    return;
  // This code and the three after it come from the name lookup, which ends before any port is
  // tried, so these sentences leave the port out.
  case WSAHOST_NOT_FOUND:
    std::snprintf(out, size, "The name %s could not be found.", host);
    return;
  case WSATRY_AGAIN:
    std::snprintf(out, size, "The name %s could not be looked up: no name server answered. Try again later.", host);
    return;
  case WSANO_RECOVERY:
    std::snprintf(out, size, "The name server failed while looking up %s.", host);
    return;
  case WSANO_DATA:
    std::snprintf(out, size, "The name %s is known, but has no address to connect to.", host);
    return;
  // Any other code, 0 included, ends here, so out never keeps stale text as long as size is not 0.
  default:
    std::snprintf(out, size, "The network layer could not do what was asked of it.");
    return;
  }
}

} // namespace

// The port is checked before the error code, but only for two codes: port 0 with WSAETIMEDOUT
// still gets the ordinary timeout sentence. The text starts at out and is cut to size, so a caller
// can put it behind a prefix. push does this: after "Error 10054 on send: " it passes the buffer
// from character 21 on and a size smaller by 21.
void NetErrorWords(char *out, size_t size, int error, const char *host, unsigned port) {
  // Letters in the Port field give port 0, which nothing can listen on.
  if (port == 0 && (error == WSAECONNREFUSED || error == WSAEADDRNOTAVAIL))
    std::snprintf(out, size, "Port 0 cannot be connected to: the Port field needs a number from 1 to 65535.");
  else
    error_words(error, host ? host : "", port, out, size);
}

// firstLine must not be null or lie inside out, since snprintf reads it while writing there.
// Percent signs in it are harmless because it is an argument, not the format.
void NetErrorMessage(char *out, size_t size, const char *firstLine, int error, const char *host, unsigned port) {
  // The longest fixed wording, for WSATRY_AGAIN, takes 75 characters, so a host name of up to 324
  // fits beside it; a longer one costs the end of the sentence.
  char words[400];
  NetErrorWords(words, sizeof words, error, host, port);
  // When out is too small the cut falls at the end, so the words are lost before firstLine is.
  std::snprintf(out, size, "%s\n%s", firstLine, words);
}
