#include "harness.h"

#include "../screen/screen_fixture.h"
#include "intern/intern.h"
#include "screen/screen.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

bool class_registered = false;

// What write puts into a memory BIO, as text.
std::string pem_text(const std::function<void(BIO *)> &write) {
  BIO *bio = BIO_new(BIO_s_mem());
  write(bio);
  char *data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(len));
  BIO_free(bio);
  return text;
}

std::string pem_of(X509 *cert) {
  return pem_text([cert](BIO *bio) { PEM_write_bio_X509(bio, cert); });
}

std::string pem_of(EVP_PKEY *key) {
  return pem_text([key](BIO *bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

void add_ext(X509 *cert, X509 *issuer, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr) << value;
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509 *new_cert(EVP_PKEY *key, const std::string &cn, long serial) {
  X509 *cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME *name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Varnay tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
  return cert;
}

} // namespace

bool PortListening(int port) {
  char hexPort[8];
  std::snprintf(hexPort, sizeof hexPort, ":%04X", port);
  for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, hexPort) == 0)
        return true;
    }
  }
  return false;
}

namespace {

// A child that has not ended (a zombie has ended).
bool alive(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string id, name, state;
  in >> id >> name >> state;
  return in && state != "Z";
}

} // namespace

bool PollUntil(const std::function<bool()> &cond, int ms) {
  DWORD start = GetTickCount();
  while (!cond()) {
    if (GetTickCount() - start >= static_cast<DWORD>(ms))
      return cond();
    TestPump(10);
  }
  return true;
}

std::string ReceiveFromPeer(TestPeer *peer, size_t n) {
  std::string got;
  PollUntil(
      [&] {
        char buf[256];
        int count = TestPeerRecv(peer, buf, static_cast<int>(std::min(sizeof buf, n - got.size())), 10);
        if (count > 0)
          got.append(buf, static_cast<size_t>(count));
        return got.size() >= n || count < 0;
      },
      10000);
  return got;
}

TestCert::~TestCert() {
  X509_free(cert);
  EVP_PKEY_free(key);
}

void MakeCa(TestCert *ca) {
  ca->key = EVP_EC_gen("P-256");
  ca->cert = new_cert(ca->key, "Varnay Test CA", 1);
  X509_set_issuer_name(ca->cert, X509_get_subject_name(ca->cert));
  add_ext(ca->cert, ca->cert, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca->cert, ca->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(ca->cert, ca->cert, NID_subject_key_identifier, "hash");
  X509_sign(ca->cert, ca->key, EVP_sha256());
  ca->certPem = pem_of(ca->cert);
  ca->keyPem = pem_of(ca->key);
}

void MakeServerCert(TestCert *out, const TestCert *signer, const std::string &dns, const std::string &ip) {
  static long serial = 100;
  out->key = EVP_RSA_gen(2048); // in.telnetd takes RSA keys only
  out->cert = new_cert(out->key, dns.empty() ? ip : dns, ++serial);
  X509 *issuer = signer ? signer->cert : out->cert;
  X509_set_issuer_name(out->cert, X509_get_subject_name(issuer));
  std::string san = dns.empty() ? "IP:" + ip : "DNS:" + dns;
  add_ext(out->cert, issuer, NID_subject_alt_name, san.c_str());
  add_ext(out->cert, issuer, NID_basic_constraints, "CA:FALSE");
  add_ext(out->cert, issuer, NID_ext_key_usage, "serverAuth");
  X509_sign(out->cert, signer ? signer->key : out->key, EVP_sha256());
  out->certPem = pem_of(out->cert);
  out->keyPem = pem_of(out->key);
}

std::string Sha256Fingerprint(X509 *cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  X509_digest(cert, EVP_sha256(), md, &len);
  std::string text;
  char hex[4];
  for (unsigned int i = 0; i < len; i++) {
    std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", md[i]);
    text += hex;
  }
  return text;
}

std::string SubjectLine(X509 *cert) {
  char line[256];
  X509_NAME_oneline(X509_get_subject_name(cert), line, sizeof line);
  return line;
}

void ProgramTest::SetUp() {
  const char *name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  dir_ = std::string(VARN_BINARY_DIR) + "/testhome/program/" + name;
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  // Each test has a settings file of its own, so tests may run side by side.
  setenv("VARN_INI", Path("varn.ini").c_str(), 1);
  WriteIni("");
  TestPlatformInit();
  TestClearMessageBoxLog();
}

void ProgramTest::TearDown() {
  TestOnMessageBox(nullptr);
  TestOnDialog(nullptr);
  if (con)
    SendMessage(hWnd, WM_COMMAND, IDM_EXIT, 0);
  Ended();
  // Screens live as long as the program: give back every one made.
  while (ScreenList)
    FreeScreen(ScreenList);
  for (int pid : servers_)
    TestKill(pid);
}

void ProgramTest::WriteFile(const std::string &name, const std::string &text, bool executable) {
  std::ofstream(Path(name), std::ios::binary) << text;
  if (executable)
    std::filesystem::permissions(Path(name), std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
}

void ProgramTest::WriteIni(const std::string &text) {
  WriteFile("varn.ini", text);
}

int ProgramTest::Start(const char *cmdLine) {
  if (!class_registered)
    class_registered = InitApplication(1) != 0;
  EXPECT_TRUE(class_registered);
  if (!TakeCommandLine(cmdLine))
    return 0;
  int started = InitInstance(1, SW_SHOWNORMAL);
  if (con) {
    hScreen_ = con->hScreen;
    screenWnd_ = con->hScreenWnd;
  }
  return started;
}

int ProgramTest::RunWinMain(const char *cmdLine) {
  // A class registered by an earlier start-up in this process stays.
  int code = WinMain(1, class_registered ? 1 : 0, cmdLine, SW_SHOWNORMAL);
  class_registered = true;
  return code;
}

bool ProgramTest::Ended() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT)
      return true;
    DispatchMessage(&msg);
  }
  return false;
}

