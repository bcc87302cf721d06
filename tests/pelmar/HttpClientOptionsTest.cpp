// SPDX-License-Identifier: Apache-2.0
// Copyright the Quorlin authors

// What a host may choose of its HTTP client: how long connecting may take, the proxy, and the user agent's
// text.

#include "support/HttpCalls.h"
#include "support/LoopbackServer.h"
#include "support/Pki.h"

#include <pelmar/Exception.h>
#include <pelmar/http/Client.h>
#include <pelmar/http/ClientOptions.h>
#include <pelmar/http/HttpException.h>
#include <pelmar/ssl/SSLContext.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace TestSupport;
using namespace Pelmar::Http;
using Pelmar::Ref;

const std::string kHello = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
/// Short enough to wait for.
constexpr long long kSoon = 50 * 1000;

Ref<UserAgent> MakeAgent(const Ref<ConnectionSpec>& spec, const ClientOptions& options) {
  return CreateHttpUserAgent(spec, CreateCookieStore(""), nullptr, options);
}

Ref<UserAgent> MakeAgent(int port, const ClientOptions& options) {
  return MakeAgent(CreateTCPConnectionSpec("127.0.0.1", port), options);
}

/// The outcome of a GET, and whether it may be sent again.
std::string CallAndJudge(UserAgent& agent) {
  Ref<PendingRequestItem> item;
  agent.SendAsync(
      MakeGet("/"), [](const Pelmar::Exception*, ClientResponse*, PendingRequestItem*) {}, item);
  const std::string outcome = Await(agent, item);
  return outcome + (IsSafeToRetry(item) ? " (safe to retry)" : "");
}

void AnswerAndClose(ServerConnection& connection) {
  connection.ReadRequest();
  connection.Send(kHello);
  connection.Close();
}

std::string Replace(std::string text, const std::string& what, const std::string& by) {
  for (std::size_t start = text.find(what); start != std::string::npos; start = text.find(what)) {
    text.replace(start, what.size(), by);
  }
  return text;
}

/// What is thrown for these options.
std::string Refusal(const ClientOptions& options) {
  try {
    MakeAgent(1, options);
    return "accepted";
  } catch (const Pelmar::InvalidArgumentException& error) {
    return error.what();
  } catch (const HttpException& error) {
    return std::string("HttpException: ") + error.what();
  }
}

// --- As it is made ---

TEST(HttpClientOptions, StandForAClientWithoutOptions) {
  const ClientOptions options;
  EXPECT_EQ(300000000, options.connectTimeoutMicroseconds);
  EXPECT_EQ("", options.proxyUrl + options.proxyUser + options.proxyPassword + options.userAgent);
  LoopbackServer server({AnswerAndClose});
  EXPECT_EQ("200 OK|hello", Call(*MakeAgent(server.GetPort(), options), MakeGet("/")));
  EXPECT_EQ("GET / HTTP/1.1\r\nHost: " + server.GetEndpoint() + "\r\nAccept-Encoding: identity\r\n\r\n",
            server.GetRecord(0).received);
}

TEST(HttpClientOptions, AreCopied) {
  ClientOptions original;
  original.connectTimeoutMicroseconds = 1;
  original.proxyUrl = "http://proxy.test";
  original.proxyUser = "alice";
  original.proxyPassword = "pass-word";
  original.userAgent = "a/1";
  const ClientOptions copy(original);
  ClientOptions assigned;
  assigned.proxyPassword = "another pass-word, which is longer than the one that comes";
  assigned = copy;
  const ClientOptions& same = assigned;
  assigned = same;
  for (const ClientOptions* options : {&copy, &same}) {
    EXPECT_EQ(1, options->connectTimeoutMicroseconds);
    EXPECT_EQ("http://proxy.test", options->proxyUrl);
    EXPECT_EQ("alice", options->proxyUser);
    EXPECT_EQ("pass-word", options->proxyPassword);
    EXPECT_EQ("a/1", options->userAgent);
  }
}

// --- The connect time-out ---

TEST(HttpConnectTimeout, HasBounds) {
  ClientOptions options;
  const std::string refusal =
      "Invalid argument : the connect time-out is not from 1 to 86400000000 microseconds";
  for (const long long bad : {0LL, -1LL, 86400000001LL}) {
    options.connectTimeoutMicroseconds = bad;
    EXPECT_EQ(refusal, Refusal(options)) << bad;
  }
  for (const long long good : {1LL, 86400000000LL}) {
    options.connectTimeoutMicroseconds = good;
    EXPECT_EQ("accepted", Refusal(options)) << good;
  }
}

