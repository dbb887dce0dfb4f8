// The plain words under the numbered line of a failed open's message box.
#include "varn/app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Formats into a buffer with ample room for the short hosts used here, so a cut text can come only
// from the test that passes a smaller buffer.
std::string message(int error, const char *host, unsigned port) {
  char text[600];
  NetErrorMessage(text, sizeof text, "Error on Connect", error, host, port);
  return text;
}

std::string words(int error, const char *host = "example.org", unsigned port = 2323) {
  std::string text = message(error, host, port);
  EXPECT_EQ(text.rfind("Error on Connect\n", 0), 0u) << "the numbered line comes first, as it was: " << text;
  // Without a line feed, find() gives npos and npos + 1 wraps to 0, so the whole text comes back
  // and the failed expectation above still shows it.
  return text.substr(text.find('\n') + 1);
}

// Every error the socket layer reports for a lookup, a connect or a new
// socket has words of its own, not the words for an unknown error.
TEST(NetErrorMessage, EveryErrorOfAnOpenHasWordsOfItsOwn) {
  // The fallback words are built with the same host and port as the words in the loop, so a listed
  // code that fell through to them would compare equal.
  const std::string unknown = words(12345);
  const int errors[] = {WSAECONNREFUSED,    WSAETIMEDOUT,  WSAENETUNREACH,    WSAEHOSTUNREACH,   WSAEHOSTDOWN,
                        WSAENETDOWN,        WSAECONNRESET, WSAECONNABORTED,   WSAEACCES,         WSAEADDRNOTAVAIL,
                        WSAEADDRINUSE,      WSAENOBUFS,    WSAEMFILE,         WSAEAFNOSUPPORT,   WSAEPROTONOSUPPORT,
                        WSAESOCKTNOSUPPORT, WSAEOPNOTSUPP, WSANOTINITIALISED, WSAHOST_NOT_FOUND, WSATRY_AGAIN,
                        WSANO_RECOVERY,     WSAEINVAL,     WSANO_DATA};
  for (int error : errors) {
    std::string w = words(error);
    EXPECT_NE(w, unknown) << error;
    EXPECT_EQ(w.find('\n'), std::string::npos) << error;
  }
  EXPECT_EQ(words(WSAECONNREFUSED), "The host example.org refused the connection on port 2323.");
  EXPECT_EQ(words(WSAHOST_NOT_FOUND), "The name example.org could not be found.");
  EXPECT_NE(words(WSAETIMEDOUT).find("timed out"), std::string::npos);
  EXPECT_NE(words(WSAENETUNREACH).find("network is unreachable"), std::string::npos);
}

TEST(NetErrorMessage, PortZeroIsNamedAndALongHostIsCut) {
  // The port is checked ahead of the error: even a refusal gets the port's words when the port is
  // 0.
  EXPECT_EQ(words(WSAECONNREFUSED, "example.org", 0),
            "Port 0 cannot be connected to: the Port field needs a number from 1 to 65535.");
  // The first line takes 28 characters, its line feed 1 and "The name " 9, so 25 of the 255 h's
  // fit before the terminator in the 64-byte buffer.
  const std::string host(255, 'h');
  char text[64];
  NetErrorMessage(text, sizeof text, "Error 11001 on GetHostbyName", WSAHOST_NOT_FOUND, host.c_str(), 23);
  EXPECT_EQ(std::strlen(text), sizeof text - 1);
  EXPECT_EQ(std::string(text).rfind("Error 11001 on GetHostbyName\nThe name hhh", 0), 0u) << text;
}

} // namespace
