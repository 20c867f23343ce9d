// The request head parser on its own: where a head ends, and the limit.
#include "http/http_request.h"

#include <gtest/gtest.h>

namespace {

const QByteArray Request = "GET /metrics?x=1 HTTP/1.1\r\nHost: 127.0.0.1:9464\r\nUser-Agent: Prometheus/2.42\r\n"
                           "Accept: text/plain;version=0.0.4;q=1\r\nConnection: keep-alive\r\n\r\n";

TEST(HttpRequestHead, EveryPrefixOfAHeadWantsMoreAndTheWholeIsTakenExactly)
{
    for (qsizetype size = 0; size < Request.size(); ++size) {
        SCOPED_TRACE(size);
        // A buffer of exactly the prefix, so a read past it shows under
        // AddressSanitizer.
        const QByteArray prefix(Request.constData(), size);
        EXPECT_EQ(ParseRequestHead(prefix, 16 * 1024).state, HttpRequestHead::State::Incomplete);
    }
    // The next request behind it is not part of it.
    const HttpRequestHead head = ParseRequestHead(Request + Request, 16 * 1024);
    ASSERT_EQ(head.state, HttpRequestHead::State::Complete);
    EXPECT_EQ(head.size, Request.size());
    EXPECT_EQ(head.method, "GET");
    EXPECT_EQ(head.path, "/metrics");
    EXPECT_TRUE(head.keepAlive);
    EXPECT_FALSE(head.hasBody);
}

TEST(HttpRequestHead, AHeadIsTakenUpToTheLimitAndRefusedPastIt)
{
    const qsizetype limit = Request.size();
    EXPECT_EQ(ParseRequestHead(Request, limit).state, HttpRequestHead::State::Complete);
    const HttpRequestHead over = ParseRequestHead(Request, limit - 1);
    EXPECT_EQ(over.state, HttpRequestHead::State::Refused);
    EXPECT_EQ(over.refusal, 431);
    const HttpRequestHead lineOver = ParseRequestHead(Request, 20);
    EXPECT_EQ(lineOver.state, HttpRequestHead::State::Refused);
    EXPECT_EQ(lineOver.refusal, 414);
}

}  // namespace