TEST(HttpConnectTimeout, EndsARequestThatIsNotAccepted) {
  const FullListener listener;
  ClientOptions options;
  options.connectTimeoutMicroseconds = kSoon;
  EXPECT_EQ("HttpTimeoutException: No connection to 127.0.0.1:" + std::to_string(listener.GetPort()) +
                " within 0.05 s",
            CallAndJudge(*MakeAgent(listener.GetPort(), options)));
}

TEST(HttpConnectTimeout, MayBeLessThanAMillisecond) {
  const FullListener listener;
  ClientOptions options;
  options.connectTimeoutMicroseconds = 1;
  EXPECT_EQ("HttpTimeoutException: No connection to 127.0.0.1:" + std::to_string(listener.GetPort()) +
                " within 0.000001 s",
            CallAndJudge(*MakeAgent(listener.GetPort(), options)));
}

TEST(HttpConnectTimeout, DoesNotCountOnceTheConnectionStands) {
  LoopbackServer server({[](ServerConnection& connection) {
    connection.ReadRequest();
    connection.AwaitRelease();
    connection.Send(kHello);
    connection.Close();
  }});
  ClientOptions options;
  options.connectTimeoutMicroseconds = kSoon;
  const Ref<UserAgent> agent = MakeAgent(server.GetPort(), options);
  Ref<PendingRequestItem> item;
  agent->SendAsync(
      MakeGet("/"), [](const Pelmar::Exception*, ClientResponse*, PendingRequestItem*) {}, item);
  server.AwaitRequests(1);
  EXPECT_FALSE(item->Wait(2 * kSoon));
  server.Release();
  EXPECT_EQ("200 OK|hello", Await(*agent, item));
}

// --- The user agent's text ---

TEST(HttpUserAgentText, IsSent) {
  LoopbackServer server({AnswerAndClose});
  ClientOptions options;
  options.userAgent = "Example Portal/2.1 (build 7; ~)";
  EXPECT_EQ("200 OK|hello", Call(*MakeAgent(server.GetPort(), options), MakeGet("/")));
  EXPECT_EQ("GET / HTTP/1.1\r\nHost: " + server.GetEndpoint() +
                "\r\nUser-Agent: Example Portal/2.1 (build 7; ~)\r\nAccept-Encoding: identity\r\n\r\n",
            server.GetRecord(0).received);
}

TEST(HttpUserAgentText, HasBounds) {
  const std::string characters =
      "Invalid argument : the user agent's text has a control character or is not ASCII";
  const std::string blanks = "Invalid argument : the user agent's text starts or ends with a blank";
  const struct {
    std::string text;
    std::string outcome;
  } cases[] = {
      {"a\r\nInjected: b", characters},
      {"a\nb", characters},
      {std::string("a\0b", 3), characters},
      {"a\tb", characters},
      {"a\x7f", characters},
      {"\xc3\xa4", characters},
      {" a", blanks},
      {"a ", blanks},
      {" ", blanks},
      {std::string(257, 'a'), "Invalid argument : the user agent's text has more than 256 bytes"},
      {std::string(256, 'a'), "accepted"},
  };
  for (const auto& c : cases) {
    ClientOptions options;
    options.userAgent = c.text;
    EXPECT_EQ(c.outcome, Refusal(options)) << c.text;
  }
}

// --- The proxy ---

