// SPDX-License-Identifier: Apache-2.0
// Copyright the Quorlin authors

#include "quorlin/HttpsClient.h"

#include <pelmar/StringUtil.h>
#include <pelmar/crypto/Digest.h>
#include <pelmar/http/HttpException.h>
#include <quorlin/Exceptions.h>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "support/HttpScripts.h"
#include "support/LoopbackServer.h"
#include "support/Pki.h"
#include "support/RecordingLogSink.h"
#include "support/VirtualSlot.h"

namespace Quorlin {
namespace {

using TestSupport::AnswerEach;
using TestSupport::HttpAnswer;
using TestSupport::LoopbackServer;
using TestSupport::ServerConnection;

// What a successful exchange may take at most; only a test that hangs would reach it.
constexpr long long kPatience = kServiceTimeoutMicroseconds;
// For exchanges that are meant to time out.
constexpr long long kShortTimeoutMicroseconds = 50000;

std::string ReadAll(Pelmar::Reader* reader) {
  std::string text;
  char buffer[1000];
  while (const std::size_t size = reader->Read(buffer, sizeof buffer)) {
    text.append(buffer, size);
  }
  return text;
}

// ---- Translation ----

class FakeResponse final : public Pelmar::Http::ClientResponse {
 public:
  FakeResponse(int status, const std::string& reason) : _status(status), _reason(reason) {}
  int GetStatusCode() const override { return _status; }
  const std::string& GetReason() const override { return _reason; }
  bool GetHeader(const std::string&, std::string&) const override { return false; }
  std::size_t Read(char*, std::size_t) override { throw Pelmar::InvalidStateException("the body was read"); }

