// SPDX-License-Identifier: Apache-2.0
// Copyright the Quorlin authors

// How the tool calls the service: for how long, how often, by which way, as whom, and until Ctrl-C.

#include "apps/ChildProcess.h"
#include "apps/Cli.h"
#include "support/HttpScripts.h"
#include "support/LoopbackServer.h"
#include "support/Pki.h"

#include <pelmar/StringUtil.h>
#include <pelmar/crypto/Digest.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace StsTests;
using namespace TestSupport;

const Identity& GetCa() {
  static const Identity ca = MakeCa("Some CA");
  return ca;
}

const Identity& GetServerIdentity() {
  static const Identity identity = [] {
    CertificateSpec spec;
    spec.commonName = "sts.test";
    spec.subjectAlternativeName = "IP:127.0.0.1";
    return MakeIssued(GetCa(), spec);
  }();
  return identity;
}

/// Files of a user, and command lines with them.
class User final {
 public:
  User() {
    _files.WriteFile("ca.pem", GetCa().GetCertificatePem());
    _files.WriteFile("password", "secret\n");
  }

  std::vector<std::string> MakeAcquire(const std::string& url, const std::vector<std::string>& more) const {
    std::vector<std::string> arguments = {
        "acquire", "password",          "--url",           url,
        "--ca",    GetPath("ca.pem"),   "--sts-cert",      GetPath("ca.pem"),
        "--user",  "alice@example.com", "--password-file", GetPath("password")};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }

  /// The first line of standard error.
  std::string Fail(const std::string& url, const std::vector<std::string>& more, int exitCode = 3) const {
    const ProcessResult result = RunCli(MakeAcquire(url, more));
    EXPECT_EQ(result.exitCode, exitCode) << result.standardError;
    EXPECT_EQ(result.standardOutput, "");
    return result.standardError;
  }

  std::string GetPath(const std::string& name) const { return _files.GetPath(name); }
  std::string WriteFile(const std::string& name, const std::string& text) const {
    return _files.WriteFile(name, text);
  }

 private:
  TemporaryDirectory _files;
};

std::string Replace(const std::string& text, const std::string& what, const std::string& by) {
  const std::size_t start = text.find(what);
  return start == std::string::npos ? text : text.substr(0, start) + by + text.substr(start + what.size());
}

std::string PinOf(const Identity& identity) {
  const std::string pem = identity.keyPair.ToPublicPem();
  const std::size_t begin = pem.find('\n');
  const std::vector<unsigned char> key =
      Pelmar::StringUtil::Base64Decode(pem.substr(begin, pem.find("-----END") - begin));
  return "sha256//" + Pelmar::StringUtil::Base64Encode(Pelmar::Crypto::ComputeDigest(
                          Pelmar::Crypto::DIGEST_SHA256, key.data(), key.size()));
}

/// What a server says that is reached: enough to see that it was.
LoopbackServer::Script SayUnavailable() {
  return AnswerEach({HttpAnswer("503 Service Unavailable", "")});
}

constexpr const char* kReached =
    "quorlin: Server returned error: 503 Service Unavailable (CommunicationException)\n"
    "A gateway before the service has no service behind it now: try again later.\n";

// --- Pins ---

TEST(CliCall, ReachesAServerWithAPinnedKey) {
  const User user;
  LoopbackServer server(TlsServerSettings(GetServerIdentity()), {SayUnavailable()});
  EXPECT_EQ(user.Fail("https://" + server.GetEndpoint(),
                      {"--pin", PinOf(GetCa()), "--pin", PinOf(GetServerIdentity())}),
            kReached);
}

TEST(CliCall, SendsNothingToAServerWithAnotherKey) {
  const User user;
  LoopbackServer server(TlsServerSettings(GetServerIdentity()), {SayUnavailable()});
  EXPECT_EQ(user.Fail("https://" + server.GetEndpoint(), {"--pin", PinOf(GetCa())}),
            "quorlin: Public key of 127.0.0.1 matches none of the pins (CommunicationException)\n"
            "See the log of the service, and of whatever stands between it and you.\n");
  server.AwaitEnd(0);
  EXPECT_EQ(server.GetRecord(0).received, "");
}