TEST(HttpProxyOptions, HaveBounds) {
  const std::string user = "Invalid argument : the proxy's user has a colon or a control character";
  const std::string password = "Invalid argument : the proxy's password has a control character";
  const std::string proxy = "http://proxy.test:3128";
  const struct {
    std::string url;
    std::string user;
    std::string password;
    std::string outcome;
  } cases[] = {
      {"https://proxy.test", "", "", "Invalid argument : the proxy's URL is not http:"},
      {proxy + "/path", "", "", "Invalid argument : the proxy's URL has a path"},
      {proxy + "?query", "", "", "Invalid argument : the proxy's URL has a path"},
      {"socks5://proxy.test", "", "", "HttpException: Bad URL: it does not start with http:// or https://"},
      {"proxy.test:3128", "", "", "HttpException: Bad URL: it does not start with http:// or https://"},
      {"http://alice:pass-word@proxy.test", "", "",
       "HttpException: Bad URL: user information is not allowed"},
      {"", "alice", "", "Invalid argument : the proxy's user has no proxy"},
      {proxy, "", "pass-word", "Invalid argument : the proxy's password has no user"},
      {proxy, "al:ice", "", user},
      {proxy, "al\nice", "", user},
      {proxy, "alice", "pass\rword", password},
      {proxy, "alice", std::string("pass\0word", 9), password},
      {proxy,
       "al\xc3\xad"
       "ce",
       "p\xc3\xa4ss:word", "accepted"},
      {proxy + "/", "alice", "", "accepted"},
      {"http://[::1]:3128", "", "", "accepted"},
  };
  for (const auto& c : cases) {
    ClientOptions options;
    options.proxyUrl = c.url;
    options.proxyUser = c.user;
    options.proxyPassword = c.password;
    EXPECT_EQ(c.outcome, Refusal(options)) << c.url << " " << c.user << " " << c.password;
  }
}

ClientOptions Through(const LoopbackServer& proxy) {
  ClientOptions options;
  options.proxyUrl = "http://" + proxy.GetEndpoint();
  return options;
}

TEST(HttpProxy, IsHandedPlainRequestsWhole) {
  LoopbackServer proxy({AnswerAndClose});
  ClientOptions options = Through(proxy);
  options.userAgent = "a/1";
  const Ref<UserAgent> agent = MakeAgent(CreateTCPConnectionSpec("sts.test", 8080), options);
  EXPECT_EQ("200 OK|hello", Call(*agent, MakePost("/a/../b%20c?x=1", "question")));
  EXPECT_EQ(
      "POST http://sts.test:8080/a/../b%20c?x=1 HTTP/1.1\r\nHost: sts.test:8080\r\nUser-Agent: a/1\r\n"
      "Accept-Encoding: identity\r\nContent-Length: 8\r\n\r\nquestion",
      proxy.GetRecord(0).received);
}

TEST(HttpProxy, IsToldTheCredentials) {
  LoopbackServer proxy({AnswerAndClose});
  ClientOptions options = Through(proxy);
  options.proxyUser = "alice";
  options.proxyPassword = "pass:word";
  EXPECT_EQ("200 OK|hello", Call(*MakeAgent(CreateTCPConnectionSpec("sts.test", 80), options), MakeGet("/")));
  EXPECT_EQ(
      "GET http://sts.test:80/ HTTP/1.1\r\nHost: sts.test\r\n"
      "Proxy-Authorization: Basic YWxpY2U6cGFzczp3b3Jk\r\nAccept-Encoding: identity\r\n\r\n",
      proxy.GetRecord(0).received);
}

// All of these send whoever obeys them elsewhere, or make exceptions from the proxy.
TEST(HttpProxy, IsUsedWhateverTheEnvironmentSays) {
  LoopbackServer proxy({AnswerAndClose});
  const std::vector<std::string> names = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                          "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  for (const std::string& name : names) {
    const bool isException = name == "no_proxy" || name == "NO_PROXY";
    ::setenv(name.c_str(), isException ? "*" : "http://other.invalid:1", 1);
  }
  const std::string outcome =
      Call(*MakeAgent(CreateTCPConnectionSpec("127.0.0.1", 1), Through(proxy)), MakeGet("/"));
  for (const std::string& name : names) {
    ::unsetenv(name.c_str());
  }
  EXPECT_EQ("200 OK|hello", outcome);
  EXPECT_EQ(1U, proxy.CountConnections());
}

// --- The way through the proxy for TLS ---

const Identity& GetCa() {
  static const Identity ca = MakeCa("Test CA");
  return ca;
}

TlsServerSettings BehindTheProxy() {
  CertificateSpec spec;
  spec.commonName = "sts.test";
  spec.extendedKeyUsage = "serverAuth";
  spec.subjectAlternativeName = "DNS:sts.test";
  TlsServerSettings settings(MakeIssued(GetCa(), spec));
  settings.startsByScript = true;
  return settings;
}