 private:
  const int _status;
  const std::string _reason;
};

struct StatusCase {
  int status;
  const char* reason;
  const char* failure;  // Null: the body is handed on.
};

constexpr StatusCase kStatusCases[] = {
    {100, "Continue", "Server returned error: 100 Continue"},
    {199, "", "Server returned error: 199 "},
    {200, "OK", nullptr},
    {204, "No Content", nullptr},
    {299, "", nullptr},
    {300, "Multiple Choices", "Server returned error: 300 Multiple Choices"},
    {302, "Found", "Server returned error: 302 Found"},
    {400, "Bad Request", "Server returned error: 400 Bad Request"},
    {401, "Unauthorized", "Server returned error: 401 Unauthorized"},
    {404, "Not Found", "Server returned error: 404 Not Found"},
    {499, "%1", "Server returned error: 499 %1"},
    {500, "Internal Server Error", nullptr},
    {501, "Not Implemented", "Server returned error: 501 Not Implemented"},
    {503, "Service Unavailable", "Server returned error: 503 Service Unavailable"},
    {599, "", "Server returned error: 599 "},
};

TEST(TranslateResponse, TakesTheBodyOf2xxAnd500Only) {
  for (const StatusCase& c : kStatusCases) {
    const Pelmar::Ref<FakeResponse> response = Pelmar::MakeRef<FakeResponse>(c.status, c.reason);
    boost::shared_ptr<Pelmar::Exception> failure;
    Pelmar::Ref<Pelmar::Reader> body;
    TranslateResponse(nullptr, response.Get(), failure, body);
    ASSERT_EQ(c.failure != nullptr, static_cast<bool>(failure)) << c.status;
    EXPECT_EQ(c.failure == nullptr ? response.Get() : nullptr, body.Get()) << c.status;
    if (failure) {
      const Pelmar::Exception& thrown = *failure;
      EXPECT_EQ(typeid(CommunicationException), typeid(thrown)) << c.status;
      EXPECT_STREQ(c.failure, thrown.what());
    }
  }
}

TEST(TranslateResponse, KeepsTheMessageOfAnError) {
  boost::shared_ptr<Pelmar::Exception> failure;
  Pelmar::Ref<Pelmar::Reader> body;
  const Pelmar::Http::HttpTimeoutException error("No answer from h:1 within 240 s");
  TranslateResponse(&error, nullptr, failure, body);
  ASSERT_TRUE(failure);
  const Pelmar::Exception& thrown = *failure;
  EXPECT_EQ(typeid(CommunicationException), typeid(thrown));
  EXPECT_STREQ("No answer from h:1 within 240 s", thrown.what());
  EXPECT_FALSE(body);
}

TEST(TranslateResponse, PrefersTheErrorToAResponse) {
  boost::shared_ptr<Pelmar::Exception> failure;
  Pelmar::Ref<Pelmar::Reader> body;
  const Pelmar::Http::HttpException error("broken");
  TranslateResponse(&error, Pelmar::MakeRef<FakeResponse>(200, "OK").Get(), failure, body);
  ASSERT_TRUE(failure);
  EXPECT_STREQ("broken", failure->what());
  EXPECT_FALSE(body);
}

TEST(AsyncTranslateResponse, HandsOverExactlyOneOfFailureAndBody) {
  for (const StatusCase& c : kStatusCases) {
    const Pelmar::Ref<FakeResponse> response = Pelmar::MakeRef<FakeResponse>(c.status, c.reason);
    int calls = 0;
    AsyncTranslateResponse(
        [&](const Pelmar::Exception* failure, Pelmar::Reader* body) {
          ++calls;
          EXPECT_STREQ(c.failure, failure == nullptr ? nullptr : failure->what());
          EXPECT_EQ(c.failure == nullptr ? response.Get() : nullptr, body);
        },
        nullptr, response.Get(), nullptr);
    EXPECT_EQ(1, calls) << c.status;
  }
}

TEST(AsyncTranslateResponse, HandsOverAnErrorAsCommunicationException) {
  const Pelmar::Http::HttpException error("broken");
  AsyncTranslateResponse(
      [](const Pelmar::Exception* failure, Pelmar::Reader* body) {
        ASSERT_NE(nullptr, dynamic_cast<const CommunicationException*>(failure));
        EXPECT_STREQ("broken", failure->what());
        EXPECT_EQ(nullptr, body);
      },
      &error, nullptr, nullptr);
}

TEST(AsyncTranslateResponse, RaisesTheWrappersErrorForAnEmptyCallback) {
  const Pelmar::Ref<FakeResponse> response = Pelmar::MakeRef<FakeResponse>(200, "OK");
  EXPECT_THROW(AsyncTranslateResponse(ResponseCallback(), nullptr, response.Get(), nullptr),
               boost::bad_function_call);
}

class HttpsClientDeathTest : public testing::Test {
 protected:
  // Other tests leave threads behind: a plain fork would copy locks in whatever state.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(HttpsClientDeathTest, OutcomeWithoutErrorAndResponseIsAProgrammingError) {
  boost::shared_ptr<Pelmar::Exception> failure;
  Pelmar::Ref<Pelmar::Reader> body;
  EXPECT_DEATH(TranslateResponse(nullptr, nullptr, failure, body),
               "^Verify failed: not reached \\(lib/quorlin/HttpsClient\\)\n$");
}

// ---- Construction ----

TEST(Transport, HasItsOperationsInTheAgreedSlots) {
  using SendAsync = void (TransportSession::*)(const Request&, const ResponseCallback&,
                                               Pelmar::Ref<Pelmar::System::ScheduledItem>&);
  EXPECT_EQ(0, TestSupport::SlotOf(&Transport::CreateSession));
  EXPECT_EQ(0, TestSupport::SlotOf(&TransportSession::SendRequest));
  EXPECT_EQ(1, TestSupport::SlotOf(static_cast<SendAsync>(&TransportSession::SendRequestAsync)));
}

TEST(HttpsClient, HasTheTimeoutsThatCallersAreTold) {
  EXPECT_EQ(240000000, kServiceTimeoutMicroseconds);
  EXPECT_EQ(40000000, kNegotiationTimeoutMicroseconds);
}

TEST(HttpsClient, RefusesHttpsWithoutAnSslContext) {
  for (const char* url : {"https://localhost/", "HTTPS://localhost:1/"}) {
    try {
      const HttpsClient client(url, nullptr, "", kPatience);
      FAIL() << url;
    } catch (const Pelmar::InvalidArgumentException& error) {
      EXPECT_STREQ("Invalid argument : HTTPS connection requested but no SSLContext provided.", error.what());
    }
  }
}

TEST(HttpsClient, PassesTheUrlParsersExceptions) {
  for (const char* url :
       {"", "localhost", "ftp://localhost/", "http://user:secret@localhost/", "http://localhost:0/"}) {
    EXPECT_THROW(HttpsClient(url, nullptr, "", kPatience), Pelmar::Http::HttpException) << url;
  }
}

// The parser's objection comes before the missing context's.
TEST(HttpsClient, JudgesTheUrlFirst) {
  EXPECT_THROW(HttpsClient("https://localhost:0/", nullptr, "", kPatience), Pelmar::Http::HttpException);
}

Pelmar::Ref<Pelmar::Ssl::SSLContext> ContextTrusting(const TestSupport::Identity& identity) {
  Pelmar::Ssl::SSLContextOptions options;
  options.trustAnchors = TestSupport::Trust({identity});
  return Pelmar::Ssl::CreateSSLContext(options);
}

TEST(HttpsClient, HandsTheConnectionParameterToTheTlsLayer) {
  const Pelmar::Ref<Pelmar::Ssl::SSLContext> context = ContextTrusting(TestSupport::MakeCa());
  EXPECT_THROW(HttpsClient("https://localhost/", context.Get(), "no pin", kPatience),
               Pelmar::InvalidArgumentException);
}

TEST(HttpsClient, RefusesPinsThatPlainHttpCouldNotKeepTo) {
  const Pelmar::Ref<Pelmar::Ssl::SSLContext> context = ContextTrusting(TestSupport::MakeCa());
  for (const char* pins : {"sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "no pin"}) {
    try {
      const HttpsClient client("http://localhost/", context.Get(), pins, kPatience);
      FAIL() << pins;
    } catch (const Pelmar::InvalidArgumentException& error) {
      EXPECT_STREQ("Invalid argument : Public-key pins given, but the URL is not https.", error.what());
    }
  }
}

TEST(HttpsClient, TakesAnSslContextForPlainHttpToo) {
  const LoopbackServer server({AnswerEach({HttpAnswer("200 OK", "answer")})});
  const Pelmar::Ref<Pelmar::Ssl::SSLContext> context = ContextTrusting(TestSupport::MakeCa());
  const HttpsClient client("http://" + server.GetEndpoint(), context.Get(), "", kPatience);
  Pelmar::Ref<Pelmar::Reader> response;
  client.CreateSession()->SendRequest(Request(), response);
  EXPECT_EQ("answer", ReadAll(response.Get()));
}

// ---- Synchronous exchanges over plain HTTP ----

std::string UrlOf(const LoopbackServer& server, const std::string& path = "/sts") {
  return "http://" + server.GetEndpoint() + path;
}

Request MakeRequest(const std::string& body) {
  Request request;
  request.soapAction = Request::ISSUE;
  request.body = body;
  return request;
}

// The body that came back.
std::string Exchange(TransportSession& session, const std::string& body = "<a/>") {
  Pelmar::Ref<Pelmar::Reader> response;
  session.SendRequest(MakeRequest(body), response);
  return ReadAll(response.Get());
}

// The message of the CommunicationException that the exchange ends in.
std::string FailureOf(TransportSession& session) {
  try {
    return "answered: " + Exchange(session);
  } catch (const CommunicationException& error) {
    return error.what();
  }
}

std::string FailureOf(const LoopbackServer& server, long long timeoutMicroseconds = kPatience) {
  return FailureOf(*HttpsClient(UrlOf(server), nullptr, "", timeoutMicroseconds).CreateSession());
}

// The headers between the server's address and the SOAP action.
const char* const kHeaders = "Accept-Encoding: identity\r\nContent-Type: text/xml\r\n";

std::string BytesOf(const std::string& target, const std::string& endpoint, const Request& request) {
  return "POST " + target + " HTTP/1.1\r\nHost: " + endpoint + "\r\n" + kHeaders + "SOAPAction: \"" +
         request.soapAction + "\"\r\nContent-Length: " + std::to_string(request.body.size()) + "\r\n\r\n" +
         request.body;
}

struct TargetCase {
  const char* path;    // Of the URL.
  const char* target;  // Of the request.
  const char* action;
  std::string body;
};

TEST(HttpsSession, PostsExactlyTheRequest) {
  const std::vector<TargetCase> cases = {
      {"/sts/STSService", "/sts/STSService", Request::ISSUE, "<a>\xC3\xA9 &amp; \r\n</a>"},
      {"", "/", Request::CHALLANGE, "<a/>"},
      {"/a/../b%20c//?q=%41&r", "/a/../b%20c//?q=%41&r", Request::RENEW, "<a/>"},
      {"/sts", "/sts", "", "<a/>"},
      {"/sts", "/sts", Request::VALIDATE, ""},
      {"/sts", "/sts", Request::ISSUE, std::string("binary\0rubbish\xFF", 15)},
      {"/sts", "/sts", Request::ISSUE, std::string(1500000, 'x')},
  };
  for (const TargetCase& c : cases) {
    LoopbackServer server({AnswerEach({HttpAnswer("200 OK", "answer")})});
    const HttpsClient client(UrlOf(server, c.path), nullptr, "", kPatience);
    Request request;
    request.soapAction = c.action;
    request.body = c.body;
    Pelmar::Ref<Pelmar::Reader> response;
    client.CreateSession()->SendRequest(request, response);
    EXPECT_EQ("answer", ReadAll(response.Get()));
    EXPECT_TRUE(BytesOf(c.target, server.GetEndpoint(), request) == server.GetRecord(0).received)
        << c.path << ": " << server.GetRecord(0).received.substr(0, 1000);
  }
}

TEST(HttpsSession, YieldsTheBodyOf2xxAnd500) {
  for (const char* status : {"200 OK", "202 Accepted", "299 Odd", "500 Internal Server Error"}) {
    LoopbackServer server({AnswerEach({HttpAnswer(status, "the body")})});
    EXPECT_EQ("answered: the body", FailureOf(server)) << status;
  }
}

TEST(HttpsSession, YieldsAnEmptyBodyFor204) {
  LoopbackServer server({AnswerEach({"HTTP/1.1 204 No Content\r\n\r\n"})});
  EXPECT_EQ("answered: ", FailureOf(server));
}

TEST(HttpsSession, ReportsOtherStatusesWithTheirReason) {
  for (const std::string status : {"300 Multiple Choices", "302 Found", "401 Unauthorized", "404 Not Found",
                                   "501 Not Implemented", "503 Service Unavailable"}) {
    LoopbackServer server(
        {AnswerEach({HttpAnswer(status, "<html>secret page</html>", "Location: /elsewhere\r\n")})});
    EXPECT_EQ("Server returned error: " + status, FailureOf(server));
    EXPECT_EQ(1u, server.GetRecord(0).requests) << status;
  }
}

TEST(HttpsSession, ReportsAStatusWithoutReason) {
  LoopbackServer server({AnswerEach({HttpAnswer("404 ", "")})});
  EXPECT_EQ("Server returned error: 404 ", FailureOf(server));
}

TEST(HttpsSession, ReportsARefusedConnection) {
  const TestSupport::ClosedPort port;
  const std::string endpoint = "127.0.0.1:" + std::to_string(port.GetPort());
  const HttpsClient client("http://" + endpoint + "/", nullptr, "", kPatience);
  EXPECT_EQ("Connection refused by " + endpoint, FailureOf(*client.CreateSession()));
}

TEST(HttpsSession, ReportsSilenceAfterItsTimeout) {
  LoopbackServer server({&TestSupport::StaySilent});
  EXPECT_EQ("No answer from " + server.GetEndpoint() + " within 0.05 s",
            FailureOf(server, kShortTimeoutMicroseconds));
  // The connection does not outlive the exchange.
  server.AwaitEnd(0);
}

TEST(HttpsSession, ReportsAConnectionThatIsNotEvenAccepted) {
  const TestSupport::FullListener listener;
  const std::string endpoint = "127.0.0.1:" + std::to_string(listener.GetPort());
  const HttpsClient client("http://" + endpoint + "/", nullptr, "", kShortTimeoutMicroseconds);
  EXPECT_EQ("No answer from " + endpoint + " within 0.05 s", FailureOf(*client.CreateSession()));
}

TEST(HttpsSession, ReportsAnAnswerThatIsCutOff) {
  LoopbackServer server({AnswerEach({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf"})});
  EXPECT_EQ(server.GetEndpoint() + " closed the connection inside the body of its answer", FailureOf(server));
}

TEST(HttpsSession, LeavesTheOutputAloneOnFailure) {
  LoopbackServer server({AnswerEach({HttpAnswer("404 Not Found", "")})});
  const HttpsClient client(UrlOf(server), nullptr, "", kPatience);
  const Pelmar::Ref<Pelmar::Reader> before = Pelmar::CreateStringReader("before");
  Pelmar::Ref<Pelmar::Reader> response = before;
  EXPECT_THROW(client.CreateSession()->SendRequest(MakeRequest("<a/>"), response), CommunicationException);
  EXPECT_EQ(before, response);
}

TEST(HttpsSession, RefusesAnActionThatWouldEndItsHeader) {
  LoopbackServer server({AnswerEach({HttpAnswer("200 OK", "")})});
  const HttpsClient client(UrlOf(server), nullptr, "", kPatience);
  Request request;
  request.soapAction = "a\r\nInjected: header";
  Pelmar::Ref<Pelmar::Reader> response;
  EXPECT_THROW(client.CreateSession()->SendRequest(request, response), Pelmar::InvalidArgumentException);
  EXPECT_EQ(0u, server.CountConnections());
}

// ---- Sessions ----

bool HasCookie(const std::string& request, const std::string& cookie) {
  return request.find("\r\nCookie: " + cookie + "\r\n") != std::string::npos;
}

TEST(HttpsSession, SendsCookiesBackOnLaterLegs) {
  const std::string answer = HttpAnswer("200 OK", "answer", "Set-Cookie: leg=1\r\n");
  LoopbackServer server({AnswerEach({answer, answer})});
  const HttpsClient client(UrlOf(server), nullptr, "", kPatience);
  const boost::shared_ptr<TransportSession> session = client.CreateSession();
  Exchange(*session, "<first/>");
  Exchange(*session, "<second/>");
  ASSERT_EQ(1u, server.CountConnections());
  const std::string received = server.GetRecord(0).received;
  const std::size_t second = received.find("<first/>");
  ASSERT_NE(std::string::npos, second);
  EXPECT_FALSE(HasCookie(received.substr(0, second), "leg=1"));
  EXPECT_TRUE(HasCookie(received.substr(second), "leg=1"));
}

TEST(HttpsSession, KeepsCookiesToItself) {
  const std::string answer = HttpAnswer("200 OK", "answer", "Set-Cookie: leg=1\r\n");
  LoopbackServer server({AnswerEach({answer}), AnswerEach({answer})});
  const HttpsClient client(UrlOf(server), nullptr, "", kPatience);
  Exchange(*client.CreateSession());
  Exchange(*client.CreateSession());
  EXPECT_FALSE(HasCookie(server.GetRecord(1).received, "leg=1"));
}

TEST(HttpsSession, GoesOnWhenTheServerClosesBetweenLegs) {
  LoopbackServer server(
      {AnswerEach({HttpAnswer("200 OK", "one", "Set-Cookie: leg=1\r\nConnection: close\r\n")}),
       AnswerEach({HttpAnswer("200 OK", "two")})});
  const HttpsClient client(UrlOf(server), nullptr, "", kPatience);
  const boost::shared_ptr<TransportSession> session = client.CreateSession();
  EXPECT_EQ("one", Exchange(*session));
  server.AwaitEnd(0);
  EXPECT_EQ("two", Exchange(*session));
  EXPECT_TRUE(HasCookie(server.GetRecord(1).received, "leg=1"));
}

TEST(HttpsSession, GoesOnAfterAFailedLeg) {
  LoopbackServer server(
      {AnswerEach({HttpAnswer("503 Service Unavailable", ""), HttpAnswer("200 OK", "two")})});
  const HttpsClient client(UrlOf(server), nullptr, "", kPatience);
  const boost::shared_ptr<TransportSession> session = client.CreateSession();
  EXPECT_EQ("Server returned error: 503 Service Unavailable", FailureOf(*session));
  EXPECT_EQ("two", Exchange(*session));
}

TEST(HttpsSession, OutlivesItsClient) {
  LoopbackServer server({AnswerEach({HttpAnswer("200 OK", "answer")})});
  const boost::shared_ptr<TransportSession> session =
      HttpsClient(UrlOf(server), nullptr, "", kPatience).CreateSession();
  EXPECT_EQ("answer", Exchange(*session));
}

TEST(HttpsSession, ResponseOutlivesTheSession) {
  LoopbackServer server({AnswerEach({HttpAnswer("200 OK", "answer")})});
  Pelmar::Ref<Pelmar::Reader> response;
  HttpsClient(UrlOf(server), nullptr, "", kPatience)
      .CreateSession()
      ->SendRequest(MakeRequest("<a/>"), response);
  EXPECT_EQ("answer", ReadAll(response.Get()));
}

TEST(HttpsClient, OpensSessionsFromManyThreadsAtOnce) {
  constexpr int kThreads = 16;
  LoopbackServer server({AnswerEach({HttpAnswer("200 OK", "answer")})});
  const HttpsClient client(UrlOf(server), nullptr, "", kPatience);
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < kThreads; ++i) {
    answers.push_back(
        std::async(std::launch::async, [&client] { return Exchange(*client.CreateSession()); }));
  }
  for (std::future<std::string>& answer : answers) {
    EXPECT_EQ("answer", answer.get());
  }
}

// ---- Asynchronous exchanges ----

// The outcome of one asynchronous exchange.
struct AsyncOutcome {
  std::string text;  // "failed: <class>: <message>" or "answered: <body>".
  std::thread::id thread;
};

std::string DescribeFailure(const Pelmar::Exception& failure) {
  return std::string("failed: ") +
         (typeid(failure) == typeid(CommunicationException) ? "" : "of another class, ") + failure.what();
}

// One asynchronous exchange, watched until its callback can never be called again.
class AsyncExchange {
 public:
  void Start(TransportSession& session) {
    const std::shared_ptr<LastCopy> lastCopy = std::make_shared<LastCopy>(_record);
    session.SendRequestAsync(
        MakeRequest("<a/>"),
        [lastCopy](const Pelmar::Exception* failure, Pelmar::Reader* body) {
          const std::lock_guard<std::mutex> lock(lastCopy->record->mutex);
          lastCopy->record->outcomes.push_back(
              {failure != nullptr ? DescribeFailure(*failure) : "answered: " + ReadAll(body),
               std::this_thread::get_id()});
        },
        item);
  }

  // The outcome, after the callback is gone. More or less than one call is a failure of the test.
  AsyncOutcome Wait() {
    _released.wait();
    const std::lock_guard<std::mutex> lock(_record->mutex);
    EXPECT_EQ(1u, _record->outcomes.size());
    return _record->outcomes.empty() ? AsyncOutcome{"the callback was not called", {}}
                                     : _record->outcomes.front();
  }

  Pelmar::Ref<Pelmar::System::ScheduledItem> item;

 private:
  struct Record {
    std::mutex mutex;
    std::vector<AsyncOutcome> outcomes;
    std::promise<void> released;
  };

  struct LastCopy {
    explicit LastCopy(const std::shared_ptr<Record>& watched) : record(watched) {}
    ~LastCopy() { record->released.set_value(); }
    const std::shared_ptr<Record> record;
  };

  const std::shared_ptr<Record> _record = std::make_shared<Record>();
  std::future<void> _released = _record->released.get_future();
};

TEST(HttpsSessionAsync, HandsTheBodyToTheCallbackOnAnotherThread) {
  LoopbackServer server({AnswerEach({HttpAnswer("200 OK", "answer")})});
  const boost::shared_ptr<TransportSession> session =
      HttpsClient(UrlOf(server), nullptr, "", kPatience).CreateSession();
  AsyncExchange exchange;
  exchange.Start(*session);
  const AsyncOutcome outcome = exchange.Wait();
  EXPECT_EQ("answered: answer", outcome.text);
  EXPECT_NE(std::this_thread::get_id(), outcome.thread);
  EXPECT_EQ(BytesOf("/sts", server.GetEndpoint(), MakeRequest("<a/>")), server.GetRecord(0).received);
}

TEST(HttpsSessionAsync, HandsFailuresToTheCallback) {
  LoopbackServer server({AnswerEach({HttpAnswer("404 Not Found", "")})});
  const boost::shared_ptr<TransportSession> session =
      HttpsClient(UrlOf(server), nullptr, "", kPatience).CreateSession();
  AsyncExchange exchange;
  exchange.Start(*session);
  EXPECT_EQ("failed: Server returned error: 404 Not Found", exchange.Wait().text);
}

TEST(HttpsSessionAsync, HandsConnectionErrorsToTheCallback) {
  const TestSupport::ClosedPort port;
  const std::string endpoint = "127.0.0.1:" + std::to_string(port.GetPort());
  const boost::shared_ptr<TransportSession> session =
      HttpsClient("http://" + endpoint, nullptr, "", kPatience).CreateSession();
  AsyncExchange exchange;
  exchange.Start(*session);
  EXPECT_EQ("failed: Connection refused by " + endpoint, exchange.Wait().text);
}

TEST(HttpsSessionAsync, ItemCanBeWaitedFor) {
  LoopbackServer server({[](ServerConnection& connection) {
    connection.ReadRequest();
    connection.AwaitRelease();
    connection.Send(HttpAnswer("200 OK", "answer"));
    connection.Close();
  }});
  const boost::shared_ptr<TransportSession> session =
      HttpsClient(UrlOf(server), nullptr, "", kPatience).CreateSession();
  AsyncExchange exchange;
  exchange.Start(*session);
  server.AwaitRequests(1);
  EXPECT_FALSE(exchange.item->Wait(0));
  server.Release();
  EXPECT_TRUE(exchange.item->Wait(-1));
  EXPECT_EQ("answered: answer", exchange.Wait().text);
}

TEST(HttpsSessionAsync, ItemCanBeCancelled) {
  LoopbackServer server({&TestSupport::StaySilent});
  const boost::shared_ptr<TransportSession> session =
      HttpsClient(UrlOf(server), nullptr, "", kPatience).CreateSession();
  AsyncExchange exchange;
  exchange.Start(*session);
  server.AwaitRequests(1);
  exchange.item->Cancel();
  EXPECT_EQ("failed: Request was cancelled", exchange.Wait().text);
  server.AwaitEnd(0);
}

TEST(HttpsSessionAsync, ItemCancelledAfterTheAnswerStaysAsItIs) {
  LoopbackServer server({AnswerEach({HttpAnswer("200 OK", "answer")})});
  const boost::shared_ptr<TransportSession> session =
      HttpsClient(UrlOf(server), nullptr, "", kPatience).CreateSession();
  AsyncExchange exchange;
  exchange.Start(*session);
  EXPECT_EQ("answered: answer", exchange.Wait().text);
  exchange.item->Cancel();
  EXPECT_TRUE(exchange.item->Wait(0));
}

TEST(HttpsSessionAsync, GoesOnWhenSessionAndClientAreReleased) {
  LoopbackServer server({[](ServerConnection& connection) {
    connection.ReadRequest();
    connection.AwaitRelease();
    connection.Send(HttpAnswer("200 OK", "answer"));
    connection.Close();
  }});
  boost::shared_ptr<HttpsClient> client =
      boost::make_shared<HttpsClient>(UrlOf(server), nullptr, "", kPatience);
  boost::shared_ptr<TransportSession> session = client->CreateSession();
  AsyncExchange exchange;
  exchange.Start(*session);
  session.reset();
  client.reset();
  exchange.item = nullptr;
  server.Release();
  EXPECT_EQ("answered: answer", exchange.Wait().text);
}

TEST(HttpsSessionAsync, EmptyCallbackHarmsNobody) {
  // Takes the pool's line about the wrapper's error away from standard error.
  const TestSupport::LogRecording log;
  LoopbackServer server({AnswerEach({HttpAnswer("200 OK", "one"), HttpAnswer("200 OK", "two")})});
  const boost::shared_ptr<TransportSession> session =
      HttpsClient(UrlOf(server), nullptr, "", kPatience).CreateSession();
  Pelmar::Ref<Pelmar::System::ScheduledItem> item;
  session->SendRequestAsync(MakeRequest("<a/>"), ResponseCallback(), item);
  EXPECT_TRUE(item->Wait(-1));
  EXPECT_EQ("two", Exchange(*session));
}

TEST(HttpsSessionAsync, TwoHundredMayBePendingAtOnce) {
  constexpr std::size_t kExchanges = 200;
  LoopbackServer server({[](ServerConnection& connection) {
    connection.ReadRequest();
    connection.AwaitRelease();
    connection.Send(HttpAnswer("200 OK", "answer"));
    connection.Close();
  }});
  const HttpsClient client(UrlOf(server), nullptr, "", kPatience);
  std::vector<AsyncExchange> exchanges(kExchanges);
  for (AsyncExchange& exchange : exchanges) {
    exchange.Start(*client.CreateSession());
  }
  server.AwaitRequests(kExchanges);
  server.Release();
  for (AsyncExchange& exchange : exchanges) {
    EXPECT_EQ("answered: answer", exchange.Wait().text);
  }
}

// ---- TLS ----

// A server for 127.0.0.1 below a CA, and the client's view of it.
struct TlsServer {
  explicit TlsServer(const LoopbackServer::Script& script)
      : ca(TestSupport::MakeCa()),
        identity(TestSupport::MakeIssued(ca, ServerSpec())),
        server(TestSupport::TlsServerSettings(identity), {script}) {}

  static TestSupport::CertificateSpec ServerSpec() {
    TestSupport::CertificateSpec spec;
    spec.commonName = "Test server";
    spec.subjectAlternativeName = "IP:127.0.0.1";
    spec.extendedKeyUsage = "serverAuth";
    return spec;
  }

  std::string GetUrl() const { return "https://" + server.GetEndpoint() + "/sts"; }

  const TestSupport::Identity ca;
  const TestSupport::Identity identity;
  LoopbackServer server;
};

// The public key's pin (RFC 7469, section 2.4, as libcurl writes it).
std::string PinOf(const TestSupport::Identity& identity) {
  const std::string pem = identity.keyPair.ToPublicPem();
  const std::size_t begin = pem.find('\n');
  const std::vector<unsigned char> key =
      Pelmar::StringUtil::Base64Decode(pem.substr(begin, pem.find("-----END") - begin));
  return "sha256//" + Pelmar::StringUtil::Base64Encode(Pelmar::Crypto::ComputeDigest(
                          Pelmar::Crypto::DIGEST_SHA256, key.data(), key.size()));
}

TEST(HttpsClientTls, ExchangesWithATrustedServer) {
  TlsServer tls(AnswerEach({HttpAnswer("200 OK", "answer")}));
  const HttpsClient client(tls.GetUrl(), ContextTrusting(tls.ca).Get(), "", kPatience);
  EXPECT_EQ("answer", Exchange(*client.CreateSession()));
  EXPECT_EQ(BytesOf("/sts", tls.server.GetEndpoint(), MakeRequest("<a/>")), tls.server.GetRecord(0).received);
}

TEST(HttpsClientTls, RefusesAnUntrustedServerBeforeAnythingIsSent) {
  TlsServer tls(AnswerEach({HttpAnswer("200 OK", "answer")}));
  const Pelmar::Ref<Pelmar::Ssl::SSLContext> context = ContextTrusting(TestSupport::MakeCa("Another CA", 2));
  const HttpsClient client(tls.GetUrl(), context.Get(), "", kPatience);
  EXPECT_EQ("Certificate of 127.0.0.1 is not trusted: issuer CN=Test CA", FailureOf(*client.CreateSession()));
  tls.server.AwaitEnd(0);
  EXPECT_EQ("", tls.server.GetRecord(0).received);
}

TEST(HttpsClientTls, ConnectsToAServerWithAPinnedKey) {
  TlsServer tls(AnswerEach({HttpAnswer("200 OK", "answer")}));
  const HttpsClient client(tls.GetUrl(), ContextTrusting(tls.ca).Get(),
                           PinOf(tls.ca) + ";" + PinOf(tls.identity), kPatience);
  EXPECT_EQ("answer", Exchange(*client.CreateSession()));
}

TEST(HttpsClientTls, RefusesATrustedServerWithAnotherKeyThanThePinned) {
  TlsServer tls(AnswerEach({HttpAnswer("200 OK", "answer")}));
  const HttpsClient client(tls.GetUrl(), ContextTrusting(tls.ca).Get(), PinOf(tls.ca), kPatience);
  EXPECT_EQ("Public key of 127.0.0.1 matches none of the pins", FailureOf(*client.CreateSession()));
  tls.server.AwaitEnd(0);
  EXPECT_EQ("", tls.server.GetRecord(0).received);
}

TEST(HttpsClientTls, ResumesTlsBetweenSessionsOfOneClient) {
  TlsServer tls(AnswerEach({HttpAnswer("200 OK", "answer")}));
  const HttpsClient client(tls.GetUrl(), ContextTrusting(tls.ca).Get(), "", kPatience);
  EXPECT_EQ("answer", Exchange(*client.CreateSession()));
  EXPECT_EQ("answer", Exchange(*client.CreateSession()));
  ASSERT_EQ(2u, tls.server.CountConnections());
  EXPECT_FALSE(tls.server.GetRecord(0).wasResumed);
  EXPECT_TRUE(tls.server.GetRecord(1).wasResumed);
}

TEST(HttpsClientTls, KeepsTheSslContextAlive) {
  TlsServer tls(AnswerEach({HttpAnswer("200 OK", "answer")}));
  Pelmar::Ref<Pelmar::Ssl::SSLContext> context = ContextTrusting(tls.ca);
  const HttpsClient client(tls.GetUrl(), context.Get(), "", kPatience);
  context = nullptr;
  EXPECT_EQ("answer", Exchange(*client.CreateSession()));
}

}  // namespace
}  // namespace Quorlin