TEST(CliCall, WantsTlsForPinsAndCertificates) {
  const User user;
  EXPECT_EQ(user.Fail("http://127.0.0.1:1", {"--pin", PinOf(GetCa())}, 2),
            "quorlin: --pin needs an https: URL (UsageException)\n");
  const std::string key = user.WriteFile("key.pem", GetCa().GetKeyPem());
  EXPECT_EQ(
      user.Fail("http://127.0.0.1:1", {"--client-cert", user.GetPath("ca.pem"), "--client-key", key}, 2),
      "quorlin: --client-cert needs an https: URL (UsageException)\n");
}

// --- Mutual TLS ---

TEST(CliCall, ShowsTheClientsCertificate) {
  const User user;
  TlsServerSettings settings(GetServerIdentity());
  settings.clientCa = GetCa();
  LoopbackServer server(settings, {SayUnavailable()});
  const Identity client = MakeIssued(GetCa(), CertificateSpec());
  const std::string certificate = user.WriteFile("me.pem", client.GetCertificatePem());
  const std::string passPhrase = user.WriteFile("phrase", "pass phrase\n");
  EXPECT_EQ(user.Fail("https://" + server.GetEndpoint(),
                      {"--client-cert", certificate, "--client-key",
                       user.WriteFile("me.key", client.keyPair.ToEncryptedPem("pass phrase")),
                       "--client-key-password-file", passPhrase}),
            kReached);
}

TEST(CliCall, ShowsTheCertificatesOfTheIssuersToo) {
  const User user;
  TlsServerSettings settings(GetServerIdentity());
  settings.clientCa = GetCa();
  LoopbackServer server(settings, {SayUnavailable()});
  CertificateSpec middle;
  middle.commonName = "Middle CA";
  middle.ca = true;
  middle.keyNumber = 3;
  const Identity issuer = MakeIssued(GetCa(), middle);
  const Identity client = MakeIssued(issuer, CertificateSpec());
  EXPECT_EQ(user.Fail("https://" + server.GetEndpoint(),
                      {"--client-cert",
                       user.WriteFile("me.pem", client.GetCertificatePem() + issuer.GetCertificatePem()),
                       "--client-key", user.WriteFile("me.key", client.GetKeyPem())}),
            kReached);
}

TEST(CliCall, TellsThatACertificateIsDemandedOrRefused) {
  const User user;
  TlsServerSettings settings(GetServerIdentity());
  settings.clientCa = GetCa();
  LoopbackServer server(settings, {SayUnavailable()});
  const std::string url = "https://" + server.GetEndpoint();
  EXPECT_EQ(Replace(user.Fail(url, {}), server.GetEndpoint(), "PEER"),
            "quorlin: PEER demands a client certificate (CommunicationException)\n"
            "The service wants TLS with a client certificate: calls take yours as --client-cert and "
            "--client-key.\n");
  const Identity stranger = MakeSelfSigned(CertificateSpec());
  EXPECT_EQ(Replace(user.Fail(url, {"--client-cert", user.WriteFile("me.pem", stranger.GetCertificatePem()),
                                    "--client-key", user.WriteFile("me.key", stranger.GetKeyPem())}),
                    server.GetEndpoint(), "PEER"),
            "quorlin: PEER refused the client certificate: unknown CA (CommunicationException)\n"
            "The service does not accept what --client-cert names: ask which authority it trusts.\n");
}

// --- Time and retries ---

TEST(CliCall, TakesNoLongerThanWished) {
  const User user;
  LoopbackServer server({&StaySilent});
  const std::string error = user.Fail("http://" + server.GetEndpoint(), {"--timeout", "1"});
  EXPECT_EQ(
      error.substr(error.find('\n') + 1),
      "quorlin: The operation took longer than 1 s. (CommunicationException)\n"
      "The service is overloaded or stuck, a firewall drops what is sent, or --timeout is too short.\n");
}