Ref<ConnectionSpec> MakeTlsSpec(const Ref<ConnectionSpec>& tcp, const std::string& name) {
  Pelmar::Ssl::SSLContextOptions options;
  options.trustAnchors = Trust({GetCa()});
  return CreateSSLConnectionSpec(tcp, Pelmar::Ssl::CreateSSLContext(options), name, "");
}

Ref<ConnectionSpec> TlsSpec() {
  return MakeTlsSpec(CreateTCPConnectionSpec("sts.test", 8443), "sts.test");
}

/// Plays the proxy, and then the server behind it.
void OpenTheWay(ServerConnection& connection) {
  connection.ReadRequest();
  connection.Send("HTTP/1.1 200 Connection established\r\nX-Proxy: yes\r\n\r\n");
  connection.StartTls();
  AnswerAndClose(connection);
}

TEST(HttpProxy, OpensTheWayForTlsAndIsToldNothingElse) {
  LoopbackServer proxy(BehindTheProxy(), {OpenTheWay});
  ClientOptions options = Through(proxy);
  options.proxyUser = "alice";
  options.proxyPassword = "pass-word";
  options.userAgent = "a/1";
  const Ref<ClientRequest> request = MakePost("/sts", "question");
  request->SetHeader("SOAPAction", "\"ask\"");
  EXPECT_EQ("200 OK|hello", Call(*MakeAgent(TlsSpec(), options), request));
  EXPECT_EQ(
      "CONNECT sts.test:8443 HTTP/1.1\r\nHost: sts.test:8443\r\n"
      "Proxy-Authorization: Basic YWxpY2U6cGFzcy13b3Jk\r\nUser-Agent: a/1\r\n\r\n"
      "POST /sts HTTP/1.1\r\nHost: sts.test:8443\r\nUser-Agent: a/1\r\nAccept-Encoding: identity\r\n"
      "SOAPAction: \"ask\"\r\nContent-Length: 8\r\n\r\nquestion",
      proxy.GetRecord(0).received);
  EXPECT_EQ("sts.test", proxy.GetRecord(0).serverNameAsked);
}

// What the proxy says in its own head is not the service's.
TEST(HttpProxy, PutsNothingIntoTheAnswer) {
  LoopbackServer proxy(BehindTheProxy(), {OpenTheWay});
  const Ref<UserAgent> agent = MakeAgent(TlsSpec(), Through(proxy));
  Ref<PendingRequestItem> item;
  agent->SendAsync(
      MakeGet("/"), [](const Pelmar::Exception*, ClientResponse*, PendingRequestItem*) {}, item);
  Ref<ClientResponse> response;
  agent->WaitFor(item, kPatience, response);
  std::string value;
  EXPECT_FALSE(response->GetHeader("X-Proxy", value));
  EXPECT_EQ("OK", response->GetReason());
}

TEST(HttpProxy, IsNoSubstituteForTheServersProof) {
  LoopbackServer proxy(BehindTheProxy(), {OpenTheWay});
  const Ref<ConnectionSpec> spec = MakeTlsSpec(CreateTCPConnectionSpec("other.test", 443), "other.test");
  EXPECT_EQ("HttpException: Certificate of other.test does not match the name: it is for sts.test",
            CallAndJudge(*MakeAgent(spec, Through(proxy))));
}

TEST(HttpProxy, IsAskedForTheHostWhereverTheNameIs) {
  LoopbackServer proxy(BehindTheProxy(), {OpenTheWay});
  const Ref<ConnectionSpec> spec = MakeTlsSpec(CreateTCPConnectionSpec("10.0.0.1", 8443), "sts.test");
  EXPECT_EQ("200 OK|hello", Call(*MakeAgent(spec, Through(proxy)), MakeGet("/")));
  EXPECT_EQ(0U, proxy.GetRecord(0).received.find("CONNECT 10.0.0.1:8443 HTTP/1.1\r\n"))
      << proxy.GetRecord(0).received;
}

// --- Proxies that fail ---

/// What a call over TLS gets through a proxy with this script; the proxy's address is given as "PROXY".
std::string CallThrough(const LoopbackServer::Script& script, const std::string& user = "") {
  LoopbackServer proxy(BehindTheProxy(), {script});
  ClientOptions options = Through(proxy);
  options.proxyUser = user;
  return Replace(CallAndJudge(*MakeAgent(TlsSpec(), options)), proxy.GetEndpoint(), "PROXY");
}

