/*
 * Settles a request by its path, then its method, and replies before the handler returns, so no
 * answer is left waiting.
 */
#include "metrics/metrics_server.h"

#include "metrics/exposition.h"

HttpAnswer MetricsAnswer(const HttpRequestHead& request, const std::function<QByteArray()>& page)
{
    if (request.path != "/metrics")
        return HttpRefusal(404);
    if (request.method != "GET" && request.method != "HEAD") {
        HttpAnswer answer = HttpRefusal(405);
        // HTTP requires a 405 to list the methods the path does take.
        answer.fields.emplace_back("Allow", "GET, HEAD");
        return answer;
    }
    HttpAnswer answer;
    answer.contentType = ExpositionContentType;
    // HEAD builds the page too; leaving out the body is the server's part.
    answer.body = page();
    return answer;
}

MetricsServer::MetricsServer(PageSource page, GuardedTcpServer::Limits limits, QObject* parent)
    : HttpServer([page = std::move(page)](const HttpRequestHead& request, const HttpClient&,
                                          Reply reply) { reply(MetricsAnswer(request, page)); },
                 limits, parent)
{
}
