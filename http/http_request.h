#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The head of one HTTP/1.x request, as far as serving the pages and the
// small JSON commands of the API needs it: the request line, the
// credentials, the few header fields that decide whether the connection can
// carry another request, and those that tell a body and where it came from.
struct HttpRequestHead {
    enum class State {
        Incomplete,   // more bytes are needed
        Complete,
        Refused,      // answer with refusal and close
    };

    State state = State::Incomplete;
    int refusal = 0;          // 400, 414 (request line too long), 431 (head too long) or 505
    qsizetype size = 0;       // the bytes of the head, its closing empty line included
    QByteArray method;
    QByteArray path;          // the target's path, without its query
    QByteArray query;         // what follows the path's "?", without it
    QByteArray authorization; // the Authorization field's value, if one came
    bool keepAlive = false;   // the client may send another request on the connection
    bool hasBody = false;     // a body follows
    qint64 contentLength = 0; // its length, by Content-Length
    bool chunked = false;     // its length not given (Transfer-Encoding), which is refused
    QByteArray contentType;   // the Content-Type field's value, if one came
    QByteArray origin;        // the Origin field's value, if one came (a browser's request from a page)
    QByteArray host;          // the Host field's value
    QByteArray body;          // the body, once the server has read it whole
};

// The head at the start of bytes. A head longer than maxSize is refused,
// so what waits for its end is bounded.
[[nodiscard]] HttpRequestHead ParseRequestHead(QByteArrayView bytes, qsizetype maxSize);