LoopbackServer::Script AnswerConnect(const std::string& status) {
  return [status](ServerConnection& connection) {
    connection.ReadRequest();
    connection.Send("HTTP/1.1 " + status + "\r\nContent-Length: 3\r\n\r\nno\n");
    connection.Close();
  };
}

TEST(HttpProxy, TellsWhyItOpensNoWay) {
  EXPECT_EQ("HttpException: Proxy PROXY opens no way to the service: it answered 502",
            CallThrough(AnswerConnect("502 Bad Gateway")));
  EXPECT_EQ("HttpException: Proxy PROXY opens no way to the service: it answered 403",
            CallThrough(AnswerConnect("403 Forbidden"), "alice"));
  EXPECT_EQ("HttpException: Proxy PROXY demands credentials",
            CallThrough(AnswerConnect("407 Proxy Authentication Required")));
  EXPECT_EQ("HttpException: Proxy PROXY refused the credentials",
            CallThrough(AnswerConnect("407 Proxy Authentication Required"), "alice"));
  EXPECT_EQ("HttpException: Proxy PROXY refused the credentials",
            CallThrough(AnswerConnect("401 Unauthorized"), "alice"));
  EXPECT_EQ("HttpException: Proxy PROXY opens no way to the service: it answered 401",
            CallThrough(AnswerConnect("401 Unauthorized")));
}

TEST(HttpProxy, MayBreakOff) {
  EXPECT_EQ("HttpException: sts.test:8443 through proxy PROXY closed the connection before it answered",
            CallThrough([](ServerConnection& connection) {
              connection.ReadRequest();
              connection.Close();
            }));
  EXPECT_EQ(
      "HttpException: sts.test:8443 through proxy PROXY closed the connection during the TLS handshake "
      "(safe to retry)",
      CallThrough([](ServerConnection& connection) {
        connection.ReadRequest();
        connection.Send("HTTP/1.1 200 OK\r\n\r\n");
        connection.ReadSome();
        connection.Close();
      }));
}

TEST(HttpProxy, MayBeAbsent) {
  const ClosedPort port;
  ClientOptions options;
  options.proxyUrl = "http://127.0.0.1:" + std::to_string(port.GetPort());
  const std::string refusal =
      "HttpException: Connection refused by proxy 127.0.0.1:" + std::to_string(port.GetPort()) +
      " (safe to retry)";
  EXPECT_EQ(refusal, CallAndJudge(*MakeAgent(TlsSpec(), options)));
  EXPECT_EQ(refusal, CallAndJudge(*MakeAgent(CreateTCPConnectionSpec("sts.test", 80), options)));
}

TEST(HttpProxy, MayBeUnknown) {
  ClientOptions options;
  options.proxyUrl = "http://proxy.invalid:3128";  // RFC 6761, section 6.4: this name exists nowhere.
  EXPECT_EQ("HttpException: Proxy proxy.invalid was not found", CallAndJudge(*MakeAgent(TlsSpec(), options)));
}

TEST(HttpProxy, MayFallSilent) {
  LoopbackServer proxy({[](ServerConnection& connection) {
    connection.ReadRequest();
    connection.AwaitPeerEnd();
  }});
  ClientOptions options = Through(proxy);
  EXPECT_EQ("HttpTimeoutException: No answer from sts.test:8443 through proxy " + proxy.GetEndpoint() +
                " within 0.05 s",
            Call(*MakeAgent(TlsSpec(), options), MakeGet("/"), kSoon));
  options.connectTimeoutMicroseconds = kSoon;
  EXPECT_EQ("HttpTimeoutException: No connection to sts.test:8443 through proxy " + proxy.GetEndpoint() +
                " within 0.05 s",
            CallAndJudge(*MakeAgent(TlsSpec(), options)));
}

// --- What may be sent again ---

TEST(HttpSafeToRetry, IsARefusedConnection) {
  const ClosedPort port;
  EXPECT_EQ(
      "HttpException: Connection refused by 127.0.0.1:" + std::to_string(port.GetPort()) + " (safe to retry)",
      CallAndJudge(*TestSupport::MakeAgent(port.GetPort())));
}