TEST(CliCall, ConnectsNoLongerThanWished) {
  const User user;
  const FullListener listener;
  const std::string endpoint = "127.0.0.1:" + std::to_string(listener.GetPort());
  EXPECT_EQ(user.Fail("https://" + endpoint, {"--connect-timeout", "1"}),
            "quorlin: No connection to " + endpoint +
                " within 1 s (CommunicationException)\n"
                "See whether this machine may reach that host: network, firewall, and the port in --url.\n");
}

TEST(CliCall, TriesAgain) {
  const User user;
  TlsServerSettings settings(GetServerIdentity());
  settings.startsByScript = true;
  LoopbackServer server(settings, {[](ServerConnection& connection) {
                                     connection.ReadSome();
                                     connection.Reset();
                                   },
                                   [](ServerConnection& connection) {
                                     connection.StartTls();
                                     SayUnavailable()(connection);
                                   }});
  EXPECT_EQ(user.Fail("https://" + server.GetEndpoint(), {"--retries", "1"}), kReached);
  EXPECT_EQ(server.CountConnections(), 2u);
}

// --- The proxy ---

TEST(CliCall, GoesThroughTheProxy) {
  const User user;
  LoopbackServer proxy({AnswerEach({"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"})});
  EXPECT_EQ(Replace(user.Fail("https://sts.test/sts",
                              {"--proxy", "http://" + proxy.GetEndpoint(), "--proxy-user", "carol",
                               "--proxy-password-file", user.WriteFile("proxy", "pass:word\n")}),
                    proxy.GetEndpoint(), "PROXY"),
            "quorlin: Proxy PROXY opens no way to the service: it answered 403 (CommunicationException)\n"
            "The proxy's rules forbid it, or it cannot reach the service: ask its operator.\n");
  EXPECT_EQ(proxy.GetRecord(0).received,
            "CONNECT sts.test:443 HTTP/1.1\r\nHost: sts.test:443\r\n"
            "Proxy-Authorization: Basic Y2Fyb2w6cGFzczp3b3Jk\r\n\r\n");
}

TEST(CliCall, RefusesABadProxyBeforeAskingAnything) {
  const User user;
  EXPECT_EQ(user.Fail("https://sts.test/sts", {"--proxy", "https://proxy.test"}, 2),
            "quorlin: Invalid argument : the proxy's URL is not http: (InvalidArgumentException)\n");
}

// --- Ctrl-C ---

TEST(CliCall, EndsAtCtrlCAndTidiesUp) {
  const User user;
  LoopbackServer server({&StaySilent});
  const TemporaryDirectory folder;
  ChildProcess child(MakeCommand(user.MakeAcquire("http://" + server.GetEndpoint(),
                                                  {"--out", folder.GetPath("token.xml"), "--json"})),
                     ChildProcess::Terminal::OWN);
  server.AwaitRequests(1);
  child.Type("\x03");
  const std::string output = child.ReadAll();
  EXPECT_NE(output.find("{\"valid\":false,\"error\":{\"type\":\"CommunicationException\","
                        "\"message\":\"The operation was cancelled.\"}}"),
            std::string::npos)
      << output;
  EXPECT_EQ(child.Wait(), 128 + SIGINT);
  EXPECT_TRUE(std::filesystem::is_empty(folder.GetPath("."))) << "a temporary file is left";
}

TEST(CliCall, EndsAtTermination) {
  const User user;
  LoopbackServer server({&StaySilent});
  ChildProcess child(MakeCommand(user.MakeAcquire("http://" + server.GetEndpoint(), {})),
                     ChildProcess::Terminal::OWN);
  server.AwaitRequests(1);
  child.Signal(SIGTERM);
  const std::string output = child.ReadAll();
  EXPECT_NE(output.find("quorlin: The operation was cancelled. (CommunicationException)\r\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(child.Wait(), 128 + SIGTERM);
}

}  // namespace