std::string ProgramTest::ScreenText() const {
  std::string text;
  auto *scr = hScreen_ ? static_cast<SCREEN *>(GlobalLock(hScreen_)) : nullptr;
  if (!scr)
    return text;
  HGLOBAL h = scr->buffer_top;
  for (int n = 0; h && n < 400; n++) {
    auto *line = static_cast<SCREENLINE *>(GlobalLock(h));
    if (!line)
      break;
    std::string row(line->text, static_cast<size_t>(scr->width));
    for (char &ch : row)
      if (ch == 0)
        ch = ' ';
    row.erase(row.find_last_not_of(' ') + 1);
    text += row + "\n";
    HGLOBAL next = line->next;
    GlobalUnlock(h);
    h = next;
  }
  GlobalUnlock(hScreen_);
  return text;
}

bool ProgramTest::ScreenHasLine(const std::string &line) const {
  std::string text(1, '\n');
  text += ScreenText();
  std::string wanted(1, '\n');
  wanted += line;
  wanted += '\n';
  return text.find(wanted) != std::string::npos;
}

bool ProgramTest::WaitScreen(const std::string &text, int ms) {
  return TestPumpUntil([&] { return ScreenHas(text); }, ms);
}

bool ProgramTest::WaitLine(const std::string &line, int ms) {
  return TestPumpUntil([&] { return ScreenHasLine(line); }, ms);
}

void ProgramTest::Type(const std::string &text) {
  for (char ch : text) {
    char one[2] = {ch, 0};
    WPARAM vk = 0;
    int modifiers = std::isupper(static_cast<unsigned char>(ch)) ? TEST_SHIFT : 0;
    if (ch == '\r')
      vk = VK_RETURN;
    else if (ch == '\n') {
      vk = 'J';
      modifiers = TEST_CTRL;
    } else if (std::isalnum(static_cast<unsigned char>(ch)))
      vk = static_cast<WPARAM>(std::toupper(static_cast<unsigned char>(ch)));
    else if (ch == ' ')
      vk = ' ';
    TestKeyPress(screenWnd_, vk, one, modifiers);
  }
}

void ProgramTest::Serve(const std::vector<std::string> &argv, int port, const std::string &log) {
  int pid = TestSpawn(argv, Path(log));
  ASSERT_GT(pid, 0) << argv[0];
  servers_.push_back(pid);
  ASSERT_TRUE(PollUntil([&] { return PortListening(port); }, 10000)) << argv[0] << " does not listen";
}

int ProgramTest::ServeOnFreePort(const std::function<std::vector<std::string>(const std::string &)> &argvFor,
                                 const std::string &log) {
  for (int attempt = 0; attempt < 3; attempt++) {
    int port = TestFreePort();
    int pid = TestSpawn(argvFor(std::to_string(port)), Path(log));
    if (pid <= 0)
      break;
    servers_.push_back(pid);
    if (PollUntil([&] { return !alive(pid) || PortListening(port); }, 10000) && alive(pid))
      return port;
  }
  ADD_FAILURE() << "the server in " << log << " does not listen";
  return 0;
}

int ProgramTest::StartBusyboxTelnetd(const std::string &address) {
  WriteFile("shell.sh", "#!/bin/sh\necho \"login program ready\"\nPS1='$ ' exec /bin/sh -i\n", true);
  return ServeOnFreePort(
      [&](const std::string &port) {
        std::vector<std::string> argv = {"busybox", "telnetd", "-F", "-l", Path("shell.sh")};
        if (address.empty())
          argv.insert(argv.end(), {"-p", port});
        else if (address.find(':') != std::string::npos)
          argv.insert(argv.end(), {"-b", "[" + address + "]:" + port});
        else
          argv.insert(argv.end(), {"-b", address + ":" + port});
        return argv;
      },
      "telnetd.log");
}

int ProgramTest::StartTelnetdSsl(const std::vector<std::string> &extra, const std::string &log) {
  WriteFile("login.sh", "#!/bin/sh\necho \"login program ready\"\nPS1='$ ' exec /bin/sh -i\n", true);
  return ServeOnFreePort(
      [&](const std::string &port) {
        std::vector<std::string> argv = {"/usr/sbin/in.telnetd", "-debug", port, "-L", Path("login.sh")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
      },
      log);
}