/// What a call over TLS gets from a server with this script, which starts before TLS.
std::string CallTls(const LoopbackServer::Script& script, long long connectTimeoutMicroseconds = kPatience) {
  LoopbackServer server(BehindTheProxy(), {script});
  ClientOptions options;
  options.connectTimeoutMicroseconds = connectTimeoutMicroseconds;
  const Ref<ConnectionSpec> tcp = CreateTCPConnectionSpec("127.0.0.1", server.GetPort());
  return Replace(CallAndJudge(*MakeAgent(MakeTlsSpec(tcp, "sts.test"), options)), server.GetEndpoint(),
                 "PEER");
}

TEST(HttpSafeToRetry, IsAHandshakeThatWasNotCompleted) {
  EXPECT_EQ("HttpException: PEER closed the connection during the TLS handshake (safe to retry)",
            CallTls([](ServerConnection& connection) {
              connection.ReadSome();
              connection.Close();
            }));
  EXPECT_EQ("HttpException: PEER reset the connection during the TLS handshake (safe to retry)",
            CallTls([](ServerConnection& connection) {
              connection.ReadSome();
              connection.Reset();
            }));
  EXPECT_EQ("HttpTimeoutException: No connection to PEER within 0.05 s (safe to retry)",
            CallTls([](ServerConnection& connection) { connection.AwaitPeerEnd(); }, kSoon));
}

TEST(HttpSafeToRetry, IsNothingThatWouldFailAgain) {
  EXPECT_EQ("HttpException: PEER does not speak TLS", CallTls([](ServerConnection& connection) {
              connection.ReadSome();
              connection.Send("HTTP/1.1 400 Bad Request\r\n\r\n");
              connection.AwaitPeerEnd();
            }));
  EXPECT_EQ("HttpException: Host sts.invalid was not found",
            CallAndJudge(*TestSupport::MakeAgent(CreateTCPConnectionSpec("sts.invalid", 443))));
}

TEST(HttpSafeToRetry, IsNothingThatMayHaveBeenRead) {
  EXPECT_EQ("HttpException: PEER closed the connection before it answered",
            CallTls([](ServerConnection& connection) {
              connection.StartTls();
              connection.ReadRequest();
              connection.Close();
            }));
  // Before the first byte of the request was read; but it was on its way.
  EXPECT_EQ("HttpException: PEER closed the connection before it answered",
            CallTls([](ServerConnection& connection) {
              connection.StartTls();
              connection.Close();
            }));
}

TEST(HttpSafeToRetry, IsNoRequestThatIsPendingOrDoneOrNotThere) {
  LoopbackServer server({[](ServerConnection& connection) {
    connection.ReadRequest();
    connection.AwaitRelease();
    AnswerAndClose(connection);
  }});
  const Ref<UserAgent> agent = TestSupport::MakeAgent(server.GetPort());
  Ref<PendingRequestItem> item;
  EXPECT_FALSE(IsSafeToRetry(item));
  agent->SendAsync(
      MakeGet("/"), [](const Pelmar::Exception*, ClientResponse*, PendingRequestItem*) {}, item);
  EXPECT_FALSE(IsSafeToRetry(item));
  item->Cancel();
  EXPECT_EQ("HttpException: Request was cancelled", Await(*agent, item));
  EXPECT_FALSE(IsSafeToRetry(item));
}

/// The engine replaces a kept connection that breaks by a new one. What was sent over the first may have been
/// read, though the second is refused.
TEST(HttpSafeToRetry, IsNoRequestThatWentOverAKeptConnection) {
  LoopbackServer server({[](ServerConnection& connection) {
    connection.ReadRequest();
    connection.Send(kHello);
    connection.ReadRequest();
    connection.AwaitRelease();
    connection.Reset();
  }});
  const Ref<UserAgent> agent = TestSupport::MakeAgent(server.GetPort());
  EXPECT_EQ("200 OK|hello", Call(*agent, MakeGet("/")));
  Ref<PendingRequestItem> item;
  agent->SendAsync(
      MakeGet("/"), [](const Pelmar::Exception*, ClientResponse*, PendingRequestItem*) {}, item);
  server.AwaitRequests(2);
  server.StopListening();
  server.Release();
  EXPECT_EQ("HttpException: Connection refused by " + server.GetEndpoint(), Await(*agent, item));
  EXPECT_FALSE(IsSafeToRetry(item));
}

}  // namespace
